// Texture transforms (KHR_texture_transform): read from every texture
// reference of a material, and the plan of which transform goes into which
// texture-coordinate set of the material's primitives.
//
// The host's texture application has no transform of its own, so the
// transform is applied to the coordinates. A set can carry one transform
// only: when the textures reading it disagree, the base colour texture's
// transform wins (it is what a viewer shows first) and the others are kept
// as attributes on the generic material.
#include <cmath>

#include "materials/Materials.h"

namespace {

inline constexpr const char* kTextureTransform = "KHR_texture_transform";

// Two numbers of an array member, or false (leaving them) when the member is
// not an array of exactly two numbers.
bool ReadPair(const tinygltf::Value& transform, const char* key, double (&pair)[2]) {
    const tinygltf::Value* member = ObjectMember(transform, key);
    if (member == nullptr || !member->IsArray() || member->ArrayLen() != 2) return false;
    double found[2];
    if (!NumberOf(member->Get(0), found[0]) || !NumberOf(member->Get(1), found[1])) return false;
    pair[0] = found[0];
    pair[1] = found[1];
    return true;
}

void ReadTransformObject(const tinygltf::Value& object, TextureTransform& transform) {
    transform.present = true;
    ReadPair(object, "offset", transform.offset);
    ReadPair(object, "scale", transform.scale);
    double number = 0.0;
    if (const tinygltf::Value* rotation = ObjectMember(object, "rotation"); rotation && NumberOf(*rotation, number))
        transform.rotation = number;
    if (const tinygltf::Value* texCoord = ObjectMember(object, "texCoord"); texCoord && NumberOf(*texCoord, number))
        transform.texCoord = TruncateToInt32(number);
}

// A reference of the material's own members (tinygltf's typed view of them,
// the only one that keeps a reference's extensions).
void AddCoreReference(std::vector<PlannedReference>& references, const char* key, int index, int texCoord,
                      const tinygltf::ExtensionMap& extensions) {
    if (index < 0) return;
    PlannedReference reference;
    reference.key = key;
    reference.transform = ReadTextureTransform(extensions);
    reference.textureSet = reference.transform.texCoord != -1 ? reference.transform.texCoord : texCoord;
    references.push_back(std::move(reference));
}

bool IsBaseColour(const PlannedReference& reference) { return reference.key == "baseColorTexture"; }

}  // namespace

bool TextureTransform::SameMapping(const TextureTransform& other) const noexcept {
    return offset[0] == other.offset[0] && offset[1] == other.offset[1] && rotation == other.rotation &&
           scale[0] == other.scale[0] && scale[1] == other.scale[1];
}

bool TextureTransform::IsIdentity() const noexcept { return SameMapping(TextureTransform{}); }

TextureTransform ReadTextureTransform(const tinygltf::ExtensionMap& extensions) {
    TextureTransform transform;
    const auto found = extensions.find(kTextureTransform);
    if (found != extensions.end() && found->second.IsObject()) ReadTransformObject(found->second, transform);
    return transform;
}

TextureTransform ReadTextureTransform(const tinygltf::Value& reference) {
    TextureTransform transform;
    const tinygltf::Value* extensions = ObjectMember(reference, "extensions");
    const tinygltf::Value* object = extensions != nullptr ? ObjectMember(*extensions, kTextureTransform) : nullptr;
    if (object != nullptr && object->IsObject()) ReadTransformObject(*object, transform);
    return transform;
}

void ApplyTextureTransform(const TextureTransform& transform, KxTArray<float>& texCoords) noexcept {
    // Scaled, rotated, then offset, in glTF's orientation (v downwards),
    // before the host's flip of v. The rotation turns the coordinates as
    // glTF viewers do, which is what the arrow and its markers of Khronos's
    // TextureTransformTest model check: u' = cos·u + sin·v, v' = cos·v - sin·u.
    const double cosine = std::cos(transform.rotation);
    const double sine = std::sin(transform.rotation);
    float* values = texCoords.Data();
    for (uint32_t at = 0; at + 1 < texCoords.Size(); at += 2) {
        const double u = values[at] * transform.scale[0];
        const double v = values[at + 1] * transform.scale[1];
        values[at] = static_cast<float>(cosine * u + sine * v + transform.offset[0]);
        values[at + 1] = static_cast<float>(cosine * v - sine * u + transform.offset[1]);
    }
}

TransformPlan PlanTextureTransforms(const tinygltf::Material& material) {
    TransformPlan plan;
    std::vector<PlannedReference>& references = plan.references;
    const tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
    AddCoreReference(references, "metallicRoughnessTexture", pbr.metallicRoughnessTexture.index,
                     pbr.metallicRoughnessTexture.texCoord, pbr.metallicRoughnessTexture.extensions);
    AddCoreReference(references, "occlusionTexture", material.occlusionTexture.index,
                     material.occlusionTexture.texCoord, material.occlusionTexture.extensions);
    for (const ExtensionParameter& row : MaterialExtensionParameters()) {
        const tinygltf::Value* extension = FindExtension(material.extensions, row.extension);
        if (row.type != ParameterType::kTexture || extension == nullptr) continue;
        const tinygltf::Value* reference = ObjectMember(*extension, row.member);
        double number = 0.0;
        const tinygltf::Value* index = reference != nullptr ? ObjectMember(*reference, "index") : nullptr;
        if (index == nullptr || !NumberOf(*index, number)) continue;
        PlannedReference planned;
        planned.key = std::string(row.extension) + "/" + row.member;
        planned.transform = ReadTextureTransform(*reference);
        int32_t textureSet = 0;
        if (const tinygltf::Value* texCoord = ObjectMember(*reference, "texCoord"); texCoord && NumberOf(*texCoord, number))
            textureSet = TruncateToInt32(number);
        planned.textureSet = planned.transform.texCoord != -1 ? planned.transform.texCoord : textureSet;
        references.push_back(std::move(planned));
    }
    AddCoreReference(references, "emissiveTexture", material.emissiveTexture.index, material.emissiveTexture.texCoord,
                     material.emissiveTexture.extensions);
    AddCoreReference(references, "normalTexture", material.normalTexture.index, material.normalTexture.texCoord,
                     material.normalTexture.extensions);
    AddCoreReference(references, "baseColorTexture", pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord,
                     pbr.baseColorTexture.extensions);

    for (int32_t textureSet = 0; textureSet < 2; ++textureSet) {
        const PlannedReference* first = nullptr;
        const PlannedReference* baseColour = nullptr;
        bool agree = true, anyTransform = false;
        for (const PlannedReference& reference : references) {
            if (reference.textureSet != textureSet) continue;
            anyTransform = anyTransform || reference.transform.present;
            if (first == nullptr) first = &reference;
            else if (!reference.transform.SameMapping(first->transform)) agree = false;
            if (IsBaseColour(reference)) baseColour = &reference;
        }
        // A set whose textures carry no transform stays as the file has it.
        if (!anyTransform) continue;
        const PlannedReference* chosen = agree ? first : baseColour;
        if (!agree) plan.conflictingSets |= 1u << textureSet;
        if (chosen != nullptr && !chosen->transform.IsIdentity()) {
            plan.baked[textureSet] = true;
            plan.transform[textureSet] = chosen->transform;
        }
    }
    // A reference whose mapping is not the one its set received keeps it as
    // an attribute.
    for (PlannedReference& reference : references) {
        if (reference.textureSet < 0 || reference.textureSet > 1) continue;
        const TextureTransform& applied = plan.transform[static_cast<size_t>(reference.textureSet)];
        reference.inCoordinates = reference.transform.SameMapping(applied);
    }
    return plan;
}

void TranslationContext::BakeTextureTransforms(int32_t materialIndex, KxTArray<float>& texCoord0,
                                               KxTArray<float>& texCoord1) const {
    if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= m_oModel.materials.size()) return;
    const TransformPlan plan = PlanTextureTransforms(m_oModel.materials[static_cast<size_t>(materialIndex)]);
    if (plan.baked[0]) ApplyTextureTransform(plan.transform[0], texCoord0);
    if (plan.baked[1]) ApplyTextureTransform(plan.transform[1], texCoord1);
}
