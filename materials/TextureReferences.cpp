// The texture references of a material, in the order its texture chain
// applies them, and what each resolves to: the one set of rules that the
// material translator follows and that the picture prefetch computes its
// images from. A reference is a member of the material's parameter maps or
// a member object of a material extension; both resolve to a texture index
// and a texture-coordinate set and hand over to TranslateTexture.
#include "materials/Materials.h"

namespace {

// The host carries two texture-coordinate sets.
bool IsSupportedTextureSet(int32_t textureSet) noexcept { return textureSet == 0 || textureSet == 1; }

// The set the reference's texture transform names instead of its own, or -1.
int32_t SetOverride(const TransformPlan& plan, const std::string& key) {
    for (const PlannedReference& reference : plan.references)
        if (reference.key == key) return reference.transform.texCoord;
    return -1;
}

TextureReference Parameter(const tinygltf::ParameterMap& parameters, const char* key, uint16_t slotMask,
                           const TransformPlan& plan) {
    TextureReference reference;
    reference.parameters = &parameters;
    reference.key = key;
    reference.slotMask = slotMask;
    reference.setOverride = SetOverride(plan, key);
    return reference;
}

// A member of the material's maps. The set is checked before the index: a
// reference with a bad "texCoord" and no "index" still gives the warning.
ResolvedReference ResolveParameter(const TextureReference& reference) {
    ResolvedReference resolved;
    const auto found = reference.parameters->find(reference.key);
    if (found == reference.parameters->end()) return resolved;
    const auto& members = found->second.json_double_value;
    const auto texCoord = members.find("texCoord");
    resolved.textureSet = texCoord != members.end() ? TruncateToInt32(texCoord->second) : 0;
    if (reference.setOverride != -1) resolved.textureSet = reference.setOverride;
    if (!IsSupportedTextureSet(resolved.textureSet)) {
        resolved.unsupportedSet = true;
        return resolved;
    }
    const auto index = members.find("index");
    if (index == members.end()) return resolved;
    resolved.textureIndex = TruncateToInt32(index->second);
    resolved.translates = true;
    return resolved;
}

// A member object of an extension. The index is checked before the set: a
// reference without an index returns before its "texCoord" is looked at.
ResolvedReference ResolveExtensionMember(const TextureReference& reference) {
    ResolvedReference resolved;
    const tinygltf::Value* member = ObjectMember(*reference.extension, reference.key);
    if (member == nullptr || !member->IsObject()) return resolved;
    double number = 0.0;
    const tinygltf::Value* index = ObjectMember(*member, "index");
    if (index == nullptr || !NumberOf(*index, number)) return resolved;
    const int32_t textureIndex = TruncateToInt32(number);
    const tinygltf::Value* texCoord = ObjectMember(*member, "texCoord");
    if (texCoord != nullptr && NumberOf(*texCoord, number)) resolved.textureSet = TruncateToInt32(number);
    if (reference.setOverride != -1) resolved.textureSet = reference.setOverride;
    if (!IsSupportedTextureSet(resolved.textureSet)) {
        resolved.unsupportedSet = true;
        return resolved;
    }
    resolved.textureIndex = textureIndex;
    resolved.translates = true;
    return resolved;
}

}  // namespace

std::vector<TextureReference> MaterialTextureReferences(const tinygltf::Material& material,
                                                        const TransformPlan& plan) {
    // Each application links to the one before, so the last one applied is
    // the chain's head: the base colour texture when there is one.
    std::vector<TextureReference> references;
    if (HasPackedOcclusion(material)) {
        references.push_back(Parameter(material.values, "metallicRoughnessTexture",
                                       kSlotMetallic | kSlotRoughness | kSlotOcclusion, plan));
    } else {
        references.push_back(
            Parameter(material.values, "metallicRoughnessTexture", kSlotMetallic | kSlotRoughness, plan));
        references.push_back(Parameter(material.additionalValues, "occlusionTexture", kSlotOcclusion, plan));
    }
    for (const ExtensionParameter& row : MaterialExtensionParameters()) {
        const tinygltf::Value* extension = FindExtension(material.extensions, row.extension);
        if (row.type != ParameterType::kTexture || extension == nullptr) continue;
        TextureReference reference;
        reference.extension = extension;
        reference.key = row.member;
        reference.slotMask = row.slot;
        reference.title = row.title;
        reference.setOverride = SetOverride(plan, std::string(row.extension) + "/" + row.member);
        references.push_back(reference);
    }
    references.push_back(Parameter(material.additionalValues, "emissiveTexture", kSlotEmissive, plan));
    references.push_back(Parameter(material.additionalValues, "normalTexture", kSlotNormal, plan));
    references.push_back(Parameter(material.values, "baseColorTexture", kSlotDiffuse, plan));
    return references;
}

ResolvedReference ResolveTextureReference(const TextureReference& reference) {
    return reference.parameters != nullptr ? ResolveParameter(reference) : ResolveExtensionMember(reference);
}

int32_t TranslationContext::ApplyTextureReference(const TextureReference& reference, uint32_t baseMaterial,
                                                  KxPRCAllBase& material, int32_t& running) {
    const ResolvedReference resolved = ResolveTextureReference(reference);
    if (resolved.unsupportedSet && WarnOnce(kWarnTexCoordSet))
        IoAndProgress().warning(nullptr, u"only TEXCOORD_0 and TEXCOORD_1 are supported\n");
    if (!resolved.translates) return -1;
    if (reference.slotMask != 0)
        return TranslateTexture(resolved.textureIndex, baseMaterial, reference.slotMask, resolved.textureSet, running);
    const tinygltf::Sampler* sampler = nullptr;
    const int32_t uiImage = TranslateTexturePicture(resolved.textureIndex, sampler);
    if (uiImage == -1) return -1;
    const double values[] = {static_cast<double>(uiImage), static_cast<double>(resolved.textureSet)};
    AddRealListAttribute(material, reference.title, values);
    return uiImage;
}
