// orvel-import on several files and folders: each file in a child process,
// results in file order, one line per file, the closing table, the JSON
// lines, the exit code, and a child that crashes or hangs.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/common/CorpusFiles.h"
#include "tests/common/TestPlatform.h"

namespace {

namespace fs = std::filesystem;

const char kValid[] = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"only"}]})";
const char kInvalidNode[] = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0,99]}],"nodes":[{"name":"only"}]})";
const char kOld[] = R"({"asset":{"version":"1.0"}})";

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A folder of one file per outcome, nested, with names the search must take
// (upper-case extension, .glb holding text) and one it must leave.
struct MixedFolder {
    fs::path root = TestScratchFolder().Path();
    MixedFolder() {
        Write(root / "a" / "good.gltf", kValid);
        Write(root / "a" / "sub" / "errors.GLTF", kInvalidNode);
        Write(root / "b" / "broken.gltf", "this is not a glTF file\n");
        Write(root / "b" / "old.glb", kOld);
        Write(root / "b" / "notes.txt", kValid);
    }
};

struct Expected {
    std::string path;
    const char* outcome;
    int fastCheckStatus;
    const char* meaning;  // of the code that decided the outcome
    int errors;           // error messages; -1: at least one (the parser's)
};

std::vector<Expected> MixedExpectations(const fs::path& root) {
    return {
        {(root / "a" / "good.gltf").string(), "read", 0, "success", 0},
        {(root / "a" / "sub" / "errors.GLTF").string(), "read with errors", 0, "success", 1},
        {(root / "b" / "broken.gltf").string(), "refused", 1, "the file does not parse as glTF, as text or as binary", -1},
        {(root / "b" / "old.glb").string(), "refused", -1014, "the file is glTF 1.0 or older and is not read", 1},
        {SamplePath("robot-arm.glb"), "read", 0, "success", 0},
    };
}

TEST(BatchCommand, FoldersAndFilesGiveOneLinePerFileInOrderAndAClosingTable) {
    MixedFolder folder;
    CliRun run = RunImport({"--jobs", "3", folder.root.string(), SamplePath("robot-arm.glb")});
    EXPECT_EQ(run.exitCode, 1) << "refused files, none failed\n" << run.out << run.err;
    EXPECT_EQ(run.err, "");  // the children's messages stay in their records
    std::vector<std::string> lines = Lines(run.out);
    std::vector<Expected> expected = MixedExpectations(folder.root);
    ASSERT_GE(lines.size(), expected.size()) << run.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string head = std::string(expected[i].outcome) + std::string(17 - std::strlen(expected[i].outcome), ' ') +
                           expected[i].path + "  (";
        EXPECT_EQ(lines[i].rfind(head, 0), 0u) << "line " << i << ": " << lines[i];
    }
    EXPECT_NE(lines[3].find("format check -1014: the file is glTF 1.0 or older and is not read"), std::string::npos);
    EXPECT_NE(lines[1].find("1 error: invalid m_oModel.nodes index 99"), std::string::npos) << lines[1];
    EXPECT_NE(lines[4].find("24 triangles, 2 parts, 1 picture"), std::string::npos) << lines[4];
    for (const char* row : {"\nfiles                             5\n", "\n  read                            2\n",
                            "\n  read with errors                1\n", "\n  refused                         2\n",
                            "\n  failed                          0\n", "\ntriangles                        24\n",
                            "\nparts                             2\n", "\npictures                          1\n"})
        EXPECT_NE(run.out.find(row), std::string::npos) << row << "in:\n" << run.out;
}

TEST(BatchCommand, JsonLinesCarryEveryFileWithMeaningsCountsAndMeasures) {
    MixedFolder folder;
    CliRun run = RunImport({"--jsonl", "-", folder.root.string(), SamplePath("robot-arm.glb")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("\nfiles                             5\n"), std::string::npos) << "the table goes to stderr";
    std::vector<std::string> lines = Lines(run.out);
    std::vector<Expected> expected = MixedExpectations(folder.root);
    ASSERT_EQ(lines.size(), expected.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        nlohmann::json record = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(record.is_object()) << lines[i];
        const Expected& want = expected[i];
        EXPECT_EQ(record["path"], want.path);
        EXPECT_EQ(record["outcome"], want.outcome) << want.path;
        EXPECT_EQ(record["child"]["kind"], "exited") << want.path;
        EXPECT_GT(record["seconds"].get<double>(), 0) << want.path;
        EXPECT_GT(record["peakMemoryBytes"].get<uint64_t>(), 0u) << want.path;
        const int errors = record["messages"]["error"]["count"].get<int>();
        if (want.errors < 0) EXPECT_GT(errors, 0) << want.path;
        else EXPECT_EQ(errors, want.errors) << want.path;
        const nlohmann::json& results = record["results"];
        if (want.fastCheckStatus == 1) {  // the parse failed: the check's result decides
            EXPECT_EQ(results["fastCheck"]["code"], -1006);
            EXPECT_EQ(results["fastCheck"]["meaning"], want.meaning);
            EXPECT_TRUE(results["read"].is_null());
        } else {
            EXPECT_EQ(results["fastCheckStatus"]["code"], want.fastCheckStatus) << want.path;
            EXPECT_EQ(results["fastCheckStatus"]["meaning"], want.meaning) << want.path;
        }
        bool read = std::string(want.outcome).rfind("read", 0) == 0;
        EXPECT_EQ(record["counts"].is_object(), read) << want.path;
    }
    nlohmann::json sample = nlohmann::json::parse(lines[4]);
    EXPECT_EQ(sample["counts"]["triangles"], 24);
    EXPECT_EQ(sample["counts"]["vertices"], 48);
    EXPECT_EQ(sample["version"], "2.0");
    EXPECT_TRUE(sample["boundingBox"]["min"].is_array());
}

// A child that dies or never returns is one failed file; the others are read,
// also one whose plug-in wrote to the standard output before the record.
TEST(BatchCommand, AChildThatCrashesOrHangsFailsItsFileOnly) {
    if (std::string(ORVEL_FAULTY_PLUGIN).empty())
        GTEST_SKIP() << "no faulty plug-in in this build: it forwards through the ELF ordinal table";
    fs::path root = TestScratchFolder().Path();
    for (const char* name : {"1-crash.gltf", "2-hang.gltf", "3-good.gltf", "4-chatty.gltf"}) Write(root / name, kValid);
    std::string jsonl = (root / "records.jsonl").string();
    CliRun run = RunImport({"--plugin", ORVEL_FAULTY_PLUGIN, "--timeout", "4", "--jobs", "4", "--jsonl", jsonl,
                            root.string()});
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0].rfind("failed           " + (root / "1-crash.gltf").string() + "  (the import crashed (SIGABRT)", 0),
              0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("failed           " + (root / "2-hang.gltf").string() +
                                 "  (the import hung: stopped after 4.00 s",
                             0),
              0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("read             " + (root / "3-good.gltf").string(), 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("read             " + (root / "4-chatty.gltf").string(), 0), 0u) << lines[3];
    EXPECT_NE(run.out.find("\n  failed                          2\n"), std::string::npos) << run.out;

    std::ifstream in(jsonl);
    std::vector<std::string> kinds;
    for (std::string line; std::getline(in, line);) kinds.push_back(nlohmann::json::parse(line)["child"]["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"crashed", "timed out", "exited", "exited"}));
}

// On a terminal a status line counts the files and the time, and is erased
// before the lines, which stay on stdout, and at the end.
TEST(BatchCommand, TerminalShowsAStatusLineAndErasesIt) {
    CliRun run;
    if (!RunImportOnTerminal({"--jobs", "1", SamplePath("robot-arm.gltf"), SamplePath("robot-arm.glb")}, run))
        GTEST_SKIP() << "no pseudo-terminal for the tests on this system";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("\r\033[Kimported "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of 2 files, "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with(" s\r\033[K")) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 2 + 10u) << run.out;  // two files, a blank line and nine rows
}

TEST(BatchCommand, UsageErrors) {
    fs::path empty = TestScratchFolder().Path() / "empty";
    fs::create_directories(empty);
    const std::string sample = SamplePath("robot-arm.glb");
    struct Case {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    const Case cases[] = {
        {{"--json", "-", sample, sample}, "--counts, --depth, --json and --pictures take one FILE"},
        {{"--pictures", "p", SamplePath("")}, "--counts, --depth, --json and --pictures take one FILE"},
        {{"--counts", SamplePath("")}, "--counts, --depth, --json and --pictures take one FILE"},
        {{"--depth", "2", sample, SamplePath("robot-arm.gltf")}, "--counts, --depth, --json and --pictures take one FILE"},
        {{empty.string()}, "no .gltf or .glb file found"},
        {{sample, SamplePath("missing.glb")}, "cannot open " + SamplePath("missing.glb")},
        {{"--depth", "0", sample}, "--depth needs a level of 1 or more, or all: 0"},
        {{"--jobs", "0", sample}, "--jobs needs a count from 1 to 4,096"},
        {{"--jobs", "4097", sample}, "--jobs needs a count from 1 to 4,096"},
        {{"--timeout", "-1", sample}, "--timeout needs a number of seconds above 0"},
        {{"--timeout", "soon", sample}, "--timeout needs a number of seconds above 0"},
        {{sample, "--report"}, "--report needs a folder"},
        // A file where the report's folder should be: nothing is imported.
        {{"--report", sample, sample}, "cannot create " + sample},
    };
    for (const Case& test : cases) {
        CliRun run = RunImport(test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.fragment;
        EXPECT_NE(run.err.find(test.fragment), std::string::npos) << test.fragment << "\n" << run.err;
    }
}

// A plug-in that does not load fails every file alike: it is said once,
// with exit 3, and no file gets a line.
TEST(BatchCommand, APluginThatDoesNotLoadIsSaidOnceWithExitThree) {
    fs::path root = TestScratchFolder().Path();
    for (int index = 0; index < 40; ++index) Write(root / ("model-" + std::to_string(index) + ".gltf"), kValid);
    const std::string plugin = (root / "no-such-plugin.so").string();
    CliRun run = RunImport({"--plugin", plugin, root.string()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("orvel-import: the plug-in does not load: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(plugin), std::string::npos) << lines[0];
}

// A file named several ways (./a, a/../a, its folder, a link to it) is one
// file: imported and counted once, under the name it was first met by.
TEST(BatchCommand, AFileNamedSeveralWaysIsImportedOnce) {
    fs::path root = TestScratchFolder().Path();
    const fs::path models = root / "models";
    Write(models / "a.gltf", kValid);
    Write(models / "b.gltf", kValid);
    const std::string a = (models / "a.gltf").string();
    std::vector<std::string> arguments = {a, (models / "." / "a.gltf").string(),
                                          (models / ".." / "models" / "a.gltf").string(), models.string()};
    std::error_code linkFailure;
    fs::create_symlink(models / "a.gltf", root / "link.gltf", linkFailure);
    if (!linkFailure) arguments.push_back((root / "link.gltf").string());
    CliRun run = RunImport(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("read             " + a + "  (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("read             " + (models / "b.gltf").string() + "  (", 0), 0u) << lines[1];
    EXPECT_NE(run.out.find("\nfiles                             2\n"), std::string::npos) << run.out;
}

// Nothing the search meets is passed over without a word, and a file that
// cannot be read says why: each gets a failed (or refused) line and a
// record with the reason, and no child writes on stderr.
TEST(BatchCommand, EntriesThatCannotBeImportedGetALineAndARecordWithTheReason) {
    fs::path root = TestScratchFolder().Path();
    const fs::path models = root / "models";
    Write(models / "good.gltf", kValid);
    struct Row {
        std::string path;
        std::string reason;
    };
    std::vector<Row> rows;
    auto link = [&](const char* name, const fs::path& target) {
        std::error_code failure;
        fs::create_symlink(target, models / name, failure);
        return !failure;
    };
    if (link("dangling.gltf", models / "missing.gltf"))
        rows.push_back({(models / "dangling.gltf").string(), "a symbolic link to nothing"});
    if (link("loop.glb", models / "loop.glb")) rows.push_back({(models / "loop.glb").string(), "a loop of symbolic links"});
    if (testsys::MakeFifo((models / "pipe.gltf").string()))
        rows.push_back({(models / "pipe.gltf").string(), "a FIFO, not a regular file"});
    // A folder this process may not search: only where it really may not
    // (a privileged process may).
    const fs::path locked = models / "locked";
    Write(locked / "inside.gltf", kValid);
    std::error_code failure;
    fs::permissions(locked, fs::perms::none, failure);
    fs::directory_iterator probe(locked, failure);
    if (failure) rows.push_back({locked.string(), "cannot search the folder: Permission denied"});
    // Named files that exist but cannot be opened: a main file, and an
    // external buffer (once "File not found"). A socket's name must be
    // short: they go to a temporary folder.
    const std::string jsonl = (root / "records.jsonl").string();
    std::vector<std::string> arguments = {"--jsonl", jsonl, models.string()};
    const ScratchFolder temporaryFolder("orvel-batch");
    const fs::path& temporary = temporaryFolder.Path();
    const fs::path unopenable = temporary / "socket.gltf", needsBin = temporary / "needs-bin.gltf";
    if (testsys::MakeUnopenableFile(unopenable.string())) {
        rows.push_back({unopenable.string(), "cannot open the file: No such device or address"});
        arguments.push_back(unopenable.string());
    }
    Write(needsBin, R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"data.bin"}]})");
    if (testsys::MakeUnopenableFile((temporary / "data.bin").string())) {
        rows.push_back(
            {needsBin.string(), "File read error : " + (temporary / "data.bin").string() + " : No such device or address"});
        arguments.push_back(needsBin.string());
    }
    if (rows.empty()) GTEST_SKIP() << "this system makes none of these entries";

    CliRun run = RunImport(arguments);
    fs::permissions(locked, fs::perms::owner_all, failure);
    EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::map<std::string, std::string> recordOf;
    std::ifstream in(jsonl);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line;
        recordOf[record["path"].get<std::string>()] = record.dump();
    }
    for (const Row& row : rows) {
        size_t at = run.out.find(row.path + "  (");
        ASSERT_NE(at, std::string::npos) << row.path << " has no line:\n" << run.out;
        const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_NE(line.find(row.reason), std::string::npos) << line;
        ASSERT_EQ(recordOf.count(row.path), 1u) << row.path << " has no record";
        const std::string reason = nlohmann::json(row.reason).dump();
        EXPECT_NE(recordOf[row.path].find(reason.substr(1, reason.size() - 2)), std::string::npos) << recordOf[row.path];
    }
}

// A stop signal to the batch alone ends its children, writes every file
// finished (also one after a file still running) with the table, and ends
// the batch with the signal. The faulty plug-in's "stop" file sends the
// signal once the file before it is done: with two jobs, one child hangs on
// the first file while the other reads the second and then stops the batch.
TEST(BatchCommand, AStopSignalEndsTheChildrenAndKeepsWhatFinished) {
    if (std::string(ORVEL_FAULTY_PLUGIN).empty())
        GTEST_SKIP() << "no faulty plug-in in this build: it forwards through the ELF ordinal table";
    struct Signal {
        const char* name;
        int number;
    };
    for (const Signal& signal : {Signal{"SIGTERM", 15}, Signal{"SIGINT", 2}, Signal{"SIGHUP", 1}}) {
        fs::path root = TestScratchFolder().Path() / signal.name;
        const fs::path hang = root / "1-hang.gltf", good = root / "2-good.gltf",
                       stop = root / ("3-stop-" + std::string(signal.name) + ".gltf");
        for (const fs::path& file : {hang, good, stop}) Write(file, kValid);
        const std::string jsonl = (root / "records.jsonl").string();
        const fs::path report = root.parent_path() / (std::string(signal.name) + "-report");
        // The batch starts with the signal's default action, as from a shell,
        // whatever this test program inherited (nohup ignores SIGHUP).
        auto saved = std::signal(signal.number, SIG_DFL);
        CliRun run = RunImport({"--plugin", ORVEL_FAULTY_PLUGIN, "--jobs", "2", "--timeout", "30", "--jsonl", jsonl,
                                "--report", report.string(), root.string()});
        std::signal(signal.number, saved);

        // The children that hung are gone with the batch.
        for (const fs::path& file : {hang, stop}) {
            std::ifstream pidFile(file.string() + ".pid");
            std::string pid;
            EXPECT_TRUE(pidFile >> pid) << file << " did not start";
            const bool alive = !pid.empty() && fs::exists("/proc/" + pid);
            EXPECT_FALSE(alive) << file << ": its child " << pid << " outlived the batch";
            if (alive) std::system(("kill -9 " + pid).c_str());  // leave no process behind a failed run
        }
        EXPECT_EQ(run.exitCode, 128 + signal.number) << signal.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.out.rfind("read             " + good.string() + "  (", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find(hang.string()), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n  not imported                    2\n"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("orvel-import: stopped by " + std::string(signal.name) + ": 2 of 3 files not imported\n"),
                  std::string::npos)
            << run.err;
        std::ifstream in(jsonl);
        std::vector<std::string> paths;
        for (std::string line; std::getline(in, line);) paths.push_back(nlohmann::json::parse(line)["path"]);
        EXPECT_EQ(paths, std::vector<std::string>{good.string()}) << signal.name;
        // The report too: the finished file's row, and what was not imported.
        std::ifstream pageFile(report / "index.html", std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(pageFile)), std::istreambuf_iterator<char>());
        EXPECT_NE(page.find(">stopped by " + std::string(signal.name) + ": 2 of 3 files not imported</p>"),
                  std::string::npos)
            << page.substr(0, 1500);
        EXPECT_NE(page.find("2-good.gltf</td>"), std::string::npos);
        EXPECT_EQ(page.find("1-hang.gltf"), std::string::npos);
    }
}

// A file name cannot break a text line or drive the terminal: its control
// characters are escaped in the batch's lines and in the summary, while the
// JSON lines keep the name as it is.
TEST(BatchCommand, ControlCharactersInFileNamesAreEscapedInTextLines) {
    fs::path root = TestScratchFolder().Path();
    const std::string red = (root / "red\x1b[31m.gltf").string(), broken = (root / "two\nlines.gltf").string();
    for (const std::string& name : {red, broken}) {
        std::ofstream(name, std::ios::binary) << kValid;
        if (!fs::exists(name)) GTEST_SKIP() << "this system refuses control characters in file names";
    }
    const std::string jsonl = (root / "records.jsonl").string();
    CliRun run = RunImport({"--jsonl", jsonl, root.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("read             " + (root / "red\\x1b[31m.gltf").string() + "  (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("read             " + (root / "two\\nlines.gltf").string() + "  (", 0), 0u) << lines[1];
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    std::ifstream in(jsonl);
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) paths.push_back(nlohmann::json::parse(line)["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{red, broken}));

    CliRun summary = RunImport({broken});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_EQ(summary.out.rfind("file: " + (root / "two\\nlines.gltf").string() + "\n", 0), 0u) << summary.out;
}

// Uses ../shared (the corpus) and Debian's assimp test models; skipped when
// either is absent.
TEST(BatchCommand, CorpusAndTestModelsFinishWithTheTableAndSayThatFilesWereNotRead) {
    const fs::path corpus = fs::path(ORVEL_SHARED_DIR) / "corpus";
    const fs::path models = "/usr/share/assimp/models/glTF2";
    if (!fs::is_directory(corpus) || !fs::is_directory(models)) GTEST_SKIP() << "no " << corpus << " or " << models;
    const size_t files = GltfFilesIn(corpus).size() + GltfFilesIn(models).size();
    std::string jsonl = (TestScratchFolder().Path() / "corpus.jsonl").string();
    CliRun run = RunImport({"--jsonl", jsonl, corpus.string(), models.string()});
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 5) << run.exitCode << "\n" << run.err;
    char filesRow[64];
    std::snprintf(filesRow, sizeof filesRow, "\n%-20s %14zu\n", "files", files);
    EXPECT_NE(run.out.find(filesRow), std::string::npos) << filesRow << run.out.substr(run.out.size() - 400);
    EXPECT_NE(run.out.find("\n  refused "), std::string::npos);
    std::ifstream in(jsonl);
    size_t records = 0, notRead = 0;
    for (std::string line; std::getline(in, line); ++records) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object() && record.contains("path") && record.contains("outcome")) << line;
        if (record["outcome"] == "refused" || record["outcome"] == "failed") ++notRead;
    }
    EXPECT_EQ(records, files);
    EXPECT_GT(notRead, 0u);
}

}  // namespace
