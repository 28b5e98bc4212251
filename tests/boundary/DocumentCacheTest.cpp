// The document cache: which loader a name chooses, the fallback to the
// other form, reuse without a second parse, held failures, statistics, and
// parser texts that reach the reporters only as arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/boundary/DocumentFixture.h"
#include "tests/common/TestPlatform.h"

namespace {

constexpr const char* kSmallDocument = R"({"asset":{"version":"2.0"},"scene":0,
    "scenes":[{"nodes":[0,1]}],"nodes":[{},{"camera":0}],
    "cameras":[{"type":"perspective","perspective":{"yfov":1,"znear":1}}],
    "extensionsUsed":["EXT_a","EXT_b"]})";

class DocumentCacheTest : public HeldDocumentTest {
protected:
    static int32_t Load(const std::string& path) { return LoadOrReuseDocument(TString(path.c_str())); }
    static size_t StatisticsReports() { return RecordingCallbacks::Count("glTF file statistics:"); }
};

TEST_F(DocumentCacheTest, NameChoosesTheLoaderAndTheOtherFormIsTriedSecond) {
    struct Row {
        const char* name;
        bool binary;          // the file's real form
        const char* warning;  // after the failed first attempt, or null
    };
    const Row rows[] = {
        {"a.gltf", false, nullptr},
        {"scene.GLTF", false, nullptr},
        {"b.glb", true, nullptr},
        {"c.bin", true, nullptr},
        {"noext", true, nullptr},
        {"binary.gltf", true, " is actually a binary file"},
        {"text.glb", false, " is actually a text file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        const std::string path =
            m_folder.Write(row.name, row.binary ? Glb(kSmallDocument) : std::string(kSmallDocument));
        EXPECT_EQ(Load(path), 0);
        ASSERT_NE(HeldDocument(), nullptr);
        EXPECT_EQ(HeldDocument()->status, 0);
        EXPECT_EQ(HeldDocument()->model.cameras.size(), 1u);
        EXPECT_EQ(StatisticsReports(), 1u);
        std::vector<RecordedMessage> messages;
        for (const RecordedMessage& message : RecordingCallbacks::Messages())
            if (message.kind != RecordedMessage::kInfo) messages.push_back(message);
        if (row.warning == nullptr) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // The failed first attempt is reported in full before the note.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].kind, RecordedMessage::kError);
        EXPECT_EQ(messages[0].text.rfind("error: ", 0), 0u) << messages[0].text;
        EXPECT_EQ(messages[1], (RecordedMessage{RecordedMessage::kWarning, path + row.warning}));
    }
}

TEST_F(DocumentCacheTest, SamePathInOtherLetterCaseIsNotParsedAgain) {
    const std::string path = m_folder.Write("Model.gltf", kSmallDocument);
    EXPECT_EQ(Load(path), 0);
    EXPECT_EQ(StatisticsReports(), 1u);
    const GltfDocumentCache* first = HeldDocument();
    RecordingCallbacks::Clear();
    // The file is gone and the folded name never existed: only reuse answers.
    std::filesystem::remove(path);
    const std::string other = (m_folder.Path() / "MODEL.GLTF").string();
    EXPECT_EQ(Load(other), 0);
    EXPECT_EQ(HeldDocument(), first);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
}

TEST_F(DocumentCacheTest, HeldFailureIsReturnedAgainWithoutReadingTheFile) {
    const std::string path = m_folder.Write("broken.glb", "neither json nor glb");
    EXPECT_EQ(Load(path), -1006);
    EXPECT_EQ(RecordingCallbacks::Errors().size(), 2u) << "both attempts report";
    EXPECT_EQ(StatisticsReports(), 0u);
    m_folder.Write("broken.glb", kSmallDocument);
    RecordingCallbacks::Clear();
    EXPECT_EQ(Load(path), -1006);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    // Another path replaces the held failure; a release empties the owner.
    EXPECT_EQ(Load(m_folder.Write("good.gltf", kSmallDocument)), 0);
    ReleaseDocument();
    EXPECT_EQ(HeldDocument(), nullptr);
    EXPECT_EQ(Load(path), 0) << "after the release the fixed file is parsed again";
}

// The cache's key folds A to Z only. Under a locale whose C runtime folds
// more (Windows-1252, what setlocale(LC_ALL, "") gives on Western Windows),
// "Ê.gltf" and "Ú.gltf" lowered to the same bytes and shared one entry.
TEST_F(DocumentCacheTest, NamesThatDifferBeyondAsciiLettersNeverShareAnEntry) {
    const std::string locale = testsys::SingleByteLocale({"en_US", "CP1252", "English_United States.1252"});
    if (locale.empty()) GTEST_SKIP() << "no Windows-1252 locale on this system";
    platform::ThreadLocaleScope scope(locale.c_str());
    ASSERT_TRUE(scope.Active()) << locale;
    const std::string first = m_folder.Write("\xC3\x8A.gltf", kSmallDocument);  // Ê
    const std::string second = m_folder.Write("\xC3\x9A.gltf", R"({"asset":{"version":"2.0"},"nodes":[{},{},{}]})");  // Ú
    EXPECT_EQ(Load(first), 0);
    EXPECT_EQ(HeldDocument()->model.nodes.size(), 2u);
    EXPECT_EQ(Load(second), 0);
    EXPECT_EQ(HeldDocument()->model.nodes.size(), 3u) << "Ú.gltf must not get Ê.gltf's document";
    EXPECT_EQ(StatisticsReports(), 2u);
}

// A failure to open a file says nothing about the document and may pass: the
// next request parses again. Each row makes a file unavailable, asks, makes
// it available and asks again.
TEST_F(DocumentCacheTest, FailuresToOpenAreNotHeld) {
    const std::string withBuffer = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"data.bin"}]})";
    struct Row {
        const char* name;
        bool missing;         // else held by another open that shares nothing
        bool mainFileAffected;  // else the external buffer
    } rows[] = {
        {"main file not there yet", true, true},
        {"external buffer not there yet", true, false},
        {"main file held without sharing", false, true},
        {"external buffer held without sharing", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseDocument();
        ScratchFolder folder;
        const std::string mainPath = folder.Write("model.gltf", withBuffer);
        const std::string bufferPath = folder.Write("data.bin", "abcd");
        const std::string affected = row.mainFileAffected ? mainPath : bufferPath;
        const std::string content = row.mainFileAffected ? withBuffer : "abcd";
        if (row.missing) std::filesystem::remove(affected);
        // Nothing to hold when the file is missing; POSIX holds nothing.
        testsys::ExclusiveHold hold(row.missing ? std::string() : affected);
        if (!row.missing && !hold.Held()) continue;

        RecordingCallbacks::Clear();
        EXPECT_EQ(Load(mainPath), -1006);
        EXPECT_FALSE(RecordingCallbacks::Errors().empty()) << "the failure is reported";
        if (row.missing) folder.Write(row.mainFileAffected ? "model.gltf" : "data.bin", content);
        hold.Release();
        RecordingCallbacks::Clear();
        EXPECT_EQ(Load(mainPath), 0) << "parsed again once the file can be opened";
        EXPECT_EQ(StatisticsReports(), 1u);
    }
}

TEST_F(DocumentCacheTest, StatisticsListEveryCountInOrder) {
    EXPECT_EQ(Load(m_folder.Write("stats.gltf", kSmallDocument)), 0);
    const std::vector<std::string> expected = {
        "\n\nglTF file statistics:",
        "\n- version:             2",
        "\n- accessors:           0",
        "\n- animations:          0",
        "\n- buffers:             0",
        "\n- buffer views:        0",
        "\n- materials:           0",
        "\n- meshes:              0",
        "\n- nodes:               2",
        "\n- textures:            0",
        "\n- images:              0",
        "\n- skins:               0",
        "\n- samplers:            0",
        "\n- cameras:             1",
        "\n- scenes:              1",
        "\n- lights:              0",
        "\n- default scene:       0",
        "\n- extensions used:     2",
        "\n- extensions required: 0\n\n",
    };
    EXPECT_EQ(RecordingCallbacks::Infos(), expected);
}

TEST_F(DocumentCacheTest, DocumentWithoutDefaultSceneReportsMinusOne) {
    EXPECT_EQ(Load(m_folder.Write("nodefault.gltf", R"({"asset":{"version":"2.0"}})")), 0);
    EXPECT_EQ(RecordingCallbacks::Count("\n- default scene:       -1"), 1u);
}

TEST_F(DocumentCacheTest, ParserTextsWithFormatDirectivesArePrintedVerbatim) {
    // tinygltf names the missing buffer's uri, percent-decoded, in its
    // error; a uri full of directives must come out as written.
    const std::string path = m_folder.Write("uri.gltf", R"({"asset":{"version":"2.0"},
        "buffers":[{"byteLength":4,"uri":"x%25s%25n%25d%25ls.bin"}]})");
    EXPECT_EQ(Load(path), -1006);
    EXPECT_EQ(RecordingCallbacks::Count("x%s%n%d%ls.bin"), 1u);
    const std::string errorText = HeldDocument()->errorText.Data();
    EXPECT_NE(errorText.find("x%s%n%d%ls.bin"), std::string::npos) << errorText;
}

}  // namespace
