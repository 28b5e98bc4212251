/*
 * Converts names and messages between UTF-16 and UTF-8 and turns raw bytes into text fit for a
 * line of output. The support library's converters do the decoding and signal refusal with null,
 * which IsUtf8 uses as its test and EscapedPath applies to one sequence at a time. They get a bare
 * pointer, so a text counts up to its first NUL. The functions share no state, and unique_ptr
 * frees the arrays that the converters return.
 */
#include "cli/HostText.h"

#include <cstdio>
#include <memory>

#include "support/TString.h"
#include "support/TextConversion.h"

std::string Utf8FromWide(const char16_t* text) {
    if (text == nullptr) return {};
    return Utf8FromWide(std::u16string(text));
}

std::string Utf8FromWide(const std::u16string& text) {
    // The converter refuses a text with an unpaired surrogate as a whole;
    // replacing just those units keeps the rest of the name readable.
    std::u16string clean = text;
    for (size_t i = 0; i < clean.size(); ++i) {
        bool high = clean[i] >= 0xD800 && clean[i] <= 0xDBFF;
        bool low = clean[i] >= 0xDC00 && clean[i] <= 0xDFFF;
        // A high unit directly followed by a low one is a valid pair, and the extra step skips its
        // second half. D83D DE00 stays as it is, while D83D alone or at the end is replaced.
        if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            // One unit replaces one unit, so the length and the index stay right.
            clean[i] = 0xFFFD;
        }
    }
    std::unique_ptr<char[]> converted(Utf16ToUtf8(clean.c_str()));
    return converted ? std::string(converted.get()) : std::string();
}

std::u16string WideFromUtf8(const std::string& text) {
    std::unique_ptr<char16_t[]> converted(Utf8ToUtf16(text.c_str()));
    if (converted) return converted.get();
    // Not UTF-8: the support library's detection (ISO-8859-1, Shift-JIS).
    TString detected(text.c_str());
    const char16_t* wide = detected.WideText();
    // Copied into a string of its own while detected still exists.
    return wide ? std::u16string(wide) : std::u16string();
}

bool IsUtf8(const std::string& text) {
    std::unique_ptr<char16_t[]> converted(Utf8ToUtf16(text.c_str()));
    return converted != nullptr;
}

std::string EscapedPath(const std::string& path) {
    if (IsUtf8(path)) return path;
    std::string escaped;
    for (size_t at = 0; at < path.size();) {
        const unsigned char lead = static_cast<unsigned char>(path[at]);
        // The sequence length that the lead byte announces; 0 for bytes that cannot start one,
        // 0x80 to 0xBF and 0xF8 upwards.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // The length is checked against the bytes left, then the sequence itself is tested. In
        // "caf\xE9.gltf" the byte E9 asks for three bytes, but E9 2E 67 is no sequence, so E9
        // alone is escaped and the scan goes on at the dot.
        if (length > 0 && length <= path.size() - at && IsUtf8(path.substr(at, length))) {
            escaped.append(path, at, length);
            at += length;
            continue;
        }
        char byte[5];
        std::snprintf(byte, sizeof byte, "\\x%02X", lead);
        escaped += byte;
        ++at;
    }
    return escaped;
}

std::string HexBytes(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string PrintableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // 0 at the end of the text, so a final C2 is copied and not taken for a C1 character.
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F in UTF-8
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string CountedNoun(uint64_t count, const char* one, const char* many) {
    return WithThousands(count) + " " + (count == 1 ? one : many);
}

std::string WithThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an insertion never shifts a position still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at 3 keeps 100122 from getting a leading comma.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::filesystem::path Utf8Path(const std::string& path) {
    // The char8_t string tells the path that its bytes are UTF-8, whatever the platform's narrow
    // encoding is.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8String(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
