// printf formatting over UTF-16 text.
//
// Wide formats: %s and %ls take const char16_t*, %d %i %u %x %X %zu %c %f %g %e
// and %%, with flags, width and precision (and the usual length modifiers,
// %lld, %lu ...); %hs and %S take narrow UTF-8 text, as in the Microsoft
// runtime. Narrow formats: as printf, with %S and %ls taking const char16_t*
// (written as UTF-8). Arguments are never used as formats; %n is refused.
// Precision counts output units and never splits a character.
// Both write at most capacity - 1 elements and a terminator (nothing when
// capacity is 0), and return the length of the whole output, or -1 for a
// format they cannot read.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

int FormatWideV(char16_t* out, size_t capacity, const char16_t* format, va_list args);
int FormatWide(char16_t* out, size_t capacity, const char16_t* format, ...);
std::u16string FormatWideStringV(const char16_t* format, va_list args);

int FormatNarrowV(char* out, size_t capacity, const char* format, va_list args);
int FormatNarrow(char* out, size_t capacity, const char* format, ...);

// The whole output as a string, however long; empty when the format cannot
// be read.
std::u16string FormatWideString(const char16_t* format, ...);
std::string FormatNarrowString(const char* format, ...);

size_t WideLength(const char16_t* text) noexcept;  // 0 for null
