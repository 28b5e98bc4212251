/*
 * Creates folders through the platform's test service, holds them as filesystem paths and hands
 * out UTF-8 strings, with two helpers doing the conversions. The running test's folder sits in one
 * static pointer: TestScratchFolder fills it on demand and EndTestScratchFolder empties it, which
 * ends every reference taken from it.
 */
#include "tests/common/ScratchFolder.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tests/common/TestPlatform.h"

namespace {

std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::unique_ptr<ScratchFolder>& RunningTestsFolder() {
    static std::unique_ptr<ScratchFolder> folder;
    return folder;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& stem) : m_path(Utf8Path(testsys::MakeTemporaryFolder(stem))) {
    // When a constructor throws, the destructor does not run, so remove_all is never called with
    // the empty path.
    if (m_path.empty()) throw std::runtime_error("no temporary folder for " + stem);
}

ScratchFolder::~ScratchFolder() {
    // With an error code, remove_all does not throw a filesystem error out of the destructor;
    // files it cannot remove simply stay.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchFolder::Utf8() const& { return Utf8Of(m_path); }

// An absolute name replaces the folder, as the path operator defines it, so names must be relative
// to stay inside.
std::string ScratchFolder::operator/(const std::string& name) const& { return Utf8Of(m_path / Utf8Path(name)); }

std::string ScratchFolder::Write(const std::string& name, std::string_view bytes) const& {
    const std::string path = *this / name;
    WriteFile(path, bytes);
    return path;
}

std::string ScratchFolder::Write(const std::string& name, const std::vector<unsigned char>& bytes) const& {
    return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const ScratchFolder& TestScratchFolder() {
    std::unique_ptr<ScratchFolder>& folder = RunningTestsFolder();
    if (!folder) folder = std::make_unique<ScratchFolder>();
    return *folder;
}

void EndTestScratchFolder() noexcept { RunningTestsFolder().reset(); }

void WriteFile(const std::string& path, std::string_view bytes) {
    // Creates the file but no folders: for "a/b.bin" the folder a must exist already.
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, because writing to an unopened stream leaves it in a failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
