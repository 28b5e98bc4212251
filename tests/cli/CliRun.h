// Runs orvel-import as a child process and keeps what it printed; files go
// to the running test's scratch folder (tests/common/ScratchFolder.h).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/ScratchFolder.h"

struct CliRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// orvel-import with these arguments (no shell: arguments are passed as is).
CliRun RunImport(const std::vector<std::string>& arguments);
// The same with its standard error on a pseudo-terminal, as when a user runs
// it; err holds what the terminal received. False where the system gives the
// tests no pseudo-terminal.
bool RunImportOnTerminal(const std::vector<std::string>& arguments, CliRun& run);

// The sample model of the repository, e.g. SamplePath("robot-arm.glb").
std::string SamplePath(const std::string& name);

// `orvel-import --json - [extra] FILE`, parsed; fails the test on a non-zero
// exit or a dump that does not parse.
nlohmann::json DumpOf(const std::string& file, const std::vector<std::string>& extra = {});
