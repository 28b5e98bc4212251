// The attribute layer: titled values on a host object, JSON flattened by
// path within its bounds, and extension members read from table rows.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "attributes/Attributes.h"
#include "host/KxGraphics.h"
#include "support/TString.h"
#include "tests/common/GltfBuilders.h"
#include "tests/common/GltfModels.h"
#include "tests/common/HostAttributes.h"
#include "tests/common/LeakCheckedTest.h"

namespace {

// The document whose members after "asset" are `members`, as tinygltf
// parses it from a file.
tinygltf::Model ParsedModel(const std::string& members) {
    return ModelFromJson(R"({"asset": {"version": "2.0"}, )" + members + "}");
}

// The `extras` of a node, as the plug-in reads them: the JSON text the
// loader keeps.
nlohmann::json ParsedJson(const std::string& json) {
    const tinygltf::Model model = ParsedModel(R"("nodes": [{"extras": )" + json + "}]");
    return model.nodes.empty() ? nlohmann::json() : nlohmann::json::parse(model.nodes[0].extras_json_string);
}

class AttributeLayerTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        void* block = HostAllocate(sizeof(KxGenericMaterial));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0, sizeof(KxGenericMaterial));
        const KxRgbColor black(0, 0, 0);
        m_target = KxRef<KxGenericMaterial>(
            ConstructGenericMaterial(block, black, black, black, black, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    }
    void TearDown() override {
        m_target = KxRef<KxGenericMaterial>();
        LeakCheckedTest::TearDown();
    }
    std::vector<std::string> Lines() const { return AttributeLines(*m_target); }

    KxRef<KxGenericMaterial> m_target;
};

TEST_F(AttributeLayerTest, WritesEachKindWithItsTitle) {
    AddIntegerAttribute(*m_target, "Visible", 0);
    AddIntegerAttribute(*m_target, "AlphaMode", 1, 3);
    AddRealAttribute(*m_target, "ior/ior", 1.5);
    AddRealAttribute(*m_target, "AlphaCutOff", 0.5, 0.25);
    const double colour[] = {0.25, 0.5, 1.0};
    AddRealListAttribute(*m_target, "sheen/sheenColorFactor", colour);
    AddTextAttribute(*m_target, "uri", SharedWideString::FromWide(u"a b.png"));
    // Titles are UTF-8: a key in another script keeps its characters.
    AddIntegerAttribute(*m_target, "extras/T\xc3\xbcr", -7);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Visible: int 0", "AlphaMode: int 3", "ior/ior: real 1.5",
                                                 "AlphaCutOff: real 0.25",
                                                 "sheen/sheenColorFactor: real 0.25, real 0.5, real 1",
                                                 "uri: text a b.png", "extras/T\xc3\xbcr: int -7"}));
}

// A refused host allocation inside the writer reaches the caller as
// std::bad_alloc and leaves nothing behind (TearDown counts).
TEST_F(AttributeLayerTest, RefusedAllocationThrowsAndLeaksNothing) {
    int refused = 0;
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        const SharedWideString text = SharedWideString::FromWide(u"x");
        KxFailNthHostAllocate(nth);
        try {
            AddTextAttribute(*m_target, "uri", text);
        } catch (const std::bad_alloc&) {
            ++refused;
        }
        KxClearFaults();
    }
    EXPECT_GT(refused, 0);
    AddRealAttribute(*m_target, "after", 1.0);
    EXPECT_EQ(Lines().back(), "after: real 1");
}

struct JsonRow {
    const char* name;
    const char* json;
    std::vector<std::string> lines;
};
std::ostream& operator<<(std::ostream& out, const JsonRow& row) { return out << row.name; }

class JsonAttributeTest : public AttributeLayerTest, public ::testing::WithParamInterface<JsonRow> {};

TEST_P(JsonAttributeTest, FlattensByPath) {
    const JsonCuts cuts = AddJsonAttributes(*m_target, "extras", ParsedJson(GetParam().json));
    EXPECT_FALSE(cuts.Any());
    EXPECT_EQ(cuts.added, GetParam().lines.size());
    EXPECT_EQ(Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JsonAttributeTest,
    ::testing::Values(
        JsonRow{"Object",
                R"({"partNumber": "A-1", "tags": ["x", "y"], "dims": {"width": 2.5, "count": 3},
                    "checked": true, "off": false})",
                {"extras/checked: int 1", "extras/dims/count: int 3", "extras/dims/width: real 2.5",
                 "extras/off: int 0", "extras/partNumber: text A-1", "extras/tags/0: text x",
                 "extras/tags/1: text y"}},
        // A scalar is titled by the prefix alone.
        JsonRow{"Scalar", R"("only")", {"extras: text only"}},
        // Nulls and empty containers make nothing; a number written with a
        // fraction stays a real even when it is whole.
        JsonRow{"NothingToWrite", R"({"a": null, "b": {}, "c": [], "d": 2.0})", {"extras/d: real 2"}},
        JsonRow{"ArrayOfObjects", R"([{"k": -1}, [true]])", {"extras/0/k: int -1", "extras/1/0: int 1"}},
        JsonRow{"NonAsciiText", R"({"n\u00e4me": "\u65e5\u672c", "smile": "\ud83d\ude00"})",
                {"extras/n\xc3\xa4me: text \xe6\x97\xa5\xe6\x9c\xac", "extras/smile: text \xf0\x9f\x98\x80"}},
        // Integers arrive exact as far as the host's 64-bit integers reach
        // (tinygltf's own values would wrap them at 32 bits); beyond, and
        // for any number written with a fraction or an exponent, reals.
        // JSON's -0 is an integer, 0; -0.0 is the real -0.
        JsonRow{"NumbersBeyond32Bits",
                R"({"a": 2147483648, "b": -2147483648, "c": -2147483649, "d": 9007199254740993,
                    "e": 9223372036854775807, "f": -9223372036854775808, "g": 9223372036854775808,
                    "h": 18446744073709551616, "i": -0, "j": -0.0, "k": 123456789012, "l": 1e300})",
                {"extras/a: int 2147483648", "extras/b: int -2147483648", "extras/c: int -2147483649",
                 "extras/d: int 9007199254740993", "extras/e: int 9223372036854775807",
                 "extras/f: int -9223372036854775808", "extras/g: real 9.22337e+18", "extras/h: real 1.84467e+19",
                 "extras/i: int 0", "extras/j: real -0", "extras/k: int 123456789012", "extras/l: real 1e+300"}}),
    [](const ::testing::TestParamInfo<JsonRow>& row) { return std::string(row.param.name); });

// Nested arrays `levels` deep around one integer.
nlohmann::json Nested(int levels) {
    nlohmann::json value = 1;
    for (int level = 0; level < levels; ++level) value = nlohmann::json::array({std::move(value)});
    return value;
}

TEST_F(AttributeLayerTest, DepthBoundLeavesOutDeeperLevelsAndSaysSo) {
    const JsonLimits limits{.depth = 2};
    nlohmann::json members;
    members["shallow"] = Nested(1);  // the integer sits at depth 2: kept
    members["deep"] = Nested(2);     // depth 3: left out
    const JsonCuts cuts = AddJsonAttributes(*m_target, "extras", members, limits);
    EXPECT_TRUE(cuts.depth);
    EXPECT_FALSE(cuts.attributes);
    EXPECT_EQ(Lines(), std::vector<std::string>{"extras/shallow/0: int 1"});

    // Nesting far deeper than the bound stops at the bound.
    EXPECT_TRUE(AddJsonAttributes(*m_target, "deep", Nested(1000), limits).depth);
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(AttributeLayerTest, AttributeBoundStopsAtTheBound) {
    const nlohmann::json values(10, 7);
    const JsonCuts cuts = AddJsonAttributes(*m_target, "extras", values, JsonLimits{.attributes = 4});
    EXPECT_TRUE(cuts.attributes);
    EXPECT_EQ(cuts.added, 4u);
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(Lines().back(), "extras/3: int 7");

    // Exactly the bound is not a cut.
    EXPECT_FALSE(AddJsonAttributes(*m_target, "more", nlohmann::json(4, 1), JsonLimits{.attributes = 4}).Any());
}

// Texts and titles are cut at a character boundary: a two-byte character
// across the bound goes whole.
TEST_F(AttributeLayerTest, TextBoundCutsAtACharacter) {
    const JsonLimits limits{.textBytes = 4};
    JsonCuts cuts = AddJsonAttributes(*m_target, "x", {{"k", "abc\xc3\xa9z"}}, limits);
    EXPECT_TRUE(cuts.text);
    cuts = AddJsonAttributes(*m_target, "title\xc3\xa9", "ok", limits);
    EXPECT_TRUE(cuts.text);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x/k: text abc", "titl: text ok"}));
}

// Rows of a made-up extension exercise every parameter type; the attributes
// follow the rows' order, not the file's.
constexpr ExtensionParameter kRows[] = {
    {"EXT_test", "factor", "test/factor", ParameterType::kReal, {0.5}},
    {"EXT_test", "colour", "test/colour", ParameterType::kReals, {1, 2, 3}, 3},
    {"EXT_test", "someTexture", nullptr, ParameterType::kTexture, {}, 0, 0x0001},
    {"EXT_test", "someTexture/scale", "test/scale", ParameterType::kTextureReal, {1.0}},
    {"EXT_other", "strength", "other/strength", ParameterType::kReal, {4.0}},
};

struct RowsCase {
    const char* name;
    const char* extensions;  // the JSON of an extensions object
    std::vector<std::string> lines;
};
std::ostream& operator<<(std::ostream& out, const RowsCase& row) { return out << row.name; }

class ExtensionRowTest : public AttributeLayerTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(ExtensionRowTest, ReadsEachRowOrItsDefault) {
    const tinygltf::Model model =
        ParsedModel(R"("materials": [{"extensions": )" + std::string(GetParam().extensions) + "}]");
    ASSERT_EQ(model.materials.size(), 1u);
    AddExtensionAttributes(*m_target, model.materials[0].extensions, kRows);
    EXPECT_EQ(Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExtensionRowTest,
    ::testing::Values(
        RowsCase{"Absent", R"({"EXT_unrelated": {"factor": 9}})", {}},
        RowsCase{"EmptyGivesDefaults", R"({"EXT_test": {}})", {"test/factor: real 0.5", "test/colour: real 1, real 2, real 3"}},
        RowsCase{"FileValues", R"({"EXT_other": {"strength": 2}, "EXT_test": {"colour": [0, 0.5, 1], "factor": 3,
                    "someTexture": {"index": 0, "scale": 0.25}}})",
                 {"test/factor: real 3", "test/colour: real 0, real 0.5, real 1", "test/scale: real 0.25",
                  "other/strength: real 2"}},
        // A wrong length or one element that is not a number discards the
        // whole list; a factor that is not a number keeps the default.
        RowsCase{"MalformedFallsBack", R"({"EXT_test": {"factor": "high", "colour": [0, "red", 1],
                    "someTexture": {"index": 0}}})",
                 {"test/factor: real 0.5", "test/colour: real 1, real 2, real 3", "test/scale: real 1"}},
        RowsCase{"ShortList", R"({"EXT_test": {"colour": [0, 0]}})",
                 {"test/factor: real 0.5", "test/colour: real 1, real 2, real 3"}}),
    [](const ::testing::TestParamInfo<RowsCase>& row) { return std::string(row.param.name); });

}  // namespace
