#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Milliseconds left until the deadline for poll: -1 without one, at least 0.
int PollTimeout(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

std::string SignalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// The children that are running, for a stop request to end them. A child
// stays listed until it is reaped, so its pid cannot have been reused by
// another process when the request's kill reaches it.
struct Children {
    std::mutex mutex;
    std::set<pid_t> running;
    int stopSignal = 0;         // the request received; 0 before one
    bool watching = false;      // a StopRequests lives: children get childMask
    sigset_t childMask;         // the signal mask this process started with
};

Children& TheChildren() {
    static Children children;
    return children;
}

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

// The thread that takes the stop signals; stops with the object.
std::thread g_signalThread;
std::atomic<bool> g_closing{false};

void EndChildren(int signal) {
    Children& children = TheChildren();
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        children.stopSignal = signal;
        for (pid_t child : children.running) kill(child, signal);
    }
    // A child that does not end on the signal within a second is killed.
    for (int wait = 0; wait < 50; ++wait) {
        {
            std::lock_guard<std::mutex> lock(children.mutex);
            if (children.running.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> lock(children.mutex);
    for (pid_t child : children.running) kill(child, SIGKILL);
}

}  // namespace

StopRequests::StopRequests() {
    Children& children = TheChildren();
    const sigset_t signals = StopSignals();
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        pthread_sigmask(SIG_BLOCK, &signals, &children.childMask);
        children.watching = true;
    }
    g_closing = false;
    g_signalThread = std::thread([signals] {
        const struct timespec tick = {0, 100 * 1000 * 1000};
        while (!g_closing) {
            int signal = sigtimedwait(&signals, nullptr, &tick);
            if (signal > 0) {
                EndChildren(signal);
                return;  // later requests wait, blocked, until EndAsRequested
            }
        }
    });
}

StopRequests::~StopRequests() {
    g_closing = true;
    if (g_signalThread.joinable()) g_signalThread.join();
    Children& children = TheChildren();
    std::lock_guard<std::mutex> lock(children.mutex);
    children.watching = false;
    pthread_sigmask(SIG_SETMASK, &children.childMask, nullptr);
}

bool StopRequests::Received() const {
    Children& children = TheChildren();
    std::lock_guard<std::mutex> lock(children.mutex);
    return children.stopSignal != 0;
}

std::string StopRequests::Name() const {
    Children& children = TheChildren();
    std::lock_guard<std::mutex> lock(children.mutex);
    return children.stopSignal != 0 ? SignalName(children.stopSignal) : std::string();
}

void StopRequests::EndAsRequested() {
    g_closing = true;
    if (g_signalThread.joinable()) g_signalThread.join();
    std::fflush(nullptr);
    Children& children = TheChildren();
    int signal = 0;
    sigset_t mask;
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        signal = children.stopSignal;
        mask = children.childMask;
    }
    // The signal again, with its default action and unblocked: the process
    // ends with the signal's status, as a shell or job runner expects of a
    // program it asked to stop.
    std::signal(signal, SIG_DFL);
    kill(getpid(), signal);
    sigdelset(&mask, signal);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    std::_Exit(128 + signal);  // only when the signal was ignored when this program started
}

std::string ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

uint64_t PeakMemoryOfThisProcess() {
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds) {
    ChildOutcome outcome;
    // Close-on-exec, so that children started at the same time by other
    // threads do not inherit this child's pipe and delay its end of file.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        outcome.error = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    Children& children = TheChildren();
    Clock::time_point start = Clock::now();
    pid_t child = 0;
    int spawned = 0;
    {
        // Under the lock: a stop request either finds the child listed or
        // is seen here, so that no child starts after it.
        std::lock_guard<std::mutex> lock(children.mutex);
        if (children.stopSignal != 0) {
            posix_spawn_file_actions_destroy(&actions);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            outcome.ending = ChildOutcome::kStopped;
            return outcome;
        }
        // The child starts with the signal mask this program started with,
        // not with the stop signals blocked.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (children.watching) {
            posix_spawnattr_setsigmask(&attributes, &children.childMask);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned == 0) children.running.insert(child);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        outcome.error = program + ": " + std::strerror(spawned);
        return outcome;
    }

    const bool limited = timeoutSeconds > 0;
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        struct pollfd readable = {pipeEnds[0], POLLIN, 0};
        int ready = poll(&readable, 1, PollTimeout(limited, deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // end of file: the child closed its output
            outcome.output.append(buffer, static_cast<size_t>(got));
        } else if (limited && Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
    }
    close(pipeEnds[0]);

    // The output ended; the child may still be running (or hang on exit).
    // Without a limit, or once killed, the wait blocks; with a limit it polls,
    // briefly at first since a child that closed its output is usually
    // exiting already.
    // The child is waited for without reaping it (WNOWAIT), and reaped only
    // after it has left the list of running children.
    if (timedOut) kill(child, SIGKILL);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        const bool polling = limited && !timedOut;
        siginfo_t ended {};
        int waited = waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT | (polling ? WNOHANG : 0));
        if (waited < 0 && errno == EINTR) continue;
        if (waited < 0 || ended.si_pid == child) break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            kill(child, SIGKILL);
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(children.mutex);
        children.running.erase(child);
        stopped = children.stopSignal != 0;
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.seconds = SecondsSince(start);
    outcome.peakMemory = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    if (stopped && WIFSIGNALED(status)) {
        outcome.ending = ChildOutcome::kStopped;  // a child that finished before the request keeps its result
    } else if (timedOut) {
        outcome.ending = ChildOutcome::kTimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.ending = ChildOutcome::kCrashed;
        outcome.crashCode = static_cast<unsigned>(WTERMSIG(status));
        outcome.crashName = SignalName(WTERMSIG(status));
    } else {
        outcome.ending = ChildOutcome::kExited;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}
