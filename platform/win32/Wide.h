// UTF-16 texts at the Win32 call: char16_t and wchar_t are the same 16-bit
// units on Windows.
#pragma once

#include <string>

#include "platform/Internal.h"

namespace platform::win32 {

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline std::wstring WidePath(const char* utf8) {
    std::u16string units = internal::Utf8ToWide(utf8);
    return std::wstring(units.begin(), units.end());
}
inline std::string Utf8(const wchar_t* text) { return internal::WideToUtf8(reinterpret_cast<const char16_t*>(text)); }

// FormatMessageW's text for a system error code, as the system words it
// (with its line end), or "unknown error N".
std::u16string SystemErrorText(unsigned long error);

}  // namespace platform::win32
