// Files, temporary files and the environment on Windows: UTF-16 paths at
// every call, binary mode always.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/Platform.h"
#include "platform/win32/Wide.h"

namespace platform {
using win32::Utf8;
using win32::Wide;
using win32::WidePath;

namespace {

// Widens the mode and adds the b when it is missing: "r" becomes "rb", "w+" becomes "w+b", and
// "rb" stays as it is.
std::wstring BinaryMode(const char* mode) {
    std::wstring wide;
    for (const char* at = mode; at != nullptr && *at != 0; ++at)
        wide += static_cast<wchar_t>(*at);
    if (wide.find(L'b') == std::wstring::npos)
        wide += L'b';
    return wide;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Reads exactly count bytes, from the current position or, with an offset,
// from there, in pieces of at most 1 GiB (ReadFile takes a 32-bit count).
// False on an error or an early end.
bool ReadFully(HANDLE handle, char* buffer, size_t count, const uint64_t* offset) {
    // A count of 0 succeeds without any read. A count of 2.5 GiB takes at least three reads, of 1,
    // 1 and 0.5 GiB; a short read just makes the loop ask for the rest.
    size_t done = 0;
    while (done < count) {
        const DWORD chunk = count - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count - done);
        OVERLAPPED position{};
        if (offset) {
            const uint64_t at = *offset + done;
            // The 64-bit position travels as two 32-bit halves: 5 GiB, 0x140000000, gives Offset
            // 0x40000000 and OffsetHigh 1.
            position.Offset = static_cast<DWORD>(at);
            position.OffsetHigh = static_cast<DWORD>(at >> 32);
        }
        DWORD got = 0;
        // A read that succeeds with no bytes is the end of the file; without that test the loop
        // would never finish.
        if (!ReadFile(handle, buffer + done, chunk, &got, offset ? &position : nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace

FILE* OpenFile(const char* path, const char* mode) {
    return path != nullptr ? _wfopen(WidePath(path).c_str(), BinaryMode(mode).c_str()) : nullptr;
}

FILE* OpenFile(const char16_t* path, const char* mode) {
    return path != nullptr ? _wfopen(Wide(path), BinaryMode(mode).c_str()) : nullptr;
}

bool Exists(const char* path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// FILE_FLAG_BACKUP_SEMANTICS opens a directory too, so that Describe can
// name it; reading it then fails.
InputFile::InputFile(const char* path)
    : m_handle(reinterpret_cast<intptr_t>(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                      nullptr))),
      m_error(IsOpen() ? 0 : GetLastError()) {}

InputFile::~InputFile() {
    if (IsOpen())
        CloseHandle(AsHandle(m_handle));
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so a null test would take a
// failed open for an open file.
bool InputFile::IsOpen() const noexcept { return AsHandle(m_handle) != INVALID_HANDLE_VALUE; }

// Only a regular file gets a size other than 0. False means that the file is not open or that the
// system would not describe it.
bool InputFile::Describe(FileKind& kind, uint64_t& size) const {
    if (!IsOpen())
        return false;
    size = 0;
    // The handle's type is settled first, because pipes and character devices have no file
    // information to ask for below.
    switch (GetFileType(AsHandle(m_handle))) {
    case FILE_TYPE_PIPE: kind = FileKind::kFifo; return true;
    case FILE_TYPE_CHAR: kind = FileKind::kCharacterDevice; return true;
    case FILE_TYPE_DISK: break;
    default: kind = FileKind::kOther; return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(m_handle), &information))
        return false;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        kind = FileKind::kDirectory;
        return true;
    }
    kind = FileKind::kRegular;
    // The high half is widened before the shift, so sizes from 4 GiB up survive: high 1 and low 0
    // give 4294967296.
    size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    return true;
}

// Continues from the handle's current position. A file that is not open satisfies only a request
// for 0 bytes.
bool InputFile::ReadExactly(void* buffer, size_t count) {
    return IsOpen() ? ReadFully(AsHandle(m_handle), static_cast<char*>(buffer), count, nullptr) : count == 0;
}

// The handle is synchronous, so a read at an offset also moves its position: a ReadExactly that
// follows goes on from where this one ended.
bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    return IsOpen() ? ReadFully(AsHandle(m_handle), static_cast<char*>(buffer), count, &offset) : count == 0;
}

std::string InputFile::ErrorText() const {
    if (IsOpen()) return {};
    // The system's wording ends with a line break, which the loop below strips so that the text
    // can stand inside a longer message.
    std::string text = internal::WideToUtf8(win32::SystemErrorText(m_error).c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Maps the first size bytes copy-on-write: changes made through the view stay in this process and
// never reach the file. The members are set only once both steps have succeeded, so the destructor
// can go by m_data alone.
FileView::FileView(const InputFile& file, size_t size) {
    // A size of 0 must stop here, since MapViewOfFile would take it as the whole mapping.
    if (!file.IsOpen() || size == 0) return;
    HANDLE mapping = CreateFileMappingW(AsHandle(file.m_handle), nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    if (mapping == nullptr) return;
    // Fails when size exceeds the file's length, because the mapping was created with the file's
    // own size.
    void* data = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, size);
    if (data == nullptr) {
        CloseHandle(mapping);
        return;
    }
    m_mapping = reinterpret_cast<intptr_t>(mapping);
    m_data = static_cast<unsigned char*>(data);
    m_size = size;
}

FileView::~FileView() {
    if (m_data == nullptr) return;
    UnmapViewOfFile(m_data);
    CloseHandle(reinterpret_cast<HANDLE>(m_mapping));
}

std::string TemporaryFolder() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length > folder.size()) {
        // The answer did not fit: length is the size needed.
        folder.assign(length, L'\0');
        length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    }
    // 0 is a failure, and a length still above the buffer size means that the second answer did
    // not fit either.
    if (length == 0 || length > folder.size())
        return {};
    // On success the length leaves out the terminator, so this cuts the unused rest of the buffer.
    folder.resize(length);
    return Utf8(folder.c_str());
}

// The file exists, empty, when its name is returned, and the caller has to remove it. An empty
// result means failure.
std::string CreateUniqueFile(const std::string& folder, const char* prefix) {
    wchar_t name[MAX_PATH];
    // The 0 lets the system choose a number that gives an unused name and create the file; with
    // another value it would only build the name. At most three characters of the prefix are used.
    if (GetTempFileNameW(WidePath(folder.c_str()).c_str(), WidePath(prefix).c_str(), 0, name) == 0)
        return {};
    return Utf8(name);
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(WidePath(path.c_str()).c_str()) != 0;
}

// _O_TEMPORARY: the system deletes the file when its last handle closes.
// _SH_DENYRW keeps it private: no other open, from this process or another,
// succeeds while it is open.
int OpenDeleteOnClose(const std::string& path, OpenError* error) {
    // _O_CREAT with _O_EXCL accepts only a path where no file exists yet; an existing one ends as
    // OpenError::Exists.
    int descriptor = -1;
    errno_t failure = _wsopen_s(&descriptor, WidePath(path.c_str()).c_str(),
                                _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                                _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (failure == 0 && descriptor >= 0) {
        *error = OpenError::None;
        return descriptor;
    }
    switch (failure) {
    case ENOENT: *error = OpenError::NotFound; break;
    case EACCES: *error = OpenError::AccessDenied; break;
    case EEXIST: *error = OpenError::Exists; break;
    case EINVAL: *error = OpenError::InvalidArgument; break;
    case EMFILE: *error = OpenError::TooManyFiles; break;
    default: *error = OpenError::Other; break;
    }
    return -1;
}

// Takes over the descriptor in either case: the stream closes it later, or it is closed here on
// failure, so the caller must not close it again.
FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    FILE* stream = _fdopen(descriptor, mode);
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

// The environment holds UTF-16; the texts handed out stay valid for the life
// of the process, one per name, as the getenv results they stand for.
const char* GetEnvironment(const char* name) {
    const wchar_t* value = _wgetenv(WidePath(name).c_str());
    if (value == nullptr)
        return nullptr;
    static std::map<std::string, std::string> values;
    // Entries of a std::map stay in place when others are added, so texts handed out for other
    // names are not disturbed.
    std::string& kept = values[name];
    kept = Utf8(value);
    return kept.c_str();
}

// Ignores the arguments of main, which come in the ANSI code page, and splits the process's UTF-16
// command line again so that no character is lost.
std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int index = 0; arguments != nullptr && index < count; ++index)
        result.push_back(Utf8(arguments[index]));
    // One block holds the pointer array and all its strings; LocalFree accepts null, the value
    // after a failed split.
    LocalFree(arguments);
    return result;
}

// In text mode the runtime would write each \n as \r\n and take a Ctrl-Z in the input for its end.
void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace platform
