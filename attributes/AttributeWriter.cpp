// The one place that builds titled attribute records. Each record is a local
// built here and destroyed on every path out; the host copies it when it
// takes it.
#include <new>

#include "attributes/Attributes.h"
#include "support/TString.h"

namespace {

class LocalAttribute {
public:
    explicit LocalAttribute(const char* title) : m_title(title) {}
    LocalAttribute(const LocalAttribute&) = delete;
    LocalAttribute& operator=(const LocalAttribute&) = delete;
    ~LocalAttribute() { DestroyModellerAttribute(m_attribute); }

    // Gives the attribute its one initial value (consumed); the list storage
    // comes from the host heap like the host's own, so the host frees it
    // alike.
    void SetInitialValue(KxSingleModellerAttribute& value) {
        struct DestroyAfter {
            KxSingleModellerAttribute& value;
            ~DestroyAfter() { DestroySingleAttribute(value); }
        } destroy{value};
        void* block = HostAllocateArray(1, sizeof(KxSingleModellerAttribute));
        if (block == nullptr) throw std::bad_alloc();
        m_attribute.m_values = new (block) KxSingleModellerAttribute();
        m_attribute.m_capacity = 1;
        AssignSingleAttribute(m_attribute.m_values[0], value);
        m_attribute.m_count = 1;
    }
    // Titles are UTF-8; ASCII titles give the same text as the ANSI reading.
    void SetTitle() { SetAttributeTitle(m_attribute, SharedWideString::FromTString(TStr(m_title, "UTF-8"))); }
    void AddTo(KxPRCAllBase& target) { AddAttribute(target, m_attribute); }
    KxModellerAttribute& Record() { return m_attribute; }

private:
    const char* m_title;
    KxModellerAttribute m_attribute;
};

}  // namespace

void AddIntegerAttribute(KxPRCAllBase& target, const char* title, int64_t value, std::optional<int64_t> found) {
    LocalAttribute attribute(title);
    KxSingleModellerAttribute initial;
    SetSingleInteger(initial, value);
    attribute.SetInitialValue(initial);
    attribute.SetTitle();
    if (found) SetAttributeInteger(attribute.Record(), *found);
    attribute.AddTo(target);
}

void AddRealAttribute(KxPRCAllBase& target, const char* title, double value, std::optional<double> found) {
    LocalAttribute attribute(title);
    KxSingleModellerAttribute initial;
    SetSingleReal(initial, value);
    attribute.SetInitialValue(initial);
    attribute.SetTitle();
    if (found) SetAttributeReal(attribute.Record(), *found);
    attribute.AddTo(target);
}

void AddRealListAttribute(KxPRCAllBase& target, const char* title, std::span<const double> values) {
    LocalAttribute attribute(title);
    attribute.SetTitle();
    for (double number : values) AppendRealValue(attribute.Record(), number, 0);
    attribute.AddTo(target);
}

void AddTextAttribute(KxPRCAllBase& target, const char* title, const SharedWideString& text) {
    LocalAttribute attribute(title);
    KxSingleModellerAttribute initial;
    ConstructTextSingleAttribute(initial, text);
    attribute.SetInitialValue(initial);
    attribute.SetTitle();
    attribute.AddTo(target);
}
