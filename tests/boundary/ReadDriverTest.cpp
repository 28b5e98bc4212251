// The read: the driver's call sequence, progress, the model file's
// preparation, extension messages, the default occurrence, once-only
// warnings per read, and a read cut short by a refused allocation at every
// point.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boundary/EntryPoints.h"
#include "tests/boundary/DocumentFixture.h"

namespace {

// Runs whole glTF reads through OrvelReadAllProducts and checks what reached the host: journal
// lines, progress, messages, the load record and the finished roots. A test writes a small JSON
// document, hands its path to Read, which sets up a fresh model file and record, and then inspects
// those two and the recorded callbacks. HeldDocument shows whether the reader still keeps its
// parsed document: none after success, one after the failures tested here. The journal and the
// allocation refusal are switched by free functions and not per object, so the fixture has to
// switch them off again.
struct ModelFileDeleter {
    void operator()(KxModelFile* modelFile) const noexcept { DestroyModelFile(modelFile); }
};
using ModelFilePtr = std::unique_ptr<KxModelFile, ModelFileDeleter>;

// Text without data becomes an empty string, because building a std::string from a null pointer is
// undefined. Unset and empty text therefore look the same here, which is why RootNames asks
// HasText first.
std::string Utf8(const SharedWideString& text) {
    const TString converted(text.Text());
    return converted.Data() != nullptr ? converted.Data() : "";
}

using Progress = std::vector<RecordedProgress>;
constexpr RecordedProgress Start(int phase) { return {RecordedProgress::kStart, phase}; }
constexpr RecordedProgress Total(int count) { return {RecordedProgress::kTotal, count}; }
constexpr RecordedProgress Position(int position) { return {RecordedProgress::kPosition, position}; }
// The end event has no number of its own; 0 fills the field.
constexpr RecordedProgress End() { return {RecordedProgress::kEnd, 0}; }

class ReadDriver : public HeldDocumentTest {
protected:
    // The journal goes off first so that destroying the model file adds no lines to it, and the
    // model file is destroyed before the base fixture tears down.
    void TearDown() override {
        KxEnableJournal(false);
        KxClearJournal();
        m_modelFile.reset();
        HeldDocumentTest::TearDown();
    }
    // Reads the file into a fresh model file with the record prepared as a
    // host would; failNth refuses that host allocation of the read itself.
    int Read(const std::string& path, uint64_t failNth = 0) {
        m_modelFile.reset(NewModelFile());
        m_record = std::make_unique<KxInfoLoadFile>();
        m_record->filePath = SharedWideString::FromTString(TString(path.c_str()));
        // Marker values: -7 can't be a scene index and "host" is no scene name used here, so a
        // test can tell whether the read wrote the field. The 42 shows up again in the journal as
        // "ApplyReadingOption 42".
        m_record->defaultSceneIndex = -7;
        m_record->defaultSceneName = SharedWideString::FromWide(u"host");
        m_record->readingOption = 42;
        // Armed only once the model file and the record exist, so 1 means the first allocation of
        // the read and not one of the set-up. 0 refuses none; it is set again right after the read
        // so that later clean-up and the next set-up are not refused.
        KxFailNthHostAllocate(failNth);
        const int result = OrvelReadAllProducts(*m_record, *m_modelFile);
        KxFailNthHostAllocate(0);
        return result;
    }
    std::vector<std::string> RootNames() const {
        std::vector<std::string> names;
        for (const auto& root : m_modelFile->RootOccurrences())
            names.push_back(root->m_name.HasText() ? Utf8(root->m_name) : "(unnamed)");
        return names;
    }
    ModelFilePtr m_modelFile;
    std::unique_ptr<KxInfoLoadFile> m_record;
};

// The second scene is the default one, so document order and default index can't be confused:
// First stays root 0 while the record gets index 1 and the name "Second".
TEST_F(ReadDriver, CallsTheHostInOrderAndReleasesTheDocument) {
    const std::string path = m_folder.Write("driver.gltf", R"({"asset":{"version":"2.0"},"scene":1,
        "scenes":[{"name":"First","nodes":[0]},{"name":"Second"}],"nodes":[{"name":"Leaf"}]})");
    KxEnableJournal(true);
    KxClearJournal();
    EXPECT_EQ(Read(path), 0);
    KxEnableJournal(false);

    const std::set<std::string> driverOperations = {
        "SetName",       "NewModellerInformation", "SetModellerType", "SetSettingValue", "SetSettingCode",
        "AddChild",      "FinalizeOccurrence",     "AddRootOccurrence", "RootOccurrences", "NewRootWrapper",
        "ApplyReadingOption", "NewFinisher",      "FinisherTarget",  "Finish",          "DestroyFinisher"};
    // The journal is narrowed to the driver's own operations by comparing the whole word before
    // the first space, so "Finish" doesn't also match "FinisherTarget". A line without a space is
    // taken whole, since substr accepts npos as a length.
    std::vector<std::string> calls;
    for (const std::string& line : KxJournal())
        if (driverOperations.count(line.substr(0, line.find(' '))) != 0) calls.push_back(line);
    // Occurrences are completed from the bottom up: Leaf is finalized before it is added to First,
    // and First is finalized before it becomes a root. Wrappers follow only when both roots exist,
    // one for each, with the record's reading option applied directly after each is made. The
    // finisher comes last and is destroyed after use.
    const std::vector<std::string> expected = {
        "SetName driver",
        "NewModellerInformation",
        "SetModellerType 49",
        "SetSettingValue 1000",
        "SetSettingCode 4 1",
        "SetName First",
        "SetName Leaf",
        "FinalizeOccurrence Leaf",
        "AddChild First <- Leaf",
        "FinalizeOccurrence First",
        "AddRootOccurrence First",
        "SetName Second",
        "FinalizeOccurrence Second",
        "AddRootOccurrence Second",
        "RootOccurrences",
        "RootOccurrences",
        "NewRootWrapper",
        "ApplyReadingOption 42",
        "NewRootWrapper",
        "ApplyReadingOption 42",
        "NewFinisher",
        "FinisherTarget",
        "Finish",
        "DestroyFinisher",
    };
    EXPECT_EQ(calls, expected);

    // The total is the number of scenes, and positions count from 1. Two phases are started but a
    // single end closes the whole read.
    EXPECT_EQ(RecordingCallbacks::Progress(), (Progress{Start(1), Start(3), Total(2), Position(1), Position(2), End()}));
    EXPECT_EQ(m_record->status, 0);
    EXPECT_EQ(m_record->defaultSceneIndex, 1);
    EXPECT_EQ(Utf8(m_record->defaultSceneName), "Second");
    EXPECT_EQ(Utf8(m_modelFile->m_name), "driver");
    EXPECT_EQ(m_modelFile->m_modellerType, 49);
    ASSERT_TRUE(m_modelFile->m_modellerInformation);
    EXPECT_EQ(m_modelFile->m_modellerInformation->m_modellerType, 49);
    EXPECT_EQ(m_modelFile->m_settings.value, 1000.0);
    EXPECT_EQ(m_modelFile->m_settings.code, 4);
    EXPECT_TRUE(m_modelFile->m_settings.codeFlag);
    EXPECT_EQ(m_modelFile->m_rootWrappers.Size(), 2u);
    // Compares pointers: the second wrapper must refer to the second root itself, not to an equal
    // copy.
    EXPECT_EQ(m_modelFile->m_rootWrappers[1]->m_occurrence.Get(), m_modelFile->m_roots[1].Get());
    EXPECT_EQ(m_modelFile->m_finishCalls, 1);
    EXPECT_EQ(HeldDocument(), nullptr) << "a successful read releases the document";
}

TEST_F(ReadDriver, DocumentWithoutScenesGetsTheDefaultOccurrence) {
    EXPECT_EQ(Read(m_folder.Write("empty.gltf", R"({"asset":{"version":"2.0"}})")), 0);
    // The total counts scenes in the document, so it is 0 and no position follows, although one
    // root is still added.
    EXPECT_EQ(RecordingCallbacks::Progress(), (Progress{Start(1), Start(3), Total(0), End()}));
    EXPECT_EQ(RootNames(), std::vector<std::string>{"(unnamed)"});
    EXPECT_EQ(m_modelFile->m_roots[0]->m_graphics->physics.sourceIndex, 0u);
}

// Scenes without a name are named by their index. The second scene refers to node 5 of a document
// without nodes; that gives one error message, yet the scene still becomes a root.
TEST_F(ReadDriver, TranslationErrorsLeaveTheResultAndTheOtherScenesAlone) {
    EXPECT_EQ(Read(m_folder.Write("two.gltf", R"({"asset":{"version":"2.0"},"scenes":[{},{"nodes":[5]}]})")), 0);
    EXPECT_EQ(RootNames(), (std::vector<std::string>{"scene 0", "scene 1"}));
    EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{"invalid m_oModel.nodes index 5\n"});
    EXPECT_EQ(m_record->status, 0) << "translation errors do not change the result";
}

TEST_F(ReadDriver, DefaultSceneOutsideTheScenesLeavesTheHostsValues) {
    // First no default scene at all, then index 3 where only 0 exists: both count as no default,
    // without failing the read.
    for (const char* json : {R"({"asset":{"version":"2.0"},"scenes":[{"name":"A"}]})",
                             R"({"asset":{"version":"2.0"},"scene":3,"scenes":[{"name":"A"}]})"}) {
        EXPECT_EQ(Read(m_folder.Write("default.gltf", json)), 0);
        EXPECT_EQ(m_record->defaultSceneIndex, -7);
        EXPECT_EQ(Utf8(m_record->defaultSceneName), "host");
    }
}

// Index and name are written separately. The name made up for an unnamed scene's occurrence,
// "scene 0", does not reach the record.
TEST_F(ReadDriver, UnnamedDefaultSceneWritesOnlyItsIndex) {
    EXPECT_EQ(Read(m_folder.Write("unnamed.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{}]})")), 0);
    EXPECT_EQ(m_record->defaultSceneIndex, 0);
    EXPECT_EQ(Utf8(m_record->defaultSceneName), "host");
}

TEST_F(ReadDriver, ExtensionsAreReportedAsSupportedOrNot) {
    const std::string path = m_folder.Write("extensions.gltf", R"({"asset":{"version":"2.0"},
        "extensionsRequired":["KHR_texture_basisu","KHR_materials_clearcoat","KHR_draco_mesh_compression"],
        "extensionsUsed":["KHR_materials_specular","khr_materials_specular","KHR_materials_pbrSpecularGlossiness ",
                          "KHR_materials_pbrSpecularGlossiness","%s%n","KHR_mesh_quantization"]})");
    EXPECT_EQ(Read(path), 0);
    std::vector<RecordedMessage> reports;
    // Messages with "- extensions" contain the searched word too but are not reports on a single
    // extension, so they are dropped.
    for (const RecordedMessage& message : RecordingCallbacks::Messages())
        if (message.text.find("extension") != std::string::npos && message.text.find("- extensions") == std::string::npos)
            reports.push_back(message);
    const auto info = RecordedMessage::kInfo;
    const auto warning = RecordedMessage::kWarning;
    // Required extensions are reported before used ones, each list in document order. Names must
    // match exactly: a different case or a trailing space makes one unsupported. "%s%n" has to
    // come out unchanged, which shows that names are not interpreted as a format.
    const std::vector<RecordedMessage> expected = {
        {warning, "required extension KHR_texture_basisu not supported"},
        {info, "required extension KHR_materials_clearcoat supported\n"},
        {info, "required extension KHR_draco_mesh_compression supported\n"},
        {info, "used extension KHR_materials_specular supported\n"},
        {warning, "used extension khr_materials_specular not supported"},
        {warning, "used extension KHR_materials_pbrSpecularGlossiness  not supported"},
        {info, "used extension KHR_materials_pbrSpecularGlossiness supported\n"},
        {warning, "used extension %s%n not supported"},
        {info, "used extension KHR_mesh_quantization supported\n"},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(RootNames(), std::vector<std::string>{"(unnamed)"}) << "the read went on";
}

TEST_F(ReadDriver, OnceOnlyWarningsComeOncePerRead) {
    // Two primitives with TANGENT: one warning per read.
    const std::string path = m_folder.Write("tangents.gltf", R"({"asset":{"version":"2.0"},
        "scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
        "meshes":[{"primitives":[{"attributes":{"TANGENT":0}},{"attributes":{"TANGENT":0}}]}]})");
    EXPECT_EQ(Read(path), 0);
    EXPECT_EQ(RecordingCallbacks::Count("TANGENT primitive attribute is not supported"), 1u);
    EXPECT_EQ(RecordingCallbacks::Count("glTF file statistics:"), 1u);
    // The first read released the document: the second parses it again and
    // warns again.
    EXPECT_EQ(Read(path), 0);
    // Messages are not cleared between the reads, so this is 1 + 1. A warning for each primitive
    // would give 4.
    EXPECT_EQ(RecordingCallbacks::Count("TANGENT primitive attribute is not supported"), 2u);
    EXPECT_EQ(RecordingCallbacks::Count("glTF file statistics:"), 2u);
}

TEST_F(ReadDriver, UnparsableFileLeavesTheModelFileUntouched) {
    const std::string path = m_folder.Write("broken.gltf", "[1,2");
    EXPECT_EQ(Read(path), -1006);
    EXPECT_EQ(m_record->status, -1006);
    // Parsing fails in phase 1, so phase 3 never starts, but the end is still reported.
    EXPECT_EQ(RecordingCallbacks::Progress(), (Progress{Start(1), End()}));
    EXPECT_FALSE(m_modelFile->m_name.HasText());
    EXPECT_TRUE(m_modelFile->m_roots.IsEmpty());
    EXPECT_FALSE(m_modelFile->m_modellerInformation);
    ASSERT_NE(HeldDocument(), nullptr) << "a failure stays held";
    EXPECT_EQ(HeldDocument()->status, -1006);
}

// Refuses the first allocation, then the second, and so on, until a read needs fewer than nth
// allocations and succeeds. The document mixes extras, a transform, child nodes, a mesh and
// cameras so that the refusals fall in different parts of the translation.
TEST_F(ReadDriver, RefusedAllocationAnywhereEndsTheReadCleanly) {
    const std::string path = m_folder.Write("sweep.gltf", R"({"asset":{"version":"2.0"},"extras":{"e":1},
        "scenes":[{"name":"S","nodes":[0,2]}],
        "nodes":[{"translation":[1,0,0],"children":[1]},{"camera":0,"mesh":0},{"camera":0}],
        "meshes":[{"primitives":[]}],
        "cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":1}}]})");
    int refusals = 0;
    for (uint64_t nth = 1; nth < 500; ++nth) {
        SCOPED_TRACE(nth);
        // Each round expects exactly one end and one error message, so what earlier rounds
        // recorded must go.
        RecordingCallbacks::Clear();
        const HostCounts before = HostCounts::Now();
        const int result = Read(path, nth);
        size_t ends = 0;
        for (const RecordedProgress& progress : RecordingCallbacks::Progress())
            ends += progress.kind == RecordedProgress::kEnd ? 1 : 0;
        EXPECT_EQ(ends, 1u);
        // Objects attached before the refusal still belong to the model file. With it destroyed, a
        // remaining difference in the counts means the read lost something.
        m_modelFile.reset();
        EXPECT_EQ(HostCounts::Now(), before);
        if (result == 0) break;
        ++refusals;
        // The caller and the record get different codes here: -1004 is returned while the status
        // is -1099.
        ASSERT_EQ(result, -1004);
        EXPECT_EQ(m_record->status, -1099);
        EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{"std::bad_alloc caught: std::bad_alloc\n"});
        ASSERT_NE(HeldDocument(), nullptr) << "a read that threw keeps the document";
    }
    // Guards against a sweep that proves nothing, such as one whose first read already succeeds.
    EXPECT_GT(refusals, 10);
    // Also catches a sweep that reaches its limit without a success, as the last failed read would
    // have left its document held.
    EXPECT_EQ(HeldDocument(), nullptr);
}

}  // namespace
