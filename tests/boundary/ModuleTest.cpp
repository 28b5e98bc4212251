// The built module as a host sees it: its exports and ordinals, the
// function table, the callback table, the exception barrier of
// both main entry points, and a whole import through the plug-in host.
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/HostText.h"
#include "cli/PluginHost.h"
#include "host/KxHost.h"
#include "platform/Platform.h"
#include "tests/boundary/GltfFixtures.h"
#include "tests/common/TestPlatform.h"

namespace {

constexpr const char* kModulePath = ORVEL_MODULE_PATH;

// Decorated names of the C++ entry points (Itanium ABI, as GCC decorates them
// on both systems).
constexpr const char* kFastCheckSymbol = "_Z20OrvelFastCheckFormatR15KxInfoFastCheck";
constexpr const char* kLoadFileSymbol = "_Z13OrvelLoadFileR14KxInfoLoadFile";
constexpr const char* kReadSymbol = "_Z20OrvelReadAllProductsR14KxInfoLoadFileR11KxModelFile";
constexpr const char* kSetIoSymbol = "_Z21OrvelSetIoAndProgressRK17S_io_and_progress";

using LoadFunctionsFunction = int (*)(PluginFunctionTable*);
using LoadFileFunction = int (*)(KxInfoLoadFile&);
using StubFunction = int (*)();

// The module as the tests reach it where the plug-in host of cli/ does not:
// raw symbols, and a callback table of the test's own. Opened once and kept
// for the whole process, as a host keeps its plug-ins.
class Module {
public:
    static const Module& Get() {
        static const Module* module = new Module;
        return *module;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void* Symbol(const char* name) const { return platform::FindSymbol(m_handle, name); }
    void* Ordinal(unsigned ordinal) const { return platform::FindOrdinal(m_handle, "orvel30_ordinals", ordinal); }
    LoadFunctionsFunction LoadFunctions() const {
        return reinterpret_cast<LoadFunctionsFunction>(Symbol("OrvelLoadFunctions"));
    }
    // The three functions through the host's function table.
    PluginFunctionTable Functions() const {
        PluginFunctionTable table{};
        LoadFunctionsFunction load = LoadFunctions();
        if (load != nullptr) load(&table);
        return table;
    }
    bool IsOpen() const { return m_handle != nullptr; }

private:
    Module() : m_handle(platform::OpenModule(WideFromUtf8(kModulePath).c_str())) {
        if (m_handle == nullptr) ADD_FAILURE() << Utf8FromWide(platform::LastErrorText());
    }
    void* m_handle;
};

// A callback table that records like RecordingCallbacks and lets a test
// make one progress or info call throw.
std::function<void()> g_onProgressTotal;
std::function<void()> g_onInfo;

void ProgressTotalHook(int count) {
    RecordingCallbacks::Table().progressTotal(count);
    if (g_onProgressTotal) g_onProgressTotal();
}

int InfoHook(const char16_t* format, ...) {
    if (g_onInfo) g_onInfo();
    (void)format;
    return 0;
}

S_io_and_progress HookedTable() {
    S_io_and_progress table = RecordingCallbacks::Table();
    table.progressTotal = ProgressTotalHook;
    table.info = InfoHook;
    return table;
}

struct NullWhatException : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

struct ModelFileDeleter {
    void operator()(KxModelFile* modelFile) const noexcept { DestroyModelFile(modelFile); }
};

class ModuleTest : public HostObjectTest {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        ASSERT_TRUE(m_module.IsOpen());
        m_functions = m_module.Functions();
        ASSERT_NE(m_functions.setIoAndProgress, nullptr);
        m_functions.setIoAndProgress(m_table);
    }
    void TearDown() override {
        g_onProgressTotal = nullptr;
        g_onInfo = nullptr;
        HostObjectTest::TearDown();
    }

    // A read through the function table into a model file that is destroyed
    // before the test ends; failNth refuses that host allocation of the read.
    int Read(const std::string& path, int32_t& status, uint64_t failNth = 0) {
        KxInfoLoadFile record;
        record.filePath = SharedWideString::FromTString(TString(path.c_str()));
        std::unique_ptr<KxModelFile, ModelFileDeleter> modelFile(NewModelFile());
        KxFailNthHostAllocate(failNth);
        const int result = m_functions.readAllProducts(record, *modelFile);
        KxFailNthHostAllocate(0);
        status = record.status;
        return result;
    }
    int Check(const std::string& path, int32_t& status) {
        KxInfoFastCheck record;
        record.filePath = SharedWideString::FromTString(TString(path.c_str()));
        const int result = m_functions.fastCheckFormat(record);
        status = record.status;
        return result;
    }
    static size_t ProgressEnds() {
        size_t ends = 0;
        for (const RecordedProgress& progress : RecordingCallbacks::Progress())
            ends += progress.kind == RecordedProgress::kEnd ? 1 : 0;
        return ends;
    }

    const Module& m_module = Module::Get();
    PluginFunctionTable m_functions{};
    const S_io_and_progress m_table = HookedTable();
    ScratchFolder m_folder;
    const std::string m_scenePath = m_folder.Write(
        "scene.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"N"}]})");
};

// Windows: ordinals 1 to 11, names only on 4, 5, 6, 7 and 11. ELF: the five
// names and the table that stands for the ordinals.
TEST_F(ModuleTest, ExportsOnlyTheEntryPointsAtTheirOrdinals) {
    const testsys::ModuleExportTable exports = testsys::ReadExportTable(kModulePath);
    ASSERT_TRUE(exports.loaded);
    std::set<std::string> expected = {"OrvelLoadFunctions", kFastCheckSymbol, kLoadFileSymbol, kReadSymbol,
                                      kSetIoSymbol};
    if (exports.hasOrdinals) {
        const std::map<unsigned, std::string> ordinals = {
            {1, ""},  {2, ""},  {3, ""}, {4, kFastCheckSymbol}, {5, kLoadFileSymbol}, {6, kReadSymbol},
            {7, kSetIoSymbol}, {8, ""}, {9, ""}, {10, ""}, {11, "OrvelLoadFunctions"}};
        EXPECT_EQ(exports.byOrdinal, ordinals);
    } else {
        expected.insert("orvel30_ordinals");
    }
    EXPECT_EQ(exports.names, expected);
    for (const std::string& name : expected) EXPECT_NE(m_module.Symbol(name.c_str()), nullptr) << name;
}

TEST_F(ModuleTest, EveryOrdinalReachesItsFunction) {
    for (unsigned ordinal : {1u, 2u, 3u, 8u, 9u, 10u}) {
        ASSERT_NE(m_module.Ordinal(ordinal), nullptr) << ordinal;
        EXPECT_EQ(reinterpret_cast<StubFunction>(m_module.Ordinal(ordinal))(), 0) << ordinal;
    }
    EXPECT_EQ(m_module.Ordinal(4), m_module.Symbol(kFastCheckSymbol));
    EXPECT_EQ(m_module.Ordinal(5), m_module.Symbol(kLoadFileSymbol));
    EXPECT_EQ(m_module.Ordinal(6), m_module.Symbol(kReadSymbol));
    EXPECT_EQ(m_module.Ordinal(7), m_module.Symbol(kSetIoSymbol));
    EXPECT_EQ(m_module.Ordinal(11), m_module.Symbol("OrvelLoadFunctions"));

    // Each named ordinal called through its ordinal.
    KxInfoFastCheck check;
    check.filePath = SharedWideString::FromTString(TString(m_scenePath.c_str()));
    EXPECT_EQ(reinterpret_cast<int (*)(KxInfoFastCheck&)>(m_module.Ordinal(4))(check), 0);
    EXPECT_EQ(check.status, 0);
    KxInfoLoadFile record;
    record.filePath = SharedWideString::FromWide(u"/x/Robot.arm.glb");
    EXPECT_EQ(reinterpret_cast<LoadFileFunction>(m_module.Ordinal(5))(record), 0);
    ASSERT_EQ(record.fileEntries.Size(), 1u);
    EXPECT_EQ(record.fileEntries[0].status, -1001);
    KxInfoLoadFile read;
    read.filePath = check.filePath;
    std::unique_ptr<KxModelFile, ModelFileDeleter> modelFile(NewModelFile());
    using ReadFunction = int (*)(KxInfoLoadFile&, KxModelFile&);
    EXPECT_EQ(reinterpret_cast<ReadFunction>(m_module.Ordinal(6))(read, *modelFile), 0);
    EXPECT_EQ(modelFile->m_roots.Size(), 1u);
    using SetIoFunction = int (*)(const S_io_and_progress&);
    EXPECT_EQ(reinterpret_cast<SetIoFunction>(m_module.Ordinal(7))(m_table), 0);
    PluginFunctionTable table{};
    EXPECT_EQ(reinterpret_cast<LoadFunctionsFunction>(m_module.Ordinal(11))(&table), 0);
    EXPECT_NE(table.readAllProducts, nullptr);
}

// Loading and unloading the module posts "MsgModUsgCntChange" to every
// top-level window, once each way.
TEST(ModuleLifetime, LoadAndUnloadBroadcastTheUsageMessage) {
    testsys::BroadcastObserver observer;
    void* module = platform::OpenModule(WideFromUtf8(kModulePath).c_str());
    ASSERT_NE(module, nullptr) << Utf8FromWide(platform::LastErrorText());
    EXPECT_EQ(observer.Received(), std::vector<std::string>{"MsgModUsgCntChange"});
    platform::CloseModule(module);
    EXPECT_EQ(observer.Received(), std::vector<std::string>{"MsgModUsgCntChange"});
}

TEST_F(ModuleTest, LoadFunctionsFillsTheTableAndLoadsMessagesOnce) {
    struct Row {
        const char* title;
        const char16_t* library;  // null: no handle at all
        uint8_t flagBefore;
        uint8_t flagAfter;
    };
    const Row rows[] = {
        {"flag already set: nothing is loaded", u"/nonexistent/messages.so", 1, 1},
        {"empty name: nothing is loaded, the flag stays clear", u"", 0, 0},
        {"no name", nullptr, 0, 0},
        {"a name: loaded, and the flag is set whatever the load reported", u"/nonexistent/messages.so", 0, 1},
    };
    LoadFunctionsFunction loadFunctions = m_module.LoadFunctions();
    ASSERT_NE(loadFunctions, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        PluginFunctionTable table{};
        if (row.library != nullptr) table.messageLibrary = SharedWideString::FromWide(row.library);
        table.messagesLoaded = row.flagBefore;
        void* const sentinel = &table;
        table.reserved[0] = table.reserved[1] = table.reserved[2] = sentinel;
        table.unused[0] = table.unused[1] = sentinel;
        EXPECT_EQ(loadFunctions(&table), 0);
        EXPECT_EQ(table.messagesLoaded, row.flagAfter);
        EXPECT_EQ(reinterpret_cast<void*>(table.fastCheckFormat), m_module.Symbol(kFastCheckSymbol));
        EXPECT_EQ(reinterpret_cast<void*>(table.setIoAndProgress), m_module.Symbol(kSetIoSymbol));
        EXPECT_EQ(reinterpret_cast<void*>(table.readAllProducts), m_module.Symbol(kReadSymbol));
        for (void* untouched : {table.reserved[0], table.reserved[1], table.reserved[2], table.unused[0], table.unused[1]})
            EXPECT_EQ(untouched, sentinel);
    }
    EXPECT_EQ(loadFunctions(nullptr), -2);
}

TEST_F(ModuleTest, CallbackTableReachesPluginAndHostKernel) {
    EXPECT_EQ(g_kxGlobalGraphicsData->callbacks, &m_table);
    int infos = 0;
    g_onInfo = [&infos] { ++infos; };
    int32_t status = 1;
    EXPECT_EQ(Read(m_scenePath, status), 0);
    EXPECT_EQ(infos, 19) << "the statistics go to the installed info";
    EXPECT_EQ(RecordingCallbacks::Progress().front(), (RecordedProgress{RecordedProgress::kStart, 1}));
    EXPECT_EQ(ProgressEnds(), 1u);
}

TEST_F(ModuleTest, BarrierTurnsEveryExceptionOfAReadIntoACode) {
    struct Row {
        const char* title;
        std::function<void()> thrower;
        std::string message;
        int result;
    };
    const Row rows[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc caught: std::bad_alloc\n", -1004},
        {"std::exception with text", [] { throw std::runtime_error("no room for %s%n"); },
         "std::exception caught: no room for %s%n\n", -1099},
        {"what() of null", [] { throw NullWhatException(); }, "std::exception caught: ?\n", -1099},
        {"host assertion", [] { KxRaiseStrongAssert("from the test"); }, "unknown exception caught\n", -1099},
        {"anything else", [] { throw 7; }, "unknown exception caught\n", -1099},
    };
    int fileNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        RecordingCallbacks::Clear();
        g_onProgressTotal = row.thrower;
        // A path of its own each time: a read that threw keeps its document.
        const std::string path = m_folder.Write("throw" + std::to_string(++fileNumber) + ".gltf",
                                                R"({"asset":{"version":"2.0"},"scenes":[{}]})");
        int32_t status = 0;
        EXPECT_EQ(Read(path, status), row.result);
        EXPECT_EQ(status, -1099);
        EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{row.message});
        // progressEnd came once, before the barrier's report.
        EXPECT_EQ(ProgressEnds(), 1u);
        EXPECT_EQ(RecordingCallbacks::Progress().back().kind, RecordedProgress::kEnd);
    }
}

TEST_F(ModuleTest, RefusedHostAllocationInAReadGivesOutOfMemory) {
    int32_t status = 0;
    EXPECT_EQ(Read(m_scenePath, status, 1), -1004);
    EXPECT_EQ(status, -1099);
    EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{"std::bad_alloc caught: std::bad_alloc\n"});
    EXPECT_EQ(ProgressEnds(), 1u);
    // The document stayed held: the next read uses it without statistics.
    RecordingCallbacks::Clear();
    int infos = 0;
    g_onInfo = [&infos] { ++infos; };
    EXPECT_EQ(Read(m_scenePath, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(infos, 0);
}

TEST_F(ModuleTest, BarrierGuardsTheFormatCheck) {
    g_onInfo = [] { throw NullWhatException(); };
    int32_t status = 0;
    EXPECT_EQ(Check(m_scenePath, status), -1099);
    EXPECT_EQ(status, -1099);
    EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{"std::exception caught: ?\n"});
    EXPECT_TRUE(RecordingCallbacks::Progress().empty()) << "a format check reports no progress";
}

// The whole road of a file, as the host's loader drives it. The module stays
// pinned, so the plug-in host's unload only drops its own reference.
class ModuleImport : public HostObjectTest {
protected:
    void SetUp() override {
        HostObjectTest::SetUp();
        ASSERT_TRUE(Module::Get().IsOpen());
    }
};

TEST_F(ModuleImport, ImportsThroughThePluginHostAndLeavesNothingAlive) {
    ScratchFolder folder;
    const std::string path = folder.Write("Robot.arm.gltf", R"({"asset":{"version":"2.0","generator":"g"},
        "scenes":[{"name":"S","nodes":[0]}],"nodes":[{"name":"Arm","translation":[0,1,0],"camera":0}],
        "cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":1}}]})");
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(kModulePath)) << host.LoadError();
        const ImportResult result = host.Import(path);
        EXPECT_EQ(result.fastCheck, 0);
        EXPECT_EQ(result.fastCheckStatus, 0);
        EXPECT_EQ(result.loadFile, 0);
        EXPECT_TRUE(result.Loaded());
        EXPECT_FALSE(result.readErrors);
        size_t ends = 0, statistics = 0;
        for (const HostProgress& progress : host.Progress()) ends += progress.kind == HostProgress::kEnd ? 1 : 0;
        for (const HostMessage& message : host.Messages())
            statistics += message.Utf8().find("glTF file statistics:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(statistics, 1u) << "the read reused the document of the check";
        ASSERT_NE(host.Model(), nullptr);
        ASSERT_EQ(host.Model()->m_roots.Size(), 1u);
        const KxProductOccurrence& arm = *host.Model()->m_roots[0]->m_children[0];
        EXPECT_EQ(arm.m_views.Size(), 1u);
        EXPECT_EQ(host.LoadRecord().fileEntries[0].status, -1001);
    }
    // The plug-in host destroyed its model file and unloaded the module.
}

// One node per level, 100,000 levels: valid glTF, and no level of it may
// cost the plug-in a stack frame.
TEST_F(ModuleImport, ChainOfHundredThousandNodesImports) {
    constexpr int kLevels = 100000;
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)";
    for (int level = 0; level < kLevels; ++level) {
        json += level + 1 < kLevels ? R"({"children":[)" + std::to_string(level + 1) + "]}," : "{}";
    }
    json += "]}";
    ScratchFolder folder;
    const std::string path = folder.Write("deep.gltf", json);
    PluginHost host;
    ASSERT_TRUE(host.Load(kModulePath)) << host.LoadError();
    const ImportResult result = host.Import(path);
    EXPECT_TRUE(result.Loaded());
    EXPECT_FALSE(result.readErrors);
    // The substitute kernel's occurrences release their children
    // recursively, one frame per level: keep every level and take the tree
    // apart before the model file goes.
    std::vector<KxRef<KxProductOccurrence>> levels{host.Model()->m_roots[0]};
    while (levels.back()->m_children.Size() == 1) levels.push_back(levels.back()->m_children[0]);
    EXPECT_EQ(levels.size(), static_cast<size_t>(kLevels) + 1);
    for (auto& level : levels) level->m_children.Clear();
}

}  // namespace
