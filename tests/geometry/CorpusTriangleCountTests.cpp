// Every mesh of the installed glTF corpora, translated: the triangle counts
// the tessellations record are recomputed independently from the parsed
// document, and a primitive that is not produced must have left an error.
// Run under the sanitizers this also shows any read outside a buffer.
#include <filesystem>

#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> GltfFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".gltf" || extension == ".glb")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool Load(const fs::path& file, tinygltf::Model& model) {
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    if (file.extension() == ".glb") return loader.LoadBinaryFromFile(&model, &error, &warning, file.string());
    return loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
}

// Triangle-count entry of a produced primitive: corners / 3, where the
// corners are the index accessor's elements when it names one with elements,
// else POSITION's vertices.
uint32_t ExpectedTriangles(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    size_t corners = model.accessors[static_cast<size_t>(primitive.attributes.at("POSITION"))].count;
    if (primitive.indices >= 0 && static_cast<size_t>(primitive.indices) < model.accessors.size() &&
        model.accessors[static_cast<size_t>(primitive.indices)].count > 0)
        corners = model.accessors[static_cast<size_t>(primitive.indices)].count;
    return static_cast<uint32_t>(corners / 3);
}

void CheckFolder(const fs::path& folder) {
    const std::vector<fs::path> files = GltfFiles(folder);
    if (files.empty()) GTEST_SKIP() << folder << " is not installed";
    size_t translatedFiles = 0;
    uint64_t triangles = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        tinygltf::Model model;
        if (!Load(file, model)) continue;  // parse failures are the loader's concern
        ++translatedFiles;
        ClearGraphicsTables();
        const int64_t liveAtStart = KxLiveObjectCount();
        {
            RecordingCallbacks callbacks;
            TranslationContext context(model);
            for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex) {
                context.m_firstError = 0;
                KxRef<KxProductOccurrence> occurrence = TranslateMesh(context, static_cast<int32_t>(meshIndex));
                ASSERT_TRUE(occurrence);
                const KxPartDefinition& part = *occurrence->m_partDefinition;
                const auto& primitives = model.meshes[meshIndex].primitives;
                size_t itemIndex = 0;
                for (size_t primitiveIndex = 0; primitiveIndex < primitives.size(); ++primitiveIndex) {
                    const std::string name = "primitive " + std::to_string(primitiveIndex);
                    if (itemIndex >= part.m_items.Size() || Utf8(part.m_items[itemIndex]->m_name.Text()) != name) {
                        EXPECT_NE(context.m_firstError, 0)
                            << "mesh " << meshIndex << " " << name << " was dropped without an error";
                        continue;
                    }
                    const KxRepresentationItem& item = *part.m_items[itemIndex++];
                    const KxFaceRecord& face = *item.m_tessellation->m_faces[0];
                    ASSERT_EQ(face.triangleCounts.Size(), 1u);
                    EXPECT_EQ(face.triangleCounts[0], ExpectedTriangles(model, primitives[primitiveIndex]))
                        << "mesh " << meshIndex << " " << name;
                    triangles += face.triangleCounts[0];
                }
                EXPECT_EQ(itemIndex, part.m_items.Size());
            }
        }
        ClearGraphicsTables();
        EXPECT_EQ(KxLiveObjectCount(), liveAtStart);
    }
    EXPECT_GT(translatedFiles, 0u);
    ::testing::Test::RecordProperty("files", std::to_string(translatedFiles));
    ::testing::Test::RecordProperty("triangles", std::to_string(triangles));
}

TEST(CorpusTriangleCountTest, AssimpGltf2Models) { CheckFolder("/usr/share/assimp/models/glTF2"); }

// Deliberately broken files of the validator's corpus: the counts still
// agree wherever a primitive is produced.
TEST(CorpusTriangleCountTest, ValidatorCorpus) { CheckFolder(fs::path(ORVEL_SHARED_DIR) / "corpus/gltf-validator"); }

}  // namespace
