// The attributes of a material's core parameters, read from tinygltf's
// parameter maps.
#include <cmath>
#include <limits>

#include "materials/Materials.h"

int32_t TruncateToInt32(double number) noexcept {
    if (std::isnan(number)) return -1;
    if (number <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (number >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number);
}

bool AddAlphaModeAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& additionalValues) {
    // Only "OPAQUE" turns transparency off; an unknown mode (including one
    // in other letter case) keeps the integer 1 yet lets the opacity apply.
    std::optional<int64_t> mode;
    const auto found = additionalValues.find("alphaMode");
    if (found != additionalValues.end()) {
        const std::string& text = found->second.string_value;
        if (text == "OPAQUE")
            mode = 1;
        else if (text == "MASK")
            mode = 2;
        else if (text == "BLEND")
            mode = 3;
    }
    AddIntegerAttribute(target, title, 1, mode);
    return mode != 1;
}

void AddRealAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                      const char* key, double defaultValue) {
    // number_value whatever the JSON held: a parameter that was not a number
    // gives tinygltf's 0.0.
    const auto found = parameters.find(key);
    AddRealAttribute(target, title, defaultValue,
                     found != parameters.end() ? std::optional<double>(found->second.number_value) : std::nullopt);
}

void AddTextureFactorAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                               const char* key, const char* member, double defaultValue) {
    std::optional<double> factor;
    const auto found = parameters.find(key);
    if (found != parameters.end()) {
        const auto& members = found->second.json_double_value;
        const auto number = members.find(member);
        if (number != members.end()) factor = number->second;
    }
    AddRealAttribute(target, title, defaultValue, factor);
}
