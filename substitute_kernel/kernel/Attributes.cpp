// Attribute records: typed single values, titled lists of them, and the
// copies that named objects keep.
#include "substitute_kernel/kernel/KernelInternal.h"

namespace kx {

// Values are tagged unions in which a text holds one counted reference to its body, and the type
// tag decides whether there is a reference to drop. Overwriting therefore goes through a release
// first, which resets the tag to kNone so that a second release does nothing. Lists keep their
// values in host array storage where each slot up to the capacity is a constructed object, used or
// not. The free functions at the end write a journal line and then work through the helpers in kx,
// which do not journal, so nested work adds no lines.
void ReleaseSingleValue(KxSingleModellerAttribute& value) noexcept {
    if (value.m_type == KxSingleModellerAttribute::kText) SharedWideString::Release(value.m_value.text);
    value.m_type = KxSingleModellerAttribute::kNone;
    value.m_value.integer = 0;
}

// Self-assignment must return early, since the release would wipe the value before it is read. The
// union is copied bit by bit, so a text needs the AddRef at the end to give the target a reference
// of its own.
void CopySingleValue(KxSingleModellerAttribute& target, const KxSingleModellerAttribute& source) noexcept {
    if (&target == &source) return;
    ReleaseSingleValue(target);
    target.m_title = source.m_title;
    target.m_flag = source.m_flag;
    target.m_type = source.m_type;
    target.m_value = source.m_value;
    target.m_field = source.m_field;
    if (target.m_type == KxSingleModellerAttribute::kText) SharedWideString::AddRef(target.m_value.text);
}

namespace {

// Runs over the capacity, not the count, because NewValueStorage constructs the spare slots too.
void DestroyValueStorage(KxSingleModellerAttribute* values, uint32_t capacity) noexcept {
    if (values == nullptr) return;
    for (uint32_t slot = 0; slot < capacity; ++slot) values[slot].~KxSingleModellerAttribute();
    HostFreeArray(values);
}

// Storage of fresh single values, one per slot.
KxSingleModellerAttribute* NewValueStorage(uint32_t capacity) {
    void* block = HostAllocateArray(capacity, sizeof(KxSingleModellerAttribute));
    if (block == nullptr) throw KxuMallocException{static_cast<size_t>(capacity) * sizeof(KxSingleModellerAttribute)};
    auto* values = static_cast<KxSingleModellerAttribute*>(block);
    for (uint32_t slot = 0; slot < capacity; ++slot) new (values + slot) KxSingleModellerAttribute();
    return values;
}

// The attribute growth rule, applied when the list is full.
uint32_t GrownCapacity(uint32_t count, uint32_t capacity) {
    // Worked in 64 bits so the sum cannot wrap before the limit check. A full list of 0 grows to
    // 5, of 5 to 10, of 49 to 54; from 50 on a tenth is added, so 50 gives 55 and 60 gives 66. As
    // count equals capacity here, that tenth is at least 5 and the list always grows.
    uint64_t grown;
    if (count <= 4) grown = 5;
    else if (count <= 49) grown = uint64_t{count} + 5;
    else grown = uint64_t{capacity} + capacity / 10;
    if (grown > kKxArrayMaxItems) KxRaiseStrongAssert("attribute beyond 2^30 - 1 values");
    return static_cast<uint32_t>(grown);
}

// Releasing first drops the reference of a text held before; title, flag and field stay as they
// were.
void StoreInteger(KxSingleModellerAttribute& value, int64_t integer) noexcept {
    ReleaseSingleValue(value);
    value.m_type = KxSingleModellerAttribute::kInteger;
    value.m_value.integer = integer;
}

void StoreReal(KxSingleModellerAttribute& value, double real) noexcept {
    ReleaseSingleValue(value);
    value.m_type = KxSingleModellerAttribute::kReal;
    value.m_value.real = real;
}

// Tests the count, not the capacity: spare slots are constructed but are not values of the list.
// The setters built on this change the first value and leave later ones alone.
KxSingleModellerAttribute& FirstValue(KxModellerAttribute& attribute) {
    if (attribute.m_count == 0) KxRaiseStrongAssert("attribute has no first value");
    return attribute.m_values[0];
}

}  // namespace

// Clearing the fields makes a repeat harmless: the destructor may run after
// DestroyModellerAttribute and finds nothing left to free. Title and flag are kept.
void ReleaseAttributeValues(KxModellerAttribute& attribute) noexcept {
    DestroyValueStorage(attribute.m_values, attribute.m_capacity);
    attribute.m_values = nullptr;
    attribute.m_count = 0;
    attribute.m_capacity = 0;
}

// The caller owns the result. Its storage is exactly as large as the source's count, so a list of
// 3 with room for 5 is copied with room for 3.
KxModellerAttribute* NewAttributeCopy(const KxModellerAttribute& source) {
    KxModellerAttribute* copy = new KxModellerAttribute();
    copy->m_title = source.m_title;
    copy->m_flag = source.m_flag;
    if (source.m_count > 0) {
        try {
            copy->m_values = NewValueStorage(source.m_count);
        } catch (...) {
            delete copy;
            throw;
        }
        // Set as soon as the storage exists, because destruction relies on it to know how many
        // slots to destroy.
        copy->m_capacity = source.m_count;
        for (uint32_t index = 0; index < source.m_count; ++index)
            CopySingleValue(copy->m_values[index], source.m_values[index]);
        copy->m_count = source.m_count;
    }
    return copy;
}

}  // namespace kx

KxSingleModellerAttribute::~KxSingleModellerAttribute() {
    kx::ReleaseSingleValue(*this);
}

KxModellerAttribute::~KxModellerAttribute() {
    kx::ReleaseAttributeValues(*this);
}

void SetSingleInteger(KxSingleModellerAttribute& value, int64_t integer) {
    KX_JOURNAL("SetSingleInteger", integer);
    kx::StoreInteger(value, integer);
}

void SetSingleReal(KxSingleModellerAttribute& value, double real) {
    KX_JOURNAL("SetSingleReal", real);
    kx::StoreReal(value, real);
}

void ConstructTextSingleAttribute(KxSingleModellerAttribute& value, const SharedWideString& text) {
    KX_JOURNAL("ConstructTextSingleAttribute", text);
    SharedWideString::AddRef(text.Body());  // first: the value may already hold this body
    kx::ReleaseSingleValue(value);
    value.m_type = KxSingleModellerAttribute::kText;
    value.m_value.text = text.Body();
}

void AssignSingleAttribute(KxSingleModellerAttribute& target, const KxSingleModellerAttribute& source) {
    KX_JOURNAL("AssignSingleAttribute");
    kx::CopySingleValue(target, source);
}

void DestroySingleAttribute(KxSingleModellerAttribute& value) noexcept {
    KX_JOURNAL("DestroySingleAttribute");
    kx::ReleaseSingleValue(value);
}

void SetAttributeTitle(KxAttributeEntry& attribute, const SharedWideString& title) {
    KX_JOURNAL("SetAttributeTitle", title);
    attribute.m_title = title;
}

void SetAttributeInteger(KxModellerAttribute& attribute, int64_t integer) {
    KX_JOURNAL("SetAttributeInteger", integer);
    kx::StoreInteger(kx::FirstValue(attribute), integer);
}

void SetAttributeReal(KxModellerAttribute& attribute, double real) {
    KX_JOURNAL("SetAttributeReal", real);
    kx::StoreReal(kx::FirstValue(attribute), real);
}

void AppendRealValue(KxModellerAttribute& attribute, double real, int32_t option) {
    KX_JOURNAL("AppendRealValue", real, option);
    if (attribute.m_count == attribute.m_capacity) {
        uint32_t capacity = kx::GrownCapacity(attribute.m_count, attribute.m_capacity);
        // Growth and allocation can both throw, and they come before the list is touched, so a
        // failure leaves it intact. Copied texts gain a reference that destroying the old storage
        // then gives back.
        KxSingleModellerAttribute* values = kx::NewValueStorage(capacity);
        for (uint32_t index = 0; index < attribute.m_count; ++index)
            kx::CopySingleValue(values[index], attribute.m_values[index]);
        kx::DestroyValueStorage(attribute.m_values, attribute.m_capacity);
        attribute.m_values = values;
        attribute.m_capacity = capacity;
    }
    // The slot past the last value is already constructed, so it can be stored into like any
    // other.
    kx::StoreReal(attribute.m_values[attribute.m_count], real);
    ++attribute.m_count;
}

void DestroyModellerAttribute(KxModellerAttribute& attribute) noexcept {
    KX_JOURNAL("DestroyModellerAttribute");
    kx::ReleaseAttributeValues(attribute);
}

// The target receives a separate copy, so the caller may change or destroy its attribute
// afterwards. Until Append succeeds the copy belongs to this function, which deletes it on
// failure.
void AddAttribute(KxPRCAllBase& target, const KxModellerAttribute& attribute) {
    KX_JOURNAL("AddAttribute", target, kx::kReceives, attribute.m_title);
    KxModellerAttribute* copy = kx::NewAttributeCopy(attribute);
    try {
        target.m_attributes.Append(copy);
    } catch (...) {
        delete copy;
        throw;
    }
}
