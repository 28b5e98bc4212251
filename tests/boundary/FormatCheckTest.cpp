// The format check: version reading, the version rule and the header facts
// handed to the host.
#include <climits>
#include <string>
#include <vector>

#include "boundary/EntryPoints.h"
#include "tests/boundary/DocumentFixture.h"

namespace {

// Each row pins a rule for odd input. Text without a leading number gives 0, so "abc" reads as
// 0.0. Exactly one character is taken as the separator, whatever it is, and blanks may precede a
// number: "2. 7" gives 2.7, while in "2 .7" the blank is the separator and ".7" is no number,
// giving 2.0.
TEST(ParseVersion, ReadsTwoSignedNumbersAroundAnyOneSeparator) {
    struct Row {
        const char* text;
        int32_t major, minor;
    };
    // Out-of-range numbers clamp to the int32_t limits. A clamped major also leaves the minor at 0
    // despite the ".5" after it, whereas a major of exactly 2147483647 still gets its minor.
    const Row rows[] = {
        {"2.0", 2, 0},         {"2", 2, 0},           {"2,5", 2, 5},          {"abc", 0, 0},
        {"", 0, 0},            {"  3.1", 3, 1},       {"+2.-1", 2, -1},       {"-1.3", -1, 3},
        {"2. 7", 2, 7},        {"2 .7", 2, 0},        {"10.20.30", 10, 20},   {"2x", 2, 0},
        {"99999999999.5", INT32_MAX, 0},              {"2.99999999999", 2, INT32_MAX},
        {"-99999999999.5", INT32_MIN, 0},             {"2147483647.2147483647", INT32_MAX, INT32_MAX},
    };
    for (const Row& row : rows) {
        const GltfVersion version = ParseVersion(row.text);
        EXPECT_EQ(version.major, row.major) << '"' << row.text << '"';
        EXPECT_EQ(version.minor, row.minor) << '"' << row.text << '"';
    }
}

// A version below 2 gives -1014 whatever minVersion says. 2.0 itself passes even beside a
// minVersion of 2.1. Anything newer passes only with a minVersion that is present and no higher
// than 2.0: "2.1" with "2.0" gives 0, but with "2.1" or an empty text gives -1015.
TEST(JudgeVersion, AcceptsTwoZeroAndNewerFilesThatAllowIt) {
    struct Row {
        const char* version;
        const char* minVersion;
        int32_t status;
    };
    const Row rows[] = {
        {"2.0", "", 0},      {"2", "", 0},         {"2.0", "2.1", 0},    {"2.1", "", -1015},
        {"2.1", "2.0", 0},   {"3.0", "2.0", 0},    {"3.0", "3.0", -1015}, {"2.1", "1.0", 0},
        {"1.0", "2.0", -1014}, {"abc", "", -1014}, {"2,5", "", -1015},   {"2.1", "2.1", -1015},
    };
    for (const Row& row : rows) {
        tinygltf::Asset asset;
        asset.version = row.version;
        asset.minVersion = row.minVersion;
        EXPECT_EQ(JudgeVersion(asset), row.status) << row.version << " / " << row.minVersion;
    }
}

// Null data becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string Utf8(const char16_t* text) {
    const TString converted(text);
    return converted.Data() != nullptr ? converted.Data() : "";
}

std::vector<std::string> HeaderTexts(const KxInfoFastCheck& record) {
    std::vector<std::string> texts;
    for (const SharedWideString& text : record.headerTexts) texts.push_back(Utf8(text.Text()));
    return texts;
}

class FormatCheck : public HeldDocumentTest {
protected:
    // Sets only the path and leaves the record's other fields as they are, so a second call on one
    // record shows what accumulates. The returned code is separate from record.status.
    int Check(KxInfoFastCheck& record, const std::string& path) {
        record.filePath = SharedWideString::FromTString(TString(path.c_str()));
        return OrvelFastCheckFormat(record);
    }
};

TEST_F(FormatCheck, HandsOverNameVersionAndHeaderTexts) {
    const std::string path = m_folder.Write("Robot.arm.gltf", R"({"asset":{"version":"2.0","copyright":"© Orvel",
        "generator":"gen 1","minVersion":"2.0"},
        "extensionsUsed":["KHR_materials_specular","EXT_x"],"extensionsRequired":["EXT_x"]})");
    KxInfoFastCheck record;
    EXPECT_EQ(Check(record, path), 0);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(std::string(record.fileName.Data()), "Robot.arm");
    EXPECT_EQ(std::string(record.version.Data()), "2.0");
    // Only the last extension is cut from the name, and the extension lists keep a ", " after
    // their final entry.
    EXPECT_EQ(HeaderTexts(record), (std::vector<std::string>{
                                       "copyright=© Orvel",
                                       "generator=gen 1",
                                       "minVersion=2.0",
                                       "used extensions=KHR_materials_specular, EXT_x, ",
                                       "required extensions=EXT_x, ",
                                   }));
    EXPECT_FALSE(record.errorText.HasText());
}

TEST_F(FormatCheck, BareDocumentGetsNoHeaderTextsAndTwoChecksAppendTwice) {
    const std::string path = m_folder.Write("bare.gltf", R"({"asset":{"version":"2.0"}})");
    KxInfoFastCheck record;
    Check(record, path);
    EXPECT_TRUE(record.headerTexts.IsEmpty());
    EXPECT_EQ(std::string(record.fileName.Data()), "bare");
    EXPECT_EQ(std::string(record.version.Data()), "2.0");

    const std::string full = m_folder.Write("full.gltf", R"({"asset":{"version":"2.0","generator":"g"}})");
    KxInfoFastCheck twice;
    Check(twice, full);
    // The recorder is not cleared, so this count includes the lines from bare.gltf; an unchanged
    // count after the next call means the held document was reused.
    const size_t statisticsLines = RecordingCallbacks::Infos().size();
    Check(twice, full);
    EXPECT_EQ(HeaderTexts(twice), (std::vector<std::string>{"generator=g", "generator=g"}));
    EXPECT_EQ(RecordingCallbacks::Infos().size(), statisticsLines) << "the second check parsed again";
}

TEST_F(FormatCheck, RejectedVersionStillFillsTheRecord) {
    const std::string path = m_folder.Write("new.gltf", R"({"asset":{"version":"2.1","generator":"g"}})");
    KxInfoFastCheck record;
    // The call returns 0 because the file parsed; the version verdict goes into record.status
    // alone.
    EXPECT_EQ(Check(record, path), 0);
    EXPECT_EQ(record.status, -1015);
    EXPECT_EQ(std::string(record.version.Data()), "2.1");
    EXPECT_EQ(HeaderTexts(record), std::vector<std::string>{"generator=g"});
}

TEST_F(FormatCheck, UnparsableFileGivesTheParsersErrorsAsErrorText) {
    const std::string path = m_folder.Write("broken.gltf", "{ not json");
    KxInfoFastCheck record;
    EXPECT_EQ(Check(record, path), -1006);
    EXPECT_EQ(record.status, -1006);
    // The host gets the parser's own texts of both attempts, text first.
    const std::string errorText = Utf8(record.errorText.Text());
    const std::vector<std::string> errors = RecordingCallbacks::Errors();
    ASSERT_EQ(errors.size(), 2u);
    size_t searchFrom = 0;
    for (const std::string& error : errors) {
        ASSERT_EQ(error.rfind("error: ", 0), 0u) << error;
        // Drops the 7 characters of "error: " and the message's last character: a 20-character
        // message keeps 12.
        const std::string parserText = error.substr(7, error.size() - 8);
        const size_t at = errorText.find(parserText, searchFrom);
        EXPECT_NE(at, std::string::npos) << errorText;
        // Searching on from the previous match makes the order of the two texts count, not just
        // their presence.
        searchFrom = at;
    }
    EXPECT_TRUE(record.headerTexts.IsEmpty());
    EXPECT_FALSE(record.fileName.HasText());
}

}  // namespace
