// The main of every test program: GoogleTest's, after the process is made
// ready for tests that show message boxes.
#include <gtest/gtest.h>

#include "tests/common/TestPlatform.h"

int main(int argc, char** argv) {
    testsys::PrepareTestProcess();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
