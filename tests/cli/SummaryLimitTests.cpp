// The summary stays readable on large models: --counts, --depth, and the
// default cut of a long tree and a long part list, each with its note.
#include <sstream>

#include <gtest/gtest.h>

#include "bench/GltfBuilder.h"
#include "bench/Shapes.h"
#include "tests/cli/CliRun.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines between "tree:" and "parts:".
std::vector<std::string> TreeLines(const std::string& summary) {
    size_t start = summary.find("tree:\n"), end = summary.find("parts:\n");
    if (start == std::string::npos || end == std::string::npos) return {};
    return Lines(summary.substr(start + 6, end - start - 6));
}

TEST(SummaryLimits, DepthShowsTheFirstLevelsWithANote) {
    CliRun run = RunImport({"--depth", "2", SamplePath("robot-arm.gltf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TreeLines(run.out),
              (std::vector<std::string>{
                  "  - Workcell", "    - Base  translation (0, 0.2, 0)",
                  "    - Overview camera  matrix (0.819152 0 -0.573577 0 | 0 1 0 0 | 0.573577 0 0.819152 0 | 2.5 1.5 3.5 1)",
                  "  - Arm only", "    - Shoulder  matrix (0.866025 0 -0.5 0 | 0 1 0 0 | 0.5 0 0.866025 0 | 0 0.2 0 1)",
                  "  ... the tree is cut at level 2: 5 of 20 lines; --depth N shows N levels, --depth all the whole tree"}));
    // A depth the tree does not reach, and all, cut nothing.
    for (const char* depth : {"9", "all"}) {
        CliRun whole = RunImport({"--depth", depth, SamplePath("robot-arm.gltf")});
        EXPECT_EQ(TreeLines(whole.out).size(), 20u) << depth << "\n" << whole.out;
        EXPECT_EQ(whole.out.find("cut at level"), std::string::npos) << depth;
    }
}

// The benchmark suite's 50,000-node file: chains of up to 1,000 nodes, each
// node instancing one of 100 meshes. Its whole tree has over 100,000 lines.
TEST(SummaryLimits, TheFiftyThousandNodeFileGivesAShortSummary) {
    std::string file = (TestScratchFolder().Path() / "nodes-50k.glb").string();
    {
        bench::GltfBuilder builder;
        bench::BuildNodes(builder, 50000, 100, 1000);
        builder.Write(file, bench::Container::kGlb);
    }
    CliRun counts = RunImport({"--counts", file});
    ASSERT_EQ(counts.exitCode, 0) << counts.err;
    EXPECT_LT(Lines(counts.out).size(), 40u) << counts.out;
    EXPECT_EQ(counts.out.find("tree:"), std::string::npos);
    EXPECT_NE(counts.out.find("\n  occurrences              "), std::string::npos);
    EXPECT_NE(counts.out.find("\nbounding box: ("), std::string::npos);

    CliRun summary = RunImport({file});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_LT(Lines(summary.out).size(), 300u);
    std::vector<std::string> tree = TreeLines(summary.out);
    ASSERT_FALSE(tree.empty());
    EXPECT_LE(tree.size(), 201u);  // at most 200 lines and the note
    EXPECT_NE(tree.back().find("--depth all the whole tree"), std::string::npos) << tree.back();
    EXPECT_NE(summary.out.find("  ... 50 of 100 parts; --depth all lists them all\n"), std::string::npos);
}

}  // namespace
