// TStr, TString and SharedWideString.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "support/SharedWideString.h"
#include "support/TString.h"
#include "support/TextConversion.h"
#include "tests/common/TestPlatform.h"

namespace {

std::u16string Units(const char16_t* data) { return data != nullptr ? std::u16string(data) : u"<null>"; }

}  // namespace

TEST(TString, TextlessAndEmptyStringsAreEqualButDiffer) {
    TString none(static_cast<const char*>(nullptr));
    TString empty("");
    EXPECT_FALSE(none.HasText());
    ASSERT_TRUE(empty.HasText());
    EXPECT_STREQ(empty.Data(), "");
    EXPECT_EQ(empty.Capacity(), 1u);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_TRUE(none.IsEqual(empty));
    EXPECT_TRUE(empty.IsEqual(TStr()));
    EXPECT_EQ(none.WideText(), nullptr);
    EXPECT_EQ(Units(empty.WideText()), u"");
    EXPECT_FALSE(TString("ab").IsEqual(TString("abc")));
    EXPECT_FALSE(TString("abd").IsEqual(TString("abc")));
}

TEST(TString, FromUtf16) {
    TString text(u"caf\u00e9 \U0001F600");
    EXPECT_STREQ(text.Data(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(text.Capacity(), 0u);  // a block of unrecorded size
    EXPECT_EQ(Units(text.WideText()), u"caf\u00e9 \U0001F600");

    // A lone surrogate: no text, and no wide form although a copy is cached.
    TString lone(u"a\xD800" u"b");
    EXPECT_FALSE(lone.HasText());
    EXPECT_EQ(lone.WideText(), nullptr);
    EXPECT_FALSE(TString(static_cast<const char16_t*>(nullptr)).HasText());
}

TEST(TString, WideTextIsCachedUntilTheTextChanges) {
    TString text("first");
    const char16_t* wide = text.WideText();
    EXPECT_EQ(text.WideText(), wide);  // served from the cache
    text.Assign("second");
    EXPECT_EQ(Units(text.WideText()), u"second");
    text.Clear();
    EXPECT_EQ(text.WideText(), nullptr);
    EXPECT_FALSE(text.HasText());
    EXPECT_EQ(text.Capacity(), 0u);

    // Above U+10FFFF: valid as detected UTF-8, but with no UTF-16 form.
    TString beyond("\xF4\x90\x80\x80");
    ASSERT_TRUE(beyond.HasText());
    EXPECT_EQ(beyond.WideText(), nullptr);
    EXPECT_EQ(beyond.WideText(), nullptr);  // tried again, still nothing
    EXPECT_FALSE(SharedWideString::FromTString(beyond).HasText());
}

TEST(TString, AssignReserveAndCopy) {
    TString text("abcdef");
    EXPECT_EQ(text.Capacity(), 7u);
    const char* block = text.Data();
    text.Assign("xyz");  // fits: the block is kept
    EXPECT_EQ(text.Data(), block);
    EXPECT_STREQ(text.Data(), "xyz");
    text.Assign("0123456789");  // does not fit
    EXPECT_STREQ(text.Data(), "0123456789");
    EXPECT_EQ(text.Capacity(), 11u);
    text.Reserve(4);  // never shrinks
    EXPECT_EQ(text.Capacity(), 11u);
    text.Reserve(64);
    EXPECT_EQ(text.Capacity(), 64u);
    EXPECT_STREQ(text.Data(), "0123456789");
    text.Assign(text.Data() + 4);  // from its own block
    EXPECT_STREQ(text.Data(), "456789");
    text.Assign(nullptr);
    EXPECT_FALSE(text.HasText());

    TString wide(u"wide");  // capacity 0: the next Assign reallocates
    wide.Assign("w");
    EXPECT_STREQ(wide.Data(), "w");
    EXPECT_EQ(wide.Capacity(), 2u);
    TString wideAgain(u"wide text");
    wideAgain.Assign(wideAgain.Data() + 5);  // from a block that Assign frees
    EXPECT_STREQ(wideAgain.Data(), "text");

    TStr empty;
    empty.Reserve(8);
    EXPECT_STREQ(empty.Data(), "");

    TString original("copy me");
    original.Reserve(100);
    TString copy(original);
    EXPECT_STREQ(copy.Data(), "copy me");
    EXPECT_EQ(copy.Capacity(), 8u);  // exactly length + 1
    TStr assigned;
    assigned = TString("Caf\xE9");  // bytes as they are: the detection already ran
    EXPECT_STREQ(assigned.Data(), "Caf\xC3\xA9");
    TStr latin("Caf\xE9", "ISO-8859-1");
    EXPECT_STREQ(latin.Data(), "Caf\xC3\xA9");
}

TEST(TString, EndsWithAndLowering) {
    struct Case {
        const char* text;
        const char* suffix;
        bool expected;
    };
    const Case cases[] = {
        {"A.GLTF", ".gltf", false}, {"a.gltf", ".gltf", true}, {"a.gltf", "", false},
        {"gltf", ".gltf", false},   {".gltf", ".gltf", true},  {nullptr, ".gltf", false},
        {"x.glb", "glb", true},
    };
    for (const Case& row : cases)
        EXPECT_EQ(TString(row.text).EndsWith(TString(row.suffix)), row.expected)
            << (row.text != nullptr ? row.text : "null") << " " << row.suffix;
    TString upper("A.GLTF \xC3\x89");
    ASSERT_NE(upper.WideText(), nullptr);
    TString lowered = upper.ToLowerCopy();
    EXPECT_STREQ(lowered.Data(), "a.gltf \xC3\x89");  // only A to Z
    EXPECT_TRUE(TString("A.GLTF").ToLowerCopy().EndsWith(TString(".gltf")));
    EXPECT_EQ(Units(lowered.WideText()), u"a.gltf \u00c9");  // not the upper-case cache
    EXPECT_STREQ(upper.Data(), "A.GLTF \xC3\x89");
}

// Under a single-byte locale the C runtime's tolower also folds bytes above
// 127: Windows-1252 maps 8A to 9A, so the UTF-8 of "Ê" (C3 8A) became that
// of "Ú" (C3 9A), and Windows-1254 lowers 'I' to the dotless i (FD).
// Lowering must change the ASCII letters and nothing else, under any locale.
TEST(TString, LoweringFoldsAsciiLettersOnlyUnderAnyLocale) {
    const testsys::SingleByteLocaleName locales[] = {
        {"en_US", "CP1252", "English_United States.1252"},
        {"tr_TR", "CP1254", "Turkish_Turkey.1254"},
        {"ru_RU", "CP1251", "Russian_Russia.1251"},
    };
    // Every character of one and two UTF-8 bytes, each behind an upper-case
    // ASCII letter: every lead byte C2 to DF, every continuation byte.
    std::string text;
    std::string expected;
    char32_t point = 0x80;
    for (char letter = 'A'; point < 0x800; letter = letter == 'Z' ? 'A' : static_cast<char>(letter + 1), ++point) {
        char encoded[4];
        const size_t length = EncodeUtf8(point, encoded);
        text += letter;
        text.append(encoded, length);
        expected += static_cast<char>(letter - 'A' + 'a');
        expected.append(encoded, length);
    }
    text += "I\xC3\x8A.GLTF";
    expected += "i\xC3\x8A.gltf";
    size_t tried = 0;
    for (const testsys::SingleByteLocaleName& name : locales) {
        const std::string locale = testsys::SingleByteLocale(name);
        SCOPED_TRACE(locale);
        if (locale.empty()) continue;
        platform::ThreadLocaleScope scope(locale.c_str());
        if (!scope.Active()) continue;
        ++tried;
        EXPECT_EQ(std::string(TString(text.c_str()).ToLowerCopy().Data()), expected);
        EXPECT_FALSE(TString("\xC3\x8A.gltf").ToLowerCopy().IsEqual(TString("\xC3\x9A.gltf").ToLowerCopy()));
    }
    if (tried == 0) GTEST_SKIP() << "no single-byte locale on this system";
}

TEST(TString, FormatCutsAt1023Bytes) {
    std::string longText(2000, 'z');
    TString cut = TString::Format("%s-%d", longText.c_str(), 5);
    EXPECT_EQ(cut.Length(), 1023u);
    EXPECT_EQ(std::string(cut.Data()), std::string(1023, 'z'));
    EXPECT_STREQ(TString::Format("node %d of %s", 3, "scene").Data(), "node 3 of scene");
    EXPECT_STREQ(TString::Format("%s", "Caf\xE9").Data(), "Caf\xC3\xA9");  // detected like any text
}

TEST(SharedWideString, BodyLayoutIsTheHosts) {
    EXPECT_EQ(offsetof(SharedWideStringBody, text), 0u);
    EXPECT_EQ(offsetof(SharedWideStringBody, count), sizeof(void*));
}

TEST(SharedWideString, Construction) {
    struct Case {
        const char* name;
        SharedWideString handle;
        const char16_t* expected;  // null: a handle without text
    };
    const char16_t wide[] = u"wide \u65e5";
    Case cases[] = {
        {"FromAnsi ASCII", SharedWideString::FromAnsi("primitive 0"), u"primitive 0"},
        {"FromAnsi is windows-1252", SharedWideString::FromAnsi("\x80 \xE9"), u"\u20ac \u00e9"},
        {"FromAnsi byte 81, a C1 control in Windows' table", SharedWideString::FromAnsi("a\x81"), u"a\u0081"},
        {"FromAnsi empty", SharedWideString::FromAnsi(""), u""},
        {"FromAnsi null", SharedWideString::FromAnsi(nullptr), nullptr},
        {"FromWide", SharedWideString::FromWide(wide), wide},
        {"FromWide null", SharedWideString::FromWide(nullptr), nullptr},
        {"FromTString", SharedWideString::FromTString(TString("Caf\xE9")), u"Caf\u00e9"},
        {"FromTString without text", SharedWideString::FromTString(TString()), nullptr},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.handle.Count(), 1) << row.name;
        EXPECT_EQ(Units(row.handle.Text()), Units(row.expected)) << row.name;
    }
    EXPECT_NE(cases[5].handle.Text(), wide);  // a private copy
}

TEST(SharedWideString, ReferenceCounting) {
    SharedWideString handle = SharedWideString::FromWide(u"name");
    {
        SharedWideString copy = handle;
        EXPECT_EQ(handle.Count(), 2);
        EXPECT_EQ(copy.Body(), handle.Body());
        SharedWideString moved = std::move(copy);
        EXPECT_EQ(handle.Count(), 2);
        EXPECT_EQ(copy.Body(), nullptr);
    }
    EXPECT_EQ(handle.Count(), 1);
    SharedWideString& alias = handle;
    handle = alias;  // self-assignment keeps the body
    EXPECT_EQ(handle.Count(), 1);

    // A host record stores the body (count 2); the plug-in lets go; the
    // body stays alive with count 1 until the host releases it.
    SharedWideStringBody* record = handle.Body();
    SharedWideString::AddRef(record);
    handle.Reset();
    EXPECT_EQ(record->count, 1);
    EXPECT_EQ(Units(record->text), u"name");
    SharedWideString::Release(record);  // frees text and body (checked by the address sanitizer)

    SharedWideString other = SharedWideString::FromWide(u"other");
    SharedWideString target = SharedWideString::FromWide(u"target");
    target = other;  // releases "target", shares "other"
    EXPECT_EQ(other.Count(), 2);
    SharedWideString::AddRef(nullptr);
    SharedWideString::Release(nullptr);
    EXPECT_EQ(SharedWideString().Count(), 0);
    EXPECT_FALSE(SharedWideString().HasText());
}
