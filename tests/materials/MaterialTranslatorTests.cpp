// TranslateMaterial: colours, opacity, style flags, names, the style cache,
// the order of texture references and invalid indices.
#include "tests/materials/MaterialFixtures.h"
#include "tests/common/HostAttributes.h"

namespace {

// The colour and transparency rules. transparency -1: the style gets no
// transparency call.
struct ColourRow {
    // One JSON object, which the test places in a "materials" array of its own.
    const char* material;
    // Expected values are written as doubles and narrowed to float for the comparison.
    double diffuse[3];
    double diffuseAlpha;
    double emissive[3];
    // Otherwise the byte expected in the style, where 0 is fully transparent.
    int transparency;
};

class MaterialColourTest : public MaterialTest, public ::testing::WithParamInterface<ColourRow> {};

// Each row is one material without textures, so the style refers directly to the generic material
// whose colours are checked. The fields no row varies, such as ambient, specular and shininess,
// are checked against fixed values.
TEST_P(MaterialColourTest, GivesDiffuseEmissiveAlphaAndStyleTransparency) {
    const ColourRow& row = GetParam();
    Parse(std::string(R"("materials": [)") + row.material + "]");
    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);
    // No messages at all are expected, so out-of-range factors and unusual alpha modes are
    // accepted silently.
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());

    const KxCategory1LineStyle& made = Style(style);
    const KxGenericMaterial& generic = Generic(made.m_materialIndex);
    // The cast makes exact equality possible: 0.2 as a double differs from 0.2 as a float, but
    // narrowing the expected value rounds it the same way as the stored one.
    EXPECT_EQ(generic.m_diffuse.red, static_cast<float>(row.diffuse[0]));
    EXPECT_EQ(generic.m_diffuse.green, static_cast<float>(row.diffuse[1]));
    EXPECT_EQ(generic.m_diffuse.blue, static_cast<float>(row.diffuse[2]));
    EXPECT_EQ(generic.m_diffuseAlpha, static_cast<float>(row.diffuseAlpha));
    EXPECT_EQ(generic.m_emissive.red, static_cast<float>(row.emissive[0]));
    EXPECT_EQ(generic.m_emissive.green, static_cast<float>(row.emissive[1]));
    EXPECT_EQ(generic.m_emissive.blue, static_cast<float>(row.emissive[2]));
    // glTF's metallic-roughness factors have no counterpart for these two colours, so they stay
    // black even when the diffuse colour is white.
    for (const KxRgbColor* black : {&generic.m_ambient, &generic.m_specular}) {
        EXPECT_EQ(black->red, 0.0f);
        EXPECT_EQ(black->green, 0.0f);
        EXPECT_EQ(black->blue, 0.0f);
    }
    EXPECT_EQ(generic.m_shininess, 0.0f);
    EXPECT_EQ(generic.m_ambientAlpha, 1.0f);
    EXPECT_EQ(generic.m_emissiveAlpha, 1.0f);
    EXPECT_EQ(generic.m_specularAlpha, 1.0f);

    EXPECT_EQ(made.m_hasTransparency, row.transparency != -1);
    // The byte is compared only when a transparency was set, because the rows with -1 name no
    // expected value for it.
    if (row.transparency != -1) {
        EXPECT_EQ(made.m_transparency, row.transparency);
    }
}

// The expected bytes are the alpha times 255, rounded: 0.5 gives 127.5 and so 128, 0.25 gives
// 63.75 and so 64, and 0.999 gives 254.745 and so 255. A byte of 255 counts as opaque and sets no
// transparency, which is why 0.999 and 1.5 expect -1 while their float alphas are still stored as
// given.
INSTANTIATE_TEST_SUITE_P(
    Rows, MaterialColourTest,
    ::testing::Values(
        // Over-range components clamp; the alpha rounds to 128.
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 1.5, 0.5]}})",
                  {0.2, 0.4, 1.0}, 0.5, {0, 0, 0}, 128},
        // Only an exact "OPAQUE" switches the opacity off.
        ColourRow{R"({"alphaMode": "OPAQUE", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 1.5, 0.5]}})",
                  {0.2, 0.4, 1.0}, 0.5, {0, 0, 0}, -1},
        ColourRow{R"({"alphaMode": "MASK", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 1.5, 0.5]}})",
                  {0.2, 0.4, 1.0}, 0.5, {0, 0, 0}, 128},
        ColourRow{R"({"alphaMode": "Blend", "pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 1.5, 0.5]}})",
                  {0.2, 0.4, 1.0}, 0.5, {0, 0, 0}, 128},
        ColourRow{R"({"alphaMode": "opaque", "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.25]}})",
                  {1, 1, 1}, 0.25, {0, 0, 0}, 64},
        // Three numbers: colour only, opaque.
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.4, 0.6]}})", {0.2, 0.4, 0.6}, 1.0,
                  {0, 0, 0}, -1},
        // The alpha is passed unclamped; its byte is clamped.
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [-1, 1, 1, -0.25]}})", {0, 1, 1}, -0.25,
                  {0, 0, 0}, 0},
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1.0]}})", {1, 1, 1}, 1.0, {0, 0, 0},
                  -1},
        // 0.999 rounds to 255: opaque, no transparency call.
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.999]}})", {1, 1, 1}, 0.999,
                  {0, 0, 0}, -1},
        ColourRow{R"({"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1.5]}})", {1, 1, 1}, 1.5, {0, 0, 0},
                  -1},
        // No factors: white diffuse, black emissive.
        ColourRow{R"({})", {1, 1, 1}, 1.0, {0, 0, 0}, -1},
        ColourRow{R"({"emissiveFactor": [0.1, 2, -1]})", {1, 1, 1}, 1.0, {0.1, 1, 0}, -1}));

// glTF defines an absent doubleSided as false, but here it has to give the same flags as an
// explicit true. The translator must therefore tell an absent member from one written as false.
TEST_F(MaterialTest, StyleFlagsFollowDoubleSidednessWithAbsentMeaningDoubleSided) {
    Parse(R"("materials": [{}, {"doubleSided": false}, {"doubleSided": true}])");
    // One entry per material in document order: absent, false, true.
    const uint8_t expectedFlags[] = {0x00, 0x07, 0x00};
    // The three materials share one context and one face record, so the flags of one style must
    // not carry over into the next.
    for (int32_t materialIndex = 0; materialIndex < 3; ++materialIndex) {
        SCOPED_TRACE(materialIndex);
        const uint16_t style = Translate(materialIndex);
        ASSERT_NE(style, kNoStyle);
        const KxCategory1LineStyle& made = Style(style);
        EXPECT_EQ(made.m_flags, expectedFlags[materialIndex]);
        EXPECT_TRUE(made.m_materialFlag);
        EXPECT_EQ(made.m_lineWidth, 0.1f);
        // No texture: the style points at the generic material itself.
        EXPECT_EQ(Tables().materials[made.m_materialIndex]->m_kind, KxMaterialEntry::kGenericMaterial);
    }
}

TEST_F(MaterialTest, UnnamedMaterialIsNamedByIndexWhileItsStyleStaysUnnamed) {
    Parse(R"("materials": [{}, {}, {}, {"name": "Brushed steel"}, {}])");
    // Index 4 is requested first so that the number in the name can only come from the material's
    // index. Counting translated materials would give "material 0" instead.
    const uint16_t unnamed = Translate(4);
    const uint16_t named = Translate(3);
    ASSERT_NE(unnamed, kNoStyle);
    ASSERT_NE(named, kNoStyle);
    EXPECT_EQ(NameOf(Generic(Style(unnamed).m_materialIndex)), "material 4");
    // The generated name goes to the generic material alone, whereas a name from the file goes to
    // both objects.
    EXPECT_EQ(NameOf(Style(unnamed)), "<none>");
    EXPECT_EQ(NameOf(Generic(Style(named).m_materialIndex)), "Brushed steel");
    EXPECT_EQ(NameOf(Style(named)), "Brushed steel");
}

// The second request uses a new face record, so that an index added by it would show. Table sizes
// and the live object count are compared as well, which also catches an object created and then
// left outside the tables.
TEST_F(MaterialTest, SecondRequestIsAnsweredFromTheCacheWithoutTouchingItsFaceRecord) {
    Parse(R"("materials": [{"name": "a"}, {"name": "b"}])");
    // Material 1 is requested while material 0 stays untranslated, so the cache has to be indexed
    // by material and not by order of request.
    const uint16_t first = Translate(1);
    ASSERT_NE(first, kNoStyle);
    EXPECT_EQ(std::vector<uint16_t>(m_face.styleIndices.begin(), m_face.styleIndices.end()),
              std::vector<uint16_t>{first});
    // The cache has one slot per material, and kNoStyle marks a slot not filled yet. The size is
    // asserted because the next line reads slot 0.
    ASSERT_EQ(Context().m_materials.styles.size(), 2u);
    EXPECT_EQ(Context().m_materials.styles[0], kNoStyle);

    // These counts are taken after the first translation, so they already include its material and
    // style.
    const uint32_t materials = Tables().materials.Size();
    const uint32_t styles = Tables().styles.Size();
    const int64_t live = KxLiveObjectCount();
    KxFaceRecord secondFace{};
    EXPECT_EQ(Context().TranslateMaterial(1, secondFace), first);
    EXPECT_TRUE(secondFace.styleIndices.IsEmpty());
    EXPECT_EQ(Tables().materials.Size(), materials);
    EXPECT_EQ(Tables().styles.Size(), styles);
    EXPECT_EQ(KxLiveObjectCount(), live);
}

TEST_F(MaterialTest, IndexOutsideTheMaterialListIsReportedAndLeavesTheFaceAlone) {
    Parse(R"("materials": [{}, {}])");
    // With two materials, 2 is the first index past the end and -1 is the value tinygltf uses for
    // an absent reference.
    for (int32_t materialIndex : {2, -1}) {
        SCOPED_TRACE(materialIndex);
        // Clearing here lets each index be checked against exactly one error message.
        RecordingCallbacks::Clear();
        EXPECT_EQ(Translate(materialIndex), kNoStyle);
        EXPECT_EQ(RecordingCallbacks::Errors(),
                  std::vector<std::string>{"invalid m_oModel.materials index " + std::to_string(materialIndex) + "\n"});
    }
    // The result code outlives the clearing of messages because it is kept in the context, which
    // both requests share.
    EXPECT_EQ(FirstError(), kResultInvalidData);
    EXPECT_TRUE(m_face.styleIndices.IsEmpty());
    // Empty tables show that the index is checked before a material or style is created.
    EXPECT_TRUE(Tables().materials.IsEmpty());
    EXPECT_TRUE(Tables().styles.IsEmpty());
}

// Occlusion packed into the metallic-roughness texture is applied once with
// the union of the three channels.
TEST_F(MaterialTest, PackedOcclusionGivesOneApplicationAndSeparateOcclusionTwo) {
    struct Row {
        int occlusionTexture;
        std::vector<uint16_t> masksHeadFirst;
    };
    // The mask 0x1C00 is 0x1000 for occlusion combined with 0x0C00 for metallic-roughness. In the
    // second row the two stay separate, with occlusion at the head because it is applied later.
    for (const Row& row : {Row{2, {0x1C00}}, Row{1, {0x1000, 0x0C00}}}) {
        SCOPED_TRACE(row.occlusionTexture);
        // The occlusion reference uses texture set 1 and the metallic-roughness reference the
        // default 0, so a differing texture set does not prevent packing.
        Parse(R"("materials": [{"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 2}},
                                 "occlusionTexture": {"index": )" +
              std::to_string(row.occlusionTexture) + R"(, "texCoord": 1}}])");
        const int image = AddImage(PatternImage(2, 2, 3));
        // All three textures share one image, yet the second row still expects two applications.
        // Packing is thus decided by the texture index and not by the image behind it.
        for (int texture = 0; texture < 3; ++texture) AddTexture(image);
        EXPECT_EQ(HasPackedOcclusion(m_model.materials[0]), row.occlusionTexture == 2);

        const uint16_t style = Translate(0);
        ASSERT_NE(style, kNoStyle);
        EXPECT_EQ(ChainMasks(Style(style).m_materialIndex), row.masksHeadFirst);
        EXPECT_TRUE(RecordingCallbacks::Messages().empty());
        // The next row needs empty tables and no live context, and its Parse then replaces the
        // model that is still held.
        Restart();
    }
}

// Every reference a material can hold, each naming its own texture whose
// image is named after the texture, so the chain shows both the order and
// the pairing of reference and mask.
TEST_F(MaterialTest, TextureReferencesAreAppliedInTheirFixedOrderWithTheBaseColourAtTheHead) {
    // The texture indices are numbered in the order of application: metallic-roughness has 0 and
    // is applied first, base colour has 11 and is applied last. Each new application goes in front
    // of the chain, so the head is the highest index.
    Parse(R"("materials": [{
        "pbrMetallicRoughness": {"baseColorTexture": {"index": 11}, "metallicRoughnessTexture": {"index": 0}},
        "occlusionTexture": {"index": 1}, "emissiveTexture": {"index": 9}, "normalTexture": {"index": 10},
        "extensions": {
          "KHR_materials_clearcoat": {"clearcoatTexture": {"index": 6}, "clearcoatRoughnessTexture": {"index": 7},
                                      "clearcoatNormalTexture": {"index": 8}},
          "KHR_materials_specular": {"specularTexture": {"index": 4}, "specularColorTexture": {"index": 5}},
          "KHR_materials_pbrSpecularGlossiness": {"diffuseTexture": {"index": 2},
                                                  "specularGlossinessTexture": {"index": 3}}}}])");
    for (int texture = 0; texture < 12; ++texture)
        AddTexture(AddImage(PatternImage(1, 1, 4, 8, "image " + std::to_string(texture))));

    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    const uint32_t head = Style(style).m_materialIndex;
    const std::vector<const KxTextureApplication*> chain = Chain(head);
    // Asserted before the loop, since the expected image names are worked out from a chain of
    // exactly 12 links.
    ASSERT_EQ(chain.size(), 12u);
    // Read from the head, the masks belong to textures 11 down to 0. Clearcoat normal, for
    // example, is texture 8 in fourth place, and its 0x8200 is the normal map's 0x0200 combined
    // with the clearcoat bit 0x8000.
    EXPECT_EQ(ChainMasks(head), (std::vector<uint16_t>{0x0001, 0x0200, 0x0100, 0x8200, 0x8800, 0x8000, 0x4000,
                                                       0x0040, 0x2040, 0x2001, 0x1000, 0x0C00}));
    // The applications are layers over a single generic material, so the base found at the head
    // must reappear in every link.
    const uint32_t base = chain.front()->m_baseMaterial;
    EXPECT_EQ(Generic(base).m_kind, KxMaterialEntry::kGenericMaterial);
    for (size_t link = 0; link < chain.size(); ++link) {
        SCOPED_TRACE(link);
        EXPECT_EQ(chain[link]->m_baseMaterial, base);
        EXPECT_EQ(chain[link]->m_textureSet, 0);
        const KxTextureDefinition& definition = *Tables().textureDefinitions[chain[link]->m_textureDefinition];
        // Link 0 must show "image 11" and link 11 "image 0". This follows the definition to its
        // picture and so catches a correct mask paired with the wrong texture.
        EXPECT_EQ(NameOf(*Tables().pictures[definition.m_picture]), "image " + std::to_string(11 - link));
    }
    EXPECT_EQ(chain.back()->m_next, kNoTextureApplication);
}

TEST_F(MaterialTest, RefusedStyleIsNotCachedAndTheMaterialIsTranslatedAgain) {
    Parse(R"("materials": [{"name": "m"}])");
    // Only the first attempt to add a style is refused, so the second translation below goes
    // through without resetting anything.
    KxRefuseNth(KxRefusal::kGraphicsStyle, 1);
    EXPECT_EQ(Translate(0), kNoStyle);
    EXPECT_TRUE(m_face.styleIndices.IsEmpty());
    // The slot still holds kNoStyle, which is what makes the next request translate again instead
    // of returning a cached failure.
    EXPECT_EQ(Context().m_materials.styles, std::vector<uint16_t>{kNoStyle});
    // A refused style is not recorded as an error of the read.
    EXPECT_EQ(FirstError(), 0);

    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);
    // The generic material of the refused attempt stays in the table, because it was added before
    // the style was requested.
    EXPECT_EQ(Tables().materials.Size(), 2u);  // a second generic material
    EXPECT_EQ(Context().m_materials.styles, std::vector<uint16_t>{style});
}

// A material's extras and XMP packet become attributes of its generic
// material, after the parameters'; a packet that is not an index is left out
// with a warning naming the material, and the material still translates.
TEST_F(MaterialTest, ExtrasAndXmpPacketsBecomeAttributesOfTheGenericMaterial) {
    // There is one packet, so index 0 is valid, 1 is just past the end and -1 is below the range.
    // The mass does not fit in 32 bits, which checks that integer extras keep their full width.
    Parse(R"("extensions": {"KHR_xmp_json_ld": {"packets": [{"dc:title": "Steel"}]}},
        "materials": [{"extras": {"code": "S-1", "mass": 123456789012},
                       "extensions": {"KHR_xmp_json_ld": {"packet": 0}}},
                      {"extensions": {"KHR_xmp_json_ld": {"packet": 1}}},
                      {"extensions": {"KHR_xmp_json_ld": {"packet": -1}}}])");
    // The packets are filled in by hand before the first translation. This call also creates the
    // context, so the model must be complete by now.
    Context().m_xmpPackets = XmpPackets(m_model.extensions_json_string);
    // None of the materials has a texture, so each adds one table entry and the table indices
    // below equal the material indices.
    for (int32_t material = 0; material < 3; ++material) ASSERT_NE(Translate(material), kNoStyle);
    const std::vector<std::string> first = AttributeLines(Generic(0));
    // Only the last three lines are compared, because the attributes made from the parameters come
    // before them.
    EXPECT_EQ(std::vector<std::string>(first.end() - 3, first.end()),
              (std::vector<std::string>{"extras/code: text S-1", "extras/mass: int 123456789012", "xmp/dc:title: text Steel"}));
    // Equal counts show that the two rejected packets are treated alike, whether the index is too
    // high or negative.
    EXPECT_EQ(AttributeLines(Generic(1)).size(), AttributeLines(Generic(2)).size());
    EXPECT_EQ(RecordingCallbacks::Warnings(),
              (std::vector<std::string>{"invalid KHR_xmp_json_ld in material 1: packet 1 is not one of the 1 packets\n",
                                        "invalid KHR_xmp_json_ld in material 2: packet -1 is not one of the 1 packets\n"}));
    // A bad packet index is a warning only and leaves the result code untouched.
    EXPECT_EQ(FirstError(), 0);
}

}  // namespace
