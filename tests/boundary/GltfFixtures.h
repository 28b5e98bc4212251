// Fixtures shared by the boundary and product tests: files in a fresh
// temporary folder, and a test base that checks that
// every host object a test made is gone when it ends.
#pragma once

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "substitute_kernel/KxTestControl.h"
#include "tests/common/GltfBuilders.h"
#include "tests/common/GltfModels.h"
#include "tests/common/RecordingCallbacks.h"
#include "tests/common/TestPlatform.h"

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of its scope. Names and paths are UTF-8, as
// the plug-in takes them (a narrow std::filesystem path is the ANSI code
// page on Windows).
class TemporaryFolder {
public:
    TemporaryFolder() {
        m_path = Utf8Path(testsys::MakeTemporaryFolder("orvel-test"));
        if (m_path.empty()) ADD_FAILURE() << "no temporary folder";
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Writes the bytes to name inside the folder and returns the full path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path path = m_path / Utf8Path(name);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::u8string utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    static std::filesystem::path Utf8Path(const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }

    std::filesystem::path m_path;
};

// Installs the recording callbacks and, at the end, checks that the host's
// live-object count is back where it started: every occurrence, view and
// information a test made must have been released.
class HostObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxClearFaults();
        m_liveAtStart = KxLiveObjectCount();
    }
    void TearDown() override {
        KxClearFaults();
        EXPECT_EQ(KxLiveObjectCount(), m_liveAtStart) << "host objects leaked or released twice";
    }

    RecordingCallbacks m_recorder;
    int64_t m_liveAtStart = 0;
};
