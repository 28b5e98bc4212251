// printf over UTF-16 text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "support/TextConversion.h"
#include "support/WideFormat.h"

namespace {

// Compares and prints as UTF-8, so that a failed check shows readable text. Utf16ToUtf8 hands over
// an array that must be released here, and its null result is replaced before it reaches
// std::string.
std::string U8(const std::u16string& text) {
    char* bytes = Utf16ToUtf8(text.c_str());
    std::string result = bytes != nullptr ? bytes : "<not convertible>";
    delete[] bytes;
    return result;
}

}  // namespace

TEST(FormatWide, Conversions) {
    struct Case {
        std::u16string expected;
        // Each row makes its own call inside a lambda, because variadic arguments keep their types
        // only at the call itself and could not be stored in the table.
        std::function<std::u16string()> format;
    };
    const char16_t* injected = u"%d%s%n";
    // A negative width taken from the arguments aligns left, as in C. Width and precision count
    // UTF-16 units: the emoji takes two, so %.2s keeps it whole and %.1s yields nothing. %s and
    // %ls read UTF-16 here, while %hs reads narrow UTF-8.
    const Case cases[] = {
        {u"42|   42|42   |00042|+42| 42",
         [] { return FormatWideString(u"%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42); }},
        {u"-7|4294967295|ff|FF|0xff|17",
         [] { return FormatWideString(u"%i|%u|%x|%X|%#x|%o", -7, UINT32_MAX, 255, 255, 255, 15); }},
        {u"18446744073709551615|-9000000000|123",
         [] { return FormatWideString(u"%zu|%lld|%lu", SIZE_MAX, -9000000000LL, 123UL); }},
        {u"3.142|    2.50|0.0001|1e+06|1.500000e+00",
         [] { return FormatWideString(u"%.3f|%8.2f|%g|%g|%e", 3.14159, 2.5, 0.0001, 1e6, 1.5); }},
        {u"   42|42   |00042", [] { return FormatWideString(u"%*d|%-*d|%0*d", 5, 42, -5, 42, 5, 42); }},
        {u"[h\u00e9llo][     h\u00e9llo][h\u00e9llo     ][h\u00e9]",
         [] {
             const char16_t* word = u"h\u00e9llo";
             return FormatWideString(u"[%s][%10s][%-10s][%.2s]", word, word, word, word);
         }},
        {u"\u65e5\U0001F600|\u65e5",
         [] { return FormatWideString(u"%ls|%.1s", u"\u65e5\U0001F600", u"\u65e5\U0001F600"); }},
        {u"\U0001F600", [] { return FormatWideString(u"%.2s", u"\U0001F600x"); }},  // a pair is never split
        {u"", [] { return FormatWideString(u"%.1s", u"\U0001F600"); }},
        {u"caf\u00e9", [] { return FormatWideString(u"%hs", "caf\xC3\xA9"); }},
        {u"\u00e9|  x", [] { return FormatWideString(u"%c|%3c", u'\u00e9', u'x'); }},
        {u"100%", [] { return FormatWideString(u"%d%%", 100); }},
        {u"(null)|(nu",
         [] {
             // The precision also applies to the text printed for a null pointer: %.3s cuts it to
             // its first three characters.
             const char16_t* none = nullptr;
             return FormatWideString(u"%s|%.3s", none, none);
         }},
        {u"%d%s%n!", [injected] { return FormatWideString(u"%s!", injected); }},  // text, never a format
        {u"", [] { return FormatWideString(u""); }},
    };
    for (const Case& row : cases)
        EXPECT_EQ(U8(row.format()), U8(row.expected));
}

TEST(FormatWide, UnreadableFormatsFail) {
    // The formats break off after the percent sign, a width or a length modifier, or name a
    // conversion that is not supported.
    for (const char16_t* format : {u"%", u"abc %", u"%y", u"%n", u"%5", u"%l", u"%\u00e9"}) {
        char16_t buffer[16] = {u'#'};
        // Passed as an argument so that %n would have a valid place to write to if it were ever
        // carried out.
        int count = 0;
        EXPECT_EQ(FormatWide(buffer, 16, format, &count), -1) << U8(format);
        EXPECT_EQ(count, 0);  // %n never writes
        EXPECT_LT(std::char_traits<char16_t>::length(buffer), 16u);
    }
    EXPECT_EQ(FormatWide(nullptr, 0, nullptr), -1);
    // The string form reports a failure as empty text, the same result an empty format gives.
    EXPECT_EQ(FormatWideString(u"%y"), u"");
}

TEST(FormatWide, BoundedOutput) {
    // One unit longer than the capacity passed below, so that the last one shows any write past
    // the limit.
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The result abcdef-12 has 9 units; capacity 5 keeps four of them and the terminator.
    EXPECT_EQ(FormatWide(buffer, 5, u"%s-%d", u"abcdef", 12), 9);  // the whole length
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(FormatWide(buffer, 0, u"abc"), 3);
    EXPECT_EQ(buffer[0], u'a');  // capacity 0: nothing written
    EXPECT_EQ(FormatWide(buffer, 1, u"abc"), 3);
    EXPECT_EQ(buffer[0], u'\0');
    // With capacity 0 the buffer may be null, which lets a caller measure first.
    EXPECT_EQ(FormatWide(nullptr, 0, u"%d", 12345), 5);
    EXPECT_EQ(WideLength(nullptr), 0u);
    EXPECT_EQ(WideLength(u"abc"), 3u);
}

TEST(FormatNarrow, UpperCaseSTakesUtf16) {
    struct Case {
        std::string expected;
        std::function<std::string()> format;
    };
    // Here %s copies bytes unchanged, while %S and %ls turn UTF-16 into UTF-8. Precision counts
    // bytes of output: caf takes 3 and the accented letter 2 more, so %.4S stops after caf.
    const Case cases[] = {
        {"FICHIER de MESSAGES:GENERAL:fr\n",
         [] { return FormatNarrowString("FICHIER de MESSAGES:%S:%S\n", u"GENERAL", u"fr"); }},
        {"caf\xC3\xA9|\xE6\x97\xA5", [] { return FormatNarrowString("%S|%ls", u"caf\u00e9", u"\u65e5"); }},
        {"\xE9|\xFF|x", [] { return FormatNarrowString("%s|%c|%hs", "\xE9", 0xFF, "x"); }},  // bytes stay bytes
        {"[  ab][ab  ][ca]", [] { return FormatNarrowString("[%4s][%-4S][%.2s]", "ab", u"ab", "caf"); }},
        {"caf", [] { return FormatNarrowString("%.4S", u"caf\u00e9"); }},  // a character is never split
        {"(null) 7",
         [] {
             const char16_t* none = nullptr;
             return FormatNarrowString("%S %d", none, 7);
         }},
        {"%S", [] { return FormatNarrowString("%s", "%S"); }},
    };
    for (const Case& row : cases)
        EXPECT_EQ(row.format(), row.expected);
    char small[4];
    // As in the wide version, the full length comes back although only three digits and the
    // terminator fit.
    EXPECT_EQ(FormatNarrow(small, sizeof small, "%d", 123456), 6);
    EXPECT_STREQ(small, "123");
}
