// The ratified PBR extensions as attributes on the generic material: each
// member's value when the file gives it, the extension's default when it
// does not (or gives something malformed), and their textures as pictures
// named by an attribute holding the picture's index and texture set. The
// validator corpus's materials that use them are rows of the same table.
#include <fstream>
#include <sstream>

#include "tests/materials/MaterialFixtures.h"

namespace {

// The attributes whose title starts with one of the extensions' short names.
std::vector<std::string> ExtensionLines(const KxPRCAllBase& material) {
    std::vector<std::string> lines;
    for (const std::string& line : AttributeLines(material))
        if (line.find('/') != std::string::npos) lines.push_back(line);
    return lines;
}

std::string CorpusMaterials(const std::string& file) {
    std::ifstream in(std::string(ORVEL_SHARED_DIR) + "/corpus/gltf-validator/base/" + file);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    const size_t start = json.find("\"materials\"");
    if (start == std::string::npos) return {};
    // The member up to its closing bracket: the corpus files keep it flat.
    size_t depth = 0, end = json.find('[', start);
    for (; end < json.size(); ++end) {
        if (json[end] == '[') ++depth;
        if (json[end] == ']' && --depth == 0) break;
    }
    return json.substr(start, end + 1 - start);
}

TEST_F(MaterialTest, PbrExtensionsGiveTheFilesValuesOrTheirDefaults) {
    struct Row {
        const char* name;
        std::string materials;  // the member "materials"; material `index` is checked
        int index;
        std::vector<std::string> lines;
    };
    auto one = [](const std::string& extensions) { return R"("materials": [{"extensions": {)" + extensions + "}}]"; };
    const std::vector<Row> rows = {
        {"emissive-strength", one(R"("KHR_materials_emissive_strength": {"emissiveStrength": 5})"), 0,
         {"emissive_strength/emissiveStrength: real 5"}},
        {"emissive-strength-default", one(R"("KHR_materials_emissive_strength": {})"), 0,
         {"emissive_strength/emissiveStrength: real 1"}},
        {"ior", one(R"("KHR_materials_ior": {"ior": 1.25})"), 0, {"ior/ior: real 1.25"}},
        {"ior-not-a-number", one(R"("KHR_materials_ior": {"ior": "glass"})"), 0, {"ior/ior: real 1.5"}},
        {"transmission", one(R"("KHR_materials_transmission": {"transmissionFactor": 0.75,
                                 "transmissionTexture": {"index": 0, "texCoord": 1}})"),
         0, {"transmission/transmissionFactor: real 0.75", "transmission/transmissionTexture: real 0, real 1"}},
        {"volume-default", one(R"("KHR_materials_volume": {})"), 0,
         {"volume/thicknessFactor: real 0", "volume/attenuationDistance: real inf",
          "volume/attenuationColor: real 1, real 1, real 1"}},
        {"volume", one(R"("KHR_materials_volume": {"thicknessFactor": 2, "attenuationDistance": 0.5,
                            "attenuationColor": [0.5, 0.25, 1], "thicknessTexture": {"index": 0}})"),
         0,
         {"volume/thicknessFactor: real 2", "volume/attenuationDistance: real 0.5",
          "volume/attenuationColor: real 0.5, real 0.25, real 1", "volume/thicknessTexture: real 0, real 0"}},
        {"sheen", one(R"("KHR_materials_sheen": {"sheenColorFactor": [1, 0.5, 0], "sheenRoughnessFactor": 0.25,
                           "sheenColorTexture": {"index": 0}, "sheenRoughnessTexture": {"index": 0}})"),
         0,
         {"sheen/sheenColorFactor: real 1, real 0.5, real 0", "sheen/sheenRoughnessFactor: real 0.25",
          "sheen/sheenColorTexture: real 0, real 0", "sheen/sheenRoughnessTexture: real 1, real 0"}},
        // Two numbers where three are expected: all defaults.
        {"sheen-short-colour", one(R"("KHR_materials_sheen": {"sheenColorFactor": [1, 1]})"), 0,
         {"sheen/sheenColorFactor: real 0, real 0, real 0", "sheen/sheenRoughnessFactor: real 0"}},
        {"iridescence-default", one(R"("KHR_materials_iridescence": {})"), 0,
         {"iridescence/iridescenceFactor: real 0", "iridescence/iridescenceIor: real 1.3",
          "iridescence/iridescenceThicknessMinimum: real 100", "iridescence/iridescenceThicknessMaximum: real 400"}},
        {"iridescence", one(R"("KHR_materials_iridescence": {"iridescenceFactor": 1, "iridescenceIor": 1.8,
                                 "iridescenceThicknessMinimum": 200, "iridescenceThicknessMaximum": 800,
                                 "iridescenceThicknessTexture": {"index": 0}})"),
         0,
         {"iridescence/iridescenceFactor: real 1", "iridescence/iridescenceIor: real 1.8",
          "iridescence/iridescenceThicknessMinimum: real 200", "iridescence/iridescenceThicknessMaximum: real 800",
          "iridescence/iridescenceThicknessTexture: real 0, real 0"}},
        {"anisotropy", one(R"("KHR_materials_anisotropy": {"anisotropyStrength": 0.5, "anisotropyRotation": 1.5})"),
         0, {"anisotropy/anisotropyStrength: real 0.5", "anisotropy/anisotropyRotation: real 1.5"}},
        {"dispersion", one(R"("KHR_materials_dispersion": {"dispersion": 0.25})"), 0,
         {"dispersion/dispersion: real 0.25"}},
        {"diffuse-transmission", one(R"("KHR_materials_diffuse_transmission": {"diffuseTransmissionFactor": 0.5,
                                          "diffuseTransmissionColorFactor": [0, 1, 0],
                                          "diffuseTransmissionColorTexture": {"index": 0}})"),
         0,
         {"diffuse_transmission/diffuseTransmissionFactor: real 0.5",
          "diffuse_transmission/diffuseTransmissionColorFactor: real 0, real 1, real 0",
          "diffuse_transmission/diffuseTransmissionColorTexture: real 0, real 0"}},
        {"unlit", one(R"("KHR_materials_unlit": {})"), 0, {"unlit/unlit: int 1"}},
        // A texture reference to no texture: reported, and no attribute.
        {"texture-beyond-list", one(R"("KHR_materials_transmission": {"transmissionTexture": {"index": 7}})"), 0,
         {"transmission/transmissionFactor: real 0"}},
        // The validator corpus: every member absent, so every default.
        {"corpus-clearcoat-unlit", CorpusMaterials("material/multiple_extensions.gltf"), 0,
         {"clearcoat/clearcoatFactor: real 0", "clearcoat/clearcoatRoughnessFactor: real 0", "unlit/unlit: int 1"}},
        {"corpus-transmission", CorpusMaterials("material/multiple_extensions.gltf"), 1,
         {"pbrSpecularGlossiness/GlossinessFactor: real 1",
          "pbrSpecularGlossiness/DiffuseFactor: real 1, real 1, real 1, real 1",
          "pbrSpecularGlossiness/SpecularFactor: real 1, real 1, real 1", "transmission/transmissionFactor: real 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The corpus rows need ../shared (ORVEL_SHARED_DIR) and are skipped
        // where it is absent.
        if (row.materials.empty()) continue;
        Parse(row.materials);
        AddTexture(AddImage(PatternImage(2, 2, 3)));
        const uint16_t style = Translate(row.index);
        ASSERT_NE(style, kNoStyle);
        const std::vector<const KxTextureApplication*> chain = Chain(Style(style).m_materialIndex);
        const uint32_t base = chain.empty() ? Style(style).m_materialIndex : chain.front()->m_baseMaterial;
        EXPECT_EQ(ExtensionLines(Generic(base)), row.lines);
        // Pictures without a slot: no texture application is invented.
        EXPECT_TRUE(chain.empty());
        Restart();
    }
}

}  // namespace
