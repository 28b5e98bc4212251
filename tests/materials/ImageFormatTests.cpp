// WebP and AVIF images (EXT_texture_webp, EXT_texture_avif) through the
// whole read: the loader reads only their headers, the read decodes them
// with libwebp and libavif and encodes the PNG of the picture, whose pixels
// must be the libraries' own decoding; the texture's source is used only
// when the extension's image does not decode, and hostile images end in a
// message, never in a crash or an over-read (the sanitizer tree runs these).
#include <memory>

#include <avif/avif.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>
#include <webp/decode.h>

#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "materials/Materials.h"
#include "tests/boundary/DocumentFixture.h"
#include "tests/hostile/Fixtures.h"
#include "tests/materials/ImageFiles.h"
#include "tests/materials/MaterialFixtures.h"

namespace {

// RGBA pixels of the pattern with a varying alpha, encoded.
Bytes Encode(Format format, int width, int height) {
    Bytes bytes = ::Encode(format, PatternPixels(width, height, 4), width, height);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

// The library's own decoding to 8-bit RGBA: the oracle for the picture.
std::vector<uint8_t> LibraryDecode(Format format, const Bytes& bytes) {
    if (format != Format::kAvif) {
        int width = 0, height = 0;
        uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
        std::vector<uint8_t> result(pixels, pixels + size_t(width) * size_t(height) * 4);
        WebPFree(pixels);
        return result;
    }
    avifImage* image = avifImageCreateEmpty();
    avifDecoder* decoder = avifDecoderCreate();
    EXPECT_EQ(avifDecoderReadMemory(decoder, image, bytes.data(), bytes.size()), AVIF_RESULT_OK);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    std::vector<uint8_t> result(size_t(image->width) * image->height * 4);
    rgb.pixels = result.data();
    rgb.rowBytes = image->width * 4;
    EXPECT_EQ(avifImageYUVToRGB(image, &rgb), AVIF_RESULT_OK);
    avifDecoderDestroy(decoder);
    avifImageDestroy(image);
    return result;
}

// The extension's image beside a 3 x 3 PNG, its fallback or not.
Bytes ExtensionGlb(Format format, const Bytes& encoded, bool withFallback) {
    return ::ExtensionGlb(format, encoded, MakeSmallPng(3, 3), withFallback);
}

struct ModelFileDeleter {
    void operator()(KxModelFile* modelFile) const noexcept { DestroyModelFile(modelFile); }
};

class ImageFormats : public HeldDocumentTest {
protected:
    // Holds the file and translates its scenes with the pictures encoded on
    // workers first, as a read does; the pictures' PNG bytes and the number
    // of styles (the model file empties the tables when it goes).
    std::vector<Bytes> Read(const Bytes& glb, size_t* styles = nullptr) {
        const std::string path = m_folder.Write("image.glb", glb);
        EXPECT_EQ(LoadOrReuseDocument(TString(path.c_str())), 0);
        std::vector<Bytes> pictures;
        if (HeldDocument() == nullptr) return pictures;
        std::unique_ptr<KxModelFile, ModelFileDeleter> modelFile(NewModelFile());
        {
            TranslationContext context(HeldDocument()->model);
            EncodeReachedPictures(context);
            TranslateScenes(context, *modelFile);
        }
        const auto& table = g_kxGlobalGraphicsData->pictures;
        for (uint32_t index = 0; index < table.Size(); ++index)
            pictures.emplace_back(table[index]->m_data.begin(), table[index]->m_data.end());
        if (styles != nullptr) *styles = g_kxGlobalGraphicsData->styles.Size();
        ReleaseDocument();
        return pictures;
    }

    static std::vector<uint8_t> PngPixels(const Bytes& png, int& width, int& height) {
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
        std::vector<uint8_t> result(pixels, pixels + (pixels ? size_t(width) * size_t(height) * 4 : 0));
        stbi_image_free(pixels);
        return result;
    }
};

TEST_F(ImageFormats, PicturesHoldTheLibrariesOwnDecoding) {
    struct Row {
        const char* name;
        Format format;
        int width, height;
    };
    for (const Row& row : {Row{"webp-lossless", Format::kWebpLossless, 13, 7}, Row{"webp-lossy", Format::kWebpLossy, 16, 9},
                           Row{"avif", Format::kAvif, 11, 6}}) {
        SCOPED_TRACE(row.name);
        const Bytes encoded = Encode(row.format, row.width, row.height);
        const std::vector<Bytes> pictures = Read(ExtensionGlb(row.format, encoded, true));
        ASSERT_EQ(pictures.size(), 1u);
        int width = 0, height = 0;
        EXPECT_EQ(PngPixels(pictures[0], width, height), LibraryDecode(row.format, encoded));
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        EXPECT_TRUE(RecordingCallbacks::Warnings().empty());
        EXPECT_TRUE(RecordingCallbacks::Errors().empty());
        RecordingCallbacks::Clear();
    }
}

// Broken images of either format: with a fallback the PNG of image 0 is the
// picture, with a warning; without one the texture is reported and the
// triangle still arrives. Nothing reads outside the image's bytes.
TEST_F(ImageFormats, HostileImagesEndInTheFallbackOrAMessage) {
    for (const HostileImageEdit& row : kHostileImageEdits) {
        for (const bool withFallback : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (withFallback ? " with fallback" : " alone"));
            Bytes encoded = Encode(row.format, 12, 12);
            row.edit(encoded);
            size_t styles = 0;
            const std::vector<Bytes> pictures = Read(ExtensionGlb(row.format, encoded, withFallback), &styles);
            if (withFallback) {
                ASSERT_EQ(pictures.size(), 1u);
                int width = 0, height = 0;
                PngPixels(pictures[0], width, height);
                EXPECT_EQ(width, 3) << "the fallback PNG is the picture";
                EXPECT_EQ(RecordingCallbacks::Count("does not decode; fallback image 0 used"), 1u);
            } else {
                EXPECT_TRUE(pictures.empty());
                EXPECT_FALSE(RecordingCallbacks::Errors().empty());
            }
            EXPECT_EQ(styles, 1u) << "the material and its triangle still arrive";
            RecordingCallbacks::Clear();
        }
    }
}

// The prefetch encodes what the translation encodes: the extension's image
// alone when it decodes; when it does not, the texture's source too, which
// the prefetch finds in a second round once the first has shown the failure.
TEST_F(ImageFormats, ThePrefetchEncodesWhatTheTranslationEncodes) {
    const auto encodedImages = [this](const Bytes& glb) {
        const std::string path =
            m_folder.Write("image.glb", std::string_view(reinterpret_cast<const char*>(glb.data()), glb.size()));
        EXPECT_EQ(LoadOrReuseDocument(TString(path.c_str())), 0);
        EncodedImages encoded;
        if (HeldDocument() != nullptr) encoded = EncodedImagesOfRead(HeldDocument()->model);
        ReleaseDocument();
        RecordingCallbacks::Clear();
        EXPECT_EQ(encoded.prefetched, encoded.translated);
        return encoded.translated;
    };
    for (const Format format : {Format::kWebpLossless, Format::kAvif})
        EXPECT_EQ(encodedImages(ExtensionGlb(format, Encode(format, 12, 12), true)), std::vector<int32_t>{1});
    for (const HostileImageEdit& row : kHostileImageEdits) {
        SCOPED_TRACE(row.name);
        Bytes encoded = Encode(row.format, 12, 12);
        row.edit(encoded);
        const std::vector<int32_t> withFallback = encodedImages(ExtensionGlb(row.format, encoded, true));
        EXPECT_NE(std::find(withFallback.begin(), withFallback.end(), 0), withFallback.end()) << "the source shown";
        encodedImages(ExtensionGlb(row.format, encoded, false));
    }
}

}  // namespace
