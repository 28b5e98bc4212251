// CreateTextureApplication: ties a texture definition to a material and a
// texture-coordinate set, and links it to the material's previous
// application, so the chain runs from the newest back to the oldest.
#include "materials/Materials.h"

int32_t CreateTextureApplication(uint32_t baseMaterial, int32_t uiTexIndex, int32_t textureSet, int32_t& running) {
    KxTextureApplication* made = nullptr;
    if (NewTextureApplication(baseMaterial, static_cast<uint32_t>(uiTexIndex), textureSet, &made) != KE_NO_PROBLEM)
        return -1;
    if (made == nullptr) KxRaiseStrongAssert("texture application accepted but not made");
    // The host hands the application over without a holder: this reference
    // is the first, and the material table adds its own.
    KxRef<KxTextureApplication> application(made);

    if (running != -1) SetNextTextureApplication(*application, static_cast<uint32_t>(running));
    const int32_t uiTexMat = static_cast<int32_t>(AddMaterialEntry(application.Get(), 0, 0));
    if (uiTexMat != -1) running = uiTexMat;
    return uiTexMat;
}
