// Texture transforms: which transform each texture-coordinate set of a
// material's primitives receives, the set a transform moves a texture to,
// and the one warning when the textures of a set disagree.
#include <algorithm>
#include <cmath>

#include "tests/materials/MaterialFixtures.h"

namespace {

// Builds small glTF materials as JSON and checks texture transforms at three levels: the plan
// PlanTextureTransforms makes from a parsed material, the arithmetic ApplyTextureTransform does on
// coordinate pairs, and the applications, warning and attributes that a full translation leaves
// behind. The rows put their texture references together with Reference, so they differ just in
// the members under test. The material tests run their rows through one fixture object and call
// Restart() after each, which keeps one row's state out of the next.
const char* const kDisagreeWarning =
    "material 0: textures reading one texture-coordinate set have different texture transforms; the coordinates "
    "carry the base colour texture's, the others are kept as attributes\n";

// A texture reference to texture 0 with the given members (JSON, without
// braces), and a transform with members `transform` when that is not null.
std::string Reference(const std::string& members, const char* transform) {
    // The comma comes with the members, so empty members still give valid JSON: Reference("",
    // nullptr) returns {"index": 0}.
    std::string text = R"({"index": 0)" + (members.empty() ? "" : ", " + members);
    // An empty but non-null transform still writes the extension, as "KHR_texture_transform": {}.
    // The identity-only row needs this to differ from the row with no extension at all.
    if (transform != nullptr) text += std::string(R"(, "extensions": {"KHR_texture_transform": {)") + transform + "}}";
    return text + "}";
}

// Plans each material without translating it. A set is baked when its textures share one transform
// that changes something, or when they disagree and the base colour texture is among them.
TEST_F(MaterialTest, TransformPlanBakesTheSharedOrTheBaseColourTransform) {
    struct Row {
        const char* name;
        std::string material;
        bool baked[2];
        // Stays 0 for a set that is not baked, because the loop below compares the offset of both
        // sets either way.
        double offsetU[2];     // of the transform baked into each set
        // Bit 0 stands for set 0, so 1 means that set 0 disagrees. The bit is independent of
        // baking: base-colour-wins has it with a baked set, disagreement-without-base-colour with
        // none.
        uint32_t conflicting;  // bit per set
        // Keys in alphabetical order, as the found ones are sorted before the comparison. A
        // texture without a transform is listed too when the coordinates carry another texture's.
        std::vector<std::string> notInCoordinates;
    };
    // In disagreement-without-base-colour the base colour reads set 1, so nothing decides between
    // the offset 0.5 and the rotation 1 on set 0: neither is baked and both keys are listed.
    const Row rows[] = {
        {"none", R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", nullptr) + "}}", {false, false},
         {0, 0}, 0, {}},
        {"identity-only", R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", "") + "}}",
         {false, false}, {0, 0}, 0, {}},
        {"shared", R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", R"("offset": [0.5, 0])") +
                       R"(}, "normalTexture": )" + Reference("", R"("offset": [0.5, 0])") + "}",
         {true, false}, {0.5, 0}, 0, {}},
        // A texture without a transform disagrees with one that has one.
        {"base-colour-wins",
         R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", R"("offset": [0.25, 0])") +
             R"(}, "normalTexture": )" + Reference("", R"("scale": [2, 2])") + R"(, "emissiveTexture": )" +
             Reference("", nullptr) + "}",
         {true, false}, {0.25, 0}, 1, {"emissiveTexture", "normalTexture"}},
        // The transform's texCoord moves the base colour to set 1, where it
        // is alone; set 0 has no transform left.
        {"override", R"({"pbrMetallicRoughness": {"baseColorTexture": )" +
                         Reference(R"("texCoord": 0)", R"("offset": [0.75, 0], "texCoord": 1)") +
                         R"(}, "normalTexture": )" + Reference("", nullptr) + "}",
         {false, true}, {0, 0.75}, 0, {}},
        {"disagreement-without-base-colour",
         R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference(R"("texCoord": 1)", nullptr) +
             R"(}, "normalTexture": )" + Reference("", R"("offset": [0.5, 0])") + R"(, "emissiveTexture": )" +
             Reference("", R"("rotation": 1)") + "}",
         {false, false}, {0, 0}, 1, {"emissiveTexture", "normalTexture"}},
        {"extension-texture",
         R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", R"("offset": [0.5, 0])") +
             R"(}, "extensions": {"KHR_materials_clearcoat": {"clearcoatTexture": )" +
             Reference("", R"("offset": [0.5, 0])") + "}}}",
         {true, false}, {0.5, 0}, 0, {}},
        // Malformed members keep their defaults: the same as no offset.
        {"malformed-members", R"({"pbrMetallicRoughness": {"baseColorTexture": )" +
                                  Reference("", R"("offset": [1, 2, 3], "scale": "big", "rotation": [1])") + "}}",
         {false, false}, {0, 0}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parse(R"("materials": [)" + row.material + "]");
        const TransformPlan plan = PlanTextureTransforms(m_model.materials[0]);
        for (size_t set = 0; set < 2; ++set) {
            EXPECT_EQ(plan.baked[set], row.baked[set]) << "set " << set;
            // Exact comparison works because 0.25, 0.5 and 0.75 have exact binary values.
            EXPECT_EQ(plan.transform[set].offset[0], row.offsetU[set]) << "set " << set;
        }
        EXPECT_EQ(plan.conflictingSets, row.conflicting);
        std::vector<std::string> notInCoordinates;
        for (const PlannedReference& reference : plan.references)
            if (!reference.inCoordinates) notInCoordinates.push_back(reference.key);
        std::sort(notInCoordinates.begin(), notInCoordinates.end());
        EXPECT_EQ(notInCoordinates, row.notInCoordinates);
        Restart();
    }
}

// The coordinates are a flat list of u, v pairs, changed in place. A positive angle r gives u' = u
// cos r + v sin r and v' = v cos r - u sin r.
TEST(TextureTransform, MapsScaleThenRotationThenOffset) {
    struct Row {
        const char* name;
        TextureTransform transform;
        std::vector<float> expected;  // of (1, 0) and (0, 1)
    };
    // A default TextureTransform is the identity, as the first row checks, so each of these sets
    // just the members it is about.
    TextureTransform offset, scale, quarterTurn, all;
    offset.offset[0] = 0.5;
    offset.offset[1] = -1.0;
    scale.scale[0] = 2.0;
    scale.scale[1] = 3.0;
    quarterTurn.rotation = std::acos(-1.0) / 2;
    // The unequal scales and the offset expose a wrong order. (1, 0) must give (10, -2); turning
    // before scaling would give (10, -3), and adding the offset first would give (0, -22).
    all = scale;
    all.rotation = quarterTurn.rotation;
    all.offset[0] = 10.0;
    const Row rows[] = {
        {"identity", TextureTransform{}, {1, 0, 0, 1}},
        {"offset", offset, {1.5f, -1, 0.5f, 0}},
        {"scale", scale, {2, 0, 0, 3}},
        // (1, 0) turns to (0, -1) and (0, 1) to (1, 0).
        {"quarter-turn", quarterTurn, {0, -1, 1, 0}},
        // Scaled first: (2, 0) turns to (0, -2), (0, 3) to (3, 0).
        {"all", all, {10, -2, 13, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KxTArray<float> coordinates;
        for (float value : {1.0f, 0.0f, 0.0f, 1.0f}) coordinates.Append(value);
        ApplyTextureTransform(row.transform, coordinates);
        // The cosine of the computed quarter turn is not exactly 0, hence the tolerance.
        for (uint32_t at = 0; at < 4; ++at) EXPECT_NEAR(coordinates.Data()[at], row.expected[at], 1e-6) << at;
    }
}

TEST_F(MaterialTest, TransformSetOverrideIsAppliedAndDisagreementWarnedOnce) {
    struct Row {
        const char* name;
        std::string material;
        // One entry for each texture application, from the head of the chain.
        std::vector<int32_t> setsHeadFirst;
        bool warned;
        // The five numbers are offset u and v, rotation, scale u and v. Members missing from the
        // JSON show their defaults, so "offset": [0, 2] reads 0, 2, 0, 1, 1.
        std::vector<std::string> kept;  // the transform attributes
    };
    const Row rows[] = {
        {"override-to-set-1",
         R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", R"("texCoord": 1)") +
             R"(}, "extensions": {"KHR_materials_specular": {"specularTexture": )" +
             Reference(R"("texCoord": 0)", R"("texCoord": 1)") + "}}}",
         {1, 1}, false, {}},
        {"disagreement", R"({"pbrMetallicRoughness": {"baseColorTexture": )" + Reference("", R"("offset": [1, 0])") +
                             R"(}, "normalTexture": )" + Reference("", R"("offset": [0, 1])") + R"(, "emissiveTexture": )" +
                             Reference("", R"("offset": [0, 2])") + "}",
         {0, 0, 0}, true,
         {"textureTransform/emissiveTexture: real 0, real 2, real 0, real 1, real 1",
          "textureTransform/normalTexture: real 0, real 1, real 0, real 1, real 1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint16_t style = ExpectTextureSets(row.material, row.setsHeadFirst, row.warned ? kDisagreeWarning : nullptr);
        ASSERT_NE(style, kNoStyle);
        std::vector<std::string> kept;
        // The attributes are read from the base material behind the chain's first application. The
        // lines are not sorted here, so the row also fixes their order.
        for (const std::string& line : AttributeLines(Generic(Chain(Style(style).m_materialIndex).front()->m_baseMaterial)))
            if (line.rfind("textureTransform/", 0) == 0) kept.push_back(line);
        EXPECT_EQ(kept, row.kept);
        Restart();
    }
}

}  // namespace
