// The support library's strings: UTF-8 data with a cached UTF-16 form.
//
// TStr members sit inside host records (the format-check record carries two),
// so the field order data, capacity, conversions is shared with the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/Portability.h"

// One cached conversion of a string's text; kind 1 is UTF-16.
class TConvertedString {
public:
    TConvertedString(int32_t kind, void* text) noexcept : m_kind(kind), m_text(text) {}
    TConvertedString(const TConvertedString&) = delete;
    TConvertedString& operator=(const TConvertedString&) = delete;
    virtual ~TConvertedString();

    int32_t m_kind;
    void* m_text;                         // owned heap block
    TConvertedString* m_next = nullptr;
};

class TStr {
public:
    TStr() noexcept = default;
    TStr(const TStr& other);
    // Narrow text in the named encoding, converted to UTF-8.
    TStr(const char* text, const char* encoding);
    // UTF-16 text; an unpaired surrogate gives a string without text.
    explicit TStr(const char16_t* wide);
    // Assigns the other's data bytes as they are, without conversion.
    TStr& operator=(const TStr& other);
    virtual ~TStr();

    void Assign(const char* text);
    void Clear() noexcept;
    size_t Length() const noexcept;
    bool IsEqual(const TStr& other) const noexcept;
    void Reserve(size_t bytes);

    // UTF-16 form, converted once and cached; null without text or when the
    // data is not convertible. Valid until the string changes.
    const char16_t* WideText() const;

    const char* Data() const noexcept { return m_data; }  // null: no text
    bool HasText() const noexcept { return m_data != nullptr; }
    size_t Capacity() const noexcept { return m_capacity; }

protected:
    void DestroyConversions() const noexcept;
    void TakeData(char* data, size_t capacity) noexcept;  // frees the old data

    char* m_data = nullptr;
    size_t m_capacity = 0;  // 0: a block of unrecorded size
    mutable TConvertedString* m_conversions = nullptr;
};

class TString : public TStr {
public:
    TString() noexcept = default;
    TString(const TString& other) = default;
    // Narrow text whose encoding is detected: UTF-8, ISO-8859-1 or Shift-JIS.
    TString(const char* text);  // NOLINT(google-explicit-constructor)
    explicit TString(const char16_t* wide) : TStr(wide) {}
    TString& operator=(const TString& other) = default;
    ~TString() override;

    bool EndsWith(const TStr& suffix) const noexcept;
    // A copy with the ASCII letters lowered, whatever the C runtime's locale:
    // the document cache's key, so two names differ after folding exactly
    // when they differ in more than the case of A to Z.
    TString ToLowerCopy() const;
    // printf into at most 1023 bytes (longer output is cut), then detected as
    // any narrow text.
    static TString Format(const char* format, ...) ORVEL_PRINTF_FORMAT(1, 2);
};
