// A JSON value flattened into titled attributes, one per scalar, within the
// caller's bounds. The walk recurses, but never deeper than the depth bound.
#include <limits>

#include <nlohmann/json.hpp>

#include "attributes/Attributes.h"
#include "support/TString.h"

namespace {

// The longest prefix of `text` of at most `limit` bytes that ends on a UTF-8
// character boundary.
size_t CutAtCharacter(const std::string& text, size_t limit) noexcept {
    if (text.size() <= limit) return text.size();
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

class Flattener {
public:
    Flattener(KxPRCAllBase& target, const JsonLimits& limits) : m_target(target), m_limits(limits) {}

    void Add(const std::string& title, const nlohmann::json& value, uint32_t depth) {
        if (value.is_structured()) {
            if (depth == m_limits.depth) {
                // An empty container would make nothing anyway.
                if (!value.empty()) m_cuts.depth = true;
                return;
            }
            // The walk stops at the first attribute over the bound, so a
            // million members cost no more than the bound.
            if (value.is_object()) {
                for (const auto& [key, member] : value.items()) {
                    if (m_cuts.attributes) return;
                    Add(title + "/" + key, member, depth + 1);
                }
            } else {
                for (size_t element = 0; element < value.size() && !m_cuts.attributes; ++element)
                    Add(title + "/" + std::to_string(element), value[element], depth + 1);
            }
            return;
        }
        if (!value.is_number() && !value.is_string() && !value.is_boolean()) return;  // null, binary
        if (m_cuts.added == m_limits.attributes) {
            m_cuts.attributes = true;
            return;
        }
        AddScalar(Cut(title).c_str(), value);
        ++m_cuts.added;
    }

    const JsonCuts& Cuts() const noexcept { return m_cuts; }

private:
    std::string Cut(const std::string& text) {
        const size_t size = CutAtCharacter(text, m_limits.textBytes);
        if (size == text.size()) return text;
        m_cuts.text = true;
        return text.substr(0, size);
    }

    void AddScalar(const char* title, const nlohmann::json& value) {
        // The host's integers are signed 64-bit: an unsigned value beyond
        // them is kept as the nearest real rather than wrapped.
        constexpr uint64_t kLargestSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (value.is_number_unsigned() && value.get<uint64_t>() <= kLargestSigned) {
            AddIntegerAttribute(m_target, title, static_cast<int64_t>(value.get<uint64_t>()));
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
            AddIntegerAttribute(m_target, title, value.get<int64_t>());
        } else if (value.is_number()) {
            AddRealAttribute(m_target, title, value.get<double>());
        } else if (value.is_boolean()) {
            AddIntegerAttribute(m_target, title, value.get<bool>() ? 1 : 0);
        } else {
            AddTextAttribute(m_target, title,
                             SharedWideString::FromTString(TStr(Cut(value.get_ref<const std::string&>()).c_str(), "UTF-8")));
        }
    }

    KxPRCAllBase& m_target;
    const JsonLimits& m_limits;
    JsonCuts m_cuts;
};

}  // namespace

JsonCuts AddJsonAttributes(KxPRCAllBase& target, const std::string& title, const nlohmann::json& value,
                           const JsonLimits& limits) {
    Flattener flattener(target, limits);
    flattener.Add(title, value, 0);
    return flattener.Cuts();
}
