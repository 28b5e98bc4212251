// The triangles of every installed corpus file, counted from the document
// alone (tests/common/TriangleOracle.h) and compared with what the
// command-line host's model dump of an import says: per primitive (the
// tessellation of the item "primitive N" in the part of mesh M) and in the
// file's counts. The face record's own entry is corners / 3 for every mode
// (the host's reading of it), which is not the triangles of a strip or a
// fan. Only the meshes the scenes reach are imported; the geometry tests
// translate the others.
//
// Uses ../shared/corpus and Debian's assimp test models; each test skips
// where its folder is absent.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"
#include "cli/PluginHost.h"
#include "tests/common/CorpusFiles.h"
#include "tests/common/TriangleOracle.h"

namespace {

namespace fs = std::filesystem;

// "primitive 7" -> 7; -1 for any other name.
int PrimitiveNumber(const nlohmann::ordered_json& name) {
    if (!name.is_string()) return -1;
    const std::string text = name.get<std::string>();
    const std::string prefix = "primitive ";
    if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return -1;
    int number = 0;
    for (size_t at = prefix.size(); at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9' || number > 100000000) return -1;
        number = number * 10 + (text[at] - '0');
    }
    return number;
}

struct FolderTally {
    size_t files = 0, compared = 0, primitives = 0;
    uint64_t triangles = 0;
};

void CheckFile(const fs::path& file, FolderTally& tally) {
    SCOPED_TRACE(file.string());
    ++tally.files;
    const std::optional<tinygltf::Model> model = ParseWithDefaults(file);
    if (!model) return;  // what the loader makes of it is the loader's tests' concern
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    const ImportResult result = host.Import(file.string());
    const nlohmann::ordered_json dump = DumpImport(host, file.string(), result, DumpOptions{});
    bool errorReported = false;
    for (const HostMessage& message : host.Messages()) errorReported |= message.kind == HostMessage::kError;
    if (!result.Loaded()) return;
    ++tally.compared;

    const nlohmann::ordered_json& objects = dump["objects"];
    uint64_t fileTriangles = 0;
    bool everyItemKnown = true;
    for (const auto& [id, part] : objects.items()) {
        if (part["type"] != "partDefinition") continue;
        const size_t meshIndex = part["graphics"]["physics"]["sourceIndex"].get<size_t>();
        ASSERT_LT(meshIndex, model->meshes.size()) << id;
        const std::vector<tinygltf::Primitive>& primitives = model->meshes[meshIndex].primitives;
        std::vector<bool> produced(primitives.size(), false);
        for (const auto& itemId : part["items"]) {
            const nlohmann::ordered_json& item = objects[itemId.get<std::string>()];
            const int number = PrimitiveNumber(item["name"]);
            ASSERT_GE(number, 0) << itemId << " of mesh " << meshIndex << " is named " << item["name"];
            ASSERT_LT(static_cast<size_t>(number), primitives.size()) << itemId << " of mesh " << meshIndex;
            produced[static_cast<size_t>(number)] = true;
            const PrimitiveTriangles expected = TrianglesOf(*model, primitives[static_cast<size_t>(number)]);
            const nlohmann::ordered_json& tessellation = objects[item["tessellation"].get<std::string>()];
            if (!expected.known) {
                everyItemKnown = false;
                continue;
            }
            ++tally.primitives;
            EXPECT_EQ(tessellation["triangles"].get<uint64_t>(), expected.triangles)
                << "mesh " << meshIndex << " primitive " << number << ", mode " << primitives[size_t(number)].mode;
            uint64_t entries = 0;
            for (const auto& face : tessellation["faces"])
                for (const auto& count : face["triangleCounts"]) entries += count.get<uint64_t>();
            EXPECT_EQ(entries, expected.corners / 3) << "the face record's entry of mesh " << meshIndex << " primitive "
                                                     << number;
            fileTriangles += expected.triangles;
        }
        // A primitive with triangles that did not arrive was refused with
        // a message.
        for (size_t primitiveIndex = 0; primitiveIndex < primitives.size(); ++primitiveIndex) {
            const PrimitiveTriangles expected = TrianglesOf(*model, primitives[primitiveIndex]);
            if (!produced[primitiveIndex] && expected.known && expected.triangles > 0) {
                EXPECT_TRUE(errorReported) << "mesh " << meshIndex << " primitive " << primitiveIndex
                                           << " was dropped without an error";
            }
        }
    }
    if (everyItemKnown) {
        EXPECT_EQ(dump["counts"]["triangles"].get<uint64_t>(), fileTriangles);
    }
    tally.triangles += fileTriangles;
}

// withTriangles: the folder must hold primitives to compare.
void CheckFolder(const fs::path& folder, bool withTriangles) {
    if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is absent";
    FolderTally tally;
    for (const fs::path& file : GltfFilesIn(folder)) CheckFile(file, tally);
    if (withTriangles) {
        EXPECT_GT(tally.primitives, 0u) << "no primitive to compare";
    }
    ::testing::Test::RecordProperty("files", std::to_string(tally.files));
    ::testing::Test::RecordProperty("compared", std::to_string(tally.compared));
    ::testing::Test::RecordProperty("primitives", std::to_string(tally.primitives));
    ::testing::Test::RecordProperty("triangles", std::to_string(tally.triangles));
}

TEST(CorpusTriangleCount, AssimpTestModels) { CheckFolder("/usr/share/assimp/models", true); }

// Deliberately broken files, whose buffers mostly hold nothing: the counts
// agree wherever a primitive arrives, and one that does not left an error.
TEST(CorpusTriangleCount, SharedCorpus) { CheckFolder(fs::path(ORVEL_SHARED_DIR) / "corpus", false); }

}  // namespace
