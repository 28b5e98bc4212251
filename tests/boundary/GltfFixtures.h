// Fixtures shared by the boundary and product tests: documents from JSON
// text, files in a fresh temporary folder, and a test base that checks that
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
#include "tests/common/RecordingCallbacks.h"
#include "tests/common/TestPlatform.h"

// A document parsed from JSON text by tinygltf, as the cache would hold it.
inline tinygltf::Model ModelFromJson(std::string_view json) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    const bool loaded = loader.LoadASCIIFromString(&model, &error, &warning, json.data(),
                                                   static_cast<unsigned int>(json.size()), "");
    EXPECT_TRUE(loaded) << error;
    return model;
}

// A GLB container around the JSON chunk (no BIN chunk); the JSON is padded
// with blanks to 4 bytes as the container requires.
inline std::string GlbFromJson(std::string json) {
    while (json.size() % 4 != 0) json += ' ';
    std::string glb;
    auto word = [&glb](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) glb += static_cast<char>((value >> shift) & 0xFF);
    };
    glb += "glTF";
    word(2);
    word(static_cast<uint32_t>(12 + 8 + json.size()));
    word(static_cast<uint32_t>(json.size()));
    glb += "JSON";
    glb += json;
    return glb;
}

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
