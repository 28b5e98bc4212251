/*
 * Builds glTF models in memory with a reproducible pixel pattern, then reads back through the
 * graphics tables what translating them produced. A test parses a document, appends images and
 * textures, and translates. The context is created from the model on first use and kept until the
 * next parse or teardown. The readers then go from a style to its material entry and along the
 * linked texture applications to their definitions. Tables and recorded messages are shared by the
 * cases of a test, so they must be emptied between cases.
 */
#include "tests/materials/MaterialFixtures.h"

#include <cstdio>
#include <cstring>

#include "boundary/EntryPoints.h"
#include "support/TString.h"

// The members come without outer braces or a leading comma. Empty members give just the asset
// object, with no dangling comma.
tinygltf::Model ParseDocument(const std::string& members) {
    return ModelFromJson(R"({"asset": {"version": "2.0"})" + (members.empty() ? "" : ", " + members) + "}");
}

std::string BaseColourAndEmissiveMaterial(int baseColourTexture, int emissiveTexture) {
    return R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": )" +
           std::to_string(baseColourTexture) + R"(}}, "emissiveTexture": {"index": )" +
           std::to_string(emissiveTexture) + "}}]";
}

// The sum wraps modulo 256: pixel (2, 1), channel 2 gives 62 + 57 + 202 + 7 = 328, stored as 72.
// The multipliers are odd, so along one axis a value repeats only after 256 steps.
uint8_t PatternByte(int x, int y, int channel) {
    return static_cast<uint8_t>(x * 31 + y * 57 + channel * 101 + 7);
}

std::vector<uint8_t> PatternPixels(int width, int height, int component) {
    std::vector<uint8_t> pixels;
    // Rows are outermost and channels innermost, which gives the tightly packed, interleaved
    // layout that tinygltf images use.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < component; ++channel) pixels.push_back(PatternByte(x, y, channel));
    return pixels;
}

tinygltf::Image PatternImage(int width, int height, int component, int bits, const std::string& name) {
    tinygltf::Image image;
    image.name = name;
    image.width = width;
    image.height = height;
    image.component = component;
    image.bits = bits;
    image.pixel_type = bits == 16 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    const std::vector<uint8_t> pattern = PatternPixels(width, height, component);
    if (bits != 16) {
        image.image = pattern;
        return image;
    }
    // Host-order 16-bit samples, as stb_image decodes a 16-bit PNG.
    image.image.resize(pattern.size() * 2);
    for (size_t sample = 0; sample < pattern.size(); ++sample) {
        // The low byte is the complement of the high one: pattern byte 7 becomes 0x07F8, so
        // keeping the high byte gives 7 and keeping the low byte gives 248.
        const uint16_t value = static_cast<uint16_t>(pattern[sample] << 8 | (255 - pattern[sample]));
        std::memcpy(image.image.data() + sample * 2, &value, sizeof(value));
    }
    return image;
}

std::string NameOf(const KxPRCAllBase& object) {
    if (!object.m_name.HasText()) return "<none>";
    const TString text(object.m_name.Text());
    return text.Data() != nullptr ? text.Data() : "";
}

namespace {

// The result is in ascending image order whatever order the pictures were encoded in, so two runs
// can be compared directly.
std::vector<int32_t> EncodedImageIndices(const TranslationContext& context) {
    std::vector<int32_t> images;
    for (size_t image = 0; image < context.m_materials.pictures.size(); ++image)
        if (context.m_materials.pictures[image].has_value()) images.push_back(static_cast<int32_t>(image));
    return images;
}

}  // namespace

EncodedImages EncodedImagesOfRead(const tinygltf::Model& model) {
    EncodedImages encoded;
    {
        TranslationContext context(model);
        EncodeReachedPictures(context);
        encoded.prefetched = EncodedImageIndices(context);
    }
    KxModelFile* modelFile = NewModelFile();
    {
        // A second context starts without the pictures of the prefetch, so what it holds
        // afterwards was encoded by the translation itself.
        TranslationContext context(model);
        TranslateScenes(context, *modelFile);
        encoded.translated = EncodedImageIndices(context);
    }
    DestroyModelFile(modelFile);  // and with it what the read put in the graphics tables
    return encoded;
}

void MaterialTest::SetUp() {
    LeakCheckedTest::SetUp();
    RecordingCallbacks::Clear();
}

void MaterialTest::TearDown() {
    // The context, the face arrays and the table contents must go before the base class teardown,
    // which would otherwise count them as leaked.
    m_context.reset();
    m_face = KxFaceRecord{};  // its arrays are host blocks
    ClearGraphicsTables();
    LeakCheckedTest::TearDown();
}

// The model survives a restart, so the next case has to call Parse before it adds images or
// textures.
void MaterialTest::Restart() {
    TearDown();
    SetUp();
}

void MaterialTest::Parse(const std::string& members) {
    // The context was built from the old model and goes before that model is replaced. The face
    // record, the tables and the recorded messages are kept.
    m_context.reset();
    m_model = ParseDocument(members);
}

int MaterialTest::AddImage(tinygltf::Image image) {
    m_model.images.push_back(std::move(image));
    return static_cast<int>(m_model.images.size() - 1);
}

int MaterialTest::AddTexture(int source, int sampler) {
    tinygltf::Texture texture;
    texture.source = source;
    texture.sampler = sampler;
    m_model.textures.push_back(texture);
    return static_cast<int>(m_model.textures.size() - 1);
}

TranslationContext& MaterialTest::Context() {
    if (!m_context) m_context = std::make_unique<TranslationContext>(m_model);
    return *m_context;
}

const KxCategory1LineStyle& MaterialTest::Style(uint16_t styleIndex) { return *Tables().styles[styleIndex]; }

const KxGenericMaterial& MaterialTest::Generic(uint32_t materialIndex) {
    const KxMaterialEntry& entry = *Tables().materials[materialIndex];
    // EXPECT is used because the fatal ASSERT macros only compile in functions returning void.
    EXPECT_EQ(entry.m_kind, KxMaterialEntry::kGenericMaterial) << "material table entry " << materialIndex;
    return static_cast<const KxGenericMaterial&>(entry);
}

const KxTextureApplication& MaterialTest::Application(uint32_t materialIndex) {
    const KxMaterialEntry& entry = *Tables().materials[materialIndex];
    EXPECT_EQ(entry.m_kind, KxMaterialEntry::kTextureApplication) << "material table entry " << materialIndex;
    return static_cast<const KxTextureApplication&>(entry);
}

std::vector<const KxTextureApplication*> MaterialTest::Chain(uint32_t head) {
    std::vector<const KxTextureApplication*> chain;
    // The size condition ends the walk if the links form a loop: with 3 table entries it stops
    // after 4 applications.
    for (uint32_t at = head; at != kNoTextureApplication && chain.size() <= Tables().materials.Size();) {
        // A head that is a generic material gives an empty chain, which is how a style without
        // textures reads.
        if (Tables().materials[at]->m_kind != KxMaterialEntry::kTextureApplication) break;
        chain.push_back(&Application(at));
        at = chain.back()->m_next;
    }
    return chain;
}

std::vector<uint16_t> MaterialTest::ChainMasks(uint32_t head) {
    std::vector<uint16_t> masks;
    for (const KxTextureApplication* application : Chain(head))
        masks.push_back(Tables().textureDefinitions[application->m_textureDefinition]->m_slotMask);
    return masks;
}

std::vector<int32_t> MaterialTest::ChainSets(uint16_t styleIndex) {
    std::vector<int32_t> sets;
    for (const KxTextureApplication* application : Chain(Style(styleIndex).m_materialIndex))
        sets.push_back(application->m_textureSet);
    return sets;
}

uint16_t MaterialTest::TranslateOverOneTexture(const std::string& material) {
    Parse(R"("materials": [)" + material + "]");
    // This must follow Parse, which replaces the model. Both indices are 0 here, so the material's
    // references have to name texture 0.
    AddTexture(AddImage(PatternImage(1, 1, 3)));
    return Translate(0);
}

uint16_t MaterialTest::ExpectTextureSets(const std::string& material, const std::vector<int32_t>& setsHeadFirst,
                                         const char* warning) {
    const uint16_t style = TranslateOverOneTexture(material);
    // Returning early keeps kNoStyle from being used as a table index below.
    if (style == kNoStyle) {
        ADD_FAILURE() << "no style";
        return style;
    }
    EXPECT_EQ(ChainSets(style), setsHeadFirst);
    // The whole warning list is compared, so warnings left over from an earlier case would fail
    // this one.
    EXPECT_EQ(RecordingCallbacks::Warnings(),
              warning != nullptr ? std::vector<std::string>{warning} : std::vector<std::string>{});
    return style;
}
