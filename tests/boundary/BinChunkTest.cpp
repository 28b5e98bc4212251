// The binary container's framing as the loader reads it, and the BIN chunk
// read once: straight from the file into the buffers that take it, the
// parser handed the header and the JSON chunk alone.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/GlbContainer.h"
#include "boundary/GuardedLoading.h"
#include "tests/boundary/GuardedLoad.h"
#include "tests/hostile/HostileCases.h"

namespace {

void Store(Bytes& bytes, size_t at, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes[at++] = static_cast<unsigned char>(value >> shift);
}

// tinygltf's refusals of a container's framing, which it makes before it
// reads the JSON.
bool ParserRefusedFraming(const std::string& err) {
    for (const char* text : {"Too short data size", "Invalid magic", "Invalid glTF binary",
                             "Insufficient storage space for Chunk1", "Insufficient Chunk1(BIN) data size",
                             "BIN Chunk end does not aligned", "BIN Chunk data length exceeds",
                             "Invalid type for chunk1"})
        if (err.find(text) != std::string::npos) return true;
    return false;
}

// `framed` is exactly the parser's acceptance of the framing: each row breaks
// one of its rules, or keeps to it at the edge, and the parser itself is the
// oracle. A reader that accepts more would let the loader edit the JSON of a
// file whose messages then change; one that accepts less would leave sound
// containers to the slow path.
TEST(GlbFraming, FramedIsWhatTheParserAccepts) {
    const std::string json = TriangleGltf(R"({"byteLength":36})");
    const Bytes sound = MakeGlb(json, TrianglePositions());
    const size_t jsonEnd = 20 + (json.size() + 3) / 4 * 4;
    struct Row {
        const char* name;
        Bytes bytes;
    };
    auto edited = [&](size_t at, uint32_t value) {
        Bytes bytes = sound;
        Store(bytes, at, value);
        return bytes;
    };
    Bytes binBeyondFile = sound;  // the chunk's payload runs 8 bytes past the end of the file
    Store(binBeyondFile, jsonEnd, static_cast<uint32_t>(sound.size() - jsonEnd));
    Bytes noBin = MakeGlb(json, {}, false);
    const Row rows[] = {
        {"sound", sound},
        {"sound without BIN", noBin},
        {"JSON chunk empty", edited(12, 0)},
        {"JSON chunk beyond the file", edited(12, static_cast<uint32_t>(sound.size()))},
        {"length beyond the file", edited(8, static_cast<uint32_t>(sound.size() + 4))},
        {"length before the JSON's end", edited(8, static_cast<uint32_t>(jsonEnd - 4))},
        {"JSON chunk of another type", edited(16, 0x4E4F534B)},
        {"no room for a BIN chunk", edited(8, static_cast<uint32_t>(jsonEnd + 8))},
        {"BIN chunk of 0 bytes", edited(jsonEnd, 0)},
        {"BIN chunk of 6 bytes", edited(jsonEnd, 6)},
        {"BIN chunk beyond the length", edited(jsonEnd, static_cast<uint32_t>(sound.size()))},
        {"BIN chunk of another type", edited(jsonEnd + 4, 0x004E4943)},
        {"BIN payload past the file's end", binBeyondFile},
        {"shorter than the headers", Bytes(sound.begin(), sound.begin() + 19)},
        {"no magic", edited(0, 0x46546C68)},
    };
    for (const Row& row : rows) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err;
        std::string warn;
        // Parsed from a copy with room behind it: tinygltf reads a BIN
        // payload that runs past the file's end (the last row).
        Bytes padded = row.bytes;
        padded.resize(row.bytes.size() + 16, 0);
        loader.LoadBinaryFromMemory(&model, &err, &warn, padded.data(), static_cast<unsigned>(row.bytes.size()));
        const GlbChunks chunks = ReadGlbChunks(row.bytes.data(), row.bytes.size(), row.bytes.size());
        EXPECT_EQ(chunks.framed, !ParserRefusedFraming(err)) << row.name << ": " << err;
        EXPECT_EQ(chunks.container, row.bytes.size() >= 20 && std::memcmp(row.bytes.data(), "glTF", 4) == 0) << row.name;
    }
    const GlbChunks chunks = ReadGlbChunks(sound.data(), sound.size(), sound.size());
    EXPECT_EQ(chunks.binOffset, jsonEnd + 8);
    EXPECT_EQ(chunks.binLength, 36u);
    // Clipped to the bytes at hand, as the nesting pre-scan reads a
    // container the parser refuses.
    const Bytes cut(sound.begin(), sound.begin() + 40);
    EXPECT_EQ(ReadGlbChunks(cut.data(), cut.size(), cut.size()).jsonAtHand, 20u);
}

bool SetsBinChunkAside(const std::string& path) {
    tinygltf::Model model;
    GuardState guard;
    guard.BeginAttempt(&model, path);
    const ParserBytes bytes = guard.MainFileBytes(path, GltfForm::kBinary);
    return bytes.WithoutBinChunk();
}

// Each container loads to the same model with the same messages as when the
// parser copies the BIN chunk itself, and the chunk is set aside exactly
// where the parser would accept the buffers that take it as they stand. Its
// buffers stay in the file unless an image in a buffer view or compressed
// geometry needs their bytes before the accessor readers.
// Rows that the parser refuses, or that the scan cannot be sure of, keep
// the whole file; a JSON error after an edit is said from the file itself
// (its position in the text).
TEST(BinChunkAside, SameModelAndMessagesAsTheParserCopyingTheChunk) {
    ScratchFolder folder;
    // A chunk larger than the JSON: only then is it set aside.
    Bytes bin = TrianglePositions();
    bin.resize(4096, 7);
    WriteFile(folder / "external.bin", TrianglePositions());
    const Bytes png = MakeSmallPng();
    struct Row {
        const char* name;
        Bytes file;
        bool aside;
        bool loads;
        bool inFile = false;
    } rows[] = {
        {"one buffer", MakeGlb(TriangleGltf(R"({"byteLength":36})"), bin), true, true, true},
        {"buffer shorter than the chunk", MakeGlb(TriangleGltf(R"({"name":"b","byteLength":40})"), bin), true, true, true},
        {"two buffers take the chunk", MakeGlb(TriangleGltf(R"({"byteLength":36},{"byteLength":48})"), bin), true, true, true},
        {"beside an external and an embedded buffer",
         MakeGlb(TriangleGltf(R"({"byteLength":36,"uri":"external.bin"},{"byteLength":48},)" + EmbeddedTriangleBuffer()),
                 bin),
         true, true, true},
        {"a chunk smaller than its JSON", TexturedGlb(png, R"({"buffer":0,"byteOffset":36,"byteLength":)" + std::to_string(png.size()) + "}"),
         false, true},
        {"an image in the chunk",
         MakeGlb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":64,"byteLength":)" + std::to_string(png.size()) + R"(}],
"images":[{"bufferView":1,"mimeType":"image/png"}],"buffers":[{"byteLength":4096}]})", [&] {
             Bytes withImage = bin;
             std::copy(png.begin(), png.end(), withImage.begin() + 64);
             return withImage;
         }()),
         true, true},
        {"buffer longer than the chunk", MakeGlb(TriangleGltf(R"({"byteLength":4100})"), bin), false, false},
        {"buffer of 0 bytes", MakeGlb(TriangleGltf(R"({"byteLength":0})"), bin), false, false},
        {"byteLength not in plain digits", MakeGlb(TriangleGltf(R"({"byteLength":36.0})"), bin), false, false},
        {"byteLength given twice", MakeGlb(TriangleGltf(R"({"byteLength":36,"byteLength":40})"), bin), false, true},
        {"uri that is not a string", MakeGlb(TriangleGltf(R"({"byteLength":36,"uri":7})"), bin), false, true},
        {"escaped member name", MakeGlb(TriangleGltf(R"({"byteLength":36,"\u0075ri":""})"), bin), false, true},
        {"buffer that is no object", MakeGlb(TriangleGltf(R"({"byteLength":36},7)"), bin), false, false},
        {"JSON error after the buffers", MakeGlb(TriangleGltf(R"({"byteLength":36})", R"(,"extras":tru)"), bin), true, false},
        {"compressed geometry keeps the chunk in memory",
         MakeGlb(TriangleGltf(R"({"byteLength":36})", R"(,"extensionsUsed":["EXT_meshopt_compression"])"), bin), true,
         true},
        {"JSON error before the buffers",
         MakeGlb(R"({"asset":{"version":"2.0"},"extras":[1 2],"buffers":[{"byteLength":36}]})", bin), true, false},
    };
    for (const Row& row : rows) {
        const std::string path = folder / "file.glb";
        WriteFile(path, row.file);
        EXPECT_EQ(SetsBinChunkAside(path), row.aside) << row.name;
        const LoadOutcome whole = LoadWhole(path, GltfForm::kBinary);
        bool inFile = false;
        const LoadOutcome outcome = LoadGuarded(path, GltfForm::kBinary, &inFile);
        EXPECT_EQ(inFile, row.inFile) << row.name;
        EXPECT_EQ(outcome.ok, row.loads) << row.name << ": " << outcome.err;
        EXPECT_EQ(outcome.ok, whole.ok) << row.name;
        EXPECT_EQ(outcome.err, whole.err) << row.name;
        EXPECT_EQ(outcome.warn, whole.warn) << row.name;
        EXPECT_EQ(outcome.reported, whole.reported) << row.name;
        EXPECT_TRUE(outcome.model == whole.model) << row.name;
    }
}

// The parser is handed the header and the JSON chunk, never the chunk's
// payload, and the buffer stays in the file for the readers.
TEST(BinChunkAside, TheParserIsHandedTheJsonChunkAlone) {
    ScratchFolder folder;
    Bytes bin = TrianglePositions();
    bin.resize(1 << 20, 1);
    const std::string json = TriangleGltf(R"({"byteLength":)" + std::to_string(bin.size()) + "}");
    const std::string path = folder / "big.glb";
    WriteFile(path, MakeGlb(json, bin));
    tinygltf::Model model;
    GuardState guard;
    guard.BeginAttempt(&model, path);
    const ParserBytes bytes = guard.MainFileBytes(path, GltfForm::kBinary);
    ASSERT_TRUE(bytes.WithoutBinChunk());
    EXPECT_LT(bytes.Size(), json.size() + 64);
    bool inFile = false;
    const LoadOutcome outcome = LoadGuarded(path, GltfForm::kBinary, &inFile);
    ASSERT_TRUE(outcome.ok) << outcome.err;
    EXPECT_TRUE(inFile) << "nothing needs the buffer before the accessor readers";
    ASSERT_EQ(outcome.model.buffers.size(), 1u);
    EXPECT_EQ(outcome.model.buffers[0].data, bin);
    EXPECT_EQ(outcome.model.buffers[0].uri, "") << "the placeholder uri is put back";
}

}  // namespace
