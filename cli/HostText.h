// Conversions between the host's UTF-16 texts and the UTF-8 that terminals,
// files and JSON use. Unpaired surrogates become U+FFFD, so a broken name
// still prints instead of vanishing; narrow text that is not UTF-8 goes
// through the support library's encoding detection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

std::string Utf8FromWide(const char16_t* text);  // "" for null
std::string Utf8FromWide(const std::u16string& text);
std::u16string WideFromUtf8(const std::string& text);

// A count with thousands separators, "100,122", for summaries and tables.
std::string WithThousands(uint64_t value);

// Paths travel as UTF-8; the standard library's narrow paths are the ANSI
// code page on Windows, so they cross through these two.
std::filesystem::path Utf8Path(const std::string& path);
std::string Utf8String(const std::filesystem::path& path);
