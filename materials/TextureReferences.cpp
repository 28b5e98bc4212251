// The two forms of a material's texture reference: a parameter of the
// material's maps, and a member object of a material extension. Both resolve
// to a texture index and a texture-coordinate set and hand over to
// TranslateTexture.
#include "materials/Materials.h"

namespace {

// The host carries two texture-coordinate sets.
bool IsSupportedTextureSet(int32_t textureSet) noexcept { return textureSet == 0 || textureSet == 1; }

void WarnUnsupportedTextureSet(TranslationContext& context) {
    if (context.WarnOnce(kWarnTexCoordSet))
        IoAndProgress().warning(nullptr, u"only TEXCOORD_0 and TEXCOORD_1 are supported\n");
}

}  // namespace

// The set is checked before the index: a reference with a bad "texCoord" and
// no "index" still gives the warning.
int32_t TranslationContext::ApplyTextureParameter(const tinygltf::ParameterMap& parameters, const char* key,
                                                  uint32_t baseMaterial, uint16_t slotMask, int32_t& running,
                                                  int32_t setOverride) {
    const auto found = parameters.find(key);
    if (found == parameters.end()) return -1;
    const auto& members = found->second.json_double_value;

    const auto texCoord = members.find("texCoord");
    int32_t textureSet = texCoord != members.end() ? TruncateToInt32(texCoord->second) : 0;
    if (setOverride != -1) textureSet = setOverride;
    if (!IsSupportedTextureSet(textureSet)) {
        WarnUnsupportedTextureSet(*this);
        return -1;
    }
    const auto index = members.find("index");
    if (index == members.end()) return -1;
    return TranslateTexture(TruncateToInt32(index->second), baseMaterial, slotMask, textureSet, running);
}

namespace {

// The texture index and set of a reference in an extension object; false
// without a usable one. The index is checked before the set: a reference
// without an index returns before its "texCoord" is looked at.
bool ReadValueReference(TranslationContext& context, const tinygltf::Value& extension, const char* key,
                        int32_t setOverride, int32_t& textureIndex, int32_t& textureSet) {
    const tinygltf::Value* reference = ObjectMember(extension, key);
    if (reference == nullptr || !reference->IsObject()) return false;

    double number = 0.0;
    const tinygltf::Value* index = ObjectMember(*reference, "index");
    if (index == nullptr || !NumberOf(*index, number)) return false;
    textureIndex = TruncateToInt32(number);

    textureSet = 0;
    const tinygltf::Value* texCoord = ObjectMember(*reference, "texCoord");
    if (texCoord != nullptr && NumberOf(*texCoord, number)) textureSet = TruncateToInt32(number);
    if (setOverride != -1) textureSet = setOverride;
    if (!IsSupportedTextureSet(textureSet)) {
        WarnUnsupportedTextureSet(context);
        return false;
    }
    return true;
}

}  // namespace

int32_t TranslationContext::ApplyTextureValue(const tinygltf::Value& extension, const char* key,
                                              uint32_t baseMaterial, uint16_t slotMask, int32_t& running,
                                              int32_t setOverride) {
    int32_t textureIndex = -1, textureSet = 0;
    if (!ReadValueReference(*this, extension, key, setOverride, textureIndex, textureSet)) return -1;
    return TranslateTexture(textureIndex, baseMaterial, slotMask, textureSet, running);
}

int32_t TranslationContext::ApplyTexturePicture(const tinygltf::Value& extension, const char* key,
                                                KxPRCAllBase& target, const char* title, int32_t setOverride) {
    int32_t textureIndex = -1, textureSet = 0;
    if (!ReadValueReference(*this, extension, key, setOverride, textureIndex, textureSet)) return -1;
    const tinygltf::Sampler* sampler = nullptr;
    const int32_t uiImage = TranslateTexturePicture(textureIndex, sampler);
    if (uiImage == -1) return -1;
    const double values[] = {static_cast<double>(uiImage), static_cast<double>(textureSet)};
    AddRealListAttribute(target, title, values);
    return uiImage;
}
