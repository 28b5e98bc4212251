// Texture references to pictures, texture definitions and texture
// applications: coordinate sets, samplers and wrapping, image checks, host
// refusals and the per-read PNG cache.
#include "tests/materials/MaterialFixtures.h"
#include "tests/common/HostAttributes.h"

namespace {

const char* const kTexCoordWarning = "only TEXCOORD_0 and TEXCOORD_1 are supported\n";

// A material whose only texture is `reference` as its base colour texture.
std::string BaseColourMaterial(const std::string& reference) {
    return R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": )" + reference + "}}]";
}

TEST_F(MaterialTest, TextureCoordinateSetsZeroAndOneAreAppliedOthersWarnedAboutOnce) {
    struct Row {
        const char* material;
        std::vector<int32_t> setsHeadFirst;
        bool warned;
    };
    const Row rows[] = {
        {R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "texCoord": 1}}})", {1}, false},
        {R"({"emissiveTexture": {"index": 0, "texCoord": 1.7}})", {1}, false},
        {R"({"extensions": {"KHR_materials_specular": {"specularTexture": {"index": 0, "texCoord": 1}}}})", {1},
         false},
        // Two bad references: one warning in the read, no application.
        {R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "texCoord": 2}},
             "emissiveTexture": {"index": 0, "texCoord": 2}})",
         {}, true},
        {R"({"normalTexture": {"index": 0, "texCoord": -1}})", {}, true},
        {R"({"extensions": {"KHR_materials_specular": {"specularTexture": {"index": 0, "texCoord": 2},
                                                       "specularColorTexture": {"index": 0, "texCoord": 5}}}})",
         {}, true},
        // The parameter form looks at the set first, the extension form at
        // the index first.
        {R"({"normalTexture": {"texCoord": 2}})", {}, true},
        {R"({"extensions": {"KHR_materials_specular": {"specularTexture": {"texCoord": 2}}}})", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.material);
        const uint16_t style = ExpectTextureSets(row.material, row.setsHeadFirst, row.warned ? kTexCoordWarning : nullptr);
        ASSERT_NE(style, kNoStyle);
        EXPECT_TRUE(RecordingCallbacks::Errors().empty());
        EXPECT_EQ(FirstError(), 0);
        Restart();
    }
}

// What the texture definition receives from the sampler, and the constant
// arguments that travel with it.
struct SamplerRow {
    const char* name;
    const char* samplers;  // the document's sampler list
    int samplerIndex;      // -1: the texture names none
    int32_t wrapS, wrapT;
    const char* definitionName;
};

std::ostream& operator<<(std::ostream& out, const SamplerRow& row) { return out << row.name; }

class SamplerTest : public MaterialTest, public ::testing::WithParamInterface<SamplerRow> {};

TEST_P(SamplerTest, TextureDefinitionGetsTheSamplersWrappingAndName) {
    const SamplerRow& row = GetParam();
    Parse(BaseColourMaterial(R"({"index": 0})") + R"(, "samplers": )" + row.samplers);
    AddTexture(AddImage(PatternImage(2, 1, 3)), row.samplerIndex);
    ASSERT_NE(Translate(0), kNoStyle);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());

    ASSERT_EQ(Tables().textureDefinitions.Size(), 1u);
    const KxTextureDefinition& definition = *Tables().textureDefinitions[0];
    EXPECT_EQ(definition.m_wrapS, row.wrapS);
    EXPECT_EQ(definition.m_wrapT, row.wrapT);
    EXPECT_EQ(NameOf(definition), row.definitionName);

    EXPECT_EQ(definition.m_picture, 0u);
    EXPECT_EQ(definition.m_second, 2);
    EXPECT_EQ(definition.m_third, 1);
    EXPECT_EQ(definition.m_fourth, 0);
    EXPECT_TRUE(definition.m_fifthWasEmpty);
    EXPECT_EQ(definition.m_slotMask, kSlotDiffuse);
    EXPECT_EQ(definition.m_seventhSize, 0u);
    EXPECT_EQ(definition.m_eighthSize, 0u);
    EXPECT_EQ(definition.m_ninth, 1);
    for (uint64_t value : definition.m_eightByte) EXPECT_EQ(value, 0u);
    for (uint32_t value : definition.m_fourByte) EXPECT_EQ(value, 0u);
    EXPECT_EQ(definition.m_byte18, 0);
    EXPECT_EQ(definition.m_word19, 0u);
    EXPECT_EQ(definition.m_real20, 0.0);
    EXPECT_TRUE(definition.m_twentyThirdWasEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SamplerTest,
    ::testing::Values(
        SamplerRow{"NoSampler", "[]", -1, 1, 1, ""},
        SamplerRow{"SamplerBeyondTheList", R"([{"name": "unused"}])", 1, 1, 1, ""},
        SamplerRow{"ClampAndMirror", R"([{"name": "edges", "wrapS": 33071, "wrapT": 33648}])", 0, 4, 5, "edges"},
        SamplerRow{"MirrorAndRepeat", R"([{"wrapS": 33648, "wrapT": 10497}])", 0, 5, 1, ""},
        SamplerRow{"UnknownWrapValues", R"([{"wrapS": 0, "wrapT": 9729}])", 0, 0, 0, ""}),
    RowName());

TEST(MapWrapMode, GivesTheHostCodeOfEachGltfWrapAndZeroOtherwise) {
    EXPECT_EQ(MapWrapMode(TINYGLTF_TEXTURE_WRAP_REPEAT), 1);
    EXPECT_EQ(MapWrapMode(TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE), 4);
    EXPECT_EQ(MapWrapMode(TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT), 5);
    for (int other : {0, -1, 10496, 33072, 33649}) EXPECT_EQ(MapWrapMode(other), 0) << other;
}

// References that cannot become a picture: the message, the first error,
// and nothing entered for the texture.
TEST_F(MaterialTest, UnusableTextureOrImageIsReportedAndMakesNoPicture) {
    struct Row {
        const char* reference;
        std::string error;
        int32_t code;
    };
    const Row rows[] = {
        {R"({"index": 7})", "invalid m_oModel.textures index 7\n", kResultInvalidData},
        {R"({"index": -2})", "invalid m_oModel.textures index -2\n", kResultInvalidData},
        {R"({"index": 1})", "invalid m_oModel.images index 9\n", kResultInvalidData},
        {R"({"index": 2})", "invalid oImage.component in texture 2: 2\n", kResultUnsupported},
        {R"({"index": 3})", "invalid oImage.component in texture 3: -1\n", kResultUnsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reference);
        // Image 1 names a file that is not there: tinygltf keeps the image
        // undecoded (component -1) and only warns.
        Parse(BaseColourMaterial(row.reference) +
              R"(, "images": [{"uri": "present.png"}, {"uri": "missing-texture.png"}])");
        m_model.images[0] = PatternImage(1, 1, 3);
        AddTexture(0);
        AddTexture(9);
        AddTexture(AddImage(PatternImage(1, 1, 2)));
        AddTexture(1);
        ASSERT_EQ(m_model.images[1].component, -1);

        const uint16_t style = Translate(0);
        ASSERT_NE(style, kNoStyle);
        EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{row.error});
        EXPECT_EQ(FirstError(), row.code);
        EXPECT_TRUE(Tables().pictures.IsEmpty());
        EXPECT_TRUE(Tables().textureDefinitions.IsEmpty());
        EXPECT_EQ(Tables().materials.Size(), 1u);
        EXPECT_EQ(Style(style).m_materialIndex, 0u);
        Restart();
    }
}

// A refusal at each of the three host steps: its message and -1010, the
// objects of the earlier steps stay, and the chain keeps its earlier head.
struct RefusalRow {
    const char* name;
    KxRefusal refusal;
    uint32_t nth;
    std::vector<std::string> errors;
    uint32_t pictures, definitions;
    std::vector<uint16_t> masksHeadFirst;
};

std::ostream& operator<<(std::ostream& out, const RefusalRow& row) { return out << row.name; }

class HostRefusalTest : public MaterialTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(HostRefusalTest, IsReportedAndLeavesTheRunningIndexAlone) {
    const RefusalRow& row = GetParam();
    // Emissive first, base colour second: a refusal of the second call hits
    // the base colour reference.
    Parse(BaseColourAndEmissiveMaterial(1, 0));
    AddTexture(AddImage(PatternImage(1, 1, 3)));
    AddTexture(AddImage(PatternImage(1, 1, 4)));
    KxRefuseNth(row.refusal, row.nth);

    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);
    EXPECT_EQ(RecordingCallbacks::Errors(), row.errors);
    EXPECT_EQ(FirstError(), kResultHostRefused);
    EXPECT_EQ(Tables().pictures.Size(), row.pictures);
    EXPECT_EQ(Tables().textureDefinitions.Size(), row.definitions);
    EXPECT_EQ(ChainMasks(Style(style).m_materialIndex), row.masksHeadFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostRefusalTest,
    ::testing::Values(
        RefusalRow{"FirstPicture", KxRefusal::kPicture, 1, {"invalid uiImage in texture 0: -1\n"}, 1, 1, {0x0001}},
        RefusalRow{"SecondPicture", KxRefusal::kPicture, 2, {"invalid uiImage in texture 1: -1\n"}, 1, 1, {0x0100}},
        RefusalRow{"FirstDefinition", KxRefusal::kTextureDefinition, 1, {"invalid uiTexIndex in texture 0: -1\n"},
                   2, 1, {0x0001}},
        RefusalRow{"SecondApplication", KxRefusal::kTextureApplication, 2,
                   {"invalid uiTexMat in texture 1: -1\n"}, 2, 2, {0x0100}}),
    RowName());

TEST_F(MaterialTest, OneTextureAsBaseColourAndEmissiveMakesTwoOfEverythingWithBaseColourAtTheHead) {
    Parse(BaseColourAndEmissiveMaterial(0, 0));
    AddTexture(AddImage(PatternImage(3, 2, 4)));
    const uint16_t style = Translate(0);
    ASSERT_NE(style, kNoStyle);

    EXPECT_EQ(Tables().pictures.Size(), 2u);
    EXPECT_EQ(Tables().textureDefinitions.Size(), 2u);
    const std::vector<const KxTextureApplication*> chain = Chain(Style(style).m_materialIndex);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(ChainMasks(Style(style).m_materialIndex), (std::vector<uint16_t>{0x0001, 0x0100}));
    EXPECT_NE(chain[0]->m_textureDefinition, chain[1]->m_textureDefinition);
    EXPECT_NE(Tables().textureDefinitions[chain[0]->m_textureDefinition]->m_picture,
              Tables().textureDefinitions[chain[1]->m_textureDefinition]->m_picture);
}

TEST_F(MaterialTest, PictureIsNamedAfterItsImageAndCarriesItsUri) {
    Parse(BaseColourAndEmissiveMaterial(1, 0));
    tinygltf::Image withUri = PatternImage(1, 1, 3, 8, "Holzmaserung");
    withUri.uri = "textures/wood%20grain.png";
    AddTexture(AddImage(withUri));
    AddTexture(AddImage(PatternImage(1, 1, 3)));
    ASSERT_NE(Translate(0), kNoStyle);

    ASSERT_EQ(Tables().pictures.Size(), 2u);
    const KxPicture& first = *Tables().pictures[0];
    EXPECT_EQ(NameOf(first), "Holzmaserung");
    EXPECT_EQ(AttributeLines(first), std::vector<std::string>{"uri: text textures/wood%20grain.png"});
    EXPECT_EQ(first.m_format, 2);
    EXPECT_TRUE(AttributeLines(*Tables().pictures[1]).empty());
}

TEST_F(MaterialTest, FractionalIndexIsTruncatedTowardZero) {
    Parse(BaseColourMaterial(R"({"index": 3.9})"));
    for (int texture = 0; texture < 5; ++texture)
        AddTexture(AddImage(PatternImage(1, 1, 3, 8, "image " + std::to_string(texture))));
    ASSERT_NE(Translate(0), kNoStyle);
    ASSERT_EQ(Tables().pictures.Size(), 1u);
    EXPECT_EQ(NameOf(*Tables().pictures[0]), "image 3");
}

// A picture stands for an image and the texture that shows it: the image's
// extras and XMP packet come as "extras/..." and "xmp/...", the texture's
// extras under "texture/extras/...", so that the same key in both stays two
// attributes. Each texture's picture carries its own texture's extras only.
TEST_F(MaterialTest, PicturesCarryTheExtrasOfTheirImageAndTexture) {
    Parse(BaseColourAndEmissiveMaterial(1, 0));
    tinygltf::Image image = PatternImage(1, 1, 3);
    image.uri = "scan.png";
    image.extras_json_string = R"({"note": "image", "dpi": 300})";  // the texts the loader keeps
    image.extensions_json_string = R"({"KHR_xmp_json_ld": {"packet": 0}})";
    AddTexture(AddImage(image));
    AddTexture(0);
    m_model.textures[1].extras_json_string = R"({"note": "texture"})";
    Context().m_xmpPackets = nlohmann::json::array({{{"dc:creator", "A"}}});
    ASSERT_NE(Translate(0), kNoStyle);
    EXPECT_TRUE(RecordingCallbacks::Warnings().empty());
    ASSERT_EQ(Tables().pictures.Size(), 2u);
    // The base colour texture (1) is applied last, so its picture comes second.
    const std::vector<std::string> imageLines = {"uri: text scan.png", "extras/dpi: int 300", "extras/note: text image",
                                                 "xmp/dc:creator: text A"};
    EXPECT_EQ(AttributeLines(*Tables().pictures[0]), imageLines);
    std::vector<std::string> withTexture = imageLines;
    withTexture.push_back("texture/extras/note: text texture");
    EXPECT_EQ(AttributeLines(*Tables().pictures[1]), withTexture);
}

// The PNG of an image is encoded once per read however many references use
// it; every picture still holds its own copy of the bytes.
TEST_F(MaterialTest, SharedImageIsEncodedOncePerReadButEveryPictureGetsItsOwnBytes) {
    Parse(R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
                             "emissiveTexture": {"index": 1}},
                            {"normalTexture": {"index": 1}}, {"normalTexture": {"index": 2}}])");
    const int shared = AddImage(PatternImage(4, 4, 4));
    AddTexture(shared);
    AddTexture(shared, -1);
    AddTexture(AddImage(PatternImage(4, 4, 3)));

    ASSERT_NE(Translate(0), kNoStyle);
    ASSERT_NE(Translate(1), kNoStyle);
    EXPECT_EQ(Context().m_materials.encodes, 1u);
    ASSERT_EQ(Tables().pictures.Size(), 3u);
    const KxPicture& first = *Tables().pictures[0];
    for (uint32_t picture = 1; picture < 3; ++picture) {
        const KxPicture& other = *Tables().pictures[picture];
        EXPECT_NE(other.m_data.Data(), first.m_data.Data());
        EXPECT_EQ(std::vector<uint8_t>(other.m_data.begin(), other.m_data.end()),
                  std::vector<uint8_t>(first.m_data.begin(), first.m_data.end()));
    }

    ASSERT_NE(Translate(2), kNoStyle);
    EXPECT_EQ(Context().m_materials.encodes, 2u);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
}

// The image's bytes are handed to the host from one array per image: a
// refused picture must not take them from the image's next picture.
TEST_F(MaterialTest, ARefusedPictureLeavesTheSharedImageBytesToItsNextPicture) {
    Parse(BaseColourAndEmissiveMaterial(0, 1));
    const tinygltf::Image image = PatternImage(5, 3, 4);
    const int shared = AddImage(image);
    AddTexture(shared);
    AddTexture(shared);
    KxRefuseNth(KxRefusal::kPicture, 1);

    ASSERT_NE(Translate(0), kNoStyle);
    EXPECT_EQ(RecordingCallbacks::Errors(), std::vector<std::string>{"invalid uiImage in texture 1: -1\n"});
    ASSERT_EQ(Tables().pictures.Size(), 1u);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(EncodePng(image, expected));
    const KxTArray<uint8_t>& made = Tables().pictures[0]->m_data;
    EXPECT_EQ(std::vector<uint8_t>(made.begin(), made.end()), expected);
    EXPECT_EQ(Context().m_materials.encodes, 1u);
}

}  // namespace
