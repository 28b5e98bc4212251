#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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

}  // namespace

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

    Clock::time_point start = Clock::now();
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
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
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    struct rusage usage {};
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        const bool polling = limited && !timedOut;
        pid_t done = wait4(child, &status, polling ? WNOHANG : 0, &usage);
        if (done < 0 && errno == EINTR) continue;
        if (done == child || done < 0) break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            kill(child, SIGKILL);
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    outcome.seconds = SecondsSince(start);
    outcome.peakMemory = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    if (timedOut) {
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
