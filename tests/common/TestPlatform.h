// The operating-system services the tests need beyond the plug-in's own
// platform layer, behind one interface with a POSIX and a Win32 body
// (tests/common/posix, tests/common/win32), so that no test tests _WIN32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsys {

// A new empty folder "<system temporary folder>/<stem>-XXXXXX"; "" when it
// cannot be made.
std::string MakeTemporaryFolder(const std::string& stem);

// Sets an environment variable for this process and its children; a null
// value removes it.
void SetEnvironment(const char* name, const char* value);

// The variable that names the folder of temporary files: TMPDIR on POSIX,
// TMP on Windows (GetTempPathW reads it first).
extern const char* const kTemporaryFolderVariable;

// Whether an open temporary file keeps its name in the folder: on Windows
// until it is closed (private through its sharing mode), while POSIX removes
// the name at once.
extern const bool kTemporaryFilesKeepTheirNames;

// Whether a file name is any string of bytes (POSIX), so that a test can
// make one that is not UTF-8; Windows names are UTF-16.
extern const bool kFileNamesAreBytes;

// Locale facts of this system for the code-page tests: a locale name that
// the runtime library knows, a text in an encoding with a code page and the
// same text in the locale's character set, and whether the thread's ANSI
// code page decodes byte E9 when no locale is put in force (Windows' 1252
// does; glibc's "C" locale is ASCII and does not).
struct LocaleFacts {
    const char* locale;
    const char* encoding;     // a code-page name
    std::string text;         // in encoding
    std::string localeText;   // the same in the locale's character set
    std::string utf8Text;     // the same in UTF-8
    bool threadDecodesE9;
};
const LocaleFacts& Locale();

// A locale with a single-byte character set, named so that
// platform::ThreadLocaleScope takes it, for tests of text that must not
// depend on the C runtime's locale. Windows: the runtime's own name (e.g.
// "English_United States.1252"). POSIX: the language compiled with the
// character map (localedef, e.g. en_US with CP1252) into a temporary
// folder that LOCPATH then names, ahead of the system's locales. "" when the
// system cannot provide it.
struct SingleByteLocaleName {
    const char* language;      // POSIX: en_US
    const char* characterMap;  // POSIX: CP1252
    const char* windowsName;   // English_United States.1252
};
std::string SingleByteLocale(const SingleByteLocaleName& name);

// The same file as a verbatim path ("\\?\C:\folder\file", in which only the
// backslash separates and no name is normalised): Windows only; "" where the
// system has no such form (POSIX).
std::string VerbatimPath(const std::string& path);

// Keeps a file open so that nothing else may open it until destruction: a
// sharing mode of 0 on Windows, where another open fails with a sharing
// violation. POSIX has no mandatory lock: Held() is false there.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const std::string& path);
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    ~ExclusiveHold();
    bool Held() const noexcept { return m_handle != nullptr; }
    void Release();

private:
    void* m_handle = nullptr;
};

// The longest path the system's file calls take as they are: PATH_MAX on
// POSIX, MAX_PATH - 1 on Windows (without the \\?\ prefix).
extern const size_t kLongestFilePath;

// Makes the file exactly size bytes long, sparse where the file system
// allows (truncate, SetEndOfFile). False on failure.
bool ResizeFile(const std::string& path, uint64_t size);

// Makes a FIFO (mkfifo). False where the system has none that a file name
// in a folder reaches (Windows: named pipes live only under \\.\pipe\).
bool MakeFifo(const std::string& path);

// Makes a name that exists but that no process may open for reading, not
// even one with every privilege: a socket (bind of an AF_UNIX socket; open
// then fails with ENXIO). False where the system has none (Windows).
bool MakeUnopenableFile(const std::string& path);

// Ends the whole process with a message when it is still alive after the
// given number of seconds: a test that hangs fails instead of waiting for
// ctest's limit (alarm on POSIX, a waiting thread on Windows).
class Watchdog {
public:
    explicit Watchdog(unsigned seconds);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

private:
    void* m_state = nullptr;
};

// Narrows the processors this thread may run on, and the threads it starts,
// to the first `count` of its affinity mask while the object lives, as
// `taskset` does for a program (sched_setaffinity of the calling thread;
// SetProcessAffinityMask on Windows). Active() is false when the mask holds
// fewer processors or the system refuses.
class ProcessorLimit {
public:
    explicit ProcessorLimit(size_t count);
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;
    ~ProcessorLimit();
    bool Active() const noexcept { return m_saved != nullptr; }

private:
    void* m_saved = nullptr;  // the mask to restore
};

struct ProgramRun {
    int exitCode = -1;  // 128 + the signal for a program a signal ended
    std::string out;    // its standard output
    std::string err;    // its standard error
};

// Runs a program with these arguments (no shell; a name without a folder is
// looked up in PATH), its output through files so that a large output cannot
// block it. exitCode -1: it did not start.
ProgramRun RunProgram(const std::vector<std::string>& argv);

// The same with its standard error on a pseudo-terminal (err holds what
// the terminal received). False where the tests have no pseudo-terminal
// (Windows).
bool RunProgramOnTerminal(const std::vector<std::string>& argv, ProgramRun& run);

// The result of RunInChild.
struct ChildRun {
    bool exited = false;  // the child ended by itself with exit code 0
    std::string ending;   // how it ended otherwise ("signal 11", "exit 3")
    std::string report;   // what the body returned
    std::string out;      // what the body wrote on the standard output
    std::string err;      // ... and on the standard error
};

// Runs body in a child process that starts as this one did, so that
// module-wide state is fresh, and a crash is the child's alone. POSIX forks;
// Windows starts this test program again with a filter for the running test,
// which then runs up to the same call of RunInChild and runs body there.
// Everything a test does before its call therefore runs in the child too;
// MakeTemporaryFolder there gives the parent's folders again, in the same
// order, so that files the parent wrote into them are found.
ChildRun RunInChild(const std::function<std::string()>& body);

// What a module exports, read from the module itself: on Windows from the
// export directory of the DLL (loaded with LoadLibraryW), with its ordinals;
// on ELF the defined dynamic symbols (nm -D), which have no ordinals.
struct ModuleExportTable {
    bool loaded = false;
    bool hasOrdinals = false;
    std::map<unsigned, std::string> byOrdinal;  // ordinal -> name, "" when unnamed
    std::set<std::string> names;
};
ModuleExportTable ReadExportTable(const std::string& modulePath);

// Records the broadcasts of registered window messages that reach this
// process while it lives, by message name. Windows: a hidden top-level
// window of the calling thread receives them (PostMessageW to
// HWND_BROADCAST reaches every top-level window); POSIX: the platform
// layer's broadcast log, which this sets ORVEL_BROADCAST_LOG to.
class BroadcastObserver {
public:
    BroadcastObserver();
    BroadcastObserver(const BroadcastObserver&) = delete;
    BroadcastObserver& operator=(const BroadcastObserver&) = delete;
    ~BroadcastObserver();
    // The names of the messages received since the last call, in order.
    std::vector<std::string> Received();

private:
    void* m_state = nullptr;
};

// Called by the test programs' main before the tests run: on Windows, every
// message box of the test thread is closed at once and "<caption>: <text>\n"
// is written on the standard error, as the POSIX platform layer writes its
// boxes, and the standard streams are made binary; on POSIX nothing.
void PrepareTestProcess();

}  // namespace testsys
