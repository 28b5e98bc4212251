// Data uris decoded by the module: the same bytes as tinygltf's base64
// decoder for any text, and, for buffers and images, the same load as
// tinygltf's defaults (result, messages, model) with tinygltf's own decoder
// never called for the uris the module takes out.
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/DataUris.h"
#include "support/Base64.h"
#include "tests/boundary/Base64Probe.h"
#include "tests/boundary/GuardedLoad.h"
#include "tests/hostile/HostileCases.h"

namespace tinygltf {
std::string base64_decode(std::string const& encoded);
}

namespace {

std::vector<uint8_t> Decoded(const std::string& text) {
    std::vector<uint8_t> bytes;
    DecodeBase64(text.data(), text.size(), bytes);
    return bytes;
}

std::vector<uint8_t> TinygltfDecoded(const std::string& text) {
    const std::string decoded = tinygltf::base64_decode(text);
    return {decoded.begin(), decoded.end()};
}

TEST(Base64, DecodesEveryTextToTinygltfsBytes) {
    const std::string rows[] = {
        "", "A", "AA", "AAA", "AAAA", "QQ==", "QUI=", "QUJD", "QUJDRA", "QUJDRA==", "////", "+/+/",
        // Decoding stops at '=' and at any character outside the alphabet.
        "QUJD=QUJD", "QUJD*QUJD", "QU JD", "QUJD\n", "QUJDR\xC3\xA9", "=QUJD", "Q", "QUJDR",
        // Unused low bits of a final group are ignored, not refused.
        "QR==", "QUJ=",
    };
    for (const std::string& row : rows) EXPECT_EQ(Decoded(row), TinygltfDecoded(row)) << '"' << row << '"';

    // Random texts over the alphabet, padding and a few strangers.
    std::mt19937 random(11);
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/+/==*- \x80";
    for (int row = 0; row < 2000; ++row) {
        std::string text(random() % 40, ' ');
        const bool clean = row % 2 == 0;
        for (char& c : text) c = characters[random() % (clean ? 64 : characters.size())];
        EXPECT_EQ(Decoded(text), TinygltfDecoded(text)) << '"' << text << '"';
    }
}

TEST(Base64, ReportsWhereDecodingStopped) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(DecodeBase64("QUJDRA==", 8, bytes), 6u);
    EXPECT_EQ(DecodeBase64("QUJD*QUJD", 9, bytes), 4u);
    EXPECT_EQ(DecodeBase64("QUJDRA", 6, bytes), 6u);
}

// ---------------------------------------------------------------------------
// Buffers and images with data uris: the guarded load against the defaults.

std::string DataUri(const std::string& header, const Bytes& bytes) { return header + Base64(bytes); }

Bytes TrianglePlus(size_t extra) {
    Bytes bytes = TrianglePositions();
    bytes.resize(bytes.size() + extra, 0x5A);
    return bytes;
}

std::string Buffer(const std::string& uri, size_t byteLength) {
    return R"({"byteLength":)" + std::to_string(byteLength) + R"(,"uri":")" + uri + "\"}";
}

std::string WithImage(const std::string& uri) {
    return TriangleGltf(EmbeddedTriangleBuffer(), R"(,"images":[{"uri":")" + uri + R"(","name":"embedded"}])");
}

// Image 0 with uri first (not a data uri), image 1 with dataUri.
std::string WithTwoImages(const std::string& first, const std::string& dataUri) {
    return TriangleGltf(EmbeddedTriangleBuffer(),
                        R"(,"images":[{"uri":")" + first + R"(","name":"first"},{"uri":")" + dataUri + R"("}])");
}

const char kOctetStream[] = "data:application/octet-stream;base64,";

struct DataUriRow {
    const char* name;
    std::string document;  // a .gltf, or a .glb when binary
    bool binary;
    // Data uris the module decodes. tinygltf decodes each of them with one
    // call of its decoder, which the guarded load must never make.
    size_t takenOut;
};

std::vector<DataUriRow> DataUriRows() {
    const std::string triangle = Base64(TrianglePositions());
    const Bytes png = MakeSmallPng(3, 2);
    return {
        {"BufferOctetStream", TriangleGltf(EmbeddedTriangleBuffer()), false, 1},
        {"BufferGltfBuffer", TriangleGltf(Buffer(DataUri("data:application/gltf-buffer;base64,", TrianglePositions()), 36)),
         false, 1},
        {"BufferOnePadding", TriangleGltf(Buffer(DataUri(kOctetStream, TrianglePlus(2)), 38)), false, 1},
        {"BufferTwoPaddings", TriangleGltf(Buffer(DataUri(kOctetStream, TrianglePlus(1)), 37)), false, 1},
        {"BufferInBinaryContainer",
         std::string(reinterpret_cast<const char*>(MakeGlb(TriangleGltf(EmbeddedTriangleBuffer()), {}, false).data()),
                     MakeGlb(TriangleGltf(EmbeddedTriangleBuffer()), {}, false).size()),
         true, 1},
        // What tinygltf refuses or repairs is left to it: the same messages.
        {"BufferSizeDiffersFromByteLength", TriangleGltf(Buffer(DataUri(kOctetStream, TrianglePositions()), 40)), false,
         0},
        {"BufferNothingDecodes", TriangleGltf(Buffer(kOctetStream, 36)), false, 0},
        {"BufferUndecodablePayload", TriangleGltf(Buffer(std::string(kOctetStream) + "*AAA", 36)), false, 0},
        {"BufferJunkAfterThePayload", TriangleGltf(Buffer(std::string(kOctetStream) + triangle + "*junk", 36)), false,
         0},
        {"BufferMoreAfterPadding", TriangleGltf(Buffer(DataUri(kOctetStream, TrianglePlus(1)) + "QUJD", 37)), false,
         0},
        {"BufferUnknownMediaType", TriangleGltf(Buffer("data:application/x-foo;base64," + triangle, 36)), false, 0},
        {"BufferEscapeInUri", TriangleGltf(Buffer(std::string(kOctetStream) + "\\u0041" + triangle.substr(1), 36)),
         false, 0},
        {"BufferUriTwice",
         TriangleGltf(R"({"byteLength":36,"uri":")" + DataUri(kOctetStream, TrianglePositions()) + R"(","uri":")" +
                      DataUri(kOctetStream, TrianglePlus(4)) + "\"}"),
         false, 0},
        {"BufferByteLengthNotPlain", TriangleGltf(Buffer(DataUri(kOctetStream, TrianglePositions()), 36).replace(14, 2, "3.6e1")),
         false, 0},
        {"ImagePng", WithImage(DataUri("data:image/png;base64,", png)), false, 2},
        {"ImageJpegHeaderOverPngBytes", WithImage(DataUri("data:image/jpeg;base64,", png)), false, 2},
        {"ImageOctetStream", WithImage(DataUri(kOctetStream, png)), false, 2},
        {"ImageNotAnImage", WithImage(DataUri("data:image/png;base64,", ToBytes("hello, world"))), false, 2},
        {"ImageUndecodablePayload", WithImage("data:image/png;base64,@@@@"), false, 1},
        // tinygltf url-decodes a uri before it asks for the file: "%00" and
        // '%' with two non-hex characters become NUL. Taken out, the data
        // uris would become NUL-and-number names (the buffer's entry 0, the
        // image's 1), which such a uri could spell, and its element would
        // take the bytes of another. (Each uri starts in a missing folder:
        // tinygltf's defaults cut the name at the NUL, and the asset's own
        // folder would make them read a directory.)
        {"ImageUriPercentZeroSpellsAPlaceholder", WithTwoImages("textures/%001", DataUri("data:image/png;base64,", png)), false,
         0},
        {"ImageUriPercentNonHexSpellsAPlaceholder",
         WithTwoImages("textures/100%zz1", DataUri("data:image/png;base64,", png)), false, 0},
        {"BufferUriPercentZeroSpellsAnImagesPlaceholder",
         TriangleGltf(EmbeddedTriangleBuffer() + "," + Buffer("data/%001", png.size()),
                      R"(,"images":[{"uri":")" + DataUri("data:image/png;base64,", png) + R"("}])"),
         false, 0},
        // An escape that decodes to another byte leaves the fast path open.
        {"ImageUriPercentEscapeOfABlank",
         WithTwoImages("textures/my%20picture.png", DataUri("data:image/png;base64,", png)), false, 2},
        // A number beyond size_t: not a wrapped entry, not an exception.
        {"ImageUriPlaceholderNumberBeyondSizeT",
         WithTwoImages("textures/%0018446744073709551616", DataUri("data:image/png;base64,", png)), false, 0},
        // The parser keeps the last of two same-named root members; the
        // second "images", spelled with an escape, has no data uri.
        {"ImagesGivenTwiceOnceWithAnEscape",
         TriangleGltf(EmbeddedTriangleBuffer(), R"(,"images":[{"uri":")" + DataUri("data:image/png;base64,", png) +
                                                    R"("}],"im\u0061ges":[{"uri":"picture.png"}])"),
         false, 0},
    };
}

class DataUriFile : public testing::TestWithParam<DataUriRow> {};

TEST_P(DataUriFile, LoadsAsWithTheDefaults) {
    const DataUriRow& row = GetParam();
    ScratchFolder folder;
    const std::string path = folder / (row.binary ? "embedded.glb" : "embedded.gltf");
    WriteFile(path, row.document);
    const size_t beforeDefaults = TinygltfBase64Calls();
    const LoadOutcome defaults = LoadWithDefaults(path);
    const size_t defaultCalls = TinygltfBase64Calls() - beforeDefaults;
    const size_t beforeGuarded = TinygltfBase64Calls();
    const LoadOutcome guarded = LoadGuarded(path);
    const size_t guardedCalls = TinygltfBase64Calls() - beforeGuarded;

    EXPECT_EQ(guarded.ok, defaults.ok);
    EXPECT_EQ(guarded.err, defaults.err);
    EXPECT_EQ(guarded.warn, defaults.warn);
    EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
    if (defaults.ok) {
        EXPECT_TRUE(WithKeptImagesDecoded(guarded.model) == defaults.model);
    }
    if (!TinygltfBase64CallsCounted()) return;  // the rest needs the probe
    ASSERT_GE(defaultCalls, row.takenOut) << "the probe sees tinygltf's decoder";
    EXPECT_EQ(guardedCalls, defaultCalls - row.takenOut) << "tinygltf decoded a data uri the module took out";
}

INSTANTIATE_TEST_SUITE_P(Uris, DataUriFile, testing::ValuesIn(DataUriRows()),
                         [](const testing::TestParamInfo<DataUriRow>& row) { return row.param.name; });

// The names the file callbacks take for placeholders: exactly NUL and an
// entry's number, never a number that wraps or a spelling with more digits.
TEST(DataUriPlaceholders, OnlyTheEntriesOwnNamesAreServed) {
    std::string text = TriangleGltf(EmbeddedTriangleBuffer());
    DataUris uris;
    uris.TakeOut(reinterpret_cast<unsigned char*>(text.data()), text.size(), text.size(), false);
    ASSERT_TRUE(uris.Names(DataUris::Placeholder(0))) << "the buffer's data uri was taken out";
    const std::string strangers[] = {
        DataUris::Placeholder(1),
        std::string(1, '\0') + "18446744073709551616",  // 2^64: wraps to entry 0
        std::string(1, '\0') + "18446744073709551617",
        std::string(1, '\0') + "00",
        std::string(1, '\0') + "0x",
        std::string(1, '\0'),
        "0",
    };
    for (const std::string& name : strangers) {
        SCOPED_TRACE(name.substr(1));
        EXPECT_FALSE(uris.Names(name));
        std::vector<unsigned char> bytes;
        EXPECT_FALSE(uris.Serve(name, bytes));
    }
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(uris.Serve(DataUris::Placeholder(0), bytes));
    EXPECT_EQ(bytes, TrianglePositions());
}

// A uri that decodes to a name holding a NUL names no file, also where the
// name cut at the NUL exists.
TEST(DataUriText, AUriDecodingToANulNamesNoFile) {
    ScratchFolder folder;
    WriteFile(folder / "picture.png", MakeSmallPng(3, 2));
    const std::string path = folder / "cut.gltf";
    WriteFile(path, WithTwoImages("picture.png%00", DataUri("data:image/png;base64,", MakeSmallPng(3, 2))));
    const LoadOutcome guarded = LoadGuarded(path);
    ASSERT_TRUE(guarded.ok) << guarded.err;
    ASSERT_EQ(guarded.model.images.size(), 2u);
    EXPECT_FALSE(guarded.model.images[0].as_is);
    EXPECT_TRUE(guarded.model.images[0].image.empty());
    EXPECT_NE(guarded.warn.find("File not found"), std::string::npos) << guarded.warn;
    EXPECT_TRUE(guarded.model.images[1].as_is) << "the data uri still loads";
}

// Offsets in the text stay where they were, so a parser message about a
// later part of the file is the same.
TEST(DataUriText, ParserMessagesAfterATakenOutUriAreUnchanged) {
    ScratchFolder folder;
    const std::string path = folder / "broken.gltf";
    std::string text = TriangleGltf(EmbeddedTriangleBuffer());
    text.insert(text.size() - 1, R"(,"extras":{"broken": tru})");
    WriteFile(path, text);
    const LoadOutcome defaults = LoadWithDefaults(path);
    const LoadOutcome guarded = LoadGuarded(path);
    ASSERT_FALSE(defaults.ok);
    EXPECT_NE(defaults.err.find("column"), std::string::npos) << defaults.err;
    EXPECT_EQ(guarded.err, defaults.err);
}

}  // namespace

namespace {

// The main file's data uris are overwritten in place in the bytes held for
// the parse (a copy-on-write mapping on Windows): the file itself must never
// change.
TEST(DataUriText, TheMainFileOnDiskStaysAsItWas) {
    ScratchFolder folder;
    for (const bool binary : {false, true}) {
        const std::string gltf = TriangleGltf(EmbeddedTriangleBuffer());
        const Bytes bytes = binary ? MakeGlb(gltf, {}, false) : ToBytes(gltf);
        const std::string path = folder / (binary ? "mapped.glb" : "mapped.gltf");
        WriteFile(path, bytes);
        const size_t before = TinygltfBase64Calls();
        ASSERT_TRUE(LoadGuarded(path).ok);
        EXPECT_EQ(TinygltfBase64Calls(), before) << "the data uri was taken out";
        std::ifstream in(path, std::ios::binary);
        const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, bytes) << (binary ? "glb" : "gltf");
    }
}

}  // namespace
