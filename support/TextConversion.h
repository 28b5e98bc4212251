// Conversions between UTF-8, UTF-16 and the Windows code pages, and the three
// tests behind encoding detection.
#pragma once

#include <cstddef>

// Converts count input elements (bytes, or 16-bit units for a UTF-16 source)
// from one named encoding to another. Returns 0 when it ran and -1 when its
// working state could not be allocated. *output receives a new heap block
// (free with delete[] on a char array) or null when the input is not
// convertible; *outputSize, when given, its size in bytes.
// The source "autodetect_utf8" detects UTF-8, ISO-8859-1 or Shift-JIS.
int ConvertText(const char* target, const char* source, const void* input, size_t count,
                char** output, size_t* outputSize);

// Windows code page number of an encoding name, or -1.
int EncodingCodePage(const char* name);

// New terminated blocks (delete[]), or null on failure.
char* Utf16ToUtf8(const char16_t* text);
char16_t* Utf8ToUtf16(const char* text);

// Writes the standard UTF-8 form of a code point (1 to 4 bytes) to out and
// returns its length.
size_t EncodeUtf8(char32_t point, char* out) noexcept;

bool IsValidUtf8(const unsigned char* bytes, size_t count);

// A to Z become a to z; every other byte stays. Never the C runtime's
// tolower: under a single-byte locale that also folds bytes above 127
// (Windows-1252 maps 8A to 9A), which changes UTF-8 text into other text.
inline char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool LooksLikeAccentedLatin1(const unsigned char* bytes, size_t count);
bool LooksLikeShiftJis(const unsigned char* bytes, size_t count);
