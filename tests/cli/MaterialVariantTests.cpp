// Material variants through the whole import: the variant names on the
// model, and on the primitive's item the style of each variant's material,
// every one of those materials translated into the tables.
#include <map>

#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"

namespace {

using Json = nlohmann::json;

// title -> first value of every attribute of a dumped object.
std::map<std::string, Json> AttributeValues(const Json& object) {
    std::map<std::string, Json> values;
    for (const Json& attribute : object["attributes"]) values[attribute["title"]] = attribute["values"][0]["value"];
    return values;
}

// The dump of one triangle in a data uri whose primitive has material 0
// ("plain") and the given variant mappings, with the document's variants as
// given; materials 1 and 2 are "red paint" and "blue paint".
Json VariantsDump(const std::string& variants, const std::string& mappings) {
    return DumpOf(TestScratchFolder().Write("variants.gltf", R"({"asset":{"version":"2.0"},
"extensionsUsed":["KHR_materials_variants"],
"extensions":{"KHR_materials_variants":{"variants":)" + variants + R"(}},
"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0,
  "extensions":{"KHR_materials_variants":{"mappings":)" + mappings + R"(}}}]}],
"materials":[{"name":"plain"},{"name":"red paint"},{"name":"blue paint"}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],
"bufferViews":[{"buffer":0,"byteLength":36}],
"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})"));
}

const Json& RepresentationItem(const Json& dump) {
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == "representationItem") return object;
    static const Json none;
    ADD_FAILURE() << "no representation item";
    return none;
}

// The name of the material whose style an item attribute holds.
std::string StyleName(const Json& dump, const Json& style) {
    return dump["graphics"]["styles"][style.get<size_t>()]["name"];
}

size_t MessageCount(const Json& dump, const std::string& text) {
    size_t count = 0;
    for (const Json& message : dump["messages"]) count += message["text"] == text;
    return count;
}

TEST(MaterialVariants, NamesOnTheModelAndEachVariantsStyleOnTheItem) {
    // The mappings give material 1 to "red" and material 2 to "blue" and to
    // a variant with an empty name, and name variant 5, which does not exist.
    const Json dump = VariantsDump(R"([{"name":"red"},{"name":"blue"},{"name":""}])",
                                   R"([{"material":1,"variants":[0]},{"material":2,"variants":[1,2,5]}])");
    const std::map<std::string, Json> model = AttributeValues(dump["modelFile"]);
    EXPECT_EQ(model.at("variants/0"), "red");
    EXPECT_EQ(model.at("variants/1"), "blue");
    EXPECT_EQ(model.at("variants/2"), "variant 2");

    const Json& item = RepresentationItem(dump);
    const std::map<std::string, Json> variants = AttributeValues(item);
    ASSERT_EQ(variants.size(), 3u);
    ASSERT_EQ(dump["graphics"]["styles"].size(), 3u) << "every variant's material is in the tables";
    EXPECT_EQ(StyleName(dump, variants.at("variant/red")), "red paint");
    EXPECT_EQ(StyleName(dump, variants.at("variant/blue")), "blue paint");
    EXPECT_EQ(variants.at("variant/variant 2"), variants.at("variant/blue"));
    EXPECT_EQ(StyleName(dump, item["graphics"]["styleIndex"]), "plain");

    EXPECT_EQ(MessageCount(dump, "material variant mapping 1 names variant 5, which the document does not have\n"), 1u);
    for (const Json& message : dump["messages"])
        EXPECT_EQ(message["text"].get<std::string>().find("not supported"), std::string::npos) << message["text"];
}

// Entries that tinygltf's own values would drop or misread keep their
// places: a variant written as {} (no name) and a null entry stay variants 1
// and 3, so "blue" stays variant 2 and "green" variant 4; a mapping written
// as {} stays mapping 0 and is reported as such; a variant index beyond 2^32
// is not read modulo 2^32 (4294967298 is no variant 2).
TEST(MaterialVariants, EntriesTinygltfWouldDropKeepEveryLaterIndex) {
    const Json dump = VariantsDump(R"([{"name":"red"},{},{"name":"blue"},null,{"name":"green"}])",
                                   R"([{},{"material":1,"variants":[1,4]},{"material":2,"variants":[2,3,4294967298]}])");
    const std::map<std::string, Json> model = AttributeValues(dump["modelFile"]);
    EXPECT_EQ(model.size(), 5u);
    EXPECT_EQ(model.at("variants/0"), "red");
    EXPECT_EQ(model.at("variants/1"), "variant 1");
    EXPECT_EQ(model.at("variants/2"), "blue");
    EXPECT_EQ(model.at("variants/3"), "variant 3");
    EXPECT_EQ(model.at("variants/4"), "green");

    const std::map<std::string, Json> variants = AttributeValues(RepresentationItem(dump));
    ASSERT_EQ(variants.size(), 4u);
    EXPECT_EQ(StyleName(dump, variants.at("variant/variant 1")), "red paint");
    EXPECT_EQ(StyleName(dump, variants.at("variant/green")), "red paint");
    EXPECT_EQ(StyleName(dump, variants.at("variant/blue")), "blue paint");
    EXPECT_EQ(StyleName(dump, variants.at("variant/variant 3")), "blue paint");
    EXPECT_EQ(variants.count("variant/red"), 0u);

    EXPECT_EQ(MessageCount(dump, "material variant mapping 0 has no material or no variants\n"), 1u);
    EXPECT_EQ(MessageCount(dump, "material variant mapping 2 names variant 2147483647, which the document does not "
                                 "have\n"),
              1u);
}

}  // namespace
