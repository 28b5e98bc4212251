// The command-line host's contact with the operating system's processes: a
// batch imports each file in a child process of its own, so that a crash or
// a hang ends that one import only. One body per system: posix/ (posix_spawn,
// poll, wait4) and win32/ (CreateProcessW in a job object).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path of the running program (/proc/self/exe, GetModuleFileNameW).
std::string ExecutablePath();

// The peak resident memory of this process so far in bytes; 0 when unknown.
uint64_t PeakMemoryOfThisProcess();

struct ChildOutcome {
    // kStopped: a stop request (StopRequests below) ended the child, or came
    // before it started; its file did not finish.
    enum Ending { kExited, kCrashed, kTimedOut, kNotStarted, kStopped };
    Ending ending = kNotStarted;
    int exitCode = -1;      // kExited: the child's exit code
    unsigned crashCode = 0; // kCrashed: the signal (POSIX) or the exception code (Windows)
    std::string crashName;  // kCrashed: "SIGSEGV", "0xC0000005", ...
    std::string output;     // everything the child wrote to its standard output
    std::string error;      // kNotStarted: why
    double seconds = 0;     // wall-clock time from start to end
    uint64_t peakMemory = 0;  // the child's peak resident memory in bytes; 0 when unknown
};

// Runs program with the arguments (without argv[0]): standard input from the
// null device, standard output captured, standard error shared with this
// process. A child still running after timeoutSeconds (when > 0) is killed
// and reported as kTimedOut. Safe to call from several threads at once.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds);

// The requests from outside to stop this program: SIGTERM, SIGINT and SIGHUP
// on POSIX; Ctrl-C, Ctrl-Break and the closing of the console on Windows.
// While a StopRequests lives such a request does not end the process at
// once. It ends every running child (POSIX: with the same signal, and with
// SIGKILL one still alive a second later; Windows: its job object), RunChild
// starts no new one, and Received() turns true, so that the program can
// write what is finished; EndAsRequested then ends the process as the
// request would have (the signal's own status; STATUS_CONTROL_C_EXIT). At
// most one per process, made before any other thread starts: on POSIX the
// signals are blocked in every thread and taken by a thread of its own.
class StopRequests {
public:
    StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    ~StopRequests();

    bool Received() const;
    // "SIGTERM", "SIGINT", "SIGHUP"; "Ctrl-C", "Ctrl-Break", "closing the
    // console"; "" before a request.
    std::string Name() const;
    [[noreturn]] void EndAsRequested();
};
