// orvel-import as a user runs it: the summary of the sample, its exit codes,
// its messages on stderr and the pictures it writes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"
#include "tests/cli/CliRun.h"
#include "tests/common/TestPlatform.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

TEST(ImportCommand, SummaryShowsHeaderTreeAndCounts) {
    CliRun run = RunImport({SamplePath("robot-arm.gltf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");  // a clean file without --verbose prints nothing on stderr
    const std::string& out = run.out;
    for (const char* expected :
         {"format check: result 0, status 0\n", "  file name: robot-arm\n", "  version: 2.0\n",
          "  copyright=orvel30 developers, CC0\n", "model: robot-arm, default scene 0 (Workcell)\n",
          "  - Workcell\n", "  - Arm only\n", "    - Base  translation (0, 0.2, 0)\n",
          "      = base-block  part base-block: 1 item, 12 triangles, 24 vertices  [shared occurrence:",
          "* view overview: perspective camera at (2.5, 1.5, 3.5)", "  part arm-link: 1 item, 12 triangles, 24 vertices\n",
          "  triangles                24\n", "  vertices                 48\n", "  views                    1\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
    // The arm link hangs under UpperArm and Forearm, in both scenes.
    EXPECT_EQ(Occurrences(out, "= arm-link  part arm-link"), 4u) << out;
    // A code other than 0 is followed by its meaning.
    CliRun old = RunImport({TestScratchFolder().Write("old.gltf", R"({"asset":{"version":"1.0"}})")});
    EXPECT_NE(old.out.find("format check: result 0, status -1014 (the file is glTF 1.0 or older and is not read)\n"),
              std::string::npos)
        << old.out;
    // Depth shows the hierarchy: Forearm below Elbow below Shoulder below Base.
    EXPECT_NE(out.find("\n          - Forearm  matrix ("), std::string::npos) << out;
}

// The exit code tells loaded, not loaded, usage, plug-in and strict apart;
// every failure says why on stderr.
TEST(ImportCommand, ExitCodes) {
    const std::string invalidNode = TestScratchFolder().Write(
        "invalid-node.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,99]}],"nodes":[{"name":"only"}]})");
    const std::string tooNew = TestScratchFolder().Write(
        "too-new.gltf", R"({"asset":{"version":"3.0","minVersion":"3.0"},"scenes":[{"nodes":[]}]})");
    const std::string notGltf = TestScratchFolder().Write("not-gltf.gltf", "this is not a glTF file\n");
    const std::string sample = SamplePath("robot-arm.gltf");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string stderrFragment;
    };
    const Case cases[] = {
        {"loaded sample", {sample}, 0, ""},
        {"missing file", {SamplePath("no-such-file.gltf")}, 2, "cannot open " + SamplePath("no-such-file.gltf")},
        {"no file", {"--strict"}, 2, "no FILE given"},
        {"unknown option", {"--frobnicate", sample}, 2, "unknown option --frobnicate"},
        {"plug-in path missing", {"--plugin", "/nonexistent/liborvel30.so", sample}, 3, "/nonexistent/liborvel30.so"},
        {"plug-in not a library", {"--plugin", sample, sample}, 3, "the plug-in does not load: "},
        {"library without entry points", {"--plugin", ORVEL_KXGEOM_LIBRARY, sample}, 3, "no entry point OrvelLoadFunctions"},
        {"not glTF", {notGltf}, 1, "error: "},
        {"version rejected", {tooNew}, 1, "rejects the file (status -1015: the file needs a glTF version newer than 2.0"},
        {"version rejected, forced", {"--force", tooNew}, 0, ""},
        {"read error, not strict", {invalidNode}, 0, "error: invalid m_oModel.nodes index 99\n"},
        {"read error, strict", {"--strict", invalidNode}, 4, "error: invalid m_oModel.nodes index 99\n"},
        {"strict on a clean file", {"--strict", sample}, 0, ""},
    };
    for (const Case& test : cases) {
        CliRun run = RunImport(test.arguments);
        EXPECT_EQ(run.exitCode, test.exitCode) << test.name << "\n" << run.err;
        if (!test.stderrFragment.empty()) {
            EXPECT_NE(run.err.find(test.stderrFragment), std::string::npos) << test.name << ":\n" << run.err;
        }
    }
}

// orvel-import with its standard output on outputPath (a shell redirects it).
CliRun RunImportWithOutputTo(const std::string& outputPath, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + outputPath, ORVEL_IMPORT_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsys::ProgramRun program = testsys::RunProgram(argv);
    return CliRun{program.exitCode, program.out, program.err};
}

// Output that cannot be written is said, and the exit is 2 whatever the
// import gave: a file of the dump or the JSON lines, the summary or the
// JSON lines on a full standard output, and a batch's records or lines.
TEST(ImportCommand, LostOutputIsSaidAndExitsTwo) {
    const std::string full = "/dev/full";
    if (!std::filesystem::exists(full)) GTEST_SKIP() << "no " << full << " on this system";
    const std::string gltf = SamplePath("robot-arm.gltf"), glb = SamplePath("robot-arm.glb");
    const std::string fullFile = "orvel-import: cannot write /dev/full: No space left on device\n";
    const std::string fullOutput = "orvel-import: cannot write the standard output: No space left on device\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool outputFull;  // the standard output goes to the full device
        std::string message;
    };
    const Case cases[] = {
        {"JSON lines of one file", {"--jsonl", full, gltf}, false, fullFile},
        {"dump of one file", {"--json", full, gltf}, false, fullFile},
        {"summary", {gltf}, true, fullOutput},
        {"JSON lines on the standard output", {"--jsonl", "-", gltf}, true, fullOutput},
        {"JSON lines of a batch", {"--jsonl", full, gltf, glb}, false, fullFile},
        {"lines of a batch", {gltf, glb}, true, fullOutput},
    };
    for (const Case& test : cases) {
        CliRun run = test.outputFull ? RunImportWithOutputTo(full, test.arguments) : RunImport(test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.name << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << test.name << ":\n" << run.err;
    }
}

// FILE is opened as the plug-in opens it, without waiting for a writer: a
// FIFO is refused at once, on stderr and in its JSON line, instead of
// holding orvel-import in its own open for ever.
TEST(ImportCommand, AFifoGivenAsFileIsRefusedAtOnce) {
    const std::string fifo = (TestScratchFolder().Path() / "pipe.gltf").string();
    if (!testsys::MakeFifo(fifo)) GTEST_SKIP() << "no FIFO that a file name reaches on this system";
    testsys::Watchdog watchdog(60);
    CliRun run = RunImport({fifo});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "orvel-import: cannot open " + fifo + ": a FIFO, not a regular file\n");
    CliRun recorded = RunImport({"--quiet", "--jsonl", "-", fifo});
    EXPECT_EQ(recorded.exitCode, 2);
    EXPECT_EQ(recorded.err, "") << "the record carries the reason";
    nlohmann::json record = nlohmann::json::parse(recorded.out, nullptr, false);
    ASSERT_TRUE(record.is_object()) << recorded.out;
    EXPECT_EQ(record["path"], fifo);
    EXPECT_EQ(record["outcome"], "failed");
    EXPECT_EQ(record["error"], "cannot open the file: a FIFO, not a regular file");
}

// --timeout holds for one FILE too: an import that does not end is stopped,
// said and recorded, and the exit is 1.
TEST(ImportCommand, TimeoutStopsTheImportOfOneFile) {
    if (std::string(ORVEL_FAULTY_PLUGIN).empty())
        GTEST_SKIP() << "no faulty plug-in in this build: it forwards through the ELF ordinal table";
    testsys::Watchdog watchdog(60);
    const std::filesystem::path folder = TestScratchFolder().Path();
    const std::string file = (folder / "hang.gltf").string(), jsonl = (folder / "record.jsonl").string();
    std::ofstream(file) << R"({"asset":{"version":"2.0"}})";
    CliRun run = RunImport({"--plugin", ORVEL_FAULTY_PLUGIN, "--timeout", "0.5", "--jsonl", jsonl, file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "") << "no summary of an import that did not end";
    EXPECT_EQ(run.err, "orvel-import: " + file + ": the import hung: stopped after 0.50 s\n");
    std::ifstream in(jsonl);
    nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["outcome"], "failed");
    EXPECT_EQ(record["error"], "the import hung: stopped after 0.50 s");
    EXPECT_GE(record["seconds"].get<double>(), 0.5);
}

TEST(ImportCommand, VerboseShowsInfoAndProgressLinesWhenNotATerminal) {
    CliRun run = RunImport({"--verbose", SamplePath("robot-arm.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("info: glTF file statistics:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("progress: start 1\nprogress: start 3\nprogress: total 2\n"
                           "progress: position 1\nprogress: position 2\nprogress: end 0\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(RunImport({SamplePath("robot-arm.glb")}).err, "");
}

// On a terminal a status line names the step in words with its progress and
// the elapsed time, is redrawn in place, and is erased at the end; no plain
// progress lines are printed.
TEST(ImportCommand, TerminalShowsAStatusLineAndErasesIt) {
    CliRun run;
    if (!RunImportOnTerminal({"--verbose", SamplePath("robot-arm.gltf")}, run))
        GTEST_SKIP() << "no pseudo-terminal for the tests on this system";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* step : {"\r\033[Kchecking the format  ", "\r\033[Kreading: preparing the model  ",
                             "\r\033[Kreading: translating scenes 1/2  ", "\r\033[Kreading: translating scenes 2/2  "})
        EXPECT_NE(run.err.find(step), std::string::npos) << step << "\nin:\n" << run.err;
    EXPECT_NE(run.err.find(" s\r\033[K"), std::string::npos) << run.err;  // the elapsed time ends the line
    EXPECT_TRUE(run.err.ends_with("\r\033[K")) << run.err;
    EXPECT_EQ(run.err.find("progress:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("info: glTF file statistics:"), std::string::npos) << run.err;
}

TEST(ImportCommand, JsonToFileKeepsTheSummaryOnStdout) {
    std::string target = (TestScratchFolder().Path() / "dump.json").string();
    CliRun run = RunImport({"--json", target, SamplePath("robot-arm.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("tree:\n"), std::string::npos);
    std::ifstream in(target);
    nlohmann::json dump = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    EXPECT_EQ(dump["file"], SamplePath("robot-arm.glb"));
}

// The files written are the pictures' PNG data, byte for byte.
TEST(ImportCommand, PicturesAreWrittenAsTheirPngData) {
    std::filesystem::path folder = TestScratchFolder().Path() / "pictures";
    nlohmann::json dump = DumpOf(SamplePath("robot-arm.gltf"), {"--pictures", folder.string()});
    const nlohmann::json& pictures = dump["graphics"]["pictures"];
    ASSERT_FALSE(pictures.empty());
    for (size_t index = 0; index < pictures.size(); ++index) {
        std::ifstream in(folder / ("picture-" + std::to_string(index) + ".png"), std::ios::binary);
        ASSERT_TRUE(in) << index;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), pictures[index]["png"]["count"].get<size_t>());
        EXPECT_EQ(Fnv1a64(bytes.data(), bytes.size()), pictures[index]["png"]["fnv1a64"]);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
}

// A document in folders named in Japanese, with an accent and with an emoji,
// its external buffer and image beside it, given on the command line as
// UTF-8: the same model as from the sample's own folder. On Windows the path
// travels through the wide command line and UTF-16 file calls.
TEST(ImportCommand, ImportsFromFoldersWithNonAsciiNames) {
    std::filesystem::path folder =
        TestScratchFolder().Path() / std::filesystem::path(u8"\u6A21\u578B") / u8"Caf\u00E9" / u8"\U0001F642";
    std::filesystem::create_directories(folder);
    for (const char* name : {"robot-arm.gltf", "robot-arm.bin", "checker.png"})
        std::filesystem::copy_file(std::filesystem::path(SamplePath(name)), folder / name);
    std::u8string utf8 = (folder / "robot-arm.gltf").generic_u8string();
    std::string path(utf8.begin(), utf8.end());

    CliRun run = RunImport({"--json", "-", "--arrays", path});
    CliRun reference = RunImport({"--json", "-", "--arrays", SamplePath("robot-arm.gltf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    EXPECT_EQ(run.err, reference.err);
    std::string dump = run.out;
    size_t replaced = 0;
    for (size_t at = 0; (at = dump.find(path, at)) != std::string::npos; at += SamplePath("robot-arm.gltf").size()) {
        dump.replace(at, path.size(), SamplePath("robot-arm.gltf"));
        ++replaced;
    }
    EXPECT_GT(replaced, 0u) << "the dump names the file as given";
    EXPECT_TRUE(dump == reference.out) << "the model differs from the sample's";
    nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["file"], path);
}

}  // namespace

namespace {

// The committed sample files are exactly what their generator writes, so a
// change to one without the other is caught.
TEST(SampleModel, CommittedFilesMatchTheirGenerator) {
    std::filesystem::path folder = TestScratchFolder().Path();
    testsys::ProgramRun generator = testsys::RunProgram({"python3", SamplePath("make_robot_arm.py"), folder.string()});
    if (generator.exitCode == -1) GTEST_SKIP() << "python3 cannot be started as a program of this system";
    ASSERT_EQ(generator.exitCode, 0) << generator.err;
    auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"robot-arm.gltf", "robot-arm.bin", "checker.png", "robot-arm.glb"}) {
        std::string generated = bytes(folder / name);
        EXPECT_FALSE(generated.empty()) << name;
        EXPECT_TRUE(generated == bytes(SamplePath(name))) << name << " differs from the generator's output";
    }
}

}  // namespace

namespace {

// A valid file whose node chain is 100,000 levels deep imports, prints and
// dumps: no stage of the plug-in, the host or the report recurses per level.
TEST(ImportCommand, DeepNodeChainImportsPrintsAndDumps) {
    constexpr int kLevels = 100000;
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)";
    for (int node = 0; node < kLevels; ++node) {
        if (node > 0) json += ',';
        json += node + 1 < kLevels ? "{\"children\":[" + std::to_string(node + 1) + "]}" : "{}";
    }
    json += "]}";
    const std::string file = TestScratchFolder().Write("deep-chain.gltf", json);
    CliRun run = RunImport({file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  occurrences              100001\n"), std::string::npos);
    // By default the tree is cut to the levels that fit; whole, every level prints.
    EXPECT_NE(run.out.find("  ... the tree is cut at level 200: 200 of 100,001 lines; "), std::string::npos);
    CliRun whole = RunImport({"--depth", "all", file});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_NE(whole.out.find("[level 100001] - "), std::string::npos);
    nlohmann::json dump = DumpOf(file);
    EXPECT_EQ(dump["counts"]["occurrences"], kLevels + 1);
}

}  // namespace
