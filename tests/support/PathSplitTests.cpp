// Path splitting and error texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/PathSplit.h"
#include "support/TextConversion.h"

namespace {

// Keeps a piece without text apart from an empty one: "C:file.gltf" has the drive "", while the
// failing "C:dir\\file.gltf" must leave "<no text>".
std::string Piece(const TStr& text) { return text.HasText() ? std::string(text.Data()) : "<no text>"; }

std::string U8(const char16_t* text) {
    // The array form of unique_ptr releases the converted text with delete[], after the return
    // value has been copied from it.
    std::unique_ptr<char[]> bytes(Utf16ToUtf8(text));
    return bytes != nullptr ? bytes.get() : "<not convertible>";
}

}  // namespace

TEST(TError, TextsAndSuccess) {
    struct Case {
        int32_t code;
        const char* text;
        bool success;
    };
    // The text and the success flag depend on the low 24 bits: 0x05000008 reads as 8, and
    // 0x7F000000 as 0, hence success. For -1 those bits are 0xFFFFFF, which has no text of its
    // own.
    const Case cases[] = {
        {0, "Success", true},
        {1, "Can't open file", false},
        {5, "Split Path Failure", false},
        {8, "Allocation Error", false},
        {14, "Not Implemented", false},
        {16, "Unmanaged error code", false},
        {23, "Unzip Error Invalid Filename", false},
        {25, "Laola directory doesn't exists", false},
        {26, "Unmanaged error code", false},
        {-1, "Unmanaged error code", false},
        {0x05000008, "Allocation Error", false},  // the top 8 bits take no part
        {0x7F000000, "Success", true},
    };
    for (const Case& row : cases) {
        TError error(row.code);
        EXPECT_STREQ(error.Text(), row.text) << row.code;
        EXPECT_EQ(error.IsSuccess(), row.success) << row.code;
        // Code() gives back the number unmasked, top bits included.
        EXPECT_EQ(error.Code(), row.code);
    }
}

TEST(SplitPath, Pieces) {
    struct Case {
        const char* path;
        int32_t code;
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
    };
    // An extension keeps its dot and starts at the last one, or one dot earlier when the last part
    // is a number or empty: "a.b.1.2" gives ".1.2" and "a.b." gives ".b.". A leading dot belongs
    // to the name in ".hidden" but starts the extension in "dir/.hidden". A drive is split off
    // when a separator follows the colon; without any separator "C:" stays in the name, and with
    // one further on the path fails with code 8.
    const Case cases[] = {
        {"C:\\models\\car.gltf", 0, "C:", "\\models\\", "car", ".gltf"},
        {"/data/scene.prt.3", 0, "", "/data/", "scene", ".prt.3"},  // a numeric last part joins the extension
        {"a.b.1.2", 0, "", "", "a.b", ".1.2"},
        {"a.b.c", 0, "", "", "a.b", ".c"},
        {"file.", 0, "", "", "file", "."},
        {"a.b.", 0, "", "", "a", ".b."},
        {".hidden", 0, "", "", ".hidden", ""},
        {"dir/.hidden", 0, "", "dir/", "", ".hidden"},
        {"dir.d/file", 0, "", "dir.d/", "file", ""},
        {"/file.gltf", 0, "", "/", "file", ".gltf"},
        {"C:file.gltf", 0, "", "", "C:file", ".gltf"},
        {"C:/a/b/", 0, "C:", "/a/b/", "", ""},
        {"\\\\server\\share\\file.gltf", 0, "", "\\\\server\\share\\", "file", ".gltf"},
        {"x.-5", 0, "", "", "x", ".-5"},
        {"x. 5", 0, "", "", "x", ". 5"},
        {"caf\xC3\xA9/mod\xC3\xA8le.glb", 0, "", "caf\xC3\xA9/", "mod\xC3\xA8le", ".glb"},
        {"C:dir\\file.gltf", 8, "<no text>", "<no text>", "<no text>", "<no text>"},
    };
    for (const Case& row : cases) {
        // No row expects "old", so an output that SplitPath left alone would show up. The last row
        // thus also proves that code 8 clears what the caller had there.
        TString drive("old");
        TString directory("old");
        TString name("old");
        TString extension("old");
        TError error = SplitPath(TString(row.path), drive, directory, name, extension);
        EXPECT_EQ(error.Code(), row.code) << row.path;
        EXPECT_EQ(Piece(drive), row.drive) << row.path;
        EXPECT_EQ(Piece(directory), row.directory) << row.path;
        EXPECT_EQ(Piece(name), row.name) << row.path;
        EXPECT_EQ(Piece(extension), row.extension) << row.path;
    }
}

TEST(SplitPath, LimitsAndEmptyPath) {
    struct Case {
        std::string path;
        int32_t code;
    };
    // Name, directory and extension may each hold 255 characters, counting the directory's
    // separators and the extension's dot. So 254 'd' plus "/" makes 255 and passes, while 255 'd'
    // makes 256 and fails. After "C:" the leading "/" counts too: 1 + 253 + 1 is 255, and one more
    // 'd' is too many.
    const Case cases[] = {
        {"d/" + std::string(255, 'n') + ".gltf", 0},
        {"d/" + std::string(256, 'n') + ".gltf", 8},
        {std::string(256, 'n'), 8},  // no separator
        {"name." + std::string(254, 'e'), 0},
        {"name." + std::string(255, 'e'), 8},
        {std::string(254, 'd') + "/name", 0},
        {std::string(255, 'd') + "/name", 8},
        {"C:/" + std::string(253, 'd') + "/name", 0},
        {"C:/" + std::string(254, 'd') + "/name", 8},
    };
    for (const Case& row : cases) {
        TStr drive, directory, name, extension;
        EXPECT_EQ(SplitPath(TString(row.path.c_str()), drive, directory, name, extension).Code(), row.code)
            << row.path.size();
        if (row.code != 0) {
            EXPECT_FALSE(name.HasText() || directory.HasText() || extension.HasText() || drive.HasText());
        }
    }

    TString drive("keep");
    TString directory("keep");
    TString name("keep");
    TString extension("keep");
    // An empty path fails differently from one that is too long: it gives kErrorSplitPath and does
    // not clear the name. An empty text and a default-constructed TString must behave alike.
    for (const TString& empty : {TString(""), TString()}) {
        TError error = SplitPath(empty, drive, directory, name, extension);
        EXPECT_EQ(error.Code(), kErrorSplitPath);
        EXPECT_STREQ(error.Text(), "Split Path Failure");
        EXPECT_STREQ(name.Data(), "keep");  // untouched
    }
}

// There is no error code here, so a path that SplitPath refuses, such as "C:dir\\file.gltf" or "",
// has to come back as empty text. EXPECT_STREQ would fail on a null pointer, so null is not
// accepted in its place.
TEST(SplitPath, BareFileName) {
    EXPECT_STREQ(BareFileName(TString("C:\\models\\car.gltf")).Data(), "car");
    EXPECT_STREQ(BareFileName(TString("scene.glb")).Data(), "scene");
    EXPECT_STREQ(BareFileName(TString("C:dir\\file.gltf")).Data(), "");
    EXPECT_STREQ(BareFileName(TString("")).Data(), "");
}

TEST(SplitWidePath, Pieces) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    };
    // The rules differ from SplitPath's. The folder includes the drive and loses one closing
    // separator, so "dir//" gives "dir/" and "/file.gltf" gives an empty folder. The extension has
    // no dot and starts after the last one, whatever follows it. A colon ends the folder even
    // without a separator, as in "C:file", and ".hidden" is all extension.
    const Case cases[] = {
        {u"C:\\models\\car.gltf", u"C:\\models", u"car", u"gltf"},
        {nullptr, u"", u"", u""},
        {u"", u"", u"", u""},
        {u"/file.gltf", u"", u"file", u"gltf"},
        {u"C:\\file.gltf", u"C:", u"file", u"gltf"},
        {u"C:file", u"C:", u"file", u""},
        {u"a/b.tar.gz", u"a", u"b.tar", u"gz"},
        {u"dir.d/file", u"dir.d", u"file", u""},
        {u".hidden", u"", u"", u"hidden"},
        {u"file.", u"", u"file", u""},
        {u"\\\\server\\share\\m\u00e8re.glb", u"\\\\server\\share", u"m\u00e8re", u"glb"},
        {u"dir//", u"dir/", u"", u""},
    };
    for (const Case& row : cases) {
        char16_t folder[kWideFolderCapacity];
        char16_t name[kWideNameCapacity];
        char16_t extension[kWideExtensionCapacity];
        SplitWidePath(row.path, folder, name, extension);
        std::string path = row.path != nullptr ? U8(row.path) : "null";
        // Building a u16string from an array reads up to the first zero, so each buffer must be
        // terminated even when the path is null.
        EXPECT_EQ(std::u16string(folder), row.folder) << path;
        EXPECT_EQ(std::u16string(name), row.name) << path;
        EXPECT_EQ(std::u16string(extension), row.extension) << path;
    }
}

// Components longer than the buffers are cut to fit. Each buffer is a heap
// block of exactly the documented size, so the address sanitizer sees a
// write past any of them.
TEST(SplitWidePath, NeverOverrunsTheCallersBuffers) {
    struct Case {
        std::u16string path;
        size_t folder;
        size_t name;
        size_t extension;
    };
    const std::u16string long600(600, u'x');
    // The numbers are lengths without the terminator. In the first row the folder is 2 for "C:"
    // plus 255 of the directory, 257 in all, so its buffer needs at least 258 units. The name
    // stops at 255 and the extension at 254. Cutting one component must not disturb the next: the
    // name is still found after an overlong folder. The last row's folder is kept whole, 2 + 254 =
    // 256.
    const Case cases[] = {
        {u"C:\\" + long600 + u"\\" + long600 + u"." + long600, 257, 255, 254},
        {long600 + u"/" + long600, 255, 255, 0},
        {u"C:" + long600, 2, 255, 0},
        {u"." + long600, 0, 0, 254},
        {u"n." + long600, 0, 1, 254},
        {u"C:" + std::u16string(254, u'd') + u"/f.e", 256, 1, 1},
    };
    for (const Case& row : cases) {
        auto folder = std::make_unique<char16_t[]>(kWideFolderCapacity);
        auto name = std::make_unique<char16_t[]>(kWideNameCapacity);
        auto extension = std::make_unique<char16_t[]>(kWideExtensionCapacity);
        SplitWidePath(row.path.c_str(), folder.get(), name.get(), extension.get());
        EXPECT_EQ(std::char_traits<char16_t>::length(folder.get()), row.folder) << row.path.size();
        EXPECT_EQ(std::char_traits<char16_t>::length(name.get()), row.name) << row.path.size();
        EXPECT_EQ(std::char_traits<char16_t>::length(extension.get()), row.extension) << row.path.size();
    }
}
