// orvel-import --shard K/N: the shares of one batch cover each file exactly
// once, whatever the order of the arguments, and list a folder in its order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"

namespace {

namespace fs = std::filesystem;

// The same JSON text goes into every file, the .glb ones included, so the records can be told
// apart by path alone.
const char kValid[] = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"only"}]})";

// Seven files in nested folders: seven does not divide by three, so the
// shares differ in size, and the nesting makes the sorted order differ from
// the order of the names alone.
fs::path SevenFiles() {
    fs::path root = TestScratchFolder().Path();
    // b/5.GLTF counts among the seven that the first test asserts, so a folder search has to
    // accept an upper-case extension too.
    for (const char* name : {"a/1.gltf", "a/sub/2.gltf", "a/sub/3.glb", "b/4.gltf", "b/5.GLTF", "c.gltf", "d.gltf"}) {
        fs::create_directories((root / name).parent_path());
        // The stream is a temporary that closes at the end of the statement, so each file is
        // complete before the importer reads it.
        std::ofstream(root / name, std::ios::binary) << kValid;
    }
    return root;
}

// The paths of a batch's JSON lines, in order.
std::vector<std::string> PathsOf(const CliRun& run) {
    std::vector<std::string> paths;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a malformed line parses to a discarded value, which is not
        // an object: the test reports that line and goes on to the next.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(record.is_object()) << line;
        if (record.is_object()) paths.push_back(record["path"]);
    }
    return paths;
}

TEST(ShardCommand, ThreeSharesListTheFilesOfOneRunOnceEachAndInOrder) {
    const fs::path root = SevenFiles();
    CliRun whole = RunImport({"--jsonl", "-", "--jobs", "2", root.string()});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::vector<std::string> all = PathsOf(whole);
    ASSERT_EQ(all.size(), 7u);

    std::vector<std::string> joined;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        CliRun run = RunImport({"--shard", shard, "--jsonl", "-", "--jobs", "2", root.string()});
        ASSERT_EQ(run.exitCode, 0) << shard << "\n" << run.err;
        std::vector<std::string> share = PathsOf(run);
        // Seven files in three shares make 3 + 2 + 2, so a share outside 2..3 is unbalanced.
        EXPECT_GE(share.size(), 2u) << shard;
        EXPECT_LE(share.size(), 3u) << shard;
        joined.insert(joined.end(), share.begin(), share.end());
    }
    // The vectors are compared in order, so each share must be one contiguous run of the sorted
    // list. Dealing files out in turn (1, 4, 7, then 2, 5) would fail here even with no file lost.
    EXPECT_EQ(joined, all) << "shares in turn give the whole run, no file twice, none missing";
}

TEST(ShardCommand, SharesDoNotDependOnTheOrderOfTheArguments) {
    const fs::path root = SevenFiles();
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting makes forward and reversed true
    // opposites.
    std::sort(files.begin(), files.end());
    std::vector<std::string> reversed(files.rbegin(), files.rend());
    for (const char* shard : {"1/2", "2/2"}) {
        // backward copies forward while it holds only the options, before any file is appended.
        std::vector<std::string> forward = {"--shard", shard, "--jsonl", "-"}, backward = forward;
        forward.insert(forward.end(), files.begin(), files.end());
        backward.insert(backward.end(), reversed.begin(), reversed.end());
        std::vector<std::string> inOrder = PathsOf(RunImport(forward));
        std::vector<std::string> inReverse = PathsOf(RunImport(backward));
        std::reverse(inReverse.begin(), inReverse.end());  // each keeps the order it was given
        // Shares cut by argument position would fail: the first half of the reversed list holds
        // the last files, not the first.
        EXPECT_EQ(inOrder, inReverse) << shard;
        // Two empty lists would compare equal above and prove nothing.
        EXPECT_FALSE(inOrder.empty()) << shard;
    }
}

TEST(ShardCommand, MoreSharesThanFilesLeaveSomeEmptyAndOneFileIsAShareToo) {
    const std::string sample = SamplePath("robot-arm.glb");
    size_t taken = 0;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        CliRun run = RunImport({"--shard", shard, "--jsonl", "-", sample});
        EXPECT_EQ(run.exitCode, 0) << shard << "\n" << run.err;
        // The records go to standard output, so the summary is looked for on standard error; a
        // share without files must still print its files row and exit with 0.
        EXPECT_NE(run.err.find("\nfiles                             "), std::string::npos) << run.err;
        taken += PathsOf(run).size();
    }
    EXPECT_EQ(taken, 1u);
}

TEST(ShardCommand, MalformedSharesAreUsageErrors) {
    const std::string sample = SamplePath("robot-arm.glb");
    // The list covers K just outside 1..N (0/3, 4/3), N of zero, signs, missing parts, text after
    // a valid number (1/3x) and a K too large for 32 bits.
    for (const char* shard : {"0/3", "4/3", "1/0", "3", "1/3x", "-1/3", "1/-3", "a/b", "", "1//3", "99999999999/3"}) {
        CliRun run = RunImport({"--shard", shard, sample});
        EXPECT_EQ(run.exitCode, 2) << shard;
        EXPECT_NE(run.err.find("--shard needs K/N with 1 <= K <= N"), std::string::npos) << shard << "\n" << run.err;
    }
}

}  // namespace
