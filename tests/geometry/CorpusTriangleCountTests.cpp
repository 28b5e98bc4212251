// Every mesh of the installed corpora, translated (also those no scene
// reaches, which an import leaves out): the triangles the command-line host
// counts in each tessellation (cli/ModelWalk.h) against the number computed
// from the document alone (tests/common/TriangleOracle.h), and the face
// record's entry against the corners / 3 the host reads there for every
// mode. A primitive with triangles that is not produced must have left an
// error. Run under the sanitizers this also shows any read outside a buffer.
//
// Uses ../shared/corpus and Debian's assimp test models; each test skips
// where its folder is absent.
#include <filesystem>

#include "cli/ModelWalk.h"
#include "geometry/Geometry.h"
#include "tests/common/CorpusFiles.h"
#include "tests/common/TriangleOracle.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

namespace fs = std::filesystem;

// withTriangles: the folder must hold primitives to compare.
void CheckFolder(const fs::path& folder, bool withTriangles) {
    if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    size_t translatedFiles = 0, comparedPrimitives = 0;
    uint64_t triangles = 0;
    for (const fs::path& file : GltfFilesIn(folder)) {
        SCOPED_TRACE(file.string());
        const std::optional<tinygltf::Model> parsed = ParseWithDefaults(file);
        if (!parsed) continue;  // parse failures are the loader's concern
        const tinygltf::Model& model = *parsed;
        ++translatedFiles;
        ClearGraphicsTables();
        const HostCounts atStart = HostCounts::Now();
        {
            RecordingCallbacks callbacks;
            TranslationContext context(model);
            for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex) {
                context.m_firstError = 0;
                KxRef<KxProductOccurrence> occurrence = TranslateMesh(context, static_cast<int32_t>(meshIndex));
                EXPECT_TRUE(occurrence) << "mesh " << meshIndex;
                if (!occurrence) continue;
                const KxPartDefinition& part = *occurrence->m_partDefinition;
                const auto& primitives = model.meshes[meshIndex].primitives;
                size_t itemIndex = 0;
                for (size_t primitiveIndex = 0; primitiveIndex < primitives.size(); ++primitiveIndex) {
                    const std::string name = "primitive " + std::to_string(primitiveIndex);
                    const PrimitiveTriangles expected = TrianglesOf(model, primitives[primitiveIndex]);
                    if (itemIndex >= part.m_items.Size() || Utf8(part.m_items[itemIndex]->m_name.Text()) != name) {
                        if (expected.known && expected.triangles > 0) {
                            EXPECT_NE(context.m_firstError, 0)
                                << "mesh " << meshIndex << " " << name << " was dropped without an error";
                        }
                        continue;
                    }
                    const Kx3DTessData& tessellation = *part.m_items[itemIndex++]->m_tessellation;
                    if (!expected.known) continue;
                    ++comparedPrimitives;
                    EXPECT_EQ(TriangleCount(tessellation), expected.triangles)
                        << "mesh " << meshIndex << " " << name << ", mode " << primitives[primitiveIndex].mode;
                    uint64_t entries = 0;
                    for (const KxFaceRecord* face : tessellation.m_faces)
                        for (uint32_t count : face->triangleCounts) entries += count;
                    EXPECT_EQ(entries, expected.corners / 3)
                        << "the face record's entry of mesh " << meshIndex << " " << name;
                    triangles += expected.triangles;
                }
                EXPECT_EQ(itemIndex, part.m_items.Size());
            }
        }
        ClearGraphicsTables();
        EXPECT_EQ(HostCounts::Now(), atStart);
    }
    if (withTriangles) {
        EXPECT_GT(comparedPrimitives, 0u) << "no primitive to compare";
    }
    ::testing::Test::RecordProperty("files", std::to_string(translatedFiles));
    ::testing::Test::RecordProperty("primitives", std::to_string(comparedPrimitives));
    ::testing::Test::RecordProperty("triangles", std::to_string(triangles));
}

TEST(CorpusTriangleCountTest, AssimpTestModels) { CheckFolder("/usr/share/assimp/models", true); }

// Deliberately broken files, whose buffers mostly hold nothing: the counts
// agree wherever a primitive is produced, and one that is not left an error.
TEST(CorpusTriangleCountTest, SharedCorpus) { CheckFolder(fs::path(ORVEL_SHARED_DIR) / "corpus", false); }

}  // namespace
