// The material extensions the translation reads, one row per member: their
// attributes on the generic material and their textures in the material's
// texture chain, both in the rows' order.
#include <algorithm>

#include "materials/Materials.h"

namespace {

using enum ParameterType;

constexpr const char* kSpecularGlossiness = "KHR_materials_pbrSpecularGlossiness";
constexpr const char* kSpecular = "KHR_materials_specular";
constexpr const char* kClearcoat = "KHR_materials_clearcoat";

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
};

}  // namespace

std::span<const ExtensionParameter> MaterialExtensionParameters() noexcept { return kMaterialExtensionParameters; }

bool IsMaterialExtension(std::string_view name) noexcept {
    return std::any_of(std::begin(kMaterialExtensionParameters), std::end(kMaterialExtensionParameters),
                       [name](const ExtensionParameter& row) { return name == row.extension; });
}
