// CreateTextureDefinition: the host's texture definition over a picture, with
// the sampler's wrapping and the texture slot mask.
#include "materials/Materials.h"
#include "support/TString.h"

int32_t MapWrapMode(int wrap) noexcept {
    switch (wrap) {
    case TINYGLTF_TEXTURE_WRAP_REPEAT: return 1;
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return 4;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return 5;
    default: return 0;
    }
}

int32_t CreateTextureDefinition(int32_t uiImage, const tinygltf::Sampler& sampler, uint16_t slotMask) {
    const int32_t wrapT = MapWrapMode(sampler.wrapT);
    const int32_t wrapS = MapWrapMode(sampler.wrapS);

    // The constant arguments are the host's settings for a plain, unfiltered
    // picture texture; the plug-in passes them as they are.
    KxRef<KxMemoryManageableObject> noFifth;
    KxRef<KxMemoryManageableObject> noTwentyThird;
    const KxTArray<double> noReals;
    const KxTArray<uint8_t> noBytes;
    KxRef<KxTextureDefinition> definition;
    const int32_t status = NewTextureDefinition(static_cast<uint32_t>(uiImage), uint8_t{2}, 1, 0, noFifth, slotMask,
                                                noReals, noBytes, 1, uint64_t{0}, uint64_t{0}, uint64_t{0},
                                                uint64_t{0}, 0u, 0u, 0u, 0u, uint8_t{0}, 0u, 0.0, wrapS, wrapT,
                                                noTwentyThird, definition);
    noFifth.Reset();
    noTwentyThird.Reset();
    if (status != KE_NO_PROBLEM) return -1;
    if (!definition) KxRaiseStrongAssert("texture definition accepted but not made");

    definition->SetName(SharedWideString::FromTString(TString(sampler.name.c_str())));
    return static_cast<int32_t>(AddTextureDefinition(definition.Get(), 0));
}
