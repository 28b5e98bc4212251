// The plug-in's only contact with the operating system.
//
// The plug-in targets Windows; this layer names the services it needs in
// Windows terms (code pages, files, temporary files, modules, message boxes,
// registered window messages). Two bodies implement it, one folder each,
// chosen at build time: win32/ over the Win32 calls named below, posix/ over
// POSIX and glibc. Nothing here knows about the plug-in's own types: texts
// cross as UTF-8 (char) or UTF-16 (char16_t); paths are UTF-8 inside and
// become UTF-16 only at the Win32 call. Files always open in binary mode.
//
// POSIX stand-ins:
// - Code pages are converted with glibc iconv. Code page 932 is "CP932",
//   1200 "UTF-16LE", 65001 "UTF-8", 28591 "ISO-8859-1", any other number N
//   "CPN" (CP1252, CP1255, CP437, ...).
// - The machine's ANSI code page (CP_ACP) is fixed at windows-1252, the ANSI
//   code page of Western European Windows installations, so that the result
//   does not depend on the environment the host happens to run in. As in
//   Windows' own table, its five undefined bytes (81, 8D, 8F, 90, 9D) stand
//   for the C1 controls U+0081 ... U+009D.
// - The thread's ANSI code page (CP_THREAD_ACP) is the character set of the
//   calling thread's locale (nl_langinfo(CODESET) under uselocale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// ---- Code pages -----------------------------------------------------------

enum : int {
    kCodePageAnsi = 0,         // CP_ACP: the machine's ANSI code page
    kCodePageThreadAnsi = 3,   // CP_THREAD_ACP: the calling thread's locale
    kCodePageUtf16 = 1200,
    kCodePageUtf8 = 65001,
    kCodePageLatin1 = 28591,
    kCodePageShiftJis = 932,
};
// What kCodePageAnsi stands for in this implementation.
inline constexpr int kAnsiCodePageStandIn = 1252;

// MultiByteToWideChar: decodes count bytes in a code page. With output null
// (or capacity 0) only the number of units needed is returned. Returns the
// number of units written (or needed), 0 on failure: an unknown code page, an
// output too small, or (failOnInvalid, MB_ERR_INVALID_CHARS) input that is
// not valid in the code page. Without failOnInvalid an undecodable byte gives
// U+FFFD.
size_t DecodeToWide(int codePage, bool failOnInvalid, const char* input, size_t count,
                    char16_t* output, size_t capacity);

// WideCharToMultiByte without flags: encodes count UTF-16 units. A character
// that the code page cannot hold becomes '?' (U+FFFD for UTF-8). Same size
// protocol and results as DecodeToWide.
size_t EncodeFromWide(int codePage, const char16_t* input, size_t count, char* output,
                      size_t capacity);

// Puts the named locale in force for the calling thread until destruction
// (all categories), then restores the thread's previous locale. An unknown
// name leaves the current locale in force (Active() is false), as a failed
// setlocale does. While a scope is active, kCodePageThreadAnsi stands for the
// ANSI code page of its locale. On Windows the runtime library is switched
// to per-thread locales for the scope (_configthreadlocale) and the name is
// one that setlocale knows there ("Japanese_Japan.932", ".1252").
class ThreadLocaleScope {
public:
    explicit ThreadLocaleScope(const char* name);
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;
    ~ThreadLocaleScope();
    bool Active() const noexcept { return m_saved != nullptr; }

private:
    void* m_saved = nullptr;  // what the body needs to restore the previous locale
};

// ---- Files ----------------------------------------------------------------

// fopen on a UTF-8 or UTF-16 path (_wfopen on Windows), always in binary
// mode: a "b" is added to a mode that lacks it, so that no line end and no
// Ctrl-Z is translated.
FILE* OpenFile(const char* path, const char* mode);
FILE* OpenFile(const char16_t* path, const char* mode);

enum class FileKind { kRegular, kDirectory, kFifo, kCharacterDevice, kBlockDevice, kSocket, kOther };

// Whether the name exists, found without opening it: opening a FIFO would
// block already (stat; on Windows GetFileAttributesW). A directory, a device
// or a file the process may not read counts, so that a later read can
// refuse it by name and with its reason.
bool Exists(const char* path);

// "a directory", "a FIFO", "a character device", ...: what a name that is
// not a regular file is, for messages.
const char* FileKindText(FileKind kind);

// A file opened for reading in binary mode without waiting for a writer: a
// FIFO or a named pipe opens at once (O_NONBLOCK; on Windows CreateFileW,
// which never waits), and Describe then tells what the name really is.
class InputFile {
public:
    explicit InputFile(const char* path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool IsOpen() const noexcept;
    // The kind of the open file and, for a regular file, its size in bytes
    // (64 bits). False when the system cannot tell.
    bool Describe(FileKind& kind, uint64_t& size) const;
    // Reads exactly count bytes from the current position. False on a read
    // error or an early end.
    bool ReadExactly(void* buffer, size_t count);
    // Reads exactly count bytes starting offset bytes into the file (pread,
    // ReadFile at an offset), whatever the current position. False on a
    // read error or an early end (the file shrank).
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const;
    // Why the file did not open, in the system's words (strerror,
    // FormatMessageW); empty when it opened.
    std::string ErrorText() const;

private:
    friend class FileView;
    intptr_t m_handle;  // a descriptor, or a HANDLE on Windows
    unsigned long m_error;  // errno, or GetLastError() on Windows, of a failed open
};

// The first size bytes of an open regular file in memory, writable and
// private to the process: a parser may edit them in place and the file never
// changes. On POSIX they are read (pread into a block of their own): a
// mapping would end the process with SIGBUS when another process shrinks
// the file while the parser reads it, and a plug-in may not install signal
// handlers in its host. On Windows, which refuses to truncate a mapped file,
// they are a copy-on-write mapping (CreateFileMappingW PAGE_WRITECOPY with
// MapViewOfFile FILE_MAP_COPY), so the parser reads the system's cache
// without a copy. Data() is null when the system cannot map the file, the
// memory cannot be had, or the read fails or ends early (the file shrank);
// the bytes live as long as the object, the file may close before.
class FileView {
public:
    FileView(const InputFile& file, size_t size);
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView();

    unsigned char* Data() const noexcept { return m_data; }
    size_t Size() const noexcept { return m_size; }

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    [[maybe_unused]] intptr_t m_mapping = 0;  // the file mapping object on Windows (unused on POSIX)
};

// The folder for temporary files, ending with a separator: $TMPDIR or /tmp
// (GetTempPathW).
std::string TemporaryFolder();

// GetTempFileNameW with unique number 0: creates a new empty file
// "<folder><prefix>XXXXXX" and returns its name, or "" when that fails.
std::string CreateUniqueFile(const std::string& folder, const char* prefix);

bool RemoveFile(const std::string& path);

enum class OpenError { None, NotFound, AccessDenied, Exists, InvalidArgument, TooManyFiles, Other };

// Creates the file exclusively (O_CREAT | O_EXCL, mode 0600) for reading and
// writing in binary mode and marks it to be deleted when its last handle
// closes: on POSIX the name is unlinked at once, so no other process can open
// it and the data goes with the descriptor. Returns the descriptor, or -1 with
// *error set from errno.
int OpenDeleteOnClose(const std::string& path, OpenError* error);

// Wraps a descriptor in a standard I/O stream (_fdopen); null on failure, in
// which case the descriptor is closed.
FILE* StreamFromDescriptor(int descriptor, const char* mode);

// ---- Processors -----------------------------------------------------------

// The processors the calling thread may run on, at least 1: its CPU affinity
// mask (sched_getaffinity; on Windows the process's, GetProcessAffinityMask),
// which `taskset`, `start /affinity`, a container's CPU set or the host
// itself may have narrowed below the machine's count. Threads it starts
// inherit that mask.
size_t UsableProcessors() noexcept;

// ---- Threads --------------------------------------------------------------

// A thread of its own stack size (pthread_create with a stack size;
// _beginthreadex). The system's default stack, 8 MiB on Linux, is far more
// than a worker of short tasks needs, and a process keeps only a few such
// stacks for its next threads: joining a thread whose stack it does not
// keep unmaps that stack, which stalls every other thread of the process.
// A thread started is joined by Join, or else by the destructor.
class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Runs body on a new thread with a stack of at least stackBytes (and
    // never less than the system's least); false when the system makes no
    // thread, and body is not run. body must not throw. Not for a thread
    // already started and not joined.
    bool Start(std::function<void()> body, size_t stackBytes);
    // Waits for the thread to end; nothing when none was started.
    void Join() noexcept;
    bool Joinable() const noexcept { return m_started; }

private:
    uintptr_t m_handle = 0;  // pthread_t; the thread's HANDLE
    bool m_started = false;
};

// ---- Memory pages ---------------------------------------------------------

// Zero-filled read-write memory of at least `bytes`, straight from the system
// (mmap; VirtualAlloc), for big blocks whose life the caller manages itself:
// malloc's own big blocks move its thresholds, after which it keeps freed
// megabytes in its arenas. Null when refused. UnmapPages gives back a whole
// mapping, with the size it was asked with.
void* MapPages(size_t bytes) noexcept;
void UnmapPages(void* pages, size_t bytes) noexcept;

// ---- Standard streams -----------------------------------------------------

// Writes UTF-8 bytes, or UTF-16 text converted to UTF-8, and flushes.
void WriteStandardOutput(const char* text);
void WriteStandardOutput(const char16_t* text);
void WriteStandardError(const char* text);
void WriteStandardError(const char16_t* text);

// The value of an environment variable, or null. UTF-8 (on Windows made from
// the UTF-16 environment).
const char* GetEnvironment(const char* name);

// ---- Programs -------------------------------------------------------------

// A program's arguments as UTF-8: argv itself on POSIX; on Windows the wide
// command line (GetCommandLineW, CommandLineToArgvW) converted, since argv
// there carries the ANSI code page and loses every other character.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard input, output and error in binary mode: on Windows no LF becomes
// CR LF, so a program's output is the same bytes on every system.
void UseBinaryStandardStreams();

// ---- Modules --------------------------------------------------------------

// LoadLibraryW / GetProcAddress / FreeLibrary. Failures keep the system's
// description for LastErrorText.
void* OpenModule(const char16_t* path);
void* FindSymbol(void* module, const char* name);
void CloseModule(void* module);
// The export of an ordinal (GetProcAddress with MAKEINTRESOURCE). ELF has no
// ordinals: there the module's exported table `void* const table[]`, entry
// ordinal - 1, stands in (liborvel30.so's orvel30_ordinals).
void* FindOrdinal(void* module, const char* table, unsigned ordinal);
// FormatMessageW for the last error of this layer: the dynamic loader's
// text after a module failure, else strerror(errno).
std::u16string LastErrorText();

// ---- User interface -------------------------------------------------------

// MessageBoxW with the information icon, owned by the focus window. On POSIX
// there is no desktop: caption and text go to the standard error stream as
// "<caption>: <text>\n". The box waits for a click; the Windows test
// programs close every box of their thread at once through a hook and write
// the same line (tests/common/TestPlatform.h).
void ShowMessageBox(const char16_t* caption, const char16_t* text);

// RegisterWindowMessageW: the same name gives the same number (0xC000 and up)
// for the life of the process.
unsigned RegisterNamedMessage(const char16_t* name);

// PostMessageW to HWND_BROADCAST with both parameters 0; every broadcast is
// also counted. On POSIX, with no desktop, it is recorded instead: when
// ORVEL_BROADCAST_LOG names a file, one line "<message name> <message
// number>" is appended to it.
void BroadcastWindowMessage(unsigned message);
int BroadcastCount() noexcept;
unsigned LastBroadcastMessage() noexcept;

}  // namespace platform
