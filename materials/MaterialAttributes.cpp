// The attributes that carry a material's parameters for which the generic
// material has no place, and the text attribute of pictures. Each record is a
// local built here; the host copies it when it takes it.
#include <cmath>
#include <limits>
#include <new>

#include "materials/Materials.h"

namespace {

// A local titled attribute, destroyed on every path out (the host's
// AddAttribute may throw on memory exhaustion).
class LocalAttribute {
public:
    explicit LocalAttribute(const char* title) : m_title(title) {}
    LocalAttribute(const LocalAttribute&) = delete;
    LocalAttribute& operator=(const LocalAttribute&) = delete;
    ~LocalAttribute() { DestroyModellerAttribute(m_attribute); }

    // Gives the attribute its one initial value; the list storage comes from
    // the host heap like the host's own, so the host frees it alike.
    void SetInitialValue(const KxSingleModellerAttribute& value) {
        void* block = HostAllocateArray(1, sizeof(KxSingleModellerAttribute));
        if (block == nullptr) throw std::bad_alloc();
        m_attribute.m_values = new (block) KxSingleModellerAttribute();
        m_attribute.m_capacity = 1;
        AssignSingleAttribute(m_attribute.m_values[0], value);
        m_attribute.m_count = 1;
    }
    void SetTitle() { SetAttributeTitle(m_attribute, SharedWideString::FromAnsi(m_title)); }
    void AddTo(KxPRCAllBase& target) { AddAttribute(target, m_attribute); }
    KxModellerAttribute& Record() { return m_attribute; }

private:
    const char* m_title;
    KxModellerAttribute m_attribute;
};

// A titled attribute holding one real, the default.
class RealAttribute : public LocalAttribute {
public:
    RealAttribute(const char* title, double defaultValue) : LocalAttribute(title) {
        KxSingleModellerAttribute initial;
        SetSingleReal(initial, defaultValue);
        SetInitialValue(initial);
        DestroySingleAttribute(initial);
        SetTitle();
    }
};

}  // namespace

const tinygltf::Value* ObjectMember(const tinygltf::Value& object, const char* key) {
    if (!object.IsObject() || !object.Has(key)) return nullptr;
    return &object.Get(key);
}

bool NumberOf(const tinygltf::Value& value, double& number) {
    if (value.IsReal()) {
        number = value.Get<double>();
        return true;
    }
    if (value.IsInt()) {
        number = static_cast<double>(value.Get<int>());
        return true;
    }
    return false;
}

int32_t TruncateToInt32(double number) noexcept {
    if (std::isnan(number)) return -1;
    if (number <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (number >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(number);
}

bool AddAlphaModeAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& additionalValues) {
    LocalAttribute attribute(title);
    KxSingleModellerAttribute initial;
    SetSingleInteger(initial, 1);
    attribute.SetInitialValue(initial);
    DestroySingleAttribute(initial);
    attribute.SetTitle();

    // Only "OPAQUE" turns transparency off; an unknown mode (including one
    // in other letter case) keeps the integer 1 yet lets the opacity apply.
    bool transparencyApplies = true;
    const auto found = additionalValues.find("alphaMode");
    if (found != additionalValues.end()) {
        const std::string& mode = found->second.string_value;
        if (mode == "OPAQUE") {
            SetAttributeInteger(attribute.Record(), 1);
            transparencyApplies = false;
        } else if (mode == "MASK") {
            SetAttributeInteger(attribute.Record(), 2);
        } else if (mode == "BLEND") {
            SetAttributeInteger(attribute.Record(), 3);
        }
    }
    attribute.AddTo(target);
    return transparencyApplies;
}

void AddRealAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                      const char* key, double defaultValue) {
    RealAttribute attribute(title, defaultValue);
    // number_value whatever the JSON held: a parameter that was not a number
    // gives tinygltf's 0.0.
    const auto found = parameters.find(key);
    if (found != parameters.end()) SetAttributeReal(attribute.Record(), found->second.number_value);
    attribute.AddTo(target);
}

void AddTextureFactorAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                               const char* key, const char* member, double defaultValue) {
    RealAttribute attribute(title, defaultValue);
    const auto found = parameters.find(key);
    if (found != parameters.end()) {
        const auto& members = found->second.json_double_value;
        const auto number = members.find(member);
        if (number != members.end()) SetAttributeReal(attribute.Record(), number->second);
    }
    attribute.AddTo(target);
}

void AddExtensionRealAttribute(KxPRCAllBase& target, const char* title, const tinygltf::Value& extension,
                               const char* key, double defaultValue) {
    RealAttribute attribute(title, defaultValue);
    double number = 0.0;
    if (const tinygltf::Value* value = ObjectMember(extension, key); value != nullptr && NumberOf(*value, number))
        SetAttributeReal(attribute.Record(), number);
    attribute.AddTo(target);
}

void AddExtensionRealListAttribute(KxPRCAllBase& target, const char* title, const tinygltf::Value& extension,
                                   const char* key, std::initializer_list<double> defaults) {
    LocalAttribute attribute(title);
    attribute.SetTitle();

    // All numbers from the file or all defaults, never a mix.
    std::vector<double> numbers(defaults);
    const tinygltf::Value* value = ObjectMember(extension, key);
    if (value != nullptr && value->IsArray() && value->ArrayLen() == defaults.size()) {
        std::vector<double> found(defaults.size());
        bool allNumbers = true;
        for (size_t element = 0; element < found.size() && allNumbers; ++element)
            allNumbers = NumberOf(value->Get(static_cast<int>(element)), found[element]);
        if (allNumbers) numbers = std::move(found);
    }
    for (double number : numbers) AppendRealValue(attribute.Record(), number, 0);
    attribute.AddTo(target);
}

void AddExtensionTextureFactorAttribute(KxPRCAllBase& target, const char* title, const tinygltf::Value& extension,
                                        const char* key, const char* member, double defaultValue) {
    const tinygltf::Value* reference = ObjectMember(extension, key);
    if (reference == nullptr || !reference->IsObject()) return;
    AddExtensionRealAttribute(target, title, *reference, member, defaultValue);
}

void AddTextAttribute(KxPRCAllBase& target, const char* title, const SharedWideString& text) {
    LocalAttribute attribute(title);
    KxSingleModellerAttribute initial;
    ConstructTextSingleAttribute(initial, text);
    attribute.SetInitialValue(initial);
    DestroySingleAttribute(initial);
    attribute.SetTitle();
    attribute.AddTo(target);
}
