// The textured models of the Debian package assimp-testmodels import with the
// numbers of materials, styles, pictures, texture definitions and texture
// applications that follow from the files themselves, counted here from
// tinygltf's model of each file, independently of the plug-in.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "tests/cli/CliRun.h"

namespace {

// The trailing slash matters: each parameter of the suite is appended to this directly to form the
// file's path.
const char* const kModels = "/usr/share/assimp/models/glTF2/";

// One use of a texture by a material: an index into the model's textures and the texture
// coordinate set it samples. Neither value is checked when it is stored; UsableTextureRefs does
// the range checks.
struct TextureRef {
    int texture;
    int texCoord;
};

// Reads a reference from tinygltf's parsed parameters, where the members of a texture object are
// kept as doubles by name. An absent key or a missing index adds nothing, and a missing texCoord
// means set 0, glTF's default: {"index":2} gives {2, 0}.
void AddParameterRef(std::vector<TextureRef>& refs, const tinygltf::ParameterMap& map, const char* key) {
    auto found = map.find(key);
    if (found == map.end()) return;
    auto index = found->second.json_double_value.find("index");
    auto texCoord = found->second.json_double_value.find("texCoord");
    if (index != found->second.json_double_value.end())
        refs.push_back({int(index->second), texCoord == found->second.json_double_value.end() ? 0 : int(texCoord->second)});
}

// The same for a texture inside a material extension, which tinygltf keeps as a generic JSON
// value, so types are tested before each read. A reference without a numeric index is dropped,
// while a texCoord that is absent or not a number falls back to 0.
void AddExtensionRef(std::vector<TextureRef>& refs, const tinygltf::Material& material, const char* extension,
                     const char* key) {
    auto found = material.extensions.find(extension);
    if (found == material.extensions.end() || !found->second.Has(key)) return;
    const tinygltf::Value& ref = found->second.Get(key);
    if (!ref.IsObject() || !ref.Has("index") || !ref.Get("index").IsNumber()) return;
    int texCoord = ref.Has("texCoord") && ref.Get("texCoord").IsNumber() ? int(ref.Get("texCoord").GetNumberAsDouble()) : 0;
    refs.push_back({int(ref.Get("index").GetNumberAsDouble()), texCoord});
}

// Every texture reference of a material that can become a picture: the
// texture and its image exist, the image was decoded with 3 or 4 components
// and the reference uses texture set 0 or 1.
size_t UsableTextureRefs(const tinygltf::Model& model, const tinygltf::Material& material) {
    std::vector<TextureRef> refs;
    AddParameterRef(refs, material.values, "metallicRoughnessTexture");
    const auto metallic = material.values.find("metallicRoughnessTexture");
    const auto occlusion = material.additionalValues.find("occlusionTexture");
    // Occlusion and metallic-roughness that name the same texture count as one reference: indices
    // 1 and 1 give one entry, 1 and 2 give two. Only the texture index is compared, not the
    // texCoord.
    const bool packed = metallic != material.values.end() && occlusion != material.additionalValues.end() &&
                        metallic->second.TextureIndex() >= 0 &&
                        metallic->second.TextureIndex() == occlusion->second.TextureIndex();
    if (!packed) AddParameterRef(refs, material.additionalValues, "occlusionTexture");
    // Apart from the packed pair, repeats are kept, so a texture used as both base colour and
    // emissive counts twice.
    AddExtensionRef(refs, material, "KHR_materials_pbrSpecularGlossiness", "diffuseTexture");
    AddExtensionRef(refs, material, "KHR_materials_pbrSpecularGlossiness", "specularGlossinessTexture");
    AddExtensionRef(refs, material, "KHR_materials_specular", "specularTexture");
    AddExtensionRef(refs, material, "KHR_materials_specular", "specularColorTexture");
    AddExtensionRef(refs, material, "KHR_materials_clearcoat", "clearcoatTexture");
    AddExtensionRef(refs, material, "KHR_materials_clearcoat", "clearcoatRoughnessTexture");
    AddExtensionRef(refs, material, "KHR_materials_clearcoat", "clearcoatNormalTexture");
    AddParameterRef(refs, material.additionalValues, "emissiveTexture");
    AddParameterRef(refs, material.additionalValues, "normalTexture");
    AddParameterRef(refs, material.values, "baseColorTexture");
    size_t usable = 0;
    for (const TextureRef& ref : refs) {
        // The negative test has to come before the cast to size_t, which would turn -1 into a huge
        // index.
        if (ref.texCoord < 0 || ref.texCoord > 1 || ref.texture < 0 || size_t(ref.texture) >= model.textures.size())
            continue;
        // tinygltf leaves source at -1 when a texture names no image.
        const int source = model.textures[size_t(ref.texture)].source;
        if (source < 0 || size_t(source) >= model.images.size()) continue;
        const tinygltf::Image& image = model.images[size_t(source)];
        if ((image.component == 3 || image.component == 4) && !image.image.empty()) ++usable;
    }
    return usable;
}

struct Expected {
    size_t materials = 0;
    size_t textureRefs = 0;
};

// Materials of the primitives of every mesh that a scene's nodes reach.
Expected ExpectedGraphics(const tinygltf::Model& model) {
    // The sets make repeats count once: a mesh placed by several nodes, or a material shared by
    // several primitives, adds one entry.
    std::set<int> meshes, materials, visited;
    std::vector<int> pending;
    // The roots of every scene are walked, not just those of the default scene.
    for (const tinygltf::Scene& scene : model.scenes) pending.insert(pending.end(), scene.nodes.begin(), scene.nodes.end());
    while (!pending.empty()) {
        int node = pending.back();
        pending.pop_back();
        // The range is checked before the node is recorded. A failed insert means the node was
        // already walked, which also ends the loop if the children form a cycle.
        if (node < 0 || size_t(node) >= model.nodes.size() || !visited.insert(node).second) continue;
        if (model.nodes[size_t(node)].mesh >= 0) meshes.insert(model.nodes[size_t(node)].mesh);
        pending.insert(pending.end(), model.nodes[size_t(node)].children.begin(), model.nodes[size_t(node)].children.end());
    }
    // Primitives without positions, or without a valid material index, contribute no material.
    // Three primitives with materials 0, 0 and 2 give two materials.
    for (int mesh : meshes)
        for (const tinygltf::Primitive& primitive : model.meshes[size_t(mesh)].primitives)
            if (primitive.attributes.count("POSITION") && primitive.material >= 0 &&
                size_t(primitive.material) < model.materials.size())
                materials.insert(primitive.material);
    Expected expected;
    expected.materials = materials.size();
    // References are summed per material, so a texture used by two materials counts once for each.
    for (int material : materials) expected.textureRefs += UsableTextureRefs(model, model.materials[size_t(material)]);
    return expected;
}

class TexturedCorpus : public testing::TestWithParam<const char*> {};

// Loads the file twice, once with tinygltf for the expected numbers and once through the import
// for the dumped counts, then compares the two.
TEST_P(TexturedCorpus, GraphicsTablesMatchTheFile) {
    const std::string file = std::string(kModels) + GetParam();
    // The package is optional on a machine, so each absent model skips its own test instead of
    // failing it.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "assimp-testmodels is not installed: " << file;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    const bool binary = file.ends_with(".glb");
    // The container decides the loader: names ending in .glb are read as binary glTF, the others
    // as JSON text.
    ASSERT_TRUE(binary ? loader.LoadBinaryFromFile(&model, &error, &warning, file)
                       : loader.LoadASCIIFromFile(&model, &error, &warning, file))
        << error;
    const Expected expected = ExpectedGraphics(model);
    // Without this, a walk that found nothing could agree with an import that produced nothing,
    // and the comparisons below would prove little.
    ASSERT_GT(expected.materials, 0u) << "the model is meant to carry materials";

    const nlohmann::json counts = DumpOf(file)["counts"];
    EXPECT_EQ(counts["genericMaterials"], expected.materials);
    EXPECT_EQ(counts["styles"], expected.materials);
    // Pictures, definitions and applications each match the number of references, not of distinct
    // images, so nothing is expected to be shared between references.
    EXPECT_EQ(counts["pictures"], expected.textureRefs);
    EXPECT_EQ(counts["textureDefinitions"], expected.textureRefs);
    EXPECT_EQ(counts["textureApplications"], expected.textureRefs);
    // The total covers the generic materials plus one more per texture reference: one material
    // with one usable texture gives 1 generic material, 1 picture and 2 materials.
    EXPECT_EQ(counts["materials"], expected.materials + expected.textureRefs);
}

// Paths are relative to kModels. A model added here must have at least one material on a primitive
// that a scene reaches, or the test's own precondition fails.
INSTANTIATE_TEST_SUITE_P(AssimpTestModels, TexturedCorpus,
                         testing::Values("BoxTextured-glTF/BoxTextured.gltf", "BoxTextured-glTF-Binary/BoxTextured.glb",
                                         "BoxTextured-glTF-Embedded/BoxTextured.gltf",
                                         "BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf",
                                         "ClearCoat-glTF/ClearCoatTest.gltf",
                                         "2CylinderEngine-glTF-Binary/2CylinderEngine.glb"));

}  // namespace
