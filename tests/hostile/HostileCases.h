// The hostile files of the regression suite, shared by the guarded-loader
// tests and the tests through the entry points, and the small sound files
// they are built from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/Fixtures.h"

// One triangle (positions only) with its buffer given by bufferJson (one
// "buffers" entry); more is spliced in as further top-level members.
std::string TriangleGltf(const std::string& bufferJson, const std::string& more = "");
Bytes TrianglePositions();
// The triangle's buffer as a "buffers" entry with a data uri.
std::string EmbeddedTriangleBuffer();
// A textured GLB: the BIN chunk holds the triangle, then imageBytes; the
// image's buffer view is given as JSON so that a case can point it anywhere.
Bytes TexturedGlb(const Bytes& imageBytes, const std::string& imageViewJson);
// A 16-bit greyscale PNG header claiming side x side pixels, with a tiny
// IDAT that cannot fill them.
Bytes Huge16BitPng(uint32_t side);

void MakeSparseFile(const std::string& path, uint64_t size, const std::string& head = "");

// Changes the current folder; restores it when it leaves scope.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_saved;
};

// Each row builds one file that tinygltf's defaults crash, hang, over-read
// or mis-report on, and says how the guarded load ends.
struct HostileCase {
    const char* name;
    // Builds the files in folder; returns the main file's path, or "" when
    // this system cannot make them (a FIFO on Windows).
    std::function<std::string(const ScratchFolder& folder)> build;
    bool loads;                 // the model still loads (a refused image)
    const char* reported;       // fragment of the guard's reported error, or ""
    const char* names;          // what that message must name: the file or the element
    const char* tinygltfError;  // fragment of tinygltf's err text, or ""
};
const std::vector<HostileCase>& HostileCases();

// The base of a test over the cases: SetUp builds the case's files in a
// scratch folder of its own, or skips where this system cannot make them.
class HostileCaseTest : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        m_path = GetParam().build(m_folder);
        if (m_path.empty()) GTEST_SKIP() << "this system cannot make the file of this case (no FIFO a file name reaches)";
    }

    const ScratchFolder m_folder;
    std::string m_path;  // the main file
};
