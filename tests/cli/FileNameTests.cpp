// File names that are not UTF-8 (POSIX names are bytes): the plug-in takes
// paths as UTF-16, so orvel-import refuses such a name, alone or in a batch,
// and never guesses an encoding, which would import another file.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/CliRun.h"
#include "tests/common/TestPlatform.h"

namespace {

namespace fs = std::filesystem;

std::string Document(const char* nodeName) {
    return std::string(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":")") + nodeName +
           "\"}]}";
}

// "café.gltf" in Latin-1 beside "café.gltf" in UTF-8: the Latin-1 name read
// as Latin-1 and converted is the UTF-8 one.
struct TwoCafes {
    fs::path folder = TestScratchFolder().Path();
    std::string latin1 = (folder / "caf\xE9.gltf").string();
    std::string utf8 = (folder / "caf\xC3\xA9.gltf").string();
    TwoCafes() {
        std::ofstream(latin1, std::ios::binary) << Document("latin-1 file");
        std::ofstream(utf8, std::ios::binary) << Document("utf-8 file");
    }
};

TEST(FileNames, ANameThatIsNotUtf8IsRefusedAloneAndInABatch) {
    if (!testsys::kFileNamesAreBytes) GTEST_SKIP() << "file names on this system are UTF-16";
    TwoCafes files;
    const std::string escaped = (files.folder / "caf\\xE9.gltf").string();

    CliRun alone = RunImport({"--json", "-", files.latin1});
    EXPECT_EQ(alone.exitCode, 2) << alone.err;
    EXPECT_EQ(alone.out.find("utf-8 file"), std::string::npos) << "the other file was imported";
    EXPECT_NE(alone.err.find("cannot import " + escaped + ": its name is not valid UTF-8"), std::string::npos)
        << alone.err;

    // In a batch the file fails with the reason; the record names it by its
    // bytes, and the other file is read as itself.
    const std::string jsonl = (files.folder / "results.jsonl").string();
    CliRun batch = RunImport({"--jsonl", jsonl, files.latin1, files.utf8});
    EXPECT_EQ(batch.exitCode, 5) << batch.err;
    EXPECT_NE(batch.out.find("failed           " + escaped + "  (the import did not start: its name is not valid UTF-8"),
              std::string::npos)
        << batch.out;
    std::ifstream in(jsonl, std::ios::binary);
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["path"], escaped);
    EXPECT_EQ(records[0]["pathBytes"], [&] {
        std::ostringstream hex;
        for (unsigned char byte : files.latin1) hex << std::hex << (byte >> 4) << (byte & 15);
        return hex.str();
    }());
    EXPECT_EQ(records[0]["outcome"], "failed");
    EXPECT_EQ(records[0]["child"]["kind"], "not started");
    EXPECT_EQ(records[1]["path"], files.utf8);
    EXPECT_FALSE(records[1].contains("pathBytes")) << "a UTF-8 name needs no bytes";
    EXPECT_EQ(records[1]["outcome"], "read");
}

}  // namespace
