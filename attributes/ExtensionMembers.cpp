// Extension objects read from the file's own JSON text (see Attributes.h).
#include <nlohmann/json.hpp>

#include "attributes/Attributes.h"

nlohmann::json RawExtension(const std::string& extensionsJson, const char* name) {
    if (extensionsJson.empty()) return nullptr;
    const nlohmann::json extensions = nlohmann::json::parse(extensionsJson, nullptr, false);
    if (!extensions.is_object()) return nullptr;
    const auto found = extensions.find(name);
    return found != extensions.end() ? *found : nlohmann::json();
}

bool ReadUnsignedMember(const nlohmann::json& object, const char* name, bool required, uint64_t& out) {
    const auto found = object.find(name);
    if (found == object.end()) return !required;
    const nlohmann::json& value = *found;
    if (value.is_number_unsigned()) {
        out = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) return false;  // negative
    // A whole number written as a real (12.0) is taken as far as a double
    // holds every whole number exactly.
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    if (!(number >= 0.0 && number <= 9007199254740992.0) || number != static_cast<double>(static_cast<uint64_t>(number)))
        return false;
    out = static_cast<uint64_t>(number);
    return true;
}
