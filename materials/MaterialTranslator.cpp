// TranslateMaterial: a glTF material becomes a generic material with its
// attributes, a chain of texture applications and a graphics style pointing
// at the chain's head. Each material is translated once per read; the style
// cache answers later requests.
#include "construction/Construction.h"
#include "materials/Materials.h"
#include "support/TString.h"

float ColourComponent(double factor) noexcept {
    const float component = static_cast<float>(factor);
    if (component < 0.0f) return 0.0f;
    if (component > 1.0f) return 1.0f;
    return component;
}

uint8_t OpacityByte(double alpha) noexcept {
    if (!(alpha < 1.0)) return 255;  // NaN too: a file cannot hold one, opaque is the safe reading
    if (alpha <= 0.0) return 0;
    return static_cast<uint8_t>(alpha * 255.0 + 0.5);
}

KxRef<KxGenericMaterial> CreateGenericMaterial(const KxRgbColor& ambient, const KxRgbColor& diffuse,
                                               const KxRgbColor& emissive, const KxRgbColor& specular,
                                               float shininess, float ambientAlpha, float diffuseAlpha) {
    return ConstructOnHostBlock<KxGenericMaterial>(
        [&](void* block) {
            return ConstructGenericMaterial(block, ambient, diffuse, emissive, specular, shininess, ambientAlpha,
                                            diffuseAlpha, 1.0f, 1.0f);
        },
        "generic material not constructed");
}

bool IsDoubleSided(const tinygltf::ParameterMap& parameters, const char* key) {
    const auto found = parameters.find(key);
    return found == parameters.end() || found->second.bool_value;
}

bool HasMetallicRoughnessValues(const tinygltf::ParameterMap& values) {
    for (const char* key :
         {"baseColorFactor", "baseColorTexture", "metallicFactor", "roughnessFactor", "metallicRoughnessTexture"}) {
        if (values.count(key) != 0) return true;
    }
    return false;
}

bool HasPackedOcclusion(const tinygltf::Material& material) {
    const auto metallicRoughness = material.values.find("metallicRoughnessTexture");
    const auto occlusion = material.additionalValues.find("occlusionTexture");
    if (metallicRoughness == material.values.end() || occlusion == material.additionalValues.end()) return false;
    const auto& first = metallicRoughness->second.json_double_value;
    const auto& second = occlusion->second.json_double_value;
    const auto firstIndex = first.find("index");
    const auto secondIndex = second.find("index");
    return firstIndex != first.end() && secondIndex != second.end() && firstIndex->second == secondIndex->second;
}

namespace {

// The attributes for the parameters the generic material has no place for,
// in their fixed order. Returns whether the base colour's opacity applies.
bool AddMaterialAttributes(KxGenericMaterial& target, const tinygltf::Material& material) {
    const bool transparencyApplies = AddAlphaModeAttribute(target, "AlphaMode", material.additionalValues);
    AddRealAttribute(target, "AlphaCutOff", material.additionalValues, "alphaCutoff", 0.5);
    AddTextureFactorAttribute(target, "NormalTextureFactor", material.additionalValues, "normalTexture", "scale",
                              1.0);
    AddTextureFactorAttribute(target, "OcclusionTextureFactor", material.additionalValues, "occlusionTexture",
                              "strength", 1.0);
    if (HasMetallicRoughnessValues(material.values)) {
        AddRealAttribute(target, "MetallicFactor", material.values, "metallicFactor", 1.0);
        AddRealAttribute(target, "RoughnessFactor", material.values, "roughnessFactor", 1.0);
    }
    AddExtensionAttributes(target, material.extensions, MaterialExtensionParameters());
    return transparencyApplies;
}

}  // namespace

uint16_t TranslationContext::TranslateMaterial(int32_t materialIndex, KxFaceRecord& face) {
    const size_t materialCount = m_oModel.materials.size();
    if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= materialCount) {
        Report(*this, kResultInvalidData, u"invalid m_oModel.materials index %d\n", materialIndex);
        return kNoStyle;
    }
    const size_t index = static_cast<size_t>(materialIndex);
    uint16_t& cached = m_materials.styles[index];
    if (cached != kNoStyle) return cached;

    const tinygltf::Material& material = m_oModel.materials[index];
    KxRgbColor ambient(0, 0, 0), diffuse(1, 1, 1), emissive(0, 0, 0), specular(0, 0, 0);
    float diffuseAlpha = 1.0f;
    uint8_t opacity = 255;

    const auto baseColour = material.values.find("baseColorFactor");
    if (baseColour != material.values.end() && baseColour->second.number_array.size() >= 3) {
        const std::vector<double>& factor = baseColour->second.number_array;
        diffuse = KxRgbColor(ColourComponent(factor[0]), ColourComponent(factor[1]), ColourComponent(factor[2]));
        if (factor.size() == 4) {
            diffuseAlpha = static_cast<float>(factor[3]);  // not clamped: the host gets the file's alpha
            opacity = OpacityByte(factor[3]);
        }
    }
    const auto emissiveFactor = material.additionalValues.find("emissiveFactor");
    if (emissiveFactor != material.additionalValues.end() && emissiveFactor->second.number_array.size() == 3) {
        const std::vector<double>& factor = emissiveFactor->second.number_array;
        emissive = KxRgbColor(ColourComponent(factor[0]), ColourComponent(factor[1]), ColourComponent(factor[2]));
    }

    KxRef<KxGenericMaterial> generic = CreateGenericMaterial(ambient, diffuse, emissive, specular, 0.0f, 1.0f,
                                                             diffuseAlpha);
    generic->SetName(SharedWideString::FromTString(TString(ElementName(material.name, "material", materialIndex).c_str())));
    const bool transparencyApplies = AddMaterialAttributes(*generic, material);
    const uint8_t transparency = transparencyApplies ? opacity : 255;

    // The table's index is used unchecked: the host's material table does
    // not refuse entries.
    const uint32_t baseMaterial = AddMaterialEntry(generic.Get(), 0, 0);

    // A reference whose texture transform names another set is applied to
    // that set.
    const TransformPlan plan = PlanTextureTransforms(material);
    int32_t running = -1;
    for (const TextureReference& reference : MaterialTextureReferences(material, plan))
        ApplyTextureReference(reference, baseMaterial, *generic, running);
    // One set carries one transform: textures that disagree are told once,
    // and each transform the coordinates do not carry is kept: offset u, v,
    // rotation, scale u, v.
    if (plan.conflictingSets != 0) {
        IoAndProgress().warning(nullptr,
                                u"material %d: textures reading one texture-coordinate set have different texture "
                                u"transforms; the coordinates carry the base colour texture's, the others are kept "
                                u"as attributes\n",
                                materialIndex);
        for (const PlannedReference& reference : plan.references) {
            if (reference.inCoordinates) continue;
            const TextureTransform& kept = reference.transform;
            const double values[] = {kept.offset[0], kept.offset[1], kept.rotation, kept.scale[0], kept.scale[1]};
            AddRealListAttribute(*generic, ("textureTransform/" + reference.key).c_str(), values);
        }
    }

    AddExtrasAttributes(*generic, material.extras_json_string, "extras", u"material", materialIndex);
    AddXmpAttributes(*generic, m_xmpPackets, material.extensions_json_string, u"material", materialIndex);

    const bool doubleSided = IsDoubleSided(material.additionalValues, "doubleSided");
    const uint32_t styleMaterial = running != -1 ? static_cast<uint32_t>(running) : baseMaterial;
    const uint16_t style = CreateGraphicsStyle(styleMaterial, transparency, doubleSided, material);

    // A refused style (0xFFFF) is cached as "no style", so the material is
    // translated again when next asked for.
    cached = style;
    if (style != kNoStyle) face.styleIndices.Append(style);

    DestroyRgbColor(ambient);
    DestroyRgbColor(diffuse);
    DestroyRgbColor(emissive);
    DestroyRgbColor(specular);
    return style;
}
