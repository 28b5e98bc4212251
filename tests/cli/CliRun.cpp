#include "tests/cli/CliRun.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::filesystem::path ScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "tests" / "cli" / "scratch" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string WriteScratchFile(const std::string& name, const std::string& text) {
    std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "tests" / "cli" / "scratch" / "files";
    std::filesystem::create_directories(folder);
    std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string SamplePath(const std::string& name) { return std::string(ORVEL_SOURCE_DIR) + "/samples/" + name; }

namespace {

// stderrFd >= 0: the child's standard error (a terminal's slave side).
CliRun Run(const std::vector<std::string>& arguments, int stderrFd, int terminalFd) {
    // Output goes through files, not pipes, so a large dump cannot block the
    // child while the parent waits.
    std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "tests" / "cli" / "scratch" / "runs";
    std::filesystem::create_directories(folder);
    std::string stem = (folder / std::to_string(getpid())).string();
    std::string outPath = stem + ".out", errPath = stem + ".err";

    std::vector<std::string> argv = {ORVEL_IMPORT_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, terminalFd);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    CliRun run;
    int spawned = posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ORVEL_IMPORT_EXE;
        if (stderrFd >= 0) {
            close(stderrFd);
            close(terminalFd);
        }
        return run;
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath);
    std::filesystem::remove(outPath);
    if (stderrFd < 0) {
        run.err = ReadFile(errPath);
        std::filesystem::remove(errPath);
    } else {
        // The child has ended: the terminal holds all it wrote (a few
        // hundred bytes, well inside its buffer), and reading it empty ends
        // with EIO once no slave side is open.
        close(stderrFd);
        char buffer[4096];
        for (ssize_t got; (got = read(terminalFd, buffer, sizeof buffer)) > 0;) run.err.append(buffer, size_t(got));
        close(terminalFd);
    }
    return run;
}

}  // namespace

CliRun RunImport(const std::vector<std::string>& arguments) { return Run(arguments, -1, -1); }

CliRun RunImportOnTerminal(const std::vector<std::string>& arguments) {
    int terminal = -1, slave = -1;
    if (openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    return Run(arguments, slave, terminal);
}

nlohmann::json DumpOf(const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--json", "-"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(file);
    CliRun run = RunImport(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json dump = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(dump.is_discarded()) << "the dump is not JSON:\n" << run.out.substr(0, 400);
    return dump;
}
