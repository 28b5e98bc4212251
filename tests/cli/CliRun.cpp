/*
 * Runs the importer named by ORVEL_IMPORT_EXE for the tests and hands back its exit code and
 * captured output. RunImport and RunImportOnTerminal build the same argument list, program first,
 * and differ in how the child is started. DumpOf goes through RunImport and parses what the child
 * printed.
 */
#include "tests/cli/CliRun.h"

#include <gtest/gtest.h>

#include "tests/common/TestPlatform.h"

std::string SamplePath(const std::string& name) { return std::string(ORVEL_SOURCE_DIR) + "/samples/" + name; }

CliRun RunImport(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ORVEL_IMPORT_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsys::ProgramRun program = testsys::RunProgram(argv);
    // The failure is recorded without ending the test, so the caller still gets a CliRun, with
    // exitCode -1.
    if (program.exitCode == -1) ADD_FAILURE() << "cannot start " << ORVEL_IMPORT_EXE;
    return CliRun{program.exitCode, program.out, program.err};
}

bool RunImportOnTerminal(const std::vector<std::string>& arguments, CliRun& run) {
    std::vector<std::string> argv = {ORVEL_IMPORT_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsys::ProgramRun program;
    // On false, run keeps what the caller had in it.
    if (!testsys::RunProgramOnTerminal(argv, program)) return false;
    run = CliRun{program.exitCode, program.out, program.err};
    return true;
}

nlohmann::json DumpOf(const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--json", "-"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(file);
    CliRun run = RunImport(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With exceptions off, bad text gives a discarded value, which the next check reports and the
    // caller still receives.
    nlohmann::json dump = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(dump.is_discarded()) << "the dump is not JSON:\n" << run.out.substr(0, 400);
    return dump;
}
