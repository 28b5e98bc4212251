// Attribute records: a titled list of typed values attached to a host object.
// The plug-in constructs these records itself; the host copies them when it
// takes them (AddAttribute).
#pragma once

#include <cstdint>

#include "host/KxNamed.h"

KX_HOST_BEGIN

class KX_KERNEL_API KxAttributeEntry : public KxMemoryManageableObject {
public:
    SharedWideString m_title;  // a handle without text when constructed
    uint8_t m_flag = 0;
};

class KX_KERNEL_API KxSingleModellerAttribute : public KxAttributeEntry {
public:
    enum : int32_t { kNone = 0, kInteger = 1, kReal = 2, kText = 3 };
    KxSingleModellerAttribute() noexcept : m_value{0} {}
    ~KxSingleModellerAttribute() override;  // releases a text value

    int32_t m_type = kNone;
    union {
        int64_t integer;
        double real;
        SharedWideStringBody* text;  // a holder of the text (type kText)
    } m_value;
    uint16_t m_field = 0xFFFF;
};

class KX_KERNEL_API KxModellerAttribute : public KxAttributeEntry {
public:
    ~KxModellerAttribute() override;  // frees its values

    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    KxSingleModellerAttribute* m_values = nullptr;  // HostAllocateArray storage
};

KX_KERNEL_API void SetSingleInteger(KxSingleModellerAttribute& value, int64_t integer);
KX_KERNEL_API void SetSingleReal(KxSingleModellerAttribute& value, double real);
// A text value holding its own reference to the text.
KX_KERNEL_API void ConstructTextSingleAttribute(KxSingleModellerAttribute& value, const SharedWideString& text);
KX_KERNEL_API void AssignSingleAttribute(KxSingleModellerAttribute& target, const KxSingleModellerAttribute& source);
KX_KERNEL_API void DestroySingleAttribute(KxSingleModellerAttribute& value) noexcept;

KX_KERNEL_API void SetAttributeTitle(KxAttributeEntry& attribute, const SharedWideString& title);
// Sets the first value (which must exist) to an integer or a real.
KX_KERNEL_API void SetAttributeInteger(KxModellerAttribute& attribute, int64_t integer);
KX_KERNEL_API void SetAttributeReal(KxModellerAttribute& attribute, double real);
// Appends one real value, growing the list by the attribute growth rule.
KX_KERNEL_API void AppendRealValue(KxModellerAttribute& attribute, double real, int32_t option);
// Frees the values and their storage; the attribute holds none afterwards.
KX_KERNEL_API void DestroyModellerAttribute(KxModellerAttribute& attribute) noexcept;

// The host keeps its own copy of the attribute.
KX_KERNEL_API void AddAttribute(KxPRCAllBase& target, const KxModellerAttribute& attribute);

KX_HOST_END
