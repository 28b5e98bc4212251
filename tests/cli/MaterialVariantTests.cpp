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

TEST(MaterialVariants, NamesOnTheModelAndEachVariantsStyleOnTheItem) {
    // One triangle in a data uri; material 0 is the primitive's own, the
    // mappings give material 1 to "red" and material 2 to "blue" and "dark"
    // (a variant with an empty name), and name variant 5, which does not exist.
    const std::string path = TestScratchFolder().Write("variants.gltf", R"({"asset":{"version":"2.0"},
"extensionsUsed":["KHR_materials_variants"],
"extensions":{"KHR_materials_variants":{"variants":[{"name":"red"},{"name":"blue"},{"name":""}]}},
"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0,
  "extensions":{"KHR_materials_variants":{"mappings":[{"material":1,"variants":[0]},{"material":2,"variants":[1,2,5]}]}}}]}],
"materials":[{"name":"plain"},{"name":"red paint"},{"name":"blue paint"}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],
"bufferViews":[{"buffer":0,"byteLength":36}],
"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})");
    const Json dump = DumpOf(path);
    const std::map<std::string, Json> model = AttributeValues(dump["modelFile"]);
    EXPECT_EQ(model.at("variants/0"), "red");
    EXPECT_EQ(model.at("variants/1"), "blue");
    EXPECT_EQ(model.at("variants/2"), "2");

    const Json* item = nullptr;
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == "representationItem") item = &object;
    ASSERT_NE(item, nullptr);
    const std::map<std::string, Json> variants = AttributeValues(*item);
    ASSERT_EQ(variants.size(), 3u);
    const Json& styles = dump["graphics"]["styles"];
    ASSERT_EQ(styles.size(), 3u) << "every variant's material is in the tables";
    EXPECT_EQ(styles[variants.at("variant/red").get<size_t>()]["name"], "red paint");
    EXPECT_EQ(styles[variants.at("variant/blue").get<size_t>()]["name"], "blue paint");
    EXPECT_EQ(variants.at("variant/2"), variants.at("variant/blue"));
    EXPECT_EQ(styles[(*item)["graphics"]["styleIndex"].get<size_t>()]["name"], "plain");

    size_t missingVariant = 0;
    for (const Json& message : dump["messages"]) {
        if (message["text"] == "material variant mapping 1 names variant 5, which the document does not have\n")
            ++missingVariant;
        EXPECT_EQ(message["text"].get<std::string>().find("not supported"), std::string::npos) << message["text"];
    }
    EXPECT_EQ(missingVariant, 1u);
}

}  // namespace
