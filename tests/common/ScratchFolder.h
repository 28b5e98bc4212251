// The scratch folder of every test folder: files a test writes for the
// plug-in or the command-line host to read, in a folder of their own that
// goes with everything in it when the test is done with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A new empty folder "<system temporary folder>/<stem>-XXXXXX", removed with
// its content at destruction (testsys::MakeTemporaryFolder makes it, so that
// the child of a Windows RunInChild finds the parent's folders again). Throws
// std::runtime_error when no folder can be made. Names and paths are UTF-8,
// as the plug-in takes them (a narrow std::filesystem path is the ANSI code
// page on Windows).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "orvel-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const& noexcept { return m_path; }
    // The folder as UTF-8.
    std::string Utf8() const&;
    // The UTF-8 path of a name (or a relative path) inside the folder.
    std::string operator/(const std::string& name) const&;
    // Writes the bytes as the file name inside the folder (made or
    // emptied first); returns its UTF-8 path.
    std::string Write(const std::string& name, std::string_view bytes) const&;
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const&;
    // A temporary folder is gone before its paths are used: refused.
    void Path() && = delete;
    void Utf8() && = delete;
    void operator/(const std::string&) && = delete;

private:
    std::filesystem::path m_path;
};

// The running test's own scratch folder, for helpers that write files a
// test then reads: made at its first use in a test, the same for the rest
// of it, and removed when the test ends (the test programs' main installs
// a listener that calls EndTestScratchFolder).
const ScratchFolder& TestScratchFolder();
void EndTestScratchFolder() noexcept;

// Writes the bytes as the file at a UTF-8 path; throws std::runtime_error
// when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
