// The lenient UTF-8 and UTF-16 conversions of this layer, over whichever
// code-page body the build chose.
#include "platform/Internal.h"

#include <cstring>

#include "platform/Platform.h"

namespace platform {
namespace internal {

std::string WideToUtf8(const char16_t* text) {
    size_t count = 0;
    while (text != nullptr && text[count] != 0)
        ++count;
    if (count == 0)
        return {};
    std::string bytes(EncodeFromWide(kCodePageUtf8, text, count, nullptr, 0), '\0');
    bytes.resize(EncodeFromWide(kCodePageUtf8, text, count, bytes.data(), bytes.size()));
    return bytes;
}

std::u16string Utf8ToWide(const char* text) {
    size_t count = text != nullptr ? std::strlen(text) : 0;
    if (count == 0)
        return {};
    std::u16string units(DecodeToWide(kCodePageUtf8, false, text, count, nullptr, 0), u'\0');
    units.resize(DecodeToWide(kCodePageUtf8, false, text, count, units.data(), units.size()));
    return units;
}

}  // namespace internal
}  // namespace platform
