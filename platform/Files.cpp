// Files, temporary files, standard streams and the environment on POSIX.
#include "platform/Platform.h"
#include "platform/Internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
using internal::WideToUtf8;

namespace {

// Opens, creates and removes files through stdio and POSIX calls, converting UTF-16 paths and text
// to UTF-8 first. CreateUniqueFile leaves a named empty file on disk, while OpenDeleteOnClose
// returns a descriptor whose name is already gone and which StreamFromDescriptor can wrap.
// Standard stream text goes through Write, which flushes even when the text is null.
void Write(FILE* stream, const char* text) {
    if (text != nullptr)
        std::fputs(text, stream);
    std::fflush(stream);
}

}  // namespace

FILE* OpenFile(const char* path, const char* mode) {
    return path != nullptr ? std::fopen(path, mode) : nullptr;
}

FILE* OpenFile(const char16_t* path, const char* mode) {
    if (path == nullptr)
        return nullptr;
    return std::fopen(WideToUtf8(path).c_str(), mode);
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string result = folder != nullptr && *folder != 0 ? folder : "/tmp";
    // An unset or empty TMPDIR has become "/tmp" by now, so back() has a character to read;
    // "/var/tmp" becomes "/var/tmp/".
    if (result.back() != '/')
        result += '/';
    return result;
}

// Joins folder and prefix as they are, so folder must already end with a separator, as
// TemporaryFolder's result does.
std::string CreateUniqueFile(const std::string& folder, const char* prefix) {
    std::string pattern = folder + prefix + "XXXXXX";
    int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        return {};
    // mkstemp has created the file, so closing the descriptor keeps the name reserved.
    close(descriptor);
    return pattern;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

int OpenDeleteOnClose(const std::string& path, OpenError* error) {
    // O_EXCL makes an existing name fail with EEXIST instead of opening that file.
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

FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    FILE* stream = fdopen(descriptor, mode);
    // The descriptor belongs to this function from the call on: fclose on the stream closes it
    // later, or it is closed here.
    if (stream == nullptr)
        close(descriptor);
    return stream;
}

void WriteStandardOutput(const char* text) { Write(stdout, text); }
void WriteStandardOutput(const char16_t* text) { Write(stdout, WideToUtf8(text).c_str()); }
void WriteStandardError(const char* text) { Write(stderr, text); }
void WriteStandardError(const char16_t* text) { Write(stderr, WideToUtf8(text).c_str()); }

const char* GetEnvironment(const char* name) {
    return std::getenv(name);
}

}  // namespace platform
