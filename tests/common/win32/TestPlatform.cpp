// The tests' system services on Windows.
#include "tests/common/TestPlatform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Internal.h"
#include "tests/common/ChildCapture.h"
#include "tests/common/ChildMessage.h"

namespace testsys {
namespace {

// wchar_t is 16 bits on Windows, so copying the UTF-16 units one by one keeps surrogate pairs
// intact.
std::wstring Wide(const std::string& utf8) {
    std::u16string units = platform::internal::Utf8ToWide(utf8.c_str());
    return std::wstring(units.begin(), units.end());
}

std::string Utf8(const std::wstring& wide) {
    return platform::internal::WideToUtf8(reinterpret_cast<const char16_t*>(wide.c_str()));
}

// Binary mode keeps the bytes as the child wrote them. A file that cannot be opened reads as an
// empty string, not as an error.
std::string ReadFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One argument as CommandLineToArgvW and the runtime library read it back.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument must still be quoted, or it would vanish from the command line and shift
    // those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them. Before a quote each is doubled and
        // one more escapes the quote itself, so one backslash and a quote become three backslashes
        // and a quote.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE InheritableFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the command line with standard output and error into the two files;
// the exit code, -1 when it did not start.
int Run(const std::wstring& commandLine, const std::wstring& outPath, const std::wstring& errPath) {
    HANDLE out = InheritableFile(outPath);
    HANDLE err = InheritableFile(errPath);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // With NUL as standard input, a child that reads gets end of file at once instead of waiting
    // for the console.
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line buffer, so it gets a modifiable copy.
    std::wstring line = commandLine;
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
    // The child holds its own inherited copies by now. The parent's are closed on both paths,
    // started or not.
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Codes above 0x7FFFFFFF turn negative: an access violation, 0xC0000005, comes back as
    // -1073741819.
    return static_cast<int>(code);
}

// Returns only a name and creates nothing; callers append their own extensions. The process id
// separates programs running side by side and the serial separates calls within one process, as in
// orvel-run-4321-0.
std::wstring ScratchStem(const char* kind) {
    static std::atomic<unsigned> serial{0};
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    return (folder / (std::wstring(L"orvel-") + Wide(kind) + L"-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(serial++)))
        .wstring();
}

// Children of RunInChild: the call to run, counted from 1, and the file for
// the message, both from the parent's environment.
constexpr const wchar_t* kChildCallVariable = L"ORVEL_TEST_CHILD_CALL";
constexpr const wchar_t* kChildResultVariable = L"ORVEL_TEST_CHILD_RESULT";
// RunInChild calls made so far by the running test. Parent and child must reach the same number at
// the same call, since it is all that identifies the body to run.
unsigned g_childCalls = 0;

// The folders MakeTemporaryFolder made in this process, in order. A child
// gets the parent's list (ORVEL_TEST_CHILD_FOLDERS, separated by '|') and
// its MakeTemporaryFolder hands them out again, so that a fixture that
// wrote files before the call finds them in the child.
constexpr const wchar_t* kChildFoldersVariable = L"ORVEL_TEST_CHILD_FOLDERS";
std::vector<std::wstring> g_madeFolders;
// Index of the next entry of the parent's list to hand out. It is not reset between tests, as a
// child runs one test alone.
size_t g_replayedFolders = 0;

// Whether the running test differs from last, which then becomes it.
bool StartsAnotherTest(const testing::TestInfo*& last) {
    // Each caller keeps its own last pointer. With a shared one, whichever asked first would hide
    // the change of test from the other.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == last) return false;
    last = test;
    return true;
}

// False outside a child and once the list is used up; MakeTemporaryFolder then creates a new
// folder.
bool NextReplayedFolder(std::wstring& folder) {
    const wchar_t* list = _wgetenv(kChildFoldersVariable);
    if (list == nullptr || _wgetenv(kChildCallVariable) == nullptr) return false;
    std::wstring all = list;
    size_t start = 0;
    // Walks the list from its beginning on each call. For "A|B" the entries start at 0 and 2, then
    // start becomes 4, past the size of 3, and the loop ends.
    for (size_t index = 0; start <= all.size(); ++index) {
        size_t end = all.find(L'|', start);
        if (end == std::wstring::npos) end = all.size();
        if (index == g_replayedFolders) {
            if (end == start) return false;
            folder = all.substr(start, end - start);
            ++g_replayedFolders;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Thread hook that keeps a message box from blocking an unattended run: it copies the box's
// caption and text to standard error, then answers OK.
LRESULT CALLBACK CloseMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        // #32770 is the system's dialog class, which message boxes use. Other windows activate
        // undisturbed.
        if (std::wstring(className) == L"#32770") {
            wchar_t caption[512] = {};
            wchar_t text[2048] = {};
            GetWindowTextW(window, caption, 512);
            GetDlgItemTextW(window, 0xFFFF, text, 2048);  // the static control of a message box
            std::string line = Utf8(caption) + ": " + Utf8(text) + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            // Posted rather than sent, so the box handles it in its own message loop, after the
            // activation in progress has completed.
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

const bool kFileNamesAreBytes = false;
const bool kTemporaryFilesKeepTheirNames = true;
// MAX_PATH counts the terminating null, which leaves 259 characters for the path.
const size_t kLongestFilePath = MAX_PATH - 1;
const char* const kTemporaryFolderVariable = "TMP";

std::string MakeTemporaryFolder(const std::string& stem) {
    // The folders of the running test only, as its child makes them.
    static const testing::TestInfo* foldersTest = nullptr;
    if (StartsAnotherTest(foldersTest)) g_madeFolders.clear();
    std::wstring replayed;
    // A replayed folder already exists, made by the parent, so it is neither created nor added to
    // g_madeFolders.
    if (NextReplayedFolder(replayed)) return Utf8(replayed);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            (Wide(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
             L"-" + std::to_wstring(attempt));
        // CreateDirectoryW fails when the name is taken, so success means that this call alone
        // owns the folder. A failure of whatever cause moves on to the next attempt number; after
        // 100 the result is an empty string.
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            g_madeFolders.push_back(folder.wstring());
            return Utf8(folder.wstring());
        }
    }
    return {};
}

void SetEnvironment(const char* name, const char* value) {
    // An empty value removes the variable in the Windows runtime, so null and "" both unset it.
    _wputenv_s(Wide(name).c_str(), value != nullptr ? Wide(value).c_str() : L"");
}

// Cyrillic: the locale's code page 1251 differs from the thread's 1252.
const LocaleFacts& Locale() {
    static const LocaleFacts facts{"Russian_Russia.1251", "UTF-8", "\xD0\x96", "\xC6", "\xD0\x96", true};
    return facts;
}

std::string SingleByteLocale(const SingleByteLocaleName& name) { return name.windowsName; }

std::string VerbatimPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    // Called without a buffer, it returns the size needed including the terminating null; the
    // second call returns the length without it. For C:\a that is 5, then 4.
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    // A result that no longer fits means the full path grew between the two calls, for instance
    // through a change of the current directory.
    if (written == 0 || written >= length) return {};
    full.resize(written);
    return Utf8(L"\\\\?\\" + full);
}

ExclusiveHold::ExclusiveHold(const std::string& path) {
    // Share mode 0 makes other attempts to open the file for reading, writing or deleting fail
    // until the handle is closed.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) m_handle = file;
}

ExclusiveHold::~ExclusiveHold() { Release(); }

// May be called early and again by the destructor: the handle is cleared after closing, so it is
// closed once.
void ExclusiveHold::Release() {
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool ResizeFile(const std::string& path, uint64_t size) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD ignored = 0;
    // Marked sparse so that growing to a huge size need not take up disk space. The result is
    // ignored because a file system without sparse files can still resize.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends at the current file position, so the pointer has to be moved
    // first.
    bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return done;
}

bool MakeFifo(const std::string&) { return false; }

ProcessorLimit::ProcessorLimit(size_t count) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
    DWORD_PTR narrowed = 0;
    size_t kept = 0;
    // Keeps the lowest processors the process may already use: from mask 1101 with count 2 it
    // takes 0101. The test for 0 ends the loop once the shift has pushed the bit out of the mask.
    for (DWORD_PTR bit = 1; bit != 0 && kept < count; bit <<= 1) {
        if ((process & bit) == 0) continue;
        narrowed |= bit;
        ++kept;
    }
    // With fewer processors than asked for, nothing is changed. m_saved is set only after the mask
    // was narrowed, which tells the destructor whether to restore it.
    if (kept == count && SetProcessAffinityMask(GetCurrentProcess(), narrowed)) m_saved = new DWORD_PTR(process);
}

ProcessorLimit::~ProcessorLimit() {
    auto* saved = static_cast<DWORD_PTR*>(m_saved);
    if (saved == nullptr) return;
    SetProcessAffinityMask(GetCurrentProcess(), *saved);
    delete saved;
}

bool MakeUnopenableFile(const std::string&) { return false; }

Watchdog::Watchdog(unsigned seconds) {
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_state = cancel;
    // The thread captures the event and the seconds by value and never touches the object, so it
    // can outlive it. It owns the event handle and closes it after the wait.
    std::thread([cancel, seconds] {
        if (WaitForSingleObject(cancel, seconds * 1000u) == WAIT_TIMEOUT) {
            std::fputs("watchdog: the test did not finish in time\n", stderr);
            std::fflush(stderr);
            // Ends the process at once, without destructors or exit handlers, which could
            // themselves hang on whatever is stuck.
            TerminateProcess(GetCurrentProcess(), 14);
        }
        CloseHandle(cancel);
    }).detach();
}

// Only signals. Closing the handle here could take it away from the thread still waiting on it.
Watchdog::~Watchdog() { SetEvent(static_cast<HANDLE>(m_state)); }

ProgramRun RunProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    std::wstring commandLine;
    for (const std::string& argument : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Wide(argument));
    std::wstring stem = ScratchStem("run");
    run.exitCode = Run(commandLine, stem + L".out", stem + L".err");
    run.out = ReadFile(stem + L".out");
    run.err = ReadFile(stem + L".err");
    DeleteFileW((stem + L".out").c_str());
    DeleteFileW((stem + L".err").c_str());
    return run;
}

bool RunProgramOnTerminal(const std::vector<std::string>&, ProgramRun&) { return false; }

// The parent starts this same program again, filtered to the running test. The child repeats the
// test up to the matching call, runs body there, writes the message to the result file and exits.
// Code before the call therefore runs in both processes.
ChildRun RunInChild(const std::function<std::string()>& body) {
    // Calls are counted from the start of the running test, as the child,
    // which runs that test alone, counts them.
    static const testing::TestInfo* countedTest = nullptr;
    if (StartsAnotherTest(countedTest)) g_childCalls = 0;
    ++g_childCalls;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    ChildRun run;
    if (const wchar_t* wanted = _wgetenv(kChildCallVariable)) {
        // In a child: only the call it was started for runs its body.
        if (std::wcstoul(wanted, nullptr, 10) != g_childCalls) {
            // For the test's second call the variable holds 2: the child passes its first call
            // here without running that body, and goes on to the second.
            run.ending = "not this child's call";
            return run;
        }
        std::string message = internal::RunCaptured(body);
        // The temporary stream is closed at the end of this statement, so the message is complete
        // on disk before _exit, which runs no destructors.
        std::ofstream(std::filesystem::path(_wgetenv(kChildResultVariable)), std::ios::binary) << message;
        std::fflush(nullptr);
        // Leaves in the middle of the test, so the rest of it and the test framework's own closing
        // report do not run in the child. _exit does not flush, hence the flush before it.
        _exit(0);
    }
    std::wstring filter = Wide(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    wchar_t program[32768];
    GetModuleFileNameW(nullptr, program, 32768);
    std::wstring stem = ScratchStem("child");
    std::wstring resultPath = stem + L".result";
    std::wstring folders;
    for (const std::wstring& folder : g_madeFolders) folders += (folders.empty() ? L"" : L"|") + folder;
    // Run passes no environment block, so the child inherits these variables from this process.
    // They must be set before it starts.
    _wputenv_s(kChildCallVariable, std::to_wstring(g_childCalls).c_str());
    _wputenv_s(kChildResultVariable, resultPath.c_str());
    _wputenv_s(kChildFoldersVariable, folders.c_str());
    std::fflush(nullptr);
    int code = Run(Quoted(program) + L" " + Quoted(filter), stem + L".out", stem + L".err");
    // Removed again at once; otherwise the next RunInChild in this process would take itself for a
    // child and exit.
    _wputenv_s(kChildCallVariable, L"");
    _wputenv_s(kChildResultVariable, L"");
    _wputenv_s(kChildFoldersVariable, L"");
    // Empty when the child never reached its call, for instance because it failed earlier in the
    // test.
    std::string message = ReadFile(resultPath);
    // What a child that failed before its call printed tells why.
    std::string printed = code != 0 ? ReadFile(stem + L".out") + ReadFile(stem + L".err") : std::string();
    DeleteFileW(resultPath.c_str());
    DeleteFileW((stem + L".out").c_str());
    DeleteFileW((stem + L".err").c_str());
    // Only the last 4000 bytes are kept: of 10000 printed, those from 6000 on.
    if (code != 0)
        run.ending = (code == -1 ? "not started" : "exit " + std::to_string(code)) + "; it printed: " +
                     printed.substr(printed.size() > 4000 ? printed.size() - 4000 : 0);
    internal::FinishChildRun(run, message);
    return run;
}

ModuleExportTable ReadExportTable(const std::string& modulePath) {
    ModuleExportTable table;
    HMODULE module = LoadLibraryW(Wide(modulePath).c_str());
    if (module == nullptr) return table;
    table.loaded = true;
    table.hasOrdinals = true;
    // A module handle is the address the image is mapped at, so the relative addresses in its
    // headers are offsets from here.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size != 0) {
        auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
        auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        auto* nameOrdinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
        // A zero address is a gap in the ordinal range. The others are entered without a name
        // first; those the next loop does not name are exported by ordinal only.
        for (DWORD index = 0; index < exports->NumberOfFunctions; ++index)
            if (functions[index] != 0) table.byOrdinal[exports->Base + index] = "";
        for (DWORD index = 0; index < exports->NumberOfNames; ++index) {
            std::string name = reinterpret_cast<const char*>(base + names[index]);
            // The name table's ordinals are indexes into the function table and do not include
            // Base: with Base 5, index 2 is ordinal 7.
            table.byOrdinal[exports->Base + nameOrdinals[index]] = name;
            table.names.insert(name);
        }
    }
    // Names were copied into the table, so nothing in it points into the image once this unloads
    // it.
    FreeLibrary(module);
    return table;
}

namespace {

LRESULT CALLBACK IgnoreMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

BroadcastObserver::BroadcastObserver() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &IgnoreMessages;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvelBroadcastObserver";
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    // An ordinary top-level window that is never shown. A message-only window would not do, as
    // broadcasts do not reach those.
    m_state = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    if (m_state == nullptr) ADD_FAILURE() << "no window to receive broadcasts (error " << GetLastError() << ")";
}

BroadcastObserver::~BroadcastObserver() {
    if (m_state != nullptr) DestroyWindow(static_cast<HWND>(m_state));
}

// Drains the posted messages, so a second call returns only what came since. Call it on the thread
// that created the window, whose queue holds them.
std::vector<std::string> BroadcastObserver::Received() {
    std::vector<std::string> names;
    MSG message;
    // Registered window messages are 0xC000 to 0xFFFF; their names live in
    // the atom table that GetClipboardFormatNameW reads.
    while (m_state != nullptr && PeekMessageW(&message, static_cast<HWND>(m_state), 0xC000, 0xFFFF, PM_REMOVE)) {
        wchar_t name[256] = {};
        int length = GetClipboardFormatNameW(message.message, name, 256);
        names.push_back(length > 0 ? Utf8(name) : "unregistered");
    }
    return names;
}

void PrepareTestProcess() {
    // In text mode the runtime would write each \n as \r\n, and ReadFile, which reads binary,
    // would hand the extra characters to comparisons.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A desktop of this process's own: a broadcast reaches the top-level
    // windows of the poster's desktop only, so test programs running side by
    // side do not see each other's. Before the hook, which would pin the
    // thread to its desktop.
    std::wstring name = L"orvel-test-" + std::to_wstring(GetCurrentProcessId());
    if (HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr))
        SetThreadDesktop(desktop);
    // Covers this thread only; a message box opened by another thread is not answered.
    SetWindowsHookExW(WH_CBT, &CloseMessageBoxes, nullptr, GetCurrentThreadId());
}

}  // namespace testsys
