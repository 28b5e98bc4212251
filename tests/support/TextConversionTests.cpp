// UTF conversions, the converter between named encodings and encoding
// detection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/TString.h"
#include "support/TextConversion.h"
#include "tests/common/TestPlatform.h"

namespace {

// Gives a null result a text of its own, so that no text and empty text compare unequal; building
// a std::string from a null pointer would be undefined.
std::string Bytes(const char* data) { return data != nullptr ? std::string(data) : std::string("<no text>"); }

// Does the same for UTF-16 results; like Bytes, it copies up to the first zero unit.
std::u16string Units(const char16_t* data) { return data != nullptr ? std::u16string(data) : u"<null>"; }

const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

// What TString's detecting constructor makes of narrow text: the UTF-8 bytes
// it keeps, or no text at all.
TEST(EncodingDetection, TurnsNarrowTextIntoUtf8) {
    struct Case {
        const char* name;
        const char* input;
        const char* utf8;  // null: no text
    };
    // Read as Latin-1, each byte becomes the character of its own number: C4 is U+00C4, in UTF-8
    // C3 84. The encoded surrogate ED A0 80 goes that way too, so three bytes become six. The
    // literal ending in FA is split before the b, because a hex escape would take that letter in
    // as one more digit.
    const Case cases[] = {
        {"Cafe in UTF-8 stays byte for byte", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Cafe in Latin-1 is converted", "Caf\xE9", "Caf\xC3\xA9"},
        {"lone C4 is Latin-1 A umlaut", "\xC4", "\xC3\x84"},
        {"two Shift-JIS characters in a row", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"one Shift-JIS character is read as Latin-1", "a\x93\xFA" "b", "a\xC2\x93\xC3\xBA" "b"},
        {"three accented letters in a row are not the accented set", "\xE9\xE9\xE9", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"two accented letters in a row are", "n\xE9\xE9", "n\xC3\xA9\xC3\xA9"},
        {"Shift-JIS look-alike that code page 932 rejects", "\x81\x7F\x81\x7F", nullptr},
        {"encoded surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"empty text", "", ""},
        {"null", nullptr, nullptr},
    };
    for (const Case& row : cases) {
        TString text(row.input);
        EXPECT_EQ(Bytes(text.Data()), Bytes(row.utf8)) << row.name;
        // strlen needs a real string, so rows that expect no text end with the comparison above.
        if (row.utf8 != nullptr) {
            // The block fits the kept UTF-8 exactly, also after a conversion: Caf and E9 come in
            // as 4 bytes, are kept as 5, and the terminator makes the capacity 6.
            EXPECT_EQ(text.Capacity(), std::strlen(row.utf8) + 1) << row.name;
        }
    }
    EXPECT_EQ(Units(TString("Caf\xC3\xA9").WideText()), u"Caf\u00e9");
    EXPECT_EQ(Units(TString("Caf\xE9").WideText()), u"Caf\u00e9");
    EXPECT_EQ(Units(TString("\x93\xFA\x96\x7B").WideText()), u"\u65e5\u672c");
}

TEST(EncodingDetection, TheThreeTests) {
    struct Case {
        const char* bytes;
        size_t count;  // the callers include the terminator
        bool utf8;
        bool latin1;
        bool shiftJis;
    };
    // The counts matter as much as the bytes. The two Shift-JIS characters pass with count 5,
    // where the terminator closes the run, and fail with count 4. The verdicts do not exclude one
    // another: plain ASCII passes as UTF-8 and as Latin-1, and E0 01 E0 01 as Latin-1 and as
    // Shift-JIS.
    const Case cases[] = {
        {"plain", 6, true, true, false},
        {"Caf\xC3\xA9", 6, true, false, false},
        {"Caf\xE9", 5, false, true, false},
        {"\xF4\x90\x80\x80", 5, true, false, false},  // beyond U+10FFFF is still well formed
        {"\xC0\x80", 3, true, false, false},          // overlong forms pass
        {"\xF8\x88\x80\x80\x80", 6, false, false, false},
        {"\xE6\x97", 3, false, false, false},  // cut off by the terminator
        {"\x93\xFA\x96\x7B", 5, false, false, true},
        {"\x93\xFA\x96\x7B", 4, false, false, false},  // no byte below 0x80 closes the run
        {"\x93\xFA" "a\x96\x7B", 6, false, false, false},
        {"\xE0\x01\xE0\x01", 5, false, true, true},  // the second byte after E0-EF is unchecked
        {"\x85\x40\x85\x40", 5, false, false, false},
        {"\x93", 2, false, false, false},  // a lead needs 40-FC after it
    };
    for (const Case& row : cases) {
        // Built with the count, so that the trace also shows the terminator where the row includes
        // it.
        SCOPED_TRACE(::testing::PrintToString(std::string(row.bytes, row.count)));
        EXPECT_EQ(IsValidUtf8(U(row.bytes), row.count), row.utf8);
        EXPECT_EQ(LooksLikeAccentedLatin1(U(row.bytes), row.count), row.latin1);
        EXPECT_EQ(LooksLikeShiftJis(U(row.bytes), row.count), row.shiftJis);
    }
}

TEST(Utf8ToUtf16, DecodesByLeadByteAndRejectsWhatCannotBeUtf16) {
    struct Case {
        const char* input;
        const char16_t* expected;  // null: failure
    };
    // The payload bits decide. F4 90 80 80 adds up to 0x110000, one above the last code point, and
    // has no surrogate pair. The overlong C1 81 gives (1 << 6) | 1 = 0x41, the letter A, and ED A0
    // 80 gives the single unit D800. A stray continuation byte, a sequence cut by the terminator
    // and a lead followed by an ordinary character all fail.
    const Case cases[] = {
        {"", u""},
        {"A\xC3\xA9\xE6\x97\xA5", u"A\u00e9\u65e5"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF4\x90\x80\x80", nullptr},  // above U+10FFFF
        {"\xC1\x81", u"A"},             // overlong, accepted
        {"\xED\xA0\x80", u"\xD800"},    // encoded surrogate, accepted
        {"\x80", nullptr},
        {"\xE6\x97", nullptr},
        {"\xC3(", nullptr},
        {"\xFC\x84\x80\x80\x80\x80", nullptr},  // 5 continuations, far above U+10FFFF
    };
    for (const Case& row : cases) {
        // The caller owns the returned array, and the array form of unique_ptr releases it with
        // delete[]; after a failure it holds null, which Units turns into its marker.
        std::unique_ptr<char16_t[]> result(Utf8ToUtf16(row.input));
        EXPECT_EQ(Units(result.get()), Units(row.expected)) << ::testing::PrintToString(std::string(row.input));
    }
    EXPECT_EQ(Utf8ToUtf16(nullptr), nullptr);
}

TEST(Utf16ToUtf8, EncodesPairsAndRejectsLoneSurrogates) {
    struct Case {
        const char16_t* input;
        const char* expected;  // null: failure
    };
    // The failing rows cover a low surrogate with nothing before it and a high one followed by the
    // terminator, by a letter or by another high one. D800 and A are separate literals because A
    // is a hex digit and would join the escape.
    const Case cases[] = {
        {u"", ""},
        {u"A\u00e9\u65e5", "A\xC3\xA9\xE6\x97\xA5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xDC00", nullptr},
        {u"a\xD800", nullptr},
        {u"\xD800" u"A", nullptr},
        {u"\xD800\xD800", nullptr},
    };
    for (const Case& row : cases) {
        std::unique_ptr<char[]> result(Utf16ToUtf8(row.input));
        EXPECT_EQ(Bytes(result.get()), Bytes(row.expected));
    }
    // Long text crosses several growth steps.
    std::u16string longText(1000, u'\u20ac');
    // Each euro sign is one UTF-16 unit but three UTF-8 bytes, so 1000 units must give 3000 bytes.
    std::unique_ptr<char[]> result(Utf16ToUtf8(longText.c_str()));
    // A fatal check, because strlen below must not be given null.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::strlen(result.get()), 3000u);
    EXPECT_EQ(Utf16ToUtf8(nullptr), nullptr);
}

TEST(EncodingCodePage, NamesAndPatterns) {
    struct Case {
        const char* name;
        int codePage;
    };
    // The number after cp is read with C's prefixes: 0x4E4 is hexadecimal for 1252 and 010 is
    // octal for 8, while the x trailing 932 is ignored. The prefix matches as cp or CP but not as
    // Cp. A name that yields no code page, a locale name included, gives -1.
    const Case cases[] = {
        {"windows-1252", 1252},   {"utf8", 65001},         {"UTF-8", 65001},     {"cp0x4E4", 1252},
        {"Cp1252", -1},           {"cp1252", 1252},        {"CP1252", 1252},     {"CP932x", 932},
        {"Windows-1252", -1},     {"unicodelittle", 1200}, {"utf-16", 1200},     {"WCHAR_T", 1200},
        {"ucs-2-internal", 1200}, {"iso-8859-1", 28591},   {"Shift_JIS", 932},   {"sjis", 932},
        {"shift-jis", 932},       {"cp010", 8},            {"fr_FR.UTF-8", -1},  {"", -1},
        {nullptr, -1},
    };
    for (const Case& row : cases)
        EXPECT_EQ(EncodingCodePage(row.name), row.codePage) << (row.name != nullptr ? row.name : "null");
}

TEST(ConvertText, BetweenNamedEncodings) {
    struct Case {
        const char* name;
        const char* target;
        const char* source;
        std::string input;   // for a UTF-16 source: little-endian bytes
        std::string output;  // "<null>" for no output
    };
    using namespace std::string_literals;
    // The locale rows take their names, texts and expected bytes from the machine the test runs
    // on, since the locales installed there differ.
    const testsys::LocaleFacts& locale = testsys::Locale();
    // The s suffix keeps zero bytes inside the strings, and a terminator passed in is converted
    // like any character. The reversal for Hebrew and Arabic leaves the last byte where it is,
    // terminator or not: the Arabic row has none, so C7 C8 CA becomes C8 C7 CA.
    const Case cases[] = {
        {"UTF-8 to UTF-16", "UTF-16", "UTF-8", "\xC3\xA9"s + '\0', "\xE9\x00\x00\x00"s},
        {"UTF-16 to Latin-1", "ISO-8859-1", "UTF-16", "\xE9\x00" "a\x00"s, "\xE9" "a"s},
        {"windows-1252 euro to UTF-8", "UTF-8", "windows-1252", "\x80"s, "\xE2\x82\xAC"s},
        {"windows-1252 byte 8D is the C1 control, as in Windows' table", "UTF-8", "windows-1252", "\x8D"s,
         "\xC2\x8D"s},
        {"Shift-JIS to UTF-8", "UTF-8", "SJIS", "\x93\xFA"s, "\xE6\x97\xA5"s},
        {"invalid UTF-8 fails", "UTF-16", "UTF-8", "\xFF"s, "<null>"},
        {"unmappable character becomes ?", "ISO-8859-1", "UTF-8", "\xE6\x97\xA5"s, "?"},
        {"same code page copies", "utf8", "UTF-8", "\xFF\xFE"s, "\xFF\xFE"s},
        {"Hebrew output is reversed but for the terminator", "cp1255", "UTF-8",
         "\xD7\x90\xD7\x91"s + '\0', "\xE1\xE0"s + '\0'},
        {"Arabic output too", "windows-1256", "UTF-8", "\xD8\xA7\xD8\xA8\xD8\xAA"s, "\xC8\xC7\xCA"s},
        {"a locale target uses its character set", locale.locale, locale.encoding, locale.text, locale.localeText},
        {"a locale source uses its character set", "UTF-8", locale.locale, locale.localeText, locale.utf8Text},
        {"two locale names copy", "C", locale.locale, "\xE9"s, "\xE9"s},
        {"an unknown code page fails", "cp99999", "UTF-8", "a"s, "<null>"},
        // Not the detection: a locale name that no locale has, so the
        // thread's own ANSI code page decodes.
        {"detection is case-sensitive", "UTF-8", "AUTODETECT_UTF8", "\xE9"s,
         locale.threadDecodesE9 ? "\xC3\xA9"s : "<null>"s},
        {"detection copies valid UTF-8 to any target", "ISO-8859-1", "autodetect_utf8", "\xC3\xA9"s,
         "\xC3\xA9"s},
        {"empty input gives no output", "UTF-8", "ISO-8859-1", ""s, "<null>"},
    };
    for (const Case& row : cases) {
        char* output = nullptr;
        // A value no row produces, so that the zero expected after a failure must have been
        // written by ConvertText.
        size_t size = 12345;
        bool wide = EncodingCodePage(row.source) == 1200;
        // The count is in units of the source encoding: the four bytes E9 00 61 00 are passed as
        // two UTF-16 units.
        size_t count = wide ? row.input.size() / 2 : row.input.size();
        // The return value is 0 even for rows that fail to convert; what tells a failure is the
        // null output with size 0.
        ASSERT_EQ(ConvertText(row.target, row.source, row.input.data(), count, &output, &size), 0) << row.name;
        std::unique_ptr<char[]> owned(output);
        // Taken by size, as the output may hold zero bytes.
        std::string result = output != nullptr ? std::string(output, size) : "<null>";
        EXPECT_EQ(result, row.output) << row.name;
        if (output == nullptr) {
            EXPECT_EQ(size, 0u) << row.name;
        }
    }
}
