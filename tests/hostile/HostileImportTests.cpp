// The hostile files through the plug-in's entry points, as a host imports
// them: each ends in a reported error and a live process, and every host
// object made on the way is released.
#include <unistd.h>


#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "cli/PluginHost.h"
#include "host/KxHost.h"
#include "support/WideFormat.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/common/TestPlatform.h"
#include "tests/hostile/HostileCases.h"

namespace {

std::string ErrorTexts(const PluginHost& host) {
    std::string all;
    for (const HostMessage& message : host.Messages())
        if (message.kind == HostMessage::kError) all += message.Utf8();
    return all;
}

class HostileImport : public HostileCaseTest {};

TEST_P(HostileImport, EndsInAReportedErrorWithNothingLeftAlive) {
    const HostileCase& hostile = GetParam();
    const std::string& path = m_path;
    const HostCounts before = HostCounts::Now();
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
        testsys::Watchdog watchdog(60);  // a blocking open ends the test here instead of hanging it
        ImportResult result = host.Import(path);
        std::string errors = ErrorTexts(host);
        if (hostile.loads) {
            EXPECT_EQ(result.fastCheck, 0) << errors;
            EXPECT_EQ(result.read, 0) << errors;
        } else {
            EXPECT_EQ(result.fastCheck, -1006) << errors;
            EXPECT_EQ(result.read, ImportResult::kNotRun);
        }
        EXPECT_NE(errors.find(hostile.reported), std::string::npos) << errors;
        EXPECT_NE(errors.find(hostile.tinygltfError), std::string::npos) << errors;
        // The textured containers: the refused image reaches the texture
        // translator undecoded, which reports the missing picture.
        if (hostile.loads && path.ends_with(".glb")) {
            EXPECT_NE(errors.find("invalid oImage.component in texture 0: -1"), std::string::npos) << errors;
        }
    }
    EXPECT_EQ(HostCounts::Now(), before);
}

INSTANTIATE_TEST_SUITE_P(Guards, HostileImport, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& row) { return row.param.name; });


// ---------------------------------------------------------------------------
// Bounds on work: small files that declare enormous amounts of work. Each
// must end quickly, with the limit reported, and without host memory out of
// proportion to the file.

struct WorkCase {
    const char* name;
    std::string json;      // a whole .gltf
    const char* reported;  // fragment of the error that stops the work
    uint64_t maxHeapMiB;   // host heap at the peak of the import
};

// count elements of an accessor, VEC3 floats, with bufferViewJson (empty: none)
std::string TriangleWithAccessor(const std::string& count, const std::string& bufferViewMember) {
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{)" + bufferViewMember + R"("componentType":5126,"count":)" + count + R"(,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[)" + EmbeddedTriangleBuffer() + "]}";
}

// levels nodes, each with two children that are both the next node: 2^levels
// paths from the root through one small node list.
std::string NodeDag(int levels) {
    std::string nodes;
    for (int level = 0; level < levels; ++level) {
        if (level > 0) nodes += ",";
        nodes += level + 1 < levels ? R"({"mesh":0,"children":[)" + std::to_string(level + 1) + "," +
                                          std::to_string(level + 1) + "]}"
                                    : R"({"mesh":0})";
    }
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)" + nodes + R"(],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[)" + EmbeddedTriangleBuffer() + "]}";
}

const WorkCase kWorkCases[] = {
    // 2^40 positions without a buffer view: nothing to read them from.
    {"AccessorWithoutBufferView", TriangleWithAccessor("1099511627776", ""), "invalid m_oModel.bufferViews index", 16},
    // 2^40 positions in a 36-byte view: the extent check comes before any
    // sizing.
    {"AccessorCountBeyondItsView", TriangleWithAccessor("1099511627776", R"("bufferView":0,)"),
     "invalid oBuffer.data index", 16},
    // A DAG of 40 nodes with 2^40 paths: the node-occurrence limit
    // (64 per node + 100,000) ends the walk, at about 40 MB of host heap.
    {"NodeDagWithExponentialPaths", NodeDag(40), "node limit reached", 64},
};

class WorkBound : public testing::TestWithParam<WorkCase> {};

TEST_P(WorkBound, EndsQuicklyWithTheLimitReported) {
    const WorkCase& work = GetParam();
    ScratchFolder folder;
    std::string path = folder / "work.gltf";
    WriteFile(path, work.json);
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    testsys::Watchdog watchdog(120);
    ImportResult result = host.Import(path);
    EXPECT_EQ(result.read, 0);
    std::string errors = ErrorTexts(host);
    EXPECT_NE(errors.find(work.reported), std::string::npos) << errors;
    EXPECT_LT(KxHeapBytesPeak(), work.maxHeapMiB << 20) << "host heap out of proportion to a small file";
}

INSTANTIATE_TEST_SUITE_P(Limits, WorkBound, testing::ValuesIn(kWorkCases),
                         [](const testing::TestParamInfo<WorkCase>& row) { return row.param.name; });

// Extras as large as a file can make them, on a node of the triangle (250
// levels: the document then nests 253, within the 256 the loader admits):
// each is cut to the attribute layer's bounds with one warning and the model
// arrives, in host memory of the bounds, not of the file. (Nesting deeper
// than the loader admits, 100,000 levels, is refused as a whole file with
// its message: DeepExtrasInText.)
struct ExtrasCase {
    const char* name;
    std::string extras;
    const char* warning;
};

std::string ManyKeys(int keys) {
    std::string members;
    for (int key = 0; key < keys; ++key) members += (key ? ",\"k" : "\"k") + std::to_string(key) + "\":1";
    return "{" + members + "}";
}

class ExtrasBound : public testing::TestWithParam<ExtrasCase> {};

TEST_P(ExtrasBound, CutsWithOneWarningInBoundedMemory) {
    ScratchFolder folder;
    std::string path = folder / "extras.gltf";
    std::string json = TriangleGltf(EmbeddedTriangleBuffer());
    const std::string node = R"("nodes":[{"mesh":0)";
    json.replace(json.find(node), node.size(), node + R"(,"extras":)" + GetParam().extras);
    WriteFile(path, json);
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    testsys::Watchdog watchdog(120);
    ImportResult result = host.Import(path);
    EXPECT_EQ(result.read, 0);
    EXPECT_FALSE(result.readErrors);
    std::vector<std::string> warnings;
    for (const HostMessage& message : host.Messages())
        if (message.kind == HostMessage::kWarning) warnings.push_back(message.Utf8());
    EXPECT_EQ(warnings, std::vector<std::string>{GetParam().warning});
    EXPECT_LT(KxHeapBytesPeak(), uint64_t{16} << 20) << "host heap out of proportion to the bounds";
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ExtrasBound,
    testing::Values(ExtrasCase{"NestedAsDeepAsTheLoaderAdmits", NestedArrays(250),
                               "extras of node 0 cut to 0 attributes, deeper levels left out\n"},
                    ExtrasCase{"AMillionKeys", ManyKeys(1000000),
                               "extras of node 0 cut to 1000 attributes, further values left out\n"},
                    ExtrasCase{"AnEightMegabyteText", "\"" + std::string(8 << 20, 't') + "\"",
                               "extras of node 0 cut to 1 attributes, long texts shortened\n"}),
    [](const testing::TestParamInfo<ExtrasCase>& row) { return row.param.name; });

}  // namespace

namespace {

// An 8 MB string with a control character at its end: nlohmann-json's error
// quotes the whole string, and the format check converts the error text for
// the host in 256-unit steps, quadratic in its length (minutes for 8 MB).
TEST(ParserErrorText, StaysBoundedForAHugeBadToken) {
    ScratchFolder folder;
    std::string path = folder / "token.gltf";
    WriteFile(path, R"({"asset":{"version":"2.0"},"extras":")" + std::string(8 << 20, 'a') + "\x01\"}");
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    testsys::Watchdog watchdog(60);
    ImportResult result = host.Import(path);
    EXPECT_EQ(result.fastCheck, -1006);
    const char16_t* text = host.FastCheckRecord().errorText.Text();
    ASSERT_NE(text, nullptr);
    std::u16string errorText(text);
    EXPECT_NE(errorText.find(u"parse error"), std::u16string::npos);
    EXPECT_LE(errorText.size(), 2 * (64u << 10)) << "both attempts' texts, each cut to 64 KiB";
}

}  // namespace

namespace {

// Texts of 8 MB where the plug-in hands texts to the host. Each reaches the
// host whole: converting a text to UTF-16 is linear in its length (copying
// the text once per 256 units made one such name cost 37 s). The watchdog only
// ends a test that would hang.
struct LongTextCase {
    const char* name;
    std::string more;  // members spliced into the triangle's JSON
};

std::string Long() { return std::string(8 << 20, 'n'); }

ImportResult GuardedImport(PluginHost& host, const std::string& path) {
    testsys::Watchdog watchdog(300);
    ImportResult result = host.Import(path);
    return result;
}

TEST(LongTexts, ReachTheHostWhole) {
    const LongTextCase rows[] = {
        {"scene name", R"(,"scenes":[{"name":")" + Long() + R"(","nodes":[0]}])"},
        {"material name", R"(,"materials":[{"name":")" + Long() +
                              R"("}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}])"},
        {"copyright", R"(,"asset":{"version":"2.0","copyright":")" + Long() + R"("})"},
        {"extension name", R"(,"extensionsUsed":[")" + Long() + R"("])"},
    };
    for (const LongTextCase& row : rows) {
        ScratchFolder folder;
        std::string path = folder / "long.gltf";
        // A later duplicate member replaces the triangle's own (nlohmann-json
        // keeps the last one).
        WriteFile(path, TriangleGltf(EmbeddedTriangleBuffer(), row.more));
        PluginHost host;
        ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
        ImportResult result = GuardedImport(host, path);
        EXPECT_EQ(result.read, 0) << row.name;
        size_t longest = 0;
        for (const SharedWideString& text : host.FastCheckRecord().headerTexts)
            longest = std::max(longest, WideLength(text.Text()));
        for (const HostMessage& message : host.Messages()) longest = std::max(longest, message.text.size());
        if (const KxModelFile* model = host.Model())
            for (const KxRef<KxProductOccurrence>& root : model->m_roots)
                longest = std::max(longest, WideLength(root->m_name.Text()));
        if (g_kxGlobalGraphicsData != nullptr)
            for (const KxRef<KxMaterialEntry>& entry : g_kxGlobalGraphicsData->materials)
                longest = std::max(longest, WideLength(entry->m_name.Text()));
        EXPECT_GE(longest, size_t{8 << 20}) << row.name << ": the long text did not arrive whole";
    }
}

// An attribute name of 8 MB: an attribute the plug-in does not know, warned
// about with its whole name.
TEST(LongTexts, AnAttributeNameIsWarnedAboutWhole) {
    ScratchFolder folder;
    std::string path = folder / "attribute.gltf";
    std::string json = TriangleGltf(EmbeddedTriangleBuffer());
    std::string position = R"("POSITION":0)";
    json.replace(json.find(position), position.size(), position + ",\"" + Long() + "\":0");
    WriteFile(path, json);
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    ImportResult result = GuardedImport(host, path);
    EXPECT_EQ(result.read, 0);
    size_t longest = 0;
    for (const HostMessage& message : host.Messages())
        if (message.kind == HostMessage::kWarning) longest = std::max(longest, message.text.size());
    EXPECT_GE(longest, size_t{8 << 20});
}

}  // namespace
