// The picture prefetch encodes exactly the images whose PNG the translation
// itself would encode: it follows the same references of the same materials
// to the same images, over built documents that reach images in every way
// the translation has (and ways it does not take) and over every corpus file.
#include <filesystem>

#include "boundary/DocumentCache.h"
#include "geometry/CompressedGeometry.h"
#include "tests/materials/MaterialFixtures.h"

namespace {

namespace fs = std::filesystem;

class PicturePrefetch : public MaterialTest {};

// One triangle's positions as the buffer, view and accessor 0.
std::string TriangleData() {
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const Bytes bytes(reinterpret_cast<const unsigned char*>(positions),
                      reinterpret_cast<const unsigned char*>(positions) + sizeof positions);
    return R"("buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)" + Base64(bytes) +
           R"("}], "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}])";
}

// Texture t shows image t + 1 but for texture 0 (image 0); image 1 is no
// texture's. Scene 0 is the default scene.
TEST_F(PicturePrefetch, EncodesTheImagesTheTranslationEncodes) {
    Parse(TriangleData() + R"(,
        "extensions": {"KHR_materials_variants": {"variants": [{"name": "red"}]}},
        "scene": 0,
        "scenes": [{"nodes": [0]}, {"nodes": [1]}],
        "nodes": [{"mesh": 0}, {"mesh": 1}, {"mesh": 2}],
        "meshes": [
            {"primitives": [{"attributes": {"POSITION": 0}, "material": 0, "extensions":
                {"KHR_materials_variants": {"mappings": [{"material": 1, "variants": [0]}]}}}]},
            {"primitives": [{"attributes": {"POSITION": 0}, "material": 2},
                            {"attributes": {"POSITION": 0}, "material": 3}]},
            {"primitives": [{"attributes": {"POSITION": 0}, "material": 4}]}],
        "materials": [
            {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
             "extensions": {"EXT_materials_unknown": {"someTexture": {"index": 4}}}},
            {"pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}},
            {"extensions": {"KHR_materials_sheen": {"sheenColorTexture": {"index": 2}},
                            "KHR_materials_clearcoat": {"clearcoatTexture": {"index": 7}}}},
            {"pbrMetallicRoughness": {"baseColorTexture": {"index": 3, "texCoord": 2}},
             "emissiveTexture": {"index": 6, "extensions": {"KHR_texture_transform": {"texCoord": 3}}}},
            {"pbrMetallicRoughness": {"baseColorTexture": {"index": 5}}}],
        "textures": [{"source": 0}, {"source": 2}, {"source": 3}, {"source": 4}, {"source": 5}, {"source": 6},
                     {"source": 7}, {"source": 8}])");
    for (int image = 0; image < 9; ++image) AddImage(PatternImage(4, 4, 4));

    const EncodedImages encoded = EncodedImagesOfRead(m_model);
    // 0: base colour of the default scene's mesh; 2: only a variant's
    // material; 3: a texture of an extension without a host slot, in the
    // other scene; 8: one of an extension with a slot. Not: 1 (no texture's),
    // 4 and 7 (sets the host lacks, from the reference and from its
    // transform), 5 (an extension the translation does not read), 6 (a node
    // no scene reaches).
    EXPECT_EQ(encoded.translated, (std::vector<int32_t>{0, 2, 3, 8}));
    EXPECT_EQ(encoded.prefetched, encoded.translated);
}

// Every corpus file, its compressed geometry decoded as the read decodes it.
TEST_F(PicturePrefetch, EncodesTheImagesTheTranslationEncodesForEveryCorpusFile) {
    size_t files = 0, withImages = 0;
    for (const fs::path& root : {fs::path(ORVEL_SHARED_DIR) / "corpus", fs::path("/usr/share/assimp/models")}) {
        std::error_code error;
        if (!fs::is_directory(root, error)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".gltf" && extension != ".glb")) continue;
            if (LoadOrReuseDocument(TString(entry.path().string().c_str())) != 0) {
                ReleaseDocument();
                continue;
            }
            tinygltf::Model& model = HeldDocument()->model;
            {
                TranslationContext context(model);
                DecodeMeshoptViews(context, model);
                DecodeDracoPrimitives(context, model);
            }
            const EncodedImages encoded = EncodedImagesOfRead(model);
            EXPECT_EQ(encoded.prefetched, encoded.translated) << entry.path();
            ++files;
            if (!encoded.translated.empty()) ++withImages;
            ReleaseDocument();
            RecordingCallbacks::Clear();
        }
    }
    if (files == 0) GTEST_SKIP() << "no corpus here (../shared/corpus, assimp-testmodels)";
    EXPECT_GT(withImages, 0u);
}

}  // namespace
