// CreateGraphicsStyle: the style a primitive's graphics record points at. It
// is filled on the stack; the style table keeps its own copy.
#include "materials/Materials.h"
#include "support/TString.h"

namespace {

// Flag bits 0 to 2 mark a single-sided style; bit 3 is always clear.
constexpr uint8_t kSingleSidedFlags = 0x07;
constexpr uint8_t kClearedFlags = 0x0F;

}  // namespace

uint16_t CreateGraphicsStyle(uint32_t materialIndex, uint8_t transparency, bool doubleSided,
                             const tinygltf::Material& material) {
    KxCategory1LineStyle style;
    SetStyleMaterial(style, materialIndex);
    style.m_lineWidth = 0.1f;
    style.m_flags = static_cast<uint8_t>(style.m_flags & ~kClearedFlags);
    if (!doubleSided) style.m_flags = static_cast<uint8_t>(style.m_flags | kSingleSidedFlags);
    SetStyleMaterialFlag(style, true);
    if (transparency != 255) SetStyleTransparency(style, transparency);
    if (!material.name.empty()) style.SetName(SharedWideString::FromTString(TString(material.name.c_str())));
    const uint16_t styleIndex = AddGraphicsStyle(style, 0);
    DestroyGraphicsStyle(style);
    return styleIndex;
}
