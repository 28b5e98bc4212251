// The choice between tinygltf's RapidJSON and nlohmann backends: every text
// where the two differ takes nlohmann, and every text that takes RapidJSON
// gives the model, the messages and the outcome nlohmann gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "boundary/JsonBackend.h"
#include "tests/common/BackendLoads.h"
#include "tests/common/CorpusFiles.h"

namespace {

void ExpectAlike(const std::string& bytes, const std::string& path, bool binary) {
    EXPECT_EQ(HowTheyDiffer(LoadWithBackend(bytes, path, binary, false), LoadWithBackend(bytes, path, binary, true)), "");
}

bool ReadsAlike(const std::string& text) {
    return RapidJsonReadsAlike(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 256);
}

// A small document with one node; member is spliced into the node.
std::string WithNode(const std::string& member) {
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"n")" + member + "}]}";
}

std::string Nested(int levels) {
    return R"({"asset":{"version":"2.0"},"extras":)" + std::string(size_t(levels), '[') + std::string(size_t(levels), ']') +
           "}";
}

struct ChoiceRow {
    const char* name;
    std::string text;
    bool fast;
};

std::vector<ChoiceRow> ChoiceRows() {
    std::string nineMembers;
    for (char key = 'a'; key <= 'i'; ++key) nineMembers += std::string(",\"") + key + "\":1";
    return {
        {"PlainDocument", WithNode(R"(,"translation":[1,2.5,-3e2],"extras":{"k":[true,false,null,"s"]})"), true},
        {"ExtensionsAndExtrasOutOfOrder",
         WithNode(R"(,"extensions":{"Z_ext":{"b":0.1,"a":[1,2]},"A_ext":{}},"extras":{"z":1,"a":"\n\u00e9\/"})"), true},
        {"SameNameInSiblingObjects", WithNode(R"(,"extras":{"a":{"x":1},"b":{"x":2}})"), true},
        // nlohmann keeps the last of two names, RapidJSON's tinygltf the first.
        {"DuplicateName", WithNode(R"(,"mesh":0,"mesh":1)"), false},
        {"DuplicateNameInALargeObject", WithNode(R"(,"extras":{)" + nineMembers.substr(1) + R"(,"e":2})"), false},
        {"EscapedName", WithNode(R"(,"extras":{"a":1,"\u0061":2})"), false},
        {"SeventeenSignificantDigits", WithNode(R"(,"translation":[0.12345678901234567,1,1])"), true},
        {"EighteenSignificantDigits", WithNode(R"(,"translation":[0.123456789012345678,1,1])"), false},
        {"ManyTrailingZeros", WithNode(R"(,"translation":[1.000000000000000000000,1,1])"), false},
        // RapidJSON crashes in GetCachedPower10 on this one.
        {"LongRunOfLeadingZeros", WithNode(R"(,"extras":0.)" + std::string(348, '0') + "1"), false},
        {"ExponentAtTheLimit", WithNode(R"(,"extras":[1e300,1.5e-300])"), true},
        {"BeyondDoubleRange", WithNode(R"(,"extras":1e309)"), false},
        {"Subnormal", WithNode(R"(,"extras":4e-320)"), false},
        {"FourExponentDigits", WithNode(R"(,"extras":1e0001)"), false},
        // RapidJSON gives garbage for these ("0.0e211" read as -5.8e163).
        {"ZeroWithAnExponent", WithNode(R"(,"extras":[0.0e211,0E-5])"), false},
        {"ZeroWithAHugeExponent", WithNode(R"(,"extras":0e999)"), false},
        {"ZeroWithoutExponent", WithNode(R"(,"extras":[0,0.0,-0.000])"), true},
        // RapidJSON reads "-0" as an unsigned zero: "count": -0 would pass.
        {"MinusZeroInteger", WithNode(R"(,"mesh":-0)"), false},
        {"MinusZeroFloat", WithNode(R"(,"extras":-0.0)"), true},
        {"FifteenDigitInteger", WithNode(R"(,"extras":[999999999999999,-999999999999999,4294967296])"), true},
        {"SixteenDigitInteger", WithNode(R"(,"extras":9999999999999999)"), false},
        // RapidJSON's tinygltf cuts a string at an escaped NUL.
        {"EscapedNul", WithNode(R"(,"extras":"a\u0000b")"), false},
        {"LoneSurrogate", WithNode(R"(,"extras":"\ud800")"), false},
        {"SurrogatePair", WithNode(R"(,"extras":"\ud83d\ude00")"), false},
        {"InvalidUtf8", WithNode(",\"extras\":\"\xff\""), false},
        {"OverlongUtf8", WithNode(",\"extras\":\"\xc0\xaf\""), false},
        {"EncodedSurrogate", WithNode(",\"extras\":\"\xed\xa0\x80\""), false},
        {"TruncatedUtf8", WithNode(",\"extras\":\"\xe2\x82\""), false},
        {"ValidUtf8", WithNode(",\"extras\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""), true},
        {"RawControlCharacter", WithNode(",\"extras\":\"a\tb\""), false},
        {"DeepestTheGuardAllows", Nested(255), true},
        {"DeeperThanTheGuard", Nested(256), false},
        // RapidJSON stops at a NUL byte as at the end of the text.
        {"NulAfterTheRoot", WithNode("") + std::string(1, '\0') + "junk", false},
        {"JunkAfterTheRoot", WithNode("") + " x", false},
        {"ByteOrderMark", "\xef\xbb\xbf" + WithNode(""), false},
        {"RootArray", "[" + WithNode("") + "]", false},
        {"UnclosedObject", WithNode("").substr(0, 40), false},
        {"TrailingComma", WithNode(R"(,"extras":[1,])"), false},
        {"LeadingZero", WithNode(R"(,"extras":01)"), false},
        {"DataUriLeftInTheText", WithNode(R"(,"extras":"data:text/plain,x")"), false},
        // Both refuse these after the parse, with the same message.
        {"MissingAsset", R"({"nodes":[{"mesh":"zero"}]})", true},
        {"NodeIndexOutOfRange", WithNode(R"(,"children":[7])"), true},
    };
}

class BackendChoice : public testing::TestWithParam<ChoiceRow> {};

TEST_P(BackendChoice, TakesRapidJsonOnlyWhereBothReadAlike) {
    const ChoiceRow& row = GetParam();
    EXPECT_EQ(ReadsAlike(row.text), row.fast);
    ExpectAlike(row.text, "/nowhere/probe.gltf", false);
}

INSTANTIATE_TEST_SUITE_P(Texts, BackendChoice, testing::ValuesIn(ChoiceRows()),
                         [](const testing::TestParamInfo<ChoiceRow>& row) { return row.param.name; });

// Numbers of every shape the scan lets through (1 to 17 significant
// digits, leading zeros, a point anywhere, exponents to ±300, halfway and
// boundary cases) convert to the same doubles in both.
TEST(BackendChoiceNumbers, NumbersTheScanAllowsConvertAlike) {
    std::mt19937_64 random(20);
    std::string numbers = "9007199254740993.0,9007199254740992.5,2.2250738585072014e-300,1.7976931348623157e300,"
                          "0.1,0.3,1e23,8.98846567431158e300,4.9406564584124654e-300,7.038531e-26,"
                          "2.4703282292062328e-300,1.0000000000000001,0.000000000000000000001";
    for (int count = 0; count < 200000; ++count) {
        const int digits = 1 + int(random() % 17);
        std::string mantissa;
        for (int digit = 0; digit < digits; ++digit) mantissa += char('0' + random() % 10);
        const int point = int(random() % size_t(digits + 1));
        std::string text = random() % 2 ? "-" : "";
        std::string integer = mantissa.substr(0, size_t(point));
        std::string fraction = mantissa.substr(size_t(point));
        if (point == 0 && random() % 2) fraction = std::string(random() % 8, '0') + fraction;
        integer.erase(0, integer.find_first_not_of('0'));
        if (integer.empty()) integer = "0";
        text += integer;
        if (!fraction.empty()) text += "." + fraction;
        const bool zero = mantissa.find_first_not_of('0') == std::string::npos;
        if (random() % 2 && !zero) text += (random() % 2 ? "e" : "E") + std::to_string(int(random() % 561) - 280);
        if (fraction.empty() && text.find_first_of("eE") == std::string::npos) text += zero ? ".0" : "e0";
        numbers += "," + text;
    }
    const std::string document = R"({"asset":{"version":"2.0"},"extras":[)" + numbers + "]}";
    ASSERT_TRUE(ReadsAlike(document));
    ExpectAlike(document, "/nowhere/numbers.gltf", false);
}

// A binary container read as a text file: RapidJSON refuses the text (its
// JSON chunk reads alike), and nlohmann's own message is given.
TEST(BackendChoiceFallback, RapidJsonsRefusalGivesNlohmannsMessage) {
    const std::string json = WithNode("");
    std::string glb = "glTF";
    auto put32 = [&glb](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) glb += char(value >> shift & 0xFF);
    };
    put32(2);
    put32(uint32_t(20 + json.size()));
    put32(uint32_t(json.size()));
    glb += "JSON" + json;
    ASSERT_TRUE(ReadsAlike(json));
    const BackendOutcome exact = LoadWithBackend(glb, "/nowhere/probe.gltf", false, false);
    ASSERT_FALSE(exact.ok);
    ExpectAlike(glb, "/nowhere/probe.gltf", false);
    ExpectAlike(glb, "/nowhere/probe.glb", true);
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every corpus file gives the same outcome both ways (a file whose data
// uris stay in the text, as these do, takes nlohmann; the document loader
// takes them out first, and then the placeholders' escaped NULs send the
// file to nlohmann too). Needs ../shared.
TEST(BackendChoiceCorpus, EveryCorpusFileLoadsAlike) {
    size_t files = 0;
    size_t fast = 0;
    size_t loaded = 0;
    for (const auto& root : {std::filesystem::path(ORVEL_SHARED_DIR) / "corpus",
                             std::filesystem::path("/usr/share/assimp/models")}) {
        for (const std::filesystem::path& path : GltfFilesIn(root)) {
            SCOPED_TRACE(path.string());
            const std::string bytes = ReadBytes(path);
            const bool binary = bytes.compare(0, 4, "glTF") == 0;
            if (ReadsAlike(JsonPartOf(bytes, binary))) ++fast;
            ++files;
            if (LoadWithBackend(bytes, path.string(), binary, true).ok) ++loaded;
            ExpectAlike(bytes, path.string(), binary);
        }
    }
    if (files == 0) GTEST_SKIP() << "no corpus at " << ORVEL_SHARED_DIR;
    std::printf("%zu corpus files, %zu of them loaded, %zu read by RapidJSON\n", files, loaded, fast);
}

}  // namespace
