// Reads whose PNGs are encoded on worker threads: the host sees the same
// calls, messages and picture bytes as in a serial read, only the images of
// reached materials are encoded, and a failure on a worker ends the read at
// the barrier with no worker left and nothing leaked.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "boundary/EntryPoints.h"
#include "materials/Materials.h"
#include "platform/Platform.h"
#include "tests/boundary/DocumentFixture.h"
#include "tests/common/GltfBuilders.h"
#include "tests/common/TestPlatform.h"
#include "tests/hostile/Fixtures.h"
#include "tests/workers/DecoderProbe.h"
#include "tests/workers/ThreadCount.h"
#include "tests/workers/WorkerAllocations.h"

namespace {

void AppendToBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// A side x side RGB(A) PNG whose pixels depend on the seed, with noise so
// that the encoder has real work and every image's PNG differs.
Bytes NoisyPng(int side, int components, uint32_t seed) {
    std::vector<unsigned char> pixels(size_t(side) * side * components);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t at = 0; at < pixels.size(); ++at) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixels[at] = static_cast<unsigned char>((at / components) % 251 + (state & 15));
    }
    Bytes png;
    stbi_write_png_to_func(AppendToBytes, &png, side, side, components, pixels.data(), side * components);
    return png;
}

// A mesh of one triangle (accessor 0) drawn with the material.
nlohmann::json OneTriangleMesh(int material) {
    nlohmann::json primitive;
    primitive["attributes"]["POSITION"] = 0;
    primitive["material"] = material;
    nlohmann::json mesh;
    mesh["primitives"].push_back(primitive);
    return mesh;
}

// A 16-bit RGBA PNG whose high bytes are a gradient and low bytes noise, so
// that a reduction keeping the wrong byte shows.
Bytes SixteenBitPng(int side) {
    Bytes raw;
    for (int y = 0; y < side; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < side * 4; ++x) {
            raw.push_back(static_cast<unsigned char>(x * 7 + y));    // high byte first
            raw.push_back(static_cast<unsigned char>(x * 13 ^ y));
        }
    }
    return MakePng(uint32_t(side), uint32_t(side), 16, 6, raw);
}

// A PNG whose header is sound but whose image data is cut short: stb reads
// its header, and only decoding fails.
Bytes TruncatedBodyPng(int side) { return MakePng(uint32_t(side), uint32_t(side), 8, 6, Bytes(16, 0)); }

// A JPEG of noise cut after `kept` of its bytes: its header reads.
Bytes TruncatedJpeg(int side, size_t kept) {
    std::vector<unsigned char> pixels(size_t(side) * side * 3);
    for (size_t at = 0; at < pixels.size(); ++at) pixels[at] = static_cast<unsigned char>(at * 37 % 256);
    Bytes jpeg;
    stbi_write_jpg_to_func(AppendToBytes, &jpeg, side, side, 3, pixels.data(), 90);
    jpeg.resize(std::min(jpeg.size(), kept));
    return jpeg;
}

std::vector<Bytes> NoisyPngs(int count) {
    std::vector<Bytes> pngs;
    for (int image = 0; image < count; ++image) pngs.push_back(NoisyPng(96, image % 2 == 0 ? 4 : 3, uint32_t(image)));
    return pngs;
}

// A GLB over the PNGs, each in a buffer view unless `uris` names the image's
// uri instead (its PNG is then not used). With n reached images, material
// m uses image m as base colour and image (m + 1) % n as emissive texture, so
// every image is shared by two materials; mesh m draws one triangle with
// material m and hangs under node m of the scene. The last `unreached` PNGs
// belong to a material that only an unused mesh draws.
Bytes TexturedGlb(const std::vector<Bytes>& pngs, int unreached = 0, const std::map<int, std::string>& uris = {}) {
    Bytes bin;
    auto view = [&bin](const Bytes& bytes) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        nlohmann::json entry = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return entry;
    };
    nlohmann::json document = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Bytes positions(reinterpret_cast<const unsigned char*>(triangle),
                    reinterpret_cast<const unsigned char*>(triangle) + sizeof(triangle));
    document["bufferViews"].push_back(view(positions));
    document["accessors"].push_back({{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                                     {"min", {0, 0, 0}}, {"max", {1, 1, 0}}});
    const int total = static_cast<int>(pngs.size());
    const int reached = total - unreached;
    for (int image = 0; image < total; ++image) {
        const std::string name = "image " + std::to_string(image);
        if (const auto uri = uris.find(image); uri != uris.end()) {
            document["images"].push_back({{"uri", uri->second}, {"name", name}});
        } else {
            document["images"].push_back({{"bufferView", document["bufferViews"].size()}, {"mimeType", "image/png"},
                                          {"name", name}});
            document["bufferViews"].push_back(view(pngs[size_t(image)]));
        }
        document["textures"].push_back({{"source", image}});
    }
    for (int material = 0; material < reached; ++material) {
        document["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", material}}}}},
                                         {"emissiveTexture", {{"index", (material + 1) % reached}}}});
        document["meshes"].push_back(OneTriangleMesh(material));
        document["nodes"].push_back({{"mesh", material}});
        document["scenes"][0]["nodes"].push_back(material);
    }
    if (unreached > 0) {
        nlohmann::json& material = document["materials"].emplace_back();
        for (int image = reached; image < total; ++image)
            material["extensions"]["KHR_materials_clearcoat"]["clearcoatTexture"] = {{"index", image}};
        document["meshes"].push_back(OneTriangleMesh(reached));
    }
    document["buffers"].push_back({{"byteLength", bin.size()}});
    return MakeGlb(document.dump(), bin);
}

enum class Encodes { kOnTheCallingThread, kBeforeTheScenes, kBesideTheScenes };

const char* NameOf(Encodes encodes) {
    return encodes == Encodes::kOnTheCallingThread ? "on the calling thread"
           : encodes == Encodes::kBeforeTheScenes  ? "on workers before the scenes"
                                                   : "on workers beside the scenes";
}

struct ModelFileDeleter {
    void operator()(KxModelFile* modelFile) const noexcept { DestroyModelFile(modelFile); }
};
using ModelFilePtr = std::unique_ptr<KxModelFile, ModelFileDeleter>;

// What the host received from one translation of the held document.
struct HostView {
    std::vector<std::string> journal;
    std::vector<RecordedMessage> messages;
    std::vector<Bytes> pictures;
    uint32_t encodes = 0;
    int32_t firstError = 0;
};

class ParallelPictures : public HeldDocumentTest {
protected:
    void TearDown() override {
        FailAllocationsOnOtherThreads(false);
        KxEnableJournal(false);
        KxClearJournal();
        HeldDocumentTest::TearDown();
    }

    void Hold(const Bytes& glb) {
        const std::string path = m_folder.Write("textured.glb", glb);
        ASSERT_EQ(LoadOrReuseDocument(TString(path.c_str())), 0);
        m_path = path;
        RecordingCallbacks::Clear();  // the parse's statistics
    }

    // The scenes of the held document translated with the pictures encoded
    // on the calling thread as the texture translator needs them, on workers
    // before the scenes, or on workers beside the scenes (as the read does).
    HostView Translate(Encodes encodes) {
        HostView view;
        ModelFilePtr modelFile(NewModelFile());
        RecordingCallbacks::Clear();
        KxClearJournal();
        KxEnableJournal(true);
        {
            TranslationContext context(HeldDocument()->model);
            if (encodes == Encodes::kBeforeTheScenes) EncodeReachedPictures(context);
            if (encodes == Encodes::kBesideTheScenes) StartReachedPictures(context);
            TranslateScenes(context, *modelFile);
            FinishReachedPictures(context);
            view.encodes = context.m_materials.encodes;
            view.firstError = context.m_firstError;
        }
        KxEnableJournal(false);
        view.journal = KxJournal();
        view.messages = RecordingCallbacks::Messages();
        const auto& pictures = g_kxGlobalGraphicsData->pictures;
        for (uint32_t index = 0; index < pictures.Size(); ++index)
            view.pictures.emplace_back(pictures[index]->m_data.begin(), pictures[index]->m_data.end());
        return view;
    }

    // The held document translated with its pictures encoded on workers,
    // before and beside the scenes: what the host sees is the serial view.
    void ExpectOnWorkers(const HostView& serial) {
        for (const Encodes encodes : {Encodes::kBeforeTheScenes, Encodes::kBesideTheScenes}) {
            SCOPED_TRACE(NameOf(encodes));
            const HostView parallel = Translate(encodes);
            EXPECT_EQ(parallel.journal, serial.journal);
            EXPECT_EQ(parallel.messages, serial.messages);
            EXPECT_EQ(parallel.pictures, serial.pictures);
            EXPECT_EQ(parallel.encodes, serial.encodes);
            EXPECT_EQ(parallel.firstError, serial.firstError);
        }
    }

    std::string m_path;
};

TEST_F(ParallelPictures, HostCallsMessagesAndPicturesAreThoseOfTheSerialRead) {
    Hold(TexturedGlb(NoisyPngs(24)));
    const HostView serial = Translate(Encodes::kOnTheCallingThread);
    ASSERT_EQ(serial.pictures.size(), 48u);  // every reference its own picture
    EXPECT_EQ(serial.encodes, 24u);
    ExpectOnWorkers(serial);
}

TEST_F(ParallelPictures, OnlyImagesOfReachedMaterialsAreEncoded) {
    Hold(TexturedGlb(NoisyPngs(9), 3));
    TranslationContext context(HeldDocument()->model);
    EncodeReachedPictures(context);
    EXPECT_EQ(context.m_materials.encodes, 6u);
    for (size_t image = 0; image < 9; ++image)
        EXPECT_EQ(context.m_materials.pictures[image].has_value(), image < 6) << image;
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    EXPECT_EQ(KxLiveObjectCount(), m_atStart.objects) << "no host object is made before the scenes";
}

TEST_F(ParallelPictures, AnAllocationFailureOnAWorkerEndsTheReadAtTheBarrierWithNoWorkerLeft) {
    if (platform::UsableProcessors() < 2) GTEST_SKIP() << "one processor: the read runs on no worker";
    Hold(TexturedGlb(NoisyPngs(16)));
    const size_t threadsBefore = ThreadsAlive();
    ModelFilePtr modelFile(NewModelFile());
    KxInfoLoadFile record;
    record.filePath = SharedWideString::FromTString(TString(m_path.c_str()));
    RecordingCallbacks::Clear();
    FailAllocationsOnOtherThreads(true);
    const int result = OrvelReadAllProducts(record, *modelFile);
    FailAllocationsOnOtherThreads(false);
    EXPECT_EQ(result, kResultOutOfMemory);
    EXPECT_EQ(RecordingCallbacks::Count("std::bad_alloc caught"), 1u);
    EXPECT_EQ(ThreadsAlive(), threadsBefore);
    EXPECT_EQ(g_kxGlobalGraphicsData->pictures.Size(), 0u) << "the read ended before the first picture";
    // The model file and the held document go; the base checks that no
    // host object is left and the sanitizer tree that no block leaked.
}

// The parse keeps images encoded: the format check decodes nothing, and the
// read encodes each reached image once, on the workers, decoding it with the
// plug-in's own copy of stb's decoder (never through tinygltf's) to the
// pixels tinygltf's own decoding gives (16-bit samples reduced to their high
// byte).
TEST_F(ParallelPictures, TheCheckDecodesNothingAndTheReadDecodesEachNeededImageOnce) {
    std::vector<Bytes> pngs = NoisyPngs(5);
    pngs.push_back(SixteenBitPng(9));
    pngs.push_back(NoisyPng(8, 4, 99));  // unreached
    const size_t before = ImageDecoderCalls();
    Hold(TexturedGlb(pngs, 1));
    EXPECT_EQ(ImageDecoderCalls(), before) << "the parse decoded pixels";
    const tinygltf::Model& model = HeldDocument()->model;
    for (const tinygltf::Image& image : model.images) {
        EXPECT_TRUE(image.as_is);
        EXPECT_EQ(image.component, 4);
    }
    EXPECT_EQ(model.images[5].bits, 16);

    const HostView parallel = Translate(Encodes::kBesideTheScenes);
    EXPECT_EQ(ImageDecoderCalls(), before) << "the read decoded through tinygltf's decoder";
    EXPECT_EQ(parallel.encodes, 6u) << "one encode, which decodes once, per reached image";
    EXPECT_TRUE(parallel.messages.empty());

    // Each picture holds the PNG that encoding tinygltf's own decoding of the
    // image gives. Material m makes its emissive picture (image m + 1) before
    // its base colour picture (image m).
    ASSERT_EQ(parallel.pictures.size(), 12u);
    for (size_t picture = 0; picture < parallel.pictures.size(); ++picture) {
        const int32_t imageIndex = int32_t(picture % 2 == 0 ? (picture / 2 + 1) % 6 : picture / 2);
        SCOPED_TRACE("image " + std::to_string(imageIndex));
        tinygltf::Image decoded;
        std::string error, warning;
        const Bytes& png = pngs[size_t(imageIndex)];
        ASSERT_TRUE(tinygltf::LoadImageData(&decoded, imageIndex, &error, &warning, 0, 0, png.data(),
                                            int(png.size()), nullptr));
        std::vector<uint8_t> expected;
        ASSERT_TRUE(EncodePng(decoded, expected));
        EXPECT_EQ(parallel.pictures[picture], expected);
    }
}

// Pictures big enough for the pool of big blocks that a read's encodes
// share, of several sizes and kinds (RGB, RGBA, 16-bit, JPEG), and more of
// them than the workers, so that later encodes take the blocks earlier ones
// gave back and the largest one's blocks are touched ahead: every picture
// is still the PNG of its own image, as the serial read (no pool) makes it.
TEST_F(ParallelPictures, EncodesSharingBigBlocksEachGiveThePngOfTheirOwnImage) {
    // Decoded to RGBA, each holds at least the pool's least size.
    const int sides[] = {540, 512, 530, 512, 515, 512, 520, 512};
    std::vector<Bytes> images;
    for (int image = 0; image < 8; ++image)
        images.push_back(NoisyPng(sides[image], image % 2 == 0 ? 4 : 3, uint32_t(100 + image)));
    images[3] = SixteenBitPng(400);
    images[5] = TruncatedJpeg(512, SIZE_MAX);  // whole
    Hold(TexturedGlb(images));
    const HostView serial = Translate(Encodes::kOnTheCallingThread);
    ASSERT_EQ(serial.pictures.size(), 16u);
    for (const size_t processors : {size_t(2), size_t(0)}) {
        SCOPED_TRACE(testing::Message() << processors << " processors (0: all)");
        std::optional<testsys::ProcessorLimit> limit;
        if (processors != 0 && !limit.emplace(processors).Active()) continue;
        ExpectOnWorkers(serial);
    }
}

// A body that stb cannot decode although its header is sound: the file
// parses, that image's textures make no picture and are reported, the other
// images arrive, serially and on workers alike.
TEST_F(ParallelPictures, AnImageWhoseBodyDoesNotDecodeLosesOnlyItsOwnPictures) {
    std::vector<Bytes> pngs = NoisyPngs(4);
    pngs[2] = TruncatedBodyPng(16);
    Hold(TexturedGlb(pngs));
    const std::vector<std::string> expected = {
        // material 1 references image 2 as emissive texture 2, material 2 as
        // base colour texture 2
        "invalid image data in texture 2: image 2 does not decode\n",
        "invalid image data in texture 2: image 2 does not decode\n",
    };
    for (const Encodes encodes :
         {Encodes::kOnTheCallingThread, Encodes::kBeforeTheScenes, Encodes::kBesideTheScenes}) {
        SCOPED_TRACE(NameOf(encodes));
        const HostView view = Translate(encodes);
        EXPECT_EQ(RecordingCallbacks::Errors(), expected);
        EXPECT_EQ(view.pictures.size(), 6u) << "the two references of each of the three sound images";
        for (const Bytes& picture : view.pictures) EXPECT_FALSE(picture.empty());
        EXPECT_EQ(view.firstError, kResultUnsupported);
    }
}

// Images that fail in each way the read meets: a PNG whose body does not
// decode, a JPEG cut short, a uri of a file that is not there, beside an
// image in a data uri and sound ones. Each image is shown by two materials'
// textures. However the PNGs are encoded, the host gets the same calls, the
// same pictures and the same messages in the same order.
TEST_F(ParallelPictures, BrokenImagesGiveTheSameMessagesInTheSameOrderHoweverThePicturesAreEncoded) {
    std::vector<Bytes> pngs = NoisyPngs(6);
    pngs[1] = TruncatedBodyPng(16);
    pngs[2] = TruncatedJpeg(64, 400);
    const Bytes dataUriPng = NoisyPng(40, 3, 7);
    Hold(TexturedGlb(pngs, 0,
                     {{3, "missing.png"}, {4, "data:image/png;base64," + Base64(dataUriPng)}}));
    const HostView serial = Translate(Encodes::kOnTheCallingThread);
    // Material m shows image m as its base colour and image m + 1 as its
    // emissive texture, which it translates first.
    const std::vector<std::string> expected = {
        "invalid image data in texture 1: image 1 does not decode\n",
        "invalid image data in texture 2: image 2 does not decode\n",
        "invalid image data in texture 1: image 1 does not decode\n",
        "invalid oImage.component in texture 3: -1\n",
        "invalid image data in texture 2: image 2 does not decode\n",
        "invalid oImage.component in texture 3: -1\n",
    };
    EXPECT_EQ(RecordingCallbacks::Errors(), expected);
    ExpectOnWorkers(serial);
    EXPECT_EQ(serial.pictures.size(), 6u) << "the two references of images 0, 4 and 5";
}

}  // namespace
