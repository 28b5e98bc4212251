// The attributes a generic material carries: their order, sources, defaults
// and the fallbacks for malformed values.
#include "tests/materials/MaterialFixtures.h"

namespace {

// One case: the material as JSON text, and the attribute lines expected from it. Each line reads
// as title, value type and values, so a value that arrives with the right number but the wrong
// type also fails.
struct AttributeRow {
    const char* name;
    const char* material;
    std::vector<std::string> attributes;
};

// GoogleTest prints parameters through this operator; without it, a failing case would be shown as
// a dump of the struct's bytes instead of its name.
std::ostream& operator<<(std::ostream& out, const AttributeRow& row) { return out << row.name; }

// The four attributes expected even of a material that has only a name, in their order and with
// their default values. Rows compare whole lists, so a new default attribute has to be added here
// and in the rows that spell out all their lines.
const std::vector<std::string> kAlwaysPresent = {"AlphaMode: int 1", "AlphaCutOff: real 0.5",
                                                 "NormalTextureFactor: real 1", "OcclusionTextureFactor: real 1"};

// Puts the given lines after the four defaults, working on a copy so the shared list stays
// unchanged. With the metallic and roughness lines it returns six. It cannot alter one of the
// first four, so rows that change a default, such as Blend, write out their full list.
std::vector<std::string> AlwaysPresentAnd(std::vector<std::string> more) {
    std::vector<std::string> lines = kAlwaysPresent;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// Adds the row parameter to the common fixture. The parameter stays out of MaterialTest itself, so
// that the plain TEST_F at the end can use that fixture without rows.
class MaterialAttributeTest : public MaterialTest, public ::testing::WithParamInterface<AttributeRow> {};

TEST_P(MaterialAttributeTest, GenericMaterialCarriesItsAttributesInOrder) {
    const AttributeRow& row = GetParam();
    // Texture 0 exists, so references in the rows resolve.
    const uint16_t style = TranslateOverOneTexture(row.material);
    // Has to stop the test here, because the style number is used for look-ups below and kNoStyle
    // refers to no style.
    ASSERT_NE(style, kNoStyle);
    // Only errors are ruled out. Rows with malformed values may still cause a warning without
    // failing.
    EXPECT_TRUE(RecordingCallbacks::Errors().empty());
    // The style points at the head of the texture chain, or at the generic
    // material itself when no texture was applied.
    const std::vector<const KxTextureApplication*> chain = Chain(Style(style).m_materialIndex);
    // With NameOnly the chain is empty and the style's index is already the generic material. With
    // a texture applied, that index leads to a texture application, and the generic material is
    // found through its m_baseMaterial.
    const uint32_t base = chain.empty() ? Style(style).m_materialIndex : chain.front()->m_baseMaterial;
    // Comparing the complete list catches a missing, extra or misplaced attribute as well as a
    // wrong value.
    EXPECT_EQ(AttributeLines(Generic(base)), row.attributes);
}

// Together the rows fix these rules. An integer in the file becomes a real, so a glossinessFactor
// of 0 gives "real 0". A list that is too short falls back as a whole: three numbers for
// diffuseFactor give four ones, not the three numbers plus a default. An extension that is present
// brings its factors even when it is empty. The exception is clearcoatNormalTextureScaleFactor,
// which appears only when clearcoatNormalTexture is there, with 1 standing in for a missing scale.
INSTANTIATE_TEST_SUITE_P(
    Rows, MaterialAttributeTest,
    ::testing::Values(
        AttributeRow{"NameOnly", R"({"name": "plain"})", kAlwaysPresent},
        // Any pbrMetallicRoughness key brings both factors with their defaults.
        AttributeRow{"OnlyBaseColorTexture", R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})",
                     AlwaysPresentAnd({"MetallicFactor: real 1", "RoughnessFactor: real 1"})},
        AttributeRow{"AllCoreParameters", R"({"alphaMode": "MASK", "alphaCutoff": 0.25,
                       "normalTexture": {"index": 0, "scale": 2}, "occlusionTexture": {"index": 0, "strength": 0.5},
                       "pbrMetallicRoughness": {"metallicFactor": 0, "roughnessFactor": 0.75}})",
                     {"AlphaMode: int 2", "AlphaCutOff: real 0.25", "NormalTextureFactor: real 2",
                      "OcclusionTextureFactor: real 0.5", "MetallicFactor: real 0", "RoughnessFactor: real 0.75"}},
        AttributeRow{"Blend", R"({"alphaMode": "BLEND"})",
                     {"AlphaMode: int 3", "AlphaCutOff: real 0.5", "NormalTextureFactor: real 1",
                      "OcclusionTextureFactor: real 1"}},
        // Letter case matters: an unknown mode keeps the default.
        AttributeRow{"BlendInOtherCase", R"({"alphaMode": "Blend"})", kAlwaysPresent},
        // A reference without "scale" keeps the default.
        AttributeRow{"NormalTextureWithoutScale", R"({"normalTexture": {"index": 0}})", kAlwaysPresent},
        AttributeRow{"SpecularGlossinessShortDiffuseIntegerGlossiness",
                     R"({"extensions": {"KHR_materials_pbrSpecularGlossiness": {
                           "diffuseFactor": [0.5, 0.5, 0.5], "glossinessFactor": 0,
                           "specularFactor": [0.1, 0.2, 0.3]}}})",
                     AlwaysPresentAnd({"pbrSpecularGlossiness/GlossinessFactor: real 0",
                                       "pbrSpecularGlossiness/DiffuseFactor: real 1, real 1, real 1, real 1",
                                       "pbrSpecularGlossiness/SpecularFactor: real 0.1, real 0.2, real 0.3"})},
        // One element that is not a number discards the whole list.
        AttributeRow{"SpecularGlossinessListWithAString",
                     R"({"extensions": {"KHR_materials_pbrSpecularGlossiness": {
                           "diffuseFactor": [0.5, "red", 0.5, 1], "glossinessFactor": "high",
                           "specularFactor": [0, 0, 0]}}})",
                     AlwaysPresentAnd({"pbrSpecularGlossiness/GlossinessFactor: real 1",
                                       "pbrSpecularGlossiness/DiffuseFactor: real 1, real 1, real 1, real 1",
                                       "pbrSpecularGlossiness/SpecularFactor: real 0, real 0, real 0"})},
        AttributeRow{"SpecularWithIntegerColour",
                     R"({"extensions": {"KHR_materials_specular": {"specularFactor": 0.5,
                                                                   "specularColorFactor": [1, 0, 0]}}})",
                     AlwaysPresentAnd({"specular/SpecularFactor: real 0.5",
                                       "specular/SpecularColorFactor: real 1, real 0, real 0"})},
        AttributeRow{"EmptySpecular", R"({"extensions": {"KHR_materials_specular": {}}})",
                     AlwaysPresentAnd({"specular/SpecularFactor: real 1",
                                       "specular/SpecularColorFactor: real 1, real 1, real 1"})},
        AttributeRow{"ClearcoatWithoutNormalTexture",
                     R"({"extensions": {"KHR_materials_clearcoat": {"clearcoatFactor": 1}}})",
                     AlwaysPresentAnd({"clearcoat/clearcoatFactor: real 1",
                                       "clearcoat/clearcoatRoughnessFactor: real 0"})},
        AttributeRow{"ClearcoatNormalTextureWithoutScale",
                     R"({"extensions": {"KHR_materials_clearcoat": {"clearcoatRoughnessFactor": 0.25,
                                                                    "clearcoatNormalTexture": {"index": 0}}}})",
                     AlwaysPresentAnd({"clearcoat/clearcoatFactor: real 0",
                                       "clearcoat/clearcoatRoughnessFactor: real 0.25",
                                       "clearcoat/clearcoatNormalTextureScaleFactor: real 1"})},
        AttributeRow{"ClearcoatNormalTextureWithScale",
                     R"({"extensions": {"KHR_materials_clearcoat": {
                           "clearcoatNormalTexture": {"index": 0, "scale": 0.5}}}})",
                     AlwaysPresentAnd({"clearcoat/clearcoatFactor: real 0",
                                       "clearcoat/clearcoatRoughnessFactor: real 0",
                                       "clearcoat/clearcoatNormalTextureScaleFactor: real 0.5"})},
        // The three extensions together keep their fixed order whatever the
        // file's order.
        AttributeRow{"AllExtensions",
                     R"({"extensions": {"KHR_materials_clearcoat": {}, "KHR_materials_specular": {},
                                        "KHR_materials_pbrSpecularGlossiness": {}}})",
                     AlwaysPresentAnd({"pbrSpecularGlossiness/GlossinessFactor: real 1",
                                       "pbrSpecularGlossiness/DiffuseFactor: real 1, real 1, real 1, real 1",
                                       "pbrSpecularGlossiness/SpecularFactor: real 1, real 1, real 1",
                                       "specular/SpecularFactor: real 1",
                                       "specular/SpecularColorFactor: real 1, real 1, real 1",
                                       "clearcoat/clearcoatFactor: real 0",
                                       "clearcoat/clearcoatRoughnessFactor: real 0"})}),
    RowName());

// tinygltf drops extensions that are not objects, so such a value only
// comes from a model built in code: it counts as present, with every
// parameter at its default and no texture reference.
TEST_F(MaterialTest, ExtensionThatIsNotAnObjectGivesDefaultAttributes) {
    // The material is parsed empty and the extensions are put in afterwards, since the parser
    // would not let such values through.
    Parse(R"("materials": [{}])");
    // All three extensions get the number 0.5. Their expected defaults are all 0 or 1, so a
    // translation that took the number itself for a factor would show up in the list below.
    for (const char* name :
         {"KHR_materials_pbrSpecularGlossiness", "KHR_materials_specular", "KHR_materials_clearcoat"})
        m_model.materials[0].extensions[name] = tinygltf::Value(0.5);
    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);
    // Stricter than the rows above: not even a warning may be recorded.
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    // A single entry means that the generic material was added and no texture application followed
    // it. The next check can therefore use the style's index directly, without looking for a base
    // material.
    EXPECT_EQ(Tables().materials.Size(), 1u);
    // The same eleven lines that the AllExtensions row expects from empty objects: the four
    // defaults, then three, two and two from the extensions. No normal texture scale is among
    // them, because a number cannot hold a texture reference.
    EXPECT_EQ(AttributeLines(Generic(Style(style).m_materialIndex)),
              AlwaysPresentAnd({"pbrSpecularGlossiness/GlossinessFactor: real 1",
                                "pbrSpecularGlossiness/DiffuseFactor: real 1, real 1, real 1, real 1",
                                "pbrSpecularGlossiness/SpecularFactor: real 1, real 1, real 1",
                                "specular/SpecularFactor: real 1", "specular/SpecularColorFactor: real 1, real 1, real 1",
                                "clearcoat/clearcoatFactor: real 0", "clearcoat/clearcoatRoughnessFactor: real 0"}));
}

}  // namespace
