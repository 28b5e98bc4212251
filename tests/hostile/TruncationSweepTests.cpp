// Every prefix of a valid file, each in a file of its own (so tinygltf reads
// it into a heap block of exactly that size and the address sanitizer sees
// any read past its end), goes through the format check and the read. Each
// must end in a result, never in a sanitizer report or a crash; a prefix
// that does not parse gives -1006.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/PluginHost.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/common/TestPlatform.h"
#include "tests/hostile/HostileCases.h"

namespace {

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample robot arm as one .gltf: its buffer and its image as data uris.
std::string EmbeddedRobotArm() {
    const std::string samples = std::string(ORVEL_SOURCE_DIR) + "/samples/";
    Bytes text = ReadFile(samples + "robot-arm.gltf");
    nlohmann::json document = nlohmann::json::parse(text.begin(), text.end());
    for (auto& buffer : document["buffers"])
        buffer["uri"] = "data:application/octet-stream;base64," + Base64(ReadFile(samples + buffer["uri"].get<std::string>()));
    for (auto& image : document["images"])
        if (image.contains("uri"))
            image["uri"] = "data:image/png;base64," + Base64(ReadFile(samples + image["uri"].get<std::string>()));
    return document.dump();
}

void SweepPrefixes(const Bytes& whole, const std::string& extension) {
    ScratchFolder folder;
    const HostCounts before = HostCounts::Now();
    size_t parsed = 0;
    {
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    for (size_t length = 0; length <= whole.size(); ++length) {
        // A new name for each prefix: the document cache reuses a held
        // document (or a held failure) for the same path.
        std::string path = folder / ("prefix-" + std::to_string(length) + extension);
        WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        ImportResult result = host.Import(path);
        ASSERT_TRUE(result.fastCheck == 0 || result.fastCheck == -1006) << length << ": " << result.fastCheck;
        if (result.fastCheck == 0) {
            ++parsed;
            EXPECT_EQ(result.read, 0) << length;
        }
        std::remove(path.c_str());
    }
    }  // the host destroys the last read's model
    EXPECT_GE(parsed, 1u) << "the whole file parses";
    EXPECT_EQ(HostCounts::Now(), before);
}

TEST(TruncationSweep, EveryPrefixOfTheSampleGlbEndsInAResult) {
    SweepPrefixes(ReadFile(std::string(ORVEL_SOURCE_DIR) + "/samples/robot-arm.glb"), ".glb");
}

TEST(TruncationSweep, EveryPrefixOfAGltfWithEmbeddedBufferEndsInAResult) {
    SweepPrefixes(ToBytes(EmbeddedRobotArm()), ".gltf");
}

// A container whose BIN chunk is cut while its header still claims the
// whole: every cut position inside the chunk, framing lengths left as they
// were, so the loader's own length checks are what stands between the
// translators and the missing bytes.
TEST(TruncationSweep, EveryCutOfTheBinChunkEndsInAResult) {
    Bytes whole = ReadFile(std::string(ORVEL_SOURCE_DIR) + "/samples/robot-arm.glb");
    ASSERT_GE(whole.size(), 20u);
    uint32_t jsonLength = uint32_t(whole[12]) | uint32_t(whole[13]) << 8 | uint32_t(whole[14]) << 16 |
                          uint32_t(whole[15]) << 24;
    size_t binStart = 20 + size_t(jsonLength) + 8;
    ASSERT_LT(binStart, whole.size());
    ScratchFolder folder;
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    for (size_t cut = binStart; cut < whole.size(); cut += 4) {
        // The cut bytes are replaced by nothing, and the header's total
        // length and the chunk length are rewritten to match: a container
        // that is framed correctly but holds less than its JSON declares.
        Bytes shortened(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        uint32_t total = static_cast<uint32_t>(shortened.size());
        uint32_t chunk = static_cast<uint32_t>(cut - binStart);
        for (int i = 0; i < 4; ++i) {
            shortened[8 + i] = static_cast<unsigned char>(total >> (8 * i));
            shortened[binStart - 8 + i] = static_cast<unsigned char>(chunk >> (8 * i));
        }
        std::string path = folder / ("cut-" + std::to_string(cut) + ".glb");
        WriteFile(path, shortened);
        ImportResult result = host.Import(path);
        ASSERT_TRUE(result.fastCheck == 0 || result.fastCheck == -1006) << cut;
        std::remove(path.c_str());
    }
}

// A .gltf whose external .bin is big enough to stay in its file through the
// read: every cut of the .bin (the text left as it is) ends in the format
// check's refusal of the file, and the whole .bin in a model.
TEST(TruncationSweep, EveryCutOfAnExternalBufferFileEndsInAResult) {
    Bytes bin = TrianglePositions();
    bin.resize(96 * 1024, 0);
    ScratchFolder folder;
    WriteFile(folder / "main.gltf",
              TriangleGltf(R"({"uri":"main.bin","byteLength":)" + std::to_string(bin.size()) + "}"));
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    for (size_t cut = 0; cut <= bin.size(); cut += bin.size() / 24 + 4) {
        // A new folder name each time: the document cache holds a parsed
        // document for the same path.
        const std::string at = folder / ("cut-" + std::to_string(cut));
        std::filesystem::create_directory(folder.Path() / ("cut-" + std::to_string(cut)));
        WriteFile(at + "/main.gltf", ReadFile(folder / "main.gltf"));
        WriteFile(at + "/main.bin", Bytes(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(cut)));
        const ImportResult result = host.Import(at + "/main.gltf");
        EXPECT_EQ(result.fastCheck, -1006) << cut;
    }
    const std::string whole = folder / "main.bin";
    WriteFile(whole, bin);
    const ImportResult result = host.Import(folder / "main.gltf");
    EXPECT_EQ(result.fastCheck, 0);
    EXPECT_TRUE(result.Loaded());
}

// The .bin shrinks between the format check (which parsed the document and
// left the buffer in its file) and the read: the read says that the bytes
// could not be read and goes on without the primitive, and nothing is read
// past what the file holds.
TEST(TruncationSweep, AnExternalBufferFileThatShrinksAfterTheCheckEndsInAMessage) {
    Bytes bin = TrianglePositions();
    bin.resize(96 * 1024, 0);
    ScratchFolder folder;
    const std::string path = folder / "main.gltf";
    WriteFile(path, TriangleGltf(R"({"uri":"main.bin","byteLength":)" + std::to_string(bin.size()) + "}"));
    WriteFile(folder / "main.bin", bin);
    const HostCounts before = HostCounts::Now();
    {
        PluginHost host;
        ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
        ASSERT_EQ(host.FastCheck(path), 0);
        if (!testsys::ResizeFile(folder / "main.bin", 20))
            GTEST_SKIP() << "this system refuses to shrink a file that another handle holds open";
        ASSERT_EQ(host.LoadFile(path), 0);
        host.Read(path);
        bool said = false;
        for (const HostMessage& message : host.Messages())
            said = said || (message.kind == HostMessage::kError &&
                            message.Utf8().find("buffer 0: its bytes could not be read from the file") != std::string::npos);
        EXPECT_TRUE(said);
    }
    EXPECT_EQ(HostCounts::Now(), before);
}

}  // namespace
