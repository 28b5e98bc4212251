#include "cli/HostText.h"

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
        if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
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
    return wide ? std::u16string(wide) : std::u16string();
}

std::string WithThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8String(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
