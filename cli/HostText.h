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

// Whether text is UTF-8 that converts to UTF-16. The host's records carry
// paths as UTF-16, so only such a name reaches the plug-in as it is; any
// other (a POSIX name in Latin-1, say) would have to be guessed, and the
// guess names another file.
bool IsUtf8(const std::string& text);
// Why such a name is not imported, for messages and records.
inline constexpr const char kNotUtf8Reason[] =
    "its name is not valid UTF-8, and the plug-in takes file names as UTF-16 text";
// The path as readable text that tells its bytes: as it is when it is UTF-8,
// else with every byte outside a UTF-8 sequence written \xHH, as bash's
// $'...' and ls -b write them.
std::string EscapedPath(const std::string& path);
// Every byte as two lower-case hex digits.
std::string HexBytes(const std::string& bytes);

// A name for a line of text: control characters (C0, DEL and C1) are written
// as escapes, "\n", "\t", "\r" or "\x1b" ("\u009b" for C1), so that a file
// name cannot break the line or drive the terminal. Other bytes stay as
// they are.
std::string PrintableText(const std::string& text);

// A count with thousands separators, "100,122", for summaries and tables.
std::string WithThousands(uint64_t value);
// "1 picture", "2,048 pictures".
std::string CountedNoun(uint64_t count, const char* one, const char* many);

// Paths travel as UTF-8; the standard library's narrow paths are the ANSI
// code page on Windows, so they cross through these two.
std::filesystem::path Utf8Path(const std::string& path);
std::string Utf8String(const std::filesystem::path& path);
