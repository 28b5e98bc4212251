// Temporary files, the logger and zero-filled blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Memory.h"
#include "support/TLogger.h"
#include "platform/Platform.h"
#include "support/TemporaryFile.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestPlatform.h"

// Under the address sanitizer an impossible malloc must return null, as the
// C library's does, instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace fs = std::filesystem;

namespace {

// A scratch folder of its own used as the temporary folder while the
// fixture lives.
class ScratchServices : public ::testing::Test {
protected:
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may not survive the change.
    void SetUp() override {
        const char* previous = std::getenv(testsys::kTemporaryFolderVariable);
        m_hadTmpdir = previous != nullptr;
        if (m_hadTmpdir)
            m_previousTmpdir = previous;
        testsys::SetEnvironment(testsys::kTemporaryFolderVariable, m_folder.c_str());
    }
    void TearDown() override {
        // Null stands for a variable that was not set before, which differs from one set to an
        // empty string.
        testsys::SetEnvironment(testsys::kTemporaryFolderVariable, m_hadTmpdir ? m_previousTmpdir.c_str() : nullptr);
    }
    size_t EntriesIn(const std::string& folder) const {
        // A default-constructed directory_iterator is the end of any listing. The entries "." and
        // ".." are not counted.
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Must stay declared before m_folder, whose initializer calls it: members are initialized in
    // order of declaration.
    const ScratchFolder m_scratch{"orvel-scratch"};
    const std::string m_folder = m_scratch.Utf8();
    bool m_hadTmpdir = false;
    std::string m_previousTmpdir;
};

// The rewind is required, not just convenient: C demands a flush or a positioning call between
// writing to a stream and reading from it. At most 63 bytes are read, enough for the short texts
// used here.
std::string ReadBack(FILE* stream) {
    std::rewind(stream);
    char buffer[64] = {};
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, stream);
    return std::string(buffer, got);
}

}  // namespace

TEST_F(ScratchServices, TemporaryFilesArePrivateAndGoWhenClosed) {
    FILE* first = CreateTemporaryFile();
    // Both files are open at the same time, so a name or a file used twice would show as mixed
    // contents.
    FILE* second = CreateTemporaryFile();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fputs("first", first);
    std::fputs("second", second);
    EXPECT_EQ(ReadBack(first), "first");
    EXPECT_EQ(ReadBack(second), "second");
    // Named "tkx..." in the temporary folder while open where the system
    // keeps the name (Windows), and then opened by nobody else; without a
    // name at all where it is removed at once (POSIX).
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
        std::string name = entry.path().filename().string();
        names.push_back(name);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(name.rfind("tkx", 0), 0u) << name;
        EXPECT_FALSE(std::ifstream(entry.path(), std::ios::binary).is_open()) << name << " is open to others";
    }
    EXPECT_EQ(names.size(), testsys::kTemporaryFilesKeepTheirNames ? 2u : 0u);
    if (!testsys::kTemporaryFilesKeepTheirNames) {
        struct stat firstStat {};
        struct stat secondStat {};
        ASSERT_EQ(fstat(fileno(first), &firstStat), 0);
        ASSERT_EQ(fstat(fileno(second), &secondStat), 0);
        // Different inode numbers prove two separate files where there are no names to compare.
        EXPECT_NE(firstStat.st_ino, secondStat.st_ino);
        EXPECT_EQ(firstStat.st_nlink, 0u);  // no name left: nobody else can open it
        // The mask drops the file type bits from st_mode; 0600 leaves reading and writing to the
        // owner alone.
        EXPECT_EQ(firstStat.st_mode & 0777, 0600u);
    }
    std::fclose(first);
    std::fclose(second);
    EXPECT_EQ(EntriesIn(m_folder), 0u);
}

TEST_F(ScratchServices, ALongTemporaryFolderPathWorks) {
    std::string deep = m_folder;
    // Each round adds 61 characters, so the path ends between 400 and 460 long unless the scratch
    // folder is longer already. It grows by many short components because file systems also limit
    // a single name.
    while (deep.size() < 400)
        deep += "/" + std::string(60, 'd');
    if (deep.size() > testsys::kLongestFilePath)
        GTEST_SKIP() << "this system's file calls take paths of at most " << testsys::kLongestFilePath
                     << " characters (Windows' MAX_PATH)";
    fs::create_directories(deep);
    testsys::SetEnvironment(testsys::kTemporaryFolderVariable, deep.c_str());
    FILE* stream = CreateTemporaryFile();
    ASSERT_NE(stream, nullptr);
    std::fputs("deep", stream);
    EXPECT_EQ(ReadBack(stream), "deep");
    std::fclose(stream);
    EXPECT_EQ(EntriesIn(deep), 0u);
}

TEST_F(ScratchServices, AnUnusableFolderIsReportedAndGivesNull) {
    std::ofstream(m_folder + "/plain-file") << "x";
    // Two ways to be unusable: a folder that does not exist, and a regular file where the folder
    // should be.
    for (const std::string& folder : {m_folder + "/missing", m_folder + "/plain-file"}) {
        // Caught before the folder changes: the capture itself needs a
        // temporary file on some systems.
        ::testing::internal::CaptureStderr();
        testsys::SetEnvironment(testsys::kTemporaryFolderVariable, folder.c_str());
        // The name as the system composes it (GetTempPathW normalises it).
        std::string name = platform::TemporaryFolder() + "tkx.tm~";
        FILE* stream = CreateTemporaryFile();
        // Set back before the captured text is fetched, so that only the lines above run with the
        // unusable folder.
        testsys::SetEnvironment(testsys::kTemporaryFolderVariable, m_folder.c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(err, "_sopen() File or path not found " + name +
                           "\nCan't create temporary file! check your temp variable or your disk access\n");
    }
}

TEST_F(ScratchServices, LoggerModes) {
    struct Case {
        const char* name;
        int32_t mode;
        const char* baseName;  // relative to the folder; null: none
        const char* fileName;  // relative to the folder; null: none
        bool append;
        const char* file;      // where the text lands; null: standard output
        const char* contents;  // of that file afterwards
    };
    // A file is opened only in mode 2 and only when a base name is given. It is then the base name
    // plus ".txt", or the file name exactly as given, which replaces the base name but cannot
    // stand in for a missing one. In the other rows, the unopenable file included, the logger
    // falls back to standard output.
    const Case cases[] = {
        {"base name, emptied", 2, "run", nullptr, false, "run.txt", "new"},
        {"base name, appended", 2, "run", nullptr, true, "run.txt", "oldnew"},
        {"file name wins", 2, "run", "given.log", false, "given.log", "new"},
        {"no base name", 2, nullptr, "given.log", false, nullptr, nullptr},
        {"another mode", 3, "run", nullptr, false, nullptr, nullptr},
        {"unopenable file", 2, "missing/run", nullptr, false, nullptr, nullptr},
    };
    for (const Case& row : cases) {
        // Both files are reset for each row, so "oldnew" can come only from appending and "new"
        // only from emptying. The temporary streams close at the end of their statements, before
        // the logger opens anything.
        std::ofstream(m_folder + "/run.txt") << "old";
        std::ofstream(m_folder + "/given.log") << "old";
        TString base(row.baseName != nullptr ? (m_folder + "/" + row.baseName).c_str() : nullptr);
        TString file(row.fileName != nullptr ? (m_folder + "/" + row.fileName).c_str() : nullptr);
        {
            // The logger lives in a block of its own so that it is gone before ReadFile runs;
            // until its stream is flushed or closed, "new" may still sit in the buffer.
            TLogger logger(row.mode, row.baseName != nullptr ? &base : nullptr,
                           row.fileName != nullptr ? &file : nullptr, 7, row.append);
            EXPECT_EQ(logger.Mode(), row.mode);
            EXPECT_EQ(logger.Setting(), 7);
            if (row.file == nullptr) {
                EXPECT_EQ(logger.Stream(), stdout) << row.name;
                // Also skips the ReadFile below, where a null row.file could not be appended to
                // the path.
                continue;
            }
            ASSERT_NE(logger.Stream(), stdout) << row.name;
            std::fputs("new", logger.Stream());
        }
        EXPECT_EQ(ReadFile(m_folder + "/" + row.file), row.contents) << row.name;
    }
}

TEST(GlobalLogger, WritesToTheStandardOutput) {
    EXPECT_EQ(GlobalLogger().Stream(), stdout);
    // Mode 3 is the one the table above shows going to standard output even with a base name.
    EXPECT_EQ(GlobalLogger().Mode(), 3);
    EXPECT_EQ(GlobalLogger().Setting(), 1);
}

TEST(AllocateZeroed, BlocksAreZeroAndExhaustionThrows) {
    // Size 0 must also give a block that is not null, though there is no byte in it to check.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}}) {
        unsigned char* block = static_cast<unsigned char*>(AllocateZeroed(size));
        ASSERT_NE(block, nullptr);
        for (size_t index = 0; index < size; ++index)
            ASSERT_EQ(block[index], 0) << size;
        FreeBlock(block);
    }
    FreeBlock(nullptr);
    // Half the address range is more than malloc can supply, so it returns null, under the address
    // sanitizer thanks to the option set at the top. The exception must carry the size asked for.
    const size_t impossible = SIZE_MAX / 2;
    try {
        void* block = AllocateZeroed(impossible);
        FreeBlock(block);
        ADD_FAILURE() << "no exception";
    } catch (const KxuMallocException& exception) {
        EXPECT_EQ(exception.size, impossible);
    }
}
