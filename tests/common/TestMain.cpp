// The main of every test program: GoogleTest's, after the process is made
// ready for tests that show message boxes, with each test's scratch folder
// removed at the test's end.
#include <gtest/gtest.h>

#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"

namespace {

class ScratchFolderEnd : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { EndTestScratchFolder(); }
};

}  // namespace

int main(int argc, char** argv) {
    testsys::PrepareTestProcess();
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ScratchFolderEnd);
    return RUN_ALL_TESTS();
}
