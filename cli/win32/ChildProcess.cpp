#include "cli/ChildProcess.h"

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

// One argument quoted the way CommandLineToArgvW and the C runtime split a
// command line: backslashes are literal except before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        if (unit == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += unit;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string LastError(const char* what) {
    return std::string(what) + " failed with error " + std::to_string(GetLastError());
}

// The exit code of a process that Ctrl-C ended, given also to the children a
// stop request ends.
constexpr DWORD kStoppedCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

// The job objects of the running children, for a stop request to end them.
struct Children {
    std::mutex mutex;
    std::set<HANDLE> running;
    DWORD stopEvent = 0;  // the console event + 1; 0 before a request
};

Children& TheChildren() {
    static Children children;
    return children;
}

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    Children& children = TheChildren();
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        if (children.stopEvent == 0) {
            children.stopEvent = event + 1;
            for (HANDLE job : children.running) TerminateJobObject(job, kStoppedCode);
        }
    }
    // The system ends the process as soon as the handler of a closing
    // console returns: it waits here while the batch writes what is
    // finished and ends the process itself.
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

StopRequests::StopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

StopRequests::~StopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

bool StopRequests::Received() const {
    Children& children = TheChildren();
    std::lock_guard<std::mutex> lock(children.mutex);
    return children.stopEvent != 0;
}

std::string StopRequests::Name() const {
    Children& children = TheChildren();
    std::lock_guard<std::mutex> lock(children.mutex);
    switch (children.stopEvent) {
        case 0: return {};
        case CTRL_C_EVENT + 1: return "Ctrl-C";
        case CTRL_BREAK_EVENT + 1: return "Ctrl-Break";
        default: return "closing the console";
    }
}

void StopRequests::EndAsRequested() {
    std::fflush(nullptr);
    ExitProcess(kStoppedCode);
}

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return Utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

uint64_t PeakMemoryOfThisProcess() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds) {
    ChildOutcome outcome;
    std::wstring commandLine;
    AppendQuoted(commandLine, Wide(program));
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        AppendQuoted(commandLine, Wide(argument));
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        outcome.error = LastError("CreatePipe");
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                   OPEN_EXISTING, 0, nullptr);
    // An inheritable copy of this process's standard error (the original may
    // not be inheritable, and the handle list below admits only those that are).
    HANDLE errorOutput = nullptr;
    HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
    if (ownError != nullptr && ownError != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), ownError, GetCurrentProcess(), &errorOutput, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);

    // Only these three handles are inherited, so that children started at the
    // same time by other threads do not hold this child's pipe open.
    HANDLE inherited[3] = {nullInput, writeEnd, errorOutput};
    DWORD inheritedCount = errorOutput != nullptr ? 3 : 2;
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeBlock(attributeSize);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBlock.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              inheritedCount * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullInput;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = errorOutput;
    startup.lpAttributeList = attributes;

    // The job object ends the child with everything it started on a timeout,
    // and keeps its peak memory.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    PROCESS_INFORMATION process{};
    auto start = std::chrono::steady_clock::now();
    Children& children = TheChildren();
    BOOL created = FALSE;
    bool stopping = false;
    {
        // Under the lock: a stop request either finds the child's job listed
        // or is seen here, so that no child starts after it.
        std::lock_guard<std::mutex> lock(children.mutex);
        stopping = children.stopEvent != 0;
        if (!stopping)
            created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                     &startup.StartupInfo, &process);
        if (created && job) {
            AssignProcessToJobObject(job, process.hProcess);
            children.running.insert(job);
        }
    }
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(writeEnd);
    if (nullInput != INVALID_HANDLE_VALUE) CloseHandle(nullInput);
    if (errorOutput != nullptr) CloseHandle(errorOutput);
    if (!created) {
        if (stopping)
            outcome.ending = ChildOutcome::kStopped;
        else
            outcome.error = LastError("CreateProcessW");
        CloseHandle(readEnd);
        if (job) CloseHandle(job);
        return outcome;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    // The pipe is read on a thread of its own: ReadFile blocks, and the
    // timeout is kept by the wait on the process below.
    std::thread reader([&] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.output.append(buffer, got);
    });
    DWORD wait = timeoutSeconds > 0 ? static_cast<DWORD>(timeoutSeconds * 1000) : INFINITE;
    bool timedOut = WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT;
    if (timedOut) {
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    reader.join();
    CloseHandle(readEnd);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (job && QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
        outcome.peakMemory = limits.PeakProcessMemoryUsed;
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        children.running.erase(job);
        stopped = children.stopEvent != 0;
    }
    if (job) CloseHandle(job);

    // A child that finished before the request keeps its result.
    if (stopped && exitCode == kStoppedCode) {
        outcome.ending = ChildOutcome::kStopped;
    } else if (timedOut) {
        outcome.ending = ChildOutcome::kTimedOut;
    } else if (exitCode >= 0xC0000000u) {
        // An unhandled exception ends a process with its NTSTATUS code.
        char name[16];
        std::snprintf(name, sizeof name, "0x%08lX", static_cast<unsigned long>(exitCode));
        outcome.ending = ChildOutcome::kCrashed;
        outcome.crashCode = exitCode;
        outcome.crashName = name;
    } else {
        outcome.ending = ChildOutcome::kExited;
        outcome.exitCode = static_cast<int>(exitCode);
    }
    return outcome;
}
