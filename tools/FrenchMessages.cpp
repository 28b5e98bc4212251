// A sample message resource library: the headers of the default reporters in
// French. Each translation keeps the placeholders of its default text, in the
// same order, because the reporter formats it with the default's arguments.
#include <cstring>
#include <type_traits>

#include "support/Portability.h"
#include "support/Reporting.h"

extern "C" ORVEL_MODULE_EXPORT int PeloOrGetTxt(const char16_t* key, const char16_t* defaultText,
                                                char16_t* buffer, int capacity);

static_assert(std::is_same_v<decltype(&PeloOrGetTxt), MessageTextFunction>,
              "the catalogue calls PeloOrGetTxt through MessageTextFunction");

namespace {

struct Translation {
    const char16_t* key;
    const char16_t* text;
};

constexpr Translation kTranslations[] = {
    {u"GENERAL:1", u"\n  ERREUR %d : \n  "},
    {u"GENERAL:17", u"\n  ERREUR %d : [%s]\n"},
    {u"GENERAL:2", u"\n  AVERTISSEMENT %d :\n  "},
    {u"GENERAL:18", u"\n  AVERTISSEMENT %d : [%s]\n"},
};

bool SameKey(const char16_t* left, const char16_t* right) {
    for (; *left != 0 && *left == *right; ++left, ++right) {
    }
    return *left == *right;
}

size_t Length(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

}  // namespace

// Writes the translation of key and returns its length; 0 (keep the default)
// for an unknown key or a buffer too small for the whole translation.
int PeloOrGetTxt(const char16_t* key, const char16_t* /*defaultText*/, char16_t* buffer, int capacity) {
    if (key == nullptr || buffer == nullptr || capacity <= 0)
        return 0;
    for (const Translation& translation : kTranslations) {
        if (!SameKey(key, translation.key))
            continue;
        size_t length = Length(translation.text);
        if (length >= static_cast<size_t>(capacity))
            return 0;
        std::memcpy(buffer, translation.text, (length + 1) * sizeof(char16_t));
        return static_cast<int>(length);
    }
    return 0;
}
