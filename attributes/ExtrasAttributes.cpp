// extras and KHR_xmp_json_ld packets: the application data and metadata of a
// glTF element, as attributes of the host object that stands for it. Both
// are read from the JSON text the loader keeps, since tinygltf's own values
// hold integers in an int (123456789012 would arrive wrapped).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "attributes/Attributes.h"
#include "support/IoAndProgress.h"
#include "support/TString.h"

namespace {

constexpr const char* kXmpExtension = "KHR_xmp_json_ld";

// Flattens value under title; when the bounds cut it, one warning names what
// (`kind`: extras, xmp) of which element, so a user knows the attributes are
// not the whole of the file's data.
void AddBoundedJson(KxPRCAllBase& target, const nlohmann::json& value, const char* title, const char16_t* kind,
                    const char16_t* element, int32_t index) {
    const JsonCuts cuts = AddJsonAttributes(target, title, value);
    if (!cuts.Any()) return;
    IoAndProgress().warning(nullptr, u"%s of %s %d cut to %d attributes%s%s%s\n", kind, element, index,
                            static_cast<int>(cuts.added), cuts.depth ? u", deeper levels left out" : u"",
                            cuts.attributes ? u", further values left out" : u"",
                            cuts.text ? u", long texts shortened" : u"");
}

// The text tinygltf kept, parsed; null when there is none (tinygltf writes
// what it parsed, so it always parses).
nlohmann::json ParsedText(const std::string& json) {
    if (json.empty()) return nullptr;
    nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    return value.is_discarded() ? nlohmann::json() : value;
}

}  // namespace

void AddExtrasAttributes(KxPRCAllBase& target, const std::string& extrasJson, const char* title,
                         const char16_t* element, int32_t index) {
    AddBoundedJson(target, ParsedText(extrasJson), title, u"extras", element, index);
}

nlohmann::json XmpPackets(const std::string& modelExtensionsJson) {
    // A cheap look first: most files name no such extension.
    if (modelExtensionsJson.find(kXmpExtension) == std::string::npos) return nlohmann::json::array();
    const nlohmann::json extensions = ParsedText(modelExtensionsJson);
    if (!extensions.is_object()) return nlohmann::json::array();
    const auto extension = extensions.find(kXmpExtension);
    if (extension == extensions.end() || !extension->is_object()) return nlohmann::json::array();
    const auto packets = extension->find("packets");
    return packets != extension->end() && packets->is_array() ? *packets : nlohmann::json::array();
}

void AddXmpAttributes(KxPRCAllBase& target, const nlohmann::json& packets, const std::string& extensionsJson,
                      const char16_t* element, int32_t index) {
    if (extensionsJson.find(kXmpExtension) == std::string::npos) return;
    const nlohmann::json extensions = ParsedText(extensionsJson);
    if (!extensions.is_object()) return;
    const auto extension = extensions.find(kXmpExtension);
    if (extension == extensions.end()) return;
    const auto member = extension->is_object() ? extension->find("packet") : extension->end();
    const bool found = member != extension->end();
    if (found && member->is_number_unsigned() && member->get<uint64_t>() < packets.size()) {
        AddBoundedJson(target, packets[member->get<size_t>()], "xmp", u"xmp", element, index);
        return;
    }
    // The element's metadata is left out; the rest of it translates.
    // Written as ASCII JSON, so that the shortening cuts no character.
    std::string named = found ? member->dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) : "(none)";
    if (named.size() > 32) named = named.substr(0, 29) + "...";
    IoAndProgress().warning(nullptr, u"invalid KHR_xmp_json_ld in %s %d: packet %s is not one of the %d packets\n",
                            element, index, TString(named.c_str()).WideText(),
                            static_cast<int>(std::min<size_t>(packets.size(), 0x7FFFFFFF)));
}
