// Files, temporary files, standard streams and the environment on POSIX.
#include "platform/Platform.h"
#include "platform/Internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace platform {
using internal::WideToUtf8;

// POSIX makes no difference between text and binary mode.
FILE* OpenFile(const char* path, const char* mode) {
    return path != nullptr ? std::fopen(path, mode) : nullptr;
}

// The UTF-8 copy of the path is a temporary that lives until fopen returns, which is as long as it
// is needed.
FILE* OpenFile(const char16_t* path, const char* mode) {
    if (path == nullptr)
        return nullptr;
    return std::fopen(WideToUtf8(path).c_str(), mode);
}

// stat follows symbolic links, so a link whose target is gone counts as absent, and so does a path
// in a folder that may not be searched.
bool Exists(const char* path) {
    struct stat status;
    return ::stat(path, &status) == 0;
}

// O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting, so that
// Describe can still report its kind. errno is kept here because later calls may overwrite it
// before ErrorText reads it.
InputFile::InputFile(const char* path)
    : m_handle(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)),
      m_error(m_handle < 0 ? static_cast<unsigned long>(errno) : 0) {}

InputFile::~InputFile() {
    if (IsOpen())
        ::close(static_cast<int>(m_handle));
}

bool InputFile::IsOpen() const noexcept { return m_handle >= 0; }

bool InputFile::Describe(FileKind& kind, uint64_t& size) const {
    struct stat status;
    // Asking the descriptor rather than the path describes the file that was opened, even if the
    // name has since moved to another. On failure kind and size stay untouched.
    if (!IsOpen() || ::fstat(static_cast<int>(m_handle), &status) != 0)
        return false;
    mode_t mode = status.st_mode;
    kind = S_ISREG(mode)    ? FileKind::kRegular
           : S_ISDIR(mode)  ? FileKind::kDirectory
           : S_ISFIFO(mode) ? FileKind::kFifo
           : S_ISCHR(mode)  ? FileKind::kCharacterDevice
           : S_ISBLK(mode)  ? FileKind::kBlockDevice
           : S_ISSOCK(mode) ? FileKind::kSocket
                            : FileKind::kOther;
    size = kind == FileKind::kRegular ? static_cast<uint64_t>(status.st_size) : 0;
    return true;
}

namespace {

// Reads exactly count bytes, from the current position or, with an offset,
// from there (pread), retrying after signals. False on an error or an early
// end.
bool ReadFully(int descriptor, char* buffer, size_t count, const uint64_t* offset) {
    size_t done = 0;
    while (done < count) {
        // A read may deliver less than asked: with count 10 and a first result of 4, the next
        // round asks for 6 bytes at buffer + 4, and at offset + 4 for pread. pread leaves the file
        // position alone, so ReadAt does not disturb a sequence of ReadExactly calls.
        const ssize_t got = offset ? ::pread(descriptor, buffer + done, count - done, static_cast<off_t>(*offset + done))
                                   : ::read(descriptor, buffer + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file. The buffer may already be partly filled when this
        // returns false.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// Without an open file only a request for zero bytes succeeds, which matches what ReadFully
// answers for a count of zero.
bool InputFile::ReadExactly(void* buffer, size_t count) {
    return IsOpen() ? ReadFully(static_cast<int>(m_handle), static_cast<char*>(buffer), count, nullptr) : count == 0;
}

bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    return IsOpen() ? ReadFully(static_cast<int>(m_handle), static_cast<char*>(buffer), count, &offset) : count == 0;
}

std::string InputFile::ErrorText() const {
    return IsOpen() ? std::string() : std::strerror(static_cast<int>(m_error));
}

FileView::FileView(const InputFile& file, size_t size) {
    if (!file.IsOpen() || size == 0) return;
    // Uninitialised on purpose: every byte is read over.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    // A read error, or the file shrank since its size was taken.
    if (data == nullptr || !file.ReadAt(0, data.get(), size)) return;
    // Ownership passes to the view only after the whole read succeeded; on the earlier returns the
    // unique_ptr frees the block.
    m_data = data.release();
    m_size = size;
}

FileView::~FileView() { delete[] m_data; }

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so result is never empty and back() is valid below.
    std::string result = folder != nullptr && *folder != 0 ? folder : "/tmp";
    if (result.back() != '/')
        result += '/';
    return result;
}

// The folder is joined without a separator, so it must end in a slash, as the result of
// TemporaryFolder does. mkstemp creates the file and writes the chosen name over the six X's in
// place. The file stays on disk for the caller to remove; an empty string reports failure.
std::string CreateUniqueFile(const std::string& folder, const char* prefix) {
    std::string pattern = folder + prefix + "XXXXXX";
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        return {};
    close(descriptor);
    return pattern;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

int OpenDeleteOnClose(const std::string& path, OpenError* error) {
    // O_EXCL refuses a name that already exists, so the unlink below removes only a file created
    // here.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        // The name goes now; the data lives until the last descriptor closes.
        unlink(path.c_str());
        *error = OpenError::None;
        return descriptor;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR: *error = OpenError::NotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: *error = OpenError::AccessDenied; break;
    case EEXIST: *error = OpenError::Exists; break;
    case EINVAL: *error = OpenError::InvalidArgument; break;
    case EMFILE:
    case ENFILE: *error = OpenError::TooManyFiles; break;
    default: *error = OpenError::Other; break;
    }
    return -1;
}

// The stream takes over the descriptor, and a failure closes it, so the caller must not close it
// in either case.
FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    FILE* stream = fdopen(descriptor, mode);
    if (stream == nullptr)
        close(descriptor);
    return stream;
}

const char* GetEnvironment(const char* name) {
    return std::getenv(name);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void UseBinaryStandardStreams() {}

}  // namespace platform
