// The kit's one version, as orvel-import reports it.
#include <gtest/gtest.h>

#include "boundary/OrvelPlugin.h"
#include "tests/cli/CliRun.h"

namespace {

TEST(Version, OrvelImportReportsTheHeadersVersion) {
    // Minor and patch take two decimal digits each, so 1.2.3 packs to 10203; a mismatch stops the
    // build.
    static_assert(ORVEL30_VERSION == ORVEL30_VERSION_MAJOR * 10000 + ORVEL30_VERSION_MINOR * 100 + ORVEL30_VERSION_PATCH);
    // Built from the three numbers, this checks the header's string first and then the program's
    // output.
    const std::string expected = std::to_string(ORVEL30_VERSION_MAJOR) + "." + std::to_string(ORVEL30_VERSION_MINOR) +
                                 "." + std::to_string(ORVEL30_VERSION_PATCH);
    EXPECT_EQ(std::string(ORVEL30_VERSION_STRING), expected);
    CliRun run = RunImport({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "orvel-import " + expected + "\n");
}

}  // namespace
