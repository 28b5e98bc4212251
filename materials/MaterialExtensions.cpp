// The material extensions the translation reads, one row per member: their
// attributes on the generic material and their textures in the material's
// texture chain, both in the rows' order.
#include <algorithm>
#include <limits>

#include "materials/Materials.h"

namespace {

using enum ParameterType;

// These spellings are what a file's extension names are compared with, exactly and with letter
// case. A constant takes effect only through the rows that use it: without a row,
// IsMaterialExtension answers false for it.
constexpr const char* kSpecularGlossiness = "KHR_materials_pbrSpecularGlossiness";
// Both this extension and the specular-glossiness one have a member specularFactor, one real here
// and three reals there. The title prefixes specular/ and pbrSpecularGlossiness/ keep the two
// attributes apart on a material that carries both.
constexpr const char* kSpecular = "KHR_materials_specular";
// Its texture rows join the clearcoat bit with the channel's own bit, so the normal texture's mask
// is 0x8000 | 0x0200 = 0x8200, distinct from 0x0200 alone.
constexpr const char* kClearcoat = "KHR_materials_clearcoat";
constexpr const char* kEmissiveStrength = "KHR_materials_emissive_strength";
constexpr const char* kIor = "KHR_materials_ior";
constexpr const char* kTransmission = "KHR_materials_transmission";
constexpr const char* kVolume = "KHR_materials_volume";
constexpr const char* kSheen = "KHR_materials_sheen";
constexpr const char* kIridescence = "KHR_materials_iridescence";
constexpr const char* kAnisotropy = "KHR_materials_anisotropy";
constexpr const char* kDispersion = "KHR_materials_dispersion";
constexpr const char* kDiffuseTransmission = "KHR_materials_diffuse_transmission";
// Its single row names no member, since the extension's presence is the whole information.
constexpr const char* kUnlit = "KHR_materials_unlit";

// The default attenuation distance, meaning no attenuation. JSON has no number for infinity, so a
// file can express this value only by leaving the member out.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Row order is behaviour: attributes are added in it, and each texture application links to the
// one before, so moving a texture row changes the chain. A row of several reals gives as many
// defaults as its count, such as four ones and 4 for diffuseFactor. A texture row has either a
// slot mask and a null title, or a title and no mask; a new row must keep to one of the two forms.
// Titles are written out in full, so renaming a constant's value does not change them.
constexpr ExtensionParameter kMaterialExtensionParameters[] = {
    {kSpecularGlossiness, "glossinessFactor", "pbrSpecularGlossiness/GlossinessFactor", kReal, {1.0}},
    {kSpecularGlossiness, "diffuseFactor", "pbrSpecularGlossiness/DiffuseFactor", kReals, {1, 1, 1, 1}, 4},
    {kSpecularGlossiness, "specularFactor", "pbrSpecularGlossiness/SpecularFactor", kReals, {1, 1, 1}, 3},
    {kSpecularGlossiness, "diffuseTexture", nullptr, kTexture, {}, 0, kSlotSpecularGlossiness | kSlotDiffuse},
    {kSpecularGlossiness, "specularGlossinessTexture", nullptr, kTexture, {}, 0,
     kSlotSpecularGlossiness | kSlotSpecular},

    {kSpecular, "specularFactor", "specular/SpecularFactor", kReal, {1.0}},
    {kSpecular, "specularColorFactor", "specular/SpecularColorFactor", kReals, {1, 1, 1}, 3},
    {kSpecular, "specularTexture", nullptr, kTexture, {}, 0, kSlotSpecular},
    {kSpecular, "specularColorTexture", nullptr, kTexture, {}, 0, kSlotSpecularColour},

    {kClearcoat, "clearcoatFactor", "clearcoat/clearcoatFactor", kReal, {0.0}},
    {kClearcoat, "clearcoatRoughnessFactor", "clearcoat/clearcoatRoughnessFactor", kReal, {0.0}},
    {kClearcoat, "clearcoatNormalTexture/scale", "clearcoat/clearcoatNormalTextureScaleFactor", kTextureReal,
     {1.0}},
    {kClearcoat, "clearcoatTexture", nullptr, kTexture, {}, 0, kSlotClearcoat},
    {kClearcoat, "clearcoatRoughnessTexture", nullptr, kTexture, {}, 0, kSlotClearcoat | kSlotRoughness},
    {kClearcoat, "clearcoatNormalTexture", nullptr, kTexture, {}, 0, kSlotClearcoat | kSlotNormal},

    // The host has no texture slots for these: their textures become
    // pictures named by an attribute (slot 0), the row's title.
    {kEmissiveStrength, "emissiveStrength", "emissive_strength/emissiveStrength", kReal, {1.0}},

    {kIor, "ior", "ior/ior", kReal, {1.5}},

    {kTransmission, "transmissionFactor", "transmission/transmissionFactor", kReal, {0.0}},
    {kTransmission, "transmissionTexture", "transmission/transmissionTexture", kTexture},

    {kVolume, "thicknessFactor", "volume/thicknessFactor", kReal, {0.0}},
    {kVolume, "attenuationDistance", "volume/attenuationDistance", kReal, {kInfinity}},
    {kVolume, "attenuationColor", "volume/attenuationColor", kReals, {1, 1, 1}, 3},
    {kVolume, "thicknessTexture", "volume/thicknessTexture", kTexture},

    {kSheen, "sheenColorFactor", "sheen/sheenColorFactor", kReals, {0, 0, 0}, 3},
    {kSheen, "sheenRoughnessFactor", "sheen/sheenRoughnessFactor", kReal, {0.0}},
    {kSheen, "sheenColorTexture", "sheen/sheenColorTexture", kTexture},
    {kSheen, "sheenRoughnessTexture", "sheen/sheenRoughnessTexture", kTexture},

    {kIridescence, "iridescenceFactor", "iridescence/iridescenceFactor", kReal, {0.0}},
    {kIridescence, "iridescenceIor", "iridescence/iridescenceIor", kReal, {1.3}},
    {kIridescence, "iridescenceThicknessMinimum", "iridescence/iridescenceThicknessMinimum", kReal, {100.0}},
    {kIridescence, "iridescenceThicknessMaximum", "iridescence/iridescenceThicknessMaximum", kReal, {400.0}},
    {kIridescence, "iridescenceTexture", "iridescence/iridescenceTexture", kTexture},
    {kIridescence, "iridescenceThicknessTexture", "iridescence/iridescenceThicknessTexture", kTexture},

    {kAnisotropy, "anisotropyStrength", "anisotropy/anisotropyStrength", kReal, {0.0}},
    {kAnisotropy, "anisotropyRotation", "anisotropy/anisotropyRotation", kReal, {0.0}},
    {kAnisotropy, "anisotropyTexture", "anisotropy/anisotropyTexture", kTexture},

    {kDispersion, "dispersion", "dispersion/dispersion", kReal, {0.0}},

    {kDiffuseTransmission, "diffuseTransmissionFactor", "diffuse_transmission/diffuseTransmissionFactor", kReal,
     {0.0}},
    {kDiffuseTransmission, "diffuseTransmissionColorFactor", "diffuse_transmission/diffuseTransmissionColorFactor",
     kReals, {1, 1, 1}, 3},
    {kDiffuseTransmission, "diffuseTransmissionTexture", "diffuse_transmission/diffuseTransmissionTexture", kTexture},
    {kDiffuseTransmission, "diffuseTransmissionColorTexture",
     "diffuse_transmission/diffuseTransmissionColorTexture", kTexture},

    // Unlit: the colours stay those of the base colour (the diffuse colour);
    // the attribute tells the host to show them without lighting.
    {kUnlit, "", "unlit/unlit", kPresent},
};

}  // namespace

// The span views a constexpr array with static storage, so it stays valid for the whole run and
// callers may keep it without copying the rows.
std::span<const ExtensionParameter> MaterialExtensionParameters() noexcept { return kMaterialExtensionParameters; }

// Answers from the same table that drives the translation, so adding the first row of an extension
// also makes it recognised here. KHR_materials_variants gives false because it has no rows and is
// read by functions of its own.
bool IsMaterialExtension(std::string_view name) noexcept {
    // An extension with several rows matches at its first: KHR_materials_ior stops the scan at the
    // 17th row, after 5 specular-glossiness, 4 specular, 6 clearcoat and 1 emissive-strength rows.
    // An empty name matches nothing.
    return std::any_of(std::begin(kMaterialExtensionParameters), std::end(kMaterialExtensionParameters),
                       [name](const ExtensionParameter& row) { return name == row.extension; });
}
