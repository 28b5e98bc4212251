// A JSON value flattened into titled attributes, one per scalar, within the
// caller's bounds. The walk recurses, but never deeper than the depth bound.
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

    void Add(const std::string& title, const tinygltf::Value& value, uint32_t depth) {
        if (value.IsObject() || value.IsArray()) {
            if (depth == m_limits.depth) {
                // An empty container would make nothing anyway.
                if (!(value.IsObject() ? value.Keys().empty() : value.ArrayLen() == 0)) m_cuts.depth = true;
                return;
            }
            // The walk stops at the first attribute over the bound, so a
            // million members cost no more than the bound.
            if (value.IsObject()) {
                for (const auto& [key, member] : value.Get<tinygltf::Value::Object>()) {
                    if (m_cuts.attributes) return;
                    Add(title + "/" + key, member, depth + 1);
                }
            } else {
                for (size_t element = 0; element < value.ArrayLen() && !m_cuts.attributes; ++element)
                    Add(title + "/" + std::to_string(element), value.Get(static_cast<int>(element)), depth + 1);
            }
            return;
        }
        if (!value.IsInt() && !value.IsReal() && !value.IsString() && !value.IsBool()) return;  // null, binary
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

    void AddScalar(const char* title, const tinygltf::Value& value) {
        if (value.IsInt()) {
            AddIntegerAttribute(m_target, title, value.Get<int>());
        } else if (value.IsReal()) {
            AddRealAttribute(m_target, title, value.Get<double>());
        } else if (value.IsBool()) {
            AddIntegerAttribute(m_target, title, value.Get<bool>() ? 1 : 0);
        } else {
            AddTextAttribute(m_target, title, SharedWideString::FromTString(TStr(Cut(value.Get<std::string>()).c_str(), "UTF-8")));
        }
    }

    KxPRCAllBase& m_target;
    const JsonLimits& m_limits;
    JsonCuts m_cuts;
};

}  // namespace

JsonCuts AddJsonAttributes(KxPRCAllBase& target, const std::string& title, const tinygltf::Value& value,
                           const JsonLimits& limits) {
    Flattener flattener(target, limits);
    flattener.Add(title, value, 0);
    return flattener.Cuts();
}
