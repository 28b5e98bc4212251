// A node's lights and visibility, which the host has no objects for, as
// attributes of the node's occurrence.
#include <nlohmann/json.hpp>

#include "attributes/Attributes.h"
#include "geometry/CompressedGeometry.h"
#include "product/Product.h"
#include "support/TString.h"

namespace {

// Node extensions become plain attributes on the occurrence passed in. AddNodeExtensionAttributes
// handles visibility first and then hands a punctual light to AddLightAttributes; neither outcome
// affects the other. The light's index is taken from the node's raw extension text, while the
// light itself comes from the parsed model's list. A bad index is reported before any light
// attribute is written, so no partial light results.
SharedWideString Text(const std::string& text) { return SharedWideString::FromTString(TString(text.c_str())); }

void AddLightAttributes(TranslationContext& context, const tinygltf::Node& node, KxProductOccurrence& occurrence) {
    // The index from the file's text: tinygltf's int would take 4294967296
    // for light 0. Anything but an index of int range reads as -1.
    const nlohmann::json extension = RawExtension(node.extensions_json_string, "KHR_lights_punctual");
    const auto member = extension.is_object() ? extension.find("light") : extension.end();
    // The order matters: the iterator is tested before it is read, and the range before get<int>
    // narrows the number. For example 2147483648, -1 and 1.0 all end up as -1 below.
    const bool isIndex = member != extension.end() && member->is_number_unsigned() && member->get<uint64_t>() <= 0x7FFFFFFF;
    const auto& lights = context.m_oModel.lights;
    const int lightIndex = isIndex ? member->get<int>() : -1;
    if (lightIndex < 0 || static_cast<size_t>(lightIndex) >= lights.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.lights index %d\n", lightIndex);
        return;
    }
    const tinygltf::Light& light = lights[static_cast<size_t>(lightIndex)];
    AddTextAttribute(occurrence, "light/type", Text(light.type));
    if (!light.name.empty()) AddTextAttribute(occurrence, "light/name", Text(light.name));
    // The extension's defaults: white, intensity 1, no range (infinite).
    const std::vector<double> white = {1.0, 1.0, 1.0};
    // A colour of any length but 3 is replaced whole by white, not padded or cut.
    AddRealListAttribute(occurrence, "light/color", light.color.size() == 3 ? light.color : white);
    AddRealAttribute(occurrence, "light/intensity", light.intensity);
    if (light.range > 0.0) AddRealAttribute(occurrence, "light/range", light.range);
    if (light.type == "spot") {
        AddRealAttribute(occurrence, "light/innerConeAngle", light.spot.innerConeAngle);
        AddRealAttribute(occurrence, "light/outerConeAngle", light.spot.outerConeAngle);
    }
    AddExtrasAttributes(occurrence, light.extras_json_string, "light/extras", u"light", lightIndex);
}

}  // namespace

void AddNodeExtensionAttributes(TranslationContext& context, const tinygltf::Node& node,
                                KxProductOccurrence& occurrence) {
    if (const tinygltf::Value* visibility = FindExtension(node.extensions, "KHR_node_visibility")) {
        const tinygltf::Value* visible = ObjectMember(*visibility, "visible");
        // Only an explicit false leaves a mark; true, a missing member or a non-boolean adds
        // nothing, so a missing attribute has to be read as visible.
        if (visible != nullptr && visible->IsBool() && !visible->Get<bool>())
            AddIntegerAttribute(occurrence, "visibility/visible", 0);
    }
    if (FindExtension(node.extensions, "KHR_lights_punctual") != nullptr) AddLightAttributes(context, node, occurrence);
}
