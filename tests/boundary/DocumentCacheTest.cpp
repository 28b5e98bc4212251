// The document cache: which loader a name chooses, the fallback to the
// other form, reuse without a second parse, held failures, statistics, and
// parser texts that reach the reporters only as arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/boundary/DocumentFixture.h"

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
            m_folder.Write(row.name, row.binary ? GlbFromJson(kSmallDocument) : std::string(kSmallDocument));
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
