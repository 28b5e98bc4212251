// The choice of JSON backend per main file (see the header).
#include "boundary/JsonBackend.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Decimal exponents inside which every double is normal and finite: the
// smallest normal double is about 2.2e-308, the largest 1.8e308.
constexpr int kMaxDecimalExponent = 300;
// Significant digits both conversions round alike.
constexpr int kMaxSignificantDigits = 17;
// Digits of an integer that both backends hold exactly, as an integer and as
// a double.
constexpr size_t kMaxIntegerDigits = 15;
// Digits of a number's mantissa, leading zeros included, and of its
// exponent: longer ones are rare and go to nlohmann (RapidJSON's conversion
// of very long mantissas is where it differs and crashes).
constexpr size_t kMaxMantissaDigits = 40;
constexpr size_t kMaxExponentDigits = 3;
// Objects with more members than this check for duplicates by sorting.
constexpr size_t kPairwiseMembers = 8;

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict one-pass reader of the text that answers whether both backends
// read it alike; any doubt answers no.
class AlikeScan {
public:
    AlikeScan(const unsigned char* text, size_t size, uint32_t maxDepth)
        : m_at(text), m_end(text + size), m_maxDepth(maxDepth) {}

    bool Run() {
        SkipBlanks();
        if (m_at == m_end || *m_at != '{') return false;
        // The value grammar with an explicit stack: each entry is an open
        // object (with the index of its first member name in m_names) or
        // array. Value opens a container and reads its first entry; this
        // loop reads what follows each value.
        if (!Value()) return false;
        for (;;) {
            SkipBlanks();
            if (m_open.empty()) return m_at == m_end;
            if (m_at == m_end) return false;
            const bool object = m_open.back().object;
            const unsigned char c = *m_at++;
            if (c == ',') {
                SkipBlanks();
                if (!(object ? MemberName() : Value())) return false;
                continue;
            }
            if (c != (object ? '}' : ']')) return false;
            if (object && !CloseObject()) return false;
            m_open.pop_back();
        }
    }

private:
    struct Open {
        bool object;
        size_t firstName;
    };

    void SkipBlanks() noexcept {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) ++m_at;
    }

    // One value; an object or array is opened (and its first member name
    // read) and closed later by Run.
    bool Value() {
        if (m_at == m_end) return false;
        switch (*m_at) {
        case '{':
        case '[': {
            const bool object = *m_at++ == '{';
            if (m_open.size() >= m_maxDepth) return false;
            m_open.push_back({object, m_names.size()});
            SkipBlanks();
            if (m_at != m_end && *m_at == (object ? '}' : ']')) {
                ++m_at;
                m_open.pop_back();
                return true;
            }
            return object ? MemberName() : Value();
        }
        case '"':
            return String(nullptr);
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            return Number();
        }
    }

    // A member name, its colon and its value. Names are compared as written,
    // so a name with an escape (which could equal another one written
    // differently) is refused.
    bool MemberName() {
        if (m_at == m_end || *m_at != '"') return false;
        std::string_view name;
        if (!String(&name) || name.find('\\') != std::string_view::npos) return false;
        const size_t first = m_open.back().firstName;
        if (m_names.size() - first < kPairwiseMembers &&
            std::find(m_names.begin() + static_cast<std::ptrdiff_t>(first), m_names.end(), name) != m_names.end())
            return false;
        m_names.push_back(name);
        SkipBlanks();
        if (m_at == m_end || *m_at++ != ':') return false;
        SkipBlanks();
        return Value();
    }

    // The object's names are unique (the pairwise check covered the small
    // ones already) and are forgotten.
    bool CloseObject() {
        const auto first = m_names.begin() + static_cast<std::ptrdiff_t>(m_open.back().firstName);
        bool unique = true;
        if (static_cast<size_t>(m_names.end() - first) > kPairwiseMembers) {
            std::sort(first, m_names.end());
            unique = std::adjacent_find(first, m_names.end()) == m_names.end();
        }
        m_names.erase(first, m_names.end());
        return unique;
    }

    bool Literal(std::string_view word) noexcept {
        if (static_cast<size_t>(m_end - m_at) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(m_at), word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A string, its raw text (between the quotes) in raw when asked. A data
    // uri still in the text is one the module did not take out (DataUris.h:
    // it takes out every one it is sure of): such a file stays with the
    // loader whose decoding of it the tests observe.
    bool String(std::string_view* raw) noexcept {
        const unsigned char* start = ++m_at;
        constexpr std::string_view kDataUri = "data:";
        if (static_cast<size_t>(m_end - m_at) >= kDataUri.size() &&
            std::memcmp(m_at, kDataUri.data(), kDataUri.size()) == 0)
            return false;
        for (;;) {
            // Plain ASCII runs are most of every string.
            while (m_at != m_end && *m_at >= 0x20 && *m_at < 0x80 && *m_at != '"' && *m_at != '\\') ++m_at;
            if (m_at == m_end) return false;
            const unsigned char c = *m_at;
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!Escape()) return false;
            } else if (!Utf8Sequence()) {
                return false;
            }
        }
        if (raw != nullptr) *raw = std::string_view(reinterpret_cast<const char*>(start), size_t(m_at - start));
        ++m_at;
        return true;
    }

    // An escape: the simple ones, or \u with a code point that is neither
    // NUL (RapidJSON's tinygltf cuts the string there) nor a surrogate (a
    // lone one is read differently, a pair is rare enough to leave).
    bool Escape() noexcept {
        if (m_end - m_at < 2) return false;
        const unsigned char kind = m_at[1];
        m_at += 2;
        if (kind != 'u') return std::string_view("\"\\/bfnrt").find(char(kind)) != std::string_view::npos;
        if (m_end - m_at < 4) return false;
        unsigned codePoint = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const int value = HexValue(*m_at++);
            if (value < 0) return false;
            codePoint = codePoint << 4 | unsigned(value);
        }
        return codePoint != 0 && (codePoint < 0xD800 || codePoint > 0xDFFF);
    }

    // One multi-byte UTF-8 sequence as RFC 3629 allows it: no overlong
    // form, no surrogate, nothing above U+10FFFF.
    bool Utf8Sequence() noexcept {
        const unsigned char lead = *m_at;
        size_t continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(m_end - m_at) <= continuation) return false;
        if (m_at[1] < low || m_at[1] > high) return false;
        for (size_t index = 2; index <= continuation; ++index)
            if (m_at[index] < 0x80 || m_at[index] > 0xBF) return false;
        m_at += continuation + 1;
        return true;
    }

    // A number in JSON's grammar within the limits of the header.
    bool Number() noexcept {
        const bool negative = m_at != m_end && *m_at == '-';
        if (negative) ++m_at;
        const unsigned char* integerStart = m_at;
        if (m_at == m_end || !IsDigit(*m_at)) return false;
        if (*m_at == '0') {
            ++m_at;
        } else {
            while (m_at != m_end && IsDigit(*m_at)) ++m_at;
        }
        const size_t integerDigits = size_t(m_at - integerStart);
        const unsigned char* fractionStart = m_at;
        size_t fractionDigits = 0;
        if (m_at != m_end && *m_at == '.') {
            fractionStart = ++m_at;
            while (m_at != m_end && IsDigit(*m_at)) ++m_at;
            fractionDigits = size_t(m_at - fractionStart);
            if (fractionDigits == 0) return false;
        }
        bool hasExponent = false;
        int exponent = 0;
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            hasExponent = true;
            ++m_at;
            bool negativeExponent = false;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) negativeExponent = *m_at++ == '-';
            const unsigned char* exponentStart = m_at;
            while (m_at != m_end && IsDigit(*m_at) && size_t(m_at - exponentStart) < kMaxExponentDigits)
                exponent = exponent * 10 + (*m_at++ - '0');
            // A longer exponent leaves a digit behind, which the grammar refuses.
            if (m_at == exponentStart || (m_at != m_end && IsDigit(*m_at))) return false;
            if (negativeExponent) exponent = -exponent;
        }
        if (fractionDigits == 0 && !hasExponent) {
            // An integer: "-0" is an unsigned zero to RapidJSON, a signed
            // one to nlohmann.
            return integerDigits <= kMaxIntegerDigits && !(negative && *integerStart == '0');
        }
        if (integerDigits + fractionDigits > kMaxMantissaDigits) return false;
        // The digits without leading zeros: their count, and the decimal
        // exponent of the first (the value is d.ddd x 10^scientific).
        size_t leadingZeros = 0;
        auto digitAt = [&](size_t index) {
            return index < integerDigits ? integerStart[index] : fractionStart[index - integerDigits];
        };
        const size_t mantissaDigits = integerDigits + fractionDigits;
        while (leadingZeros < mantissaDigits && digitAt(leadingZeros) == '0') ++leadingZeros;
        // Zero: RapidJSON's conversion of a zero with an exponent ("0e5",
        // "0.0E-7") gives garbage.
        if (leadingZeros == mantissaDigits) return !hasExponent;
        if (mantissaDigits - leadingZeros > size_t(kMaxSignificantDigits)) return false;
        const int scientific = int(integerDigits) - int(leadingZeros) - 1 + exponent;
        return scientific >= -kMaxDecimalExponent && scientific <= kMaxDecimalExponent;
    }

    const unsigned char* m_at;
    const unsigned char* m_end;
    uint32_t m_maxDepth;
    std::vector<Open> m_open;
    // The member names of the open objects, outermost first.
    std::vector<std::string_view> m_names;
};

template <typename Element>
void VisitElement(Element& element, const std::function<void(std::string&)>& visit) {
    visit(element.extras_json_string);
    visit(element.extensions_json_string);
}

template <typename Element>
void VisitAll(std::vector<Element>& elements, const std::function<void(std::string&)>& visit) {
    for (Element& element : elements) VisitElement(element, visit);
}

// The text tinygltf's RapidJSON loader gives when RapidJSON refuses the text
// (it reports no parse error of its own).
constexpr const char* kRapidJsonRefusal = "Root element is not a JSON object\n";

}  // namespace

bool RapidJsonReadsAlike(const unsigned char* text, size_t size, uint32_t maxDepth) {
    return AlikeScan(text, size, maxDepth).Run();
}

void ForEachJsonText(tinygltf::Model& model, const std::function<void(std::string&)>& visit) {
    VisitElement(model, visit);
    VisitElement(model.asset, visit);
    VisitAll(model.accessors, visit);
    for (tinygltf::Animation& animation : model.animations) {
        VisitElement(animation, visit);
        VisitAll(animation.samplers, visit);
        for (tinygltf::AnimationChannel& channel : animation.channels) {
            VisitElement(channel, visit);
            visit(channel.target_extensions_json_string);
        }
    }
    VisitAll(model.buffers, visit);
    VisitAll(model.bufferViews, visit);
    for (tinygltf::Material& material : model.materials) {
        VisitElement(material, visit);
        VisitElement(material.pbrMetallicRoughness, visit);
        VisitElement(material.pbrMetallicRoughness.baseColorTexture, visit);
        VisitElement(material.pbrMetallicRoughness.metallicRoughnessTexture, visit);
        VisitElement(material.normalTexture, visit);
        VisitElement(material.occlusionTexture, visit);
        VisitElement(material.emissiveTexture, visit);
    }
    for (tinygltf::Mesh& mesh : model.meshes) {
        VisitElement(mesh, visit);
        VisitAll(mesh.primitives, visit);
    }
    VisitAll(model.nodes, visit);
    VisitAll(model.textures, visit);
    VisitAll(model.images, visit);
    VisitAll(model.skins, visit);
    VisitAll(model.samplers, visit);
    for (tinygltf::Camera& camera : model.cameras) {
        VisitElement(camera, visit);
        VisitElement(camera.perspective, visit);
        VisitElement(camera.orthographic, visit);
    }
    VisitAll(model.scenes, visit);
    for (tinygltf::Light& light : model.lights) {
        VisitElement(light, visit);
        VisitElement(light.spot, visit);
    }
}

void RewriteJsonTextsAsNlohmann(tinygltf::Model& model) {
    ForEachJsonText(model, [](std::string& text) {
        if (!text.empty()) text = nlohmann::json::parse(text).dump();
    });
}

bool LoadFromMemoryWithFastestBackend(tinygltf::TinyGLTF& loader, const RapidJsonLoaderSetup& setup, bool binary,
                                      tinygltf::Model& model, std::string& err, std::string& warn,
                                      const unsigned char* bytes, unsigned int size, const std::string& baseDir,
                                      const unsigned char* jsonText, size_t jsonSize, uint32_t maxDepth) {
    if (RapidJsonReadsAlike(jsonText, jsonSize, maxDepth)) {
        std::string fastErr;
        std::string fastWarn;
        const bool loaded = RapidJsonLoadFromMemory(setup, binary, model, fastErr, fastWarn, bytes, size, baseDir);
        // RapidJSON's refusal comes before any hook runs: nothing has been
        // read or reported yet, and nlohmann gives its own message.
        if (loaded || fastErr != kRapidJsonRefusal) {
            if (setup.keepExtensionJson) RewriteJsonTextsAsNlohmann(model);
            err += fastErr;
            warn += fastWarn;
            return loaded;
        }
        model = tinygltf::Model();
    }
    return binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes, size, baseDir)
                  : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes), size, baseDir);
}
