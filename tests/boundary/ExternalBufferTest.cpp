// Buffers in external files left in their files: the parser is served one
// byte for each, the readers read the file when they convert it, and every
// file the parser would refuse is refused in its own words.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/GuardedLoading.h"
#include "tests/boundary/GuardedLoad.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"
#include "tests/hostile/HostileCases.h"

namespace {

constexpr size_t kBinBytes = 80 * 1024;  // above the size left in the file

Bytes BinFile(size_t size) {
    Bytes bin = TrianglePositions();
    bin.resize(size, 3);
    return bin;
}

std::string Buffer(const std::string& uri, size_t byteLength = kBinBytes) {
    return R"({"uri":")" + uri + R"(","byteLength":)" + std::to_string(byteLength) + "}";
}

// Each row writes a main file and the files beside it, then loads it with
// the external buffers left in their files and as the parser reads them
// whole: the same success, model (the buffers read back from the files),
// messages and reported refusals, and the buffers stay in their files
// exactly where nothing else needs their bytes and the file is sound. A
// refused file is refused once, in the parser's words or the guard's.
TEST(ExternalBuffers, SameModelAndMessagesAsTheParserReadingTheFiles) {
    const Bytes png = MakeSmallPng();
    struct Row {
        const char* name;
        std::string json;
        std::function<void(const ScratchFolder& folder)> files;  // beside the main file
        bool loads;
        bool inFile;
        bool binary = false;
    };
    auto bin = [](size_t size) {
        return [size](const ScratchFolder& at) { WriteFile(at / "buffer.bin", BinFile(size)); };
    };
    const Row rows[] = {
        {"sound", TriangleGltf(Buffer("buffer.bin")), bin(kBinBytes), true, true},
        {"a folder in the uri", TriangleGltf(Buffer("sub/buffer.bin")),
         [](const ScratchFolder& at) {
             std::filesystem::create_directory(at.Path() / "sub");
             WriteFile(at / "sub/buffer.bin", BinFile(kBinBytes));
         },
         true, true},
        {"two buffers in one file", TriangleGltf(Buffer("buffer.bin") + "," + Buffer("buffer.bin")), bin(kBinBytes),
         true, true},
        {"from a container", TriangleGltf(Buffer("buffer.bin")), bin(kBinBytes), true, true, true},
        {"beside a data uri taken out", TriangleGltf(EmbeddedTriangleBuffer() + "," + Buffer("buffer.bin")),
         bin(kBinBytes), true, true},
        {"file shorter than byteLength", TriangleGltf(Buffer("buffer.bin")), bin(kBinBytes - 4), false, false},
        {"file longer than byteLength", TriangleGltf(Buffer("buffer.bin")), bin(kBinBytes + 4), false, false},
        {"file missing", TriangleGltf(Buffer("buffer.bin")), [](const ScratchFolder&) {}, false, false},
        {"empty file", TriangleGltf(Buffer("buffer.bin")), bin(0), false, false},
        {"a folder for a file", TriangleGltf(Buffer("buffer.bin")),
         [](const ScratchFolder& at) { std::filesystem::create_directory(at.Path() / "buffer.bin"); }, false, false},
        {"a name no process may open", TriangleGltf(Buffer("buffer.bin")),
         [](const ScratchFolder& at) { testsys::MakeUnopenableFile(at / "buffer.bin"); }, false, false},
        {"a small buffer stays with the parser", TriangleGltf(Buffer("buffer.bin", 36)), bin(36), true, false},
        {"byteLength given twice", TriangleGltf(R"({"uri":"buffer.bin","byteLength":81920,"byteLength":81920})"),
         bin(kBinBytes), true, false},
        {"escaped uri", TriangleGltf(Buffer(R"(buffer\u002ebin)")), bin(kBinBytes), true, false},
        // The view holds the triangle, no picture: refused alike.
        {"an image in a buffer view keeps the buffers in memory",
         TriangleGltf(Buffer("buffer.bin"), R"(,"images":[{"bufferView":0,"mimeType":"image/png"}])"),
         bin(kBinBytes), false, false},
        {"JSON error after the buffers", TriangleGltf(Buffer("buffer.bin"), R"(,"extras":tru)"), bin(kBinBytes),
         false, false},
        // The first buffer was left in its file before the second failed.
        {"a later buffer refused", TriangleGltf(Buffer("buffer.bin") + "," + Buffer("missing.bin")),
         bin(kBinBytes), false, true},
        {"an image file after a sound buffer",
         TriangleGltf(Buffer("buffer.bin"), R"(,"images":[{"uri":"picture.png"}])"),
         [&](const ScratchFolder& at) {
             WriteFile(at / "buffer.bin", BinFile(kBinBytes));
             WriteFile(at / "picture.png", png);
         },
         true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder per row: a file written for one row never serves another.
        const ScratchFolder at("orvel-external-buffers");
        row.files(at);
        const std::string path = at / (row.binary ? "main.glb" : "main.gltf");
        WriteFile(path, row.binary ? MakeGlb(row.json, {}, false) : ToBytes(row.json));
        const GltfForm form = row.binary ? GltfForm::kBinary : GltfForm::kText;
        const LoadOutcome whole = LoadWhole(path, form);
        bool inFile = false;
        const LoadOutcome outcome = LoadGuarded(path, form, &inFile);
        EXPECT_EQ(outcome.ok, row.loads) << outcome.err;
        EXPECT_EQ(inFile, row.inFile);
        EXPECT_EQ(outcome.ok, whole.ok);
        EXPECT_EQ(outcome.err, whole.err);
        EXPECT_EQ(outcome.warn, whole.warn);
        EXPECT_EQ(outcome.reported, whole.reported);
        EXPECT_TRUE(outcome.model == whole.model);
    }
}

// The parser is served one byte, never the file: the buffer holds no byte in
// the model (LoadGuarded checks), and its file's bytes are read back whole
// from the open file.
TEST(ExternalBuffers, TheParserIsServedOneByte) {
    ScratchFolder folder;
    const Bytes bin = BinFile(1 << 20);
    WriteFile(folder / "big.bin", bin);
    const std::string path = folder / "big.gltf";
    WriteFile(path, TriangleGltf(Buffer("big.bin", bin.size())));
    bool inFile = false;
    const LoadOutcome outcome = LoadGuarded(path, GltfForm::kText, &inFile);
    ASSERT_TRUE(outcome.ok) << outcome.err;
    EXPECT_TRUE(inFile);
    ASSERT_EQ(outcome.model.buffers.size(), 1u);
    EXPECT_EQ(outcome.model.buffers[0].uri, "big.bin");
    EXPECT_EQ(outcome.model.buffers[0].data, bin);
}

}  // namespace
