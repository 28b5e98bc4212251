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
#include <webp/encode.h>

#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "materials/Materials.h"
#include "tests/boundary/DocumentFixture.h"
#include "tests/hostile/Fixtures.h"
#include "tests/materials/MaterialFixtures.h"

namespace {

enum class Format { kWebpLossless, kWebpLossy, kAvif };

const char* ExtensionOf(Format format) { return format == Format::kAvif ? "EXT_texture_avif" : "EXT_texture_webp"; }
const char* MimeOf(Format format) { return format == Format::kAvif ? "image/avif" : "image/webp"; }

// RGBA pixels of the pattern with a varying alpha.
std::vector<uint8_t> PatternRgba(int width, int height) { return PatternPixels(width, height, 4); }

Bytes Encode(Format format, int width, int height) {
    const std::vector<uint8_t> rgba = PatternRgba(width, height);
    if (format != Format::kAvif) {
        uint8_t* output = nullptr;
        const size_t size = format == Format::kWebpLossless
                                ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                                : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90.0f, &output);
        Bytes bytes(output, output + size);
        WebPFree(output);
        return bytes;
    }
    avifImage* image = avifImageCreate(uint32_t(width), uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.pixels = const_cast<uint8_t*>(rgba.data());
    rgb.rowBytes = uint32_t(width) * 4;
    EXPECT_EQ(avifImageRGBToYUV(image, &rgb), AVIF_RESULT_OK);
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData output = AVIF_DATA_EMPTY;
    EXPECT_EQ(avifEncoderWrite(encoder, image, &output), AVIF_RESULT_OK);
    Bytes bytes(output.data, output.data + output.size);
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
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

// A GLB drawing one triangle with one material whose base colour texture
// shows the extension's image (image 1) and names image 0, a PNG, as its
// source, unless withFallback is false.
Bytes ExtensionGlb(Format format, const Bytes& encoded, bool withFallback) {
    Bytes bin;
    nlohmann::json document = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    auto view = [&](const Bytes& bytes) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        document["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return document["bufferViews"].size() - 1;
    };
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const size_t positions = view(Bytes(reinterpret_cast<const unsigned char*>(triangle),
                                        reinterpret_cast<const unsigned char*>(triangle) + sizeof(triangle)));
    document["accessors"].push_back({{"bufferView", positions}, {"componentType", 5126}, {"count", 3},
                                     {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
    document["images"].push_back({{"bufferView", view(MakeSmallPng(3, 3))}, {"mimeType", "image/png"}});
    document["images"].push_back({{"bufferView", view(encoded)}, {"mimeType", MimeOf(format)}});
    nlohmann::json texture = {{"extensions", {{ExtensionOf(format), {{"source", 1}}}}}};
    if (withFallback) texture["source"] = 0;
    document["textures"].push_back(texture);
    document["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    document["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}});
    document["nodes"].push_back({{"mesh", 0}});
    document["scenes"].push_back({{"nodes", {0}}});
    document["extensionsUsed"] = {ExtensionOf(format)};
    if (!withFallback) document["extensionsRequired"] = {ExtensionOf(format)};
    document["buffers"].push_back({{"byteLength", bin.size()}});
    return MakeGlb(document.dump(), bin);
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
        const std::string path =
            m_folder.Write("image.glb", std::string_view(reinterpret_cast<const char*>(glb.data()), glb.size()));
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
    struct Row {
        const char* name;
        Format format;
        void (*edit)(Bytes&);
    };
    const Row rows[] = {
        {"webp-truncated", Format::kWebpLossless, [](Bytes& b) { b.resize(b.size() / 2); }},
        {"webp-header-only", Format::kWebpLossy, [](Bytes& b) { b.resize(30); }},
        {"webp-bit-flips", Format::kWebpLossy, [](Bytes& b) { for (size_t at = 24; at < b.size(); at += 3) b[at] ^= 0x5A; }},
        // The lossless header's 14-bit width and height minus one, all ones:
        // 16384 x 16384 declared over a body a few bytes long.
        {"webp-huge-size", Format::kWebpLossless, [](Bytes& b) { b[21] = 0xFF; b[22] = 0xFF; b[23] = 0xFF; b[24] |= 0x0F; }},
        {"avif-truncated", Format::kAvif, [](Bytes& b) { b.resize(b.size() * 3 / 4); }},
        // Flips in the boxes that describe the image (a flipped AV1 payload
        // may still decode, to other pixels).
        {"avif-bit-flips", Format::kAvif, [](Bytes& b) { for (size_t at = 24; at < b.size() / 3; at += 7) b[at] ^= 0xA5; }},
        {"avif-huge-size", Format::kAvif, [](Bytes& b) {
             // The image's spatial extent: width and height after "ispe",
             // its version and flags.
             for (size_t at = 0; at + 16 < b.size(); ++at)
                 if (std::memcmp(b.data() + at, "ispe", 4) == 0)
                     for (size_t k = 8; k < 16; ++k) b[at + k] = k % 4 == 0 ? 0x00 : 0xFF;
         }},
    };
    for (const Row& row : rows) {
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

}  // namespace
