// TStr, TString and TConvertedString. Text blocks are char arrays from
// operator new[], the same heap as ConvertText's output, which a string
// takes over as its data without copying.
#include "support/TString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/TextConversion.h"

TConvertedString::~TConvertedString() {
    // Kind 1 (UTF-16) is the only kind ever cached.
    delete[] static_cast<char16_t*>(m_text);
}

TStr::TStr(const TStr& other) {
    if (other.m_data == nullptr)
        return;
    size_t length = std::strlen(other.m_data);
    m_data = new char[length + 1];
    std::memcpy(m_data, other.m_data, length + 1);
    m_capacity = length + 1;
}

TStr::TStr(const char* text, const char* encoding) {
    if (text == nullptr)
        return;
    size_t length = std::strlen(text);
    if (length == 0) {
        m_data = new char[1]{0};
        m_capacity = 1;
        return;
    }
    // The terminator is converted with the text, so the output is terminated
    // and its size, kept as the capacity, counts it.
    char* converted = nullptr;
    size_t size = 0;
    if (ConvertText("UTF-8", encoding, text, length + 1, &converted, &size) != 0) {
        m_data = new char[length + 1];
        std::memcpy(m_data, text, length + 1);
        m_capacity = length + 1;
        return;
    }
    // A null output means the bytes are not valid in the chosen encoding: the
    // string then has no text.
    m_data = converted;
    m_capacity = converted != nullptr ? size : 0;
}

TStr::TStr(const char16_t* wide) {
    if (wide == nullptr)
        return;
    size_t length = 0;
    while (wide[length] != 0)
        ++length;
    char16_t* copy = new char16_t[length + 1];
    std::memcpy(copy, wide, (length + 1) * sizeof(char16_t));
    m_conversions = new TConvertedString(1, copy);
    // An unpaired surrogate leaves the string without text, although the
    // copy stays cached: WideText then returns null, like any string without
    // text.
    m_data = Utf16ToUtf8(wide);
}

TStr& TStr::operator=(const TStr& other) {
    if (this != &other)
        Assign(other.m_data);
    return *this;
}

TStr::~TStr() {
    DestroyConversions();
    delete[] m_data;
}

void TStr::Assign(const char* text) {
    if (text == nullptr) {
        // Assigning null always leaves the string without text, whatever its
        // block: keeping the old text would make Assign(null) mean "no change"
        // for some strings and "clear" for others.
        Clear();
        return;
    }
    // The text may lie inside our own block, which may be freed below.
    std::string aliased;
    if (m_data != nullptr && text >= m_data && text < m_data + std::strlen(m_data) + 1) {
        aliased = text;
        text = aliased.c_str();
    }
    size_t length = std::strlen(text);
    if (m_data != nullptr && length >= m_capacity) {
        delete[] m_data;
        m_data = nullptr;
        m_capacity = 0;
    }
    DestroyConversions();
    Reserve(length + 1);
    std::memcpy(m_data, text, length + 1);
}

void TStr::Clear() noexcept {
    DestroyConversions();
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
}

size_t TStr::Length() const noexcept {
    return m_data != nullptr ? std::strlen(m_data) : 0;
}

bool TStr::IsEqual(const TStr& other) const noexcept {
    size_t length = Length();
    return length == other.Length() && (length == 0 || std::memcmp(m_data, other.m_data, length) == 0);
}

void TStr::Reserve(size_t bytes) {
    if (bytes <= m_capacity)
        return;
    char* block = new char[bytes];
    if (m_data != nullptr) {
        // A block of unrecorded size (capacity 0) may hold more text than
        // fits: copy what does and terminate.
        size_t length = std::strlen(m_data);
        if (length > bytes - 1)
            length = bytes - 1;
        std::memcpy(block, m_data, length);
        block[length] = 0;
    } else {
        block[0] = 0;
    }
    delete[] m_data;
    m_data = block;
    m_capacity = bytes;
}

const char16_t* TStr::WideText() const {
    if (m_data == nullptr)
        return nullptr;
    TConvertedString** tail = &m_conversions;
    for (TConvertedString* entry = m_conversions; entry != nullptr; entry = entry->m_next) {
        if (entry->m_kind == 1 && entry->m_text != nullptr)
            return static_cast<const char16_t*>(entry->m_text);
        tail = &entry->m_next;
    }
    // Not cached (or the data is not UTF-8, in which case the next call tries
    // again: nothing is cached for a failure).
    char16_t* wide = Utf8ToUtf16(m_data);
    if (wide == nullptr)
        return nullptr;
    *tail = new TConvertedString(1, wide);
    return wide;
}

void TStr::DestroyConversions() const noexcept {
    while (m_conversions != nullptr) {
        TConvertedString* next = m_conversions->m_next;
        delete m_conversions;
        m_conversions = next;
    }
}

void TStr::TakeData(char* data, size_t capacity) noexcept {
    DestroyConversions();
    delete[] m_data;
    m_data = data;
    m_capacity = capacity;
}

TString::TString(const char* text) : TStr(text, "autodetect_utf8") {}

TString::~TString() = default;

bool TString::EndsWith(const TStr& suffix) const noexcept {
    size_t length = Length();
    size_t suffixLength = suffix.Length();
    return m_data != nullptr && suffixLength > 0 && length >= suffixLength &&
           std::memcmp(m_data + length - suffixLength, suffix.Data(), suffixLength) == 0;
}

TString TString::ToLowerCopy() const {
    TString lowered(*this);
    lowered.DestroyConversions();
    if (lowered.m_data != nullptr)
        for (char* cursor = lowered.m_data; *cursor != 0; ++cursor)
            *cursor = AsciiLower(*cursor);
    return lowered;
}

TString TString::Format(const char* format, ...) {
    // Output beyond 1023 bytes is cut there.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        buffer[0] = 0;
    return TString(static_cast<const char*>(buffer));
}
