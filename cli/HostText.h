// Conversions between the host's UTF-16 texts and the UTF-8 that terminals,
// files and JSON use. Unpaired surrogates become U+FFFD, so a broken name
// still prints instead of vanishing; narrow text that is not UTF-8 goes
// through the support library's encoding detection.
#pragma once

#include <string>

std::string Utf8FromWide(const char16_t* text);  // "" for null
std::string Utf8FromWide(const std::u16string& text);
std::u16string WideFromUtf8(const std::string& text);
