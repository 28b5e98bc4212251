// The tests' system services on POSIX.
#include "tests/common/TestPlatform.h"

#include <fcntl.h>
#include <locale.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/common/ChildCapture.h"
#include "tests/common/ChildMessage.h"

// The process's environment, handed to each spawned program so that it sees what SetEnvironment
// and SingleByteLocale changed.
extern char** environ;

namespace testsys {
namespace {

// A file that cannot be opened reads as an empty string, with no error reported.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Describes a status from waitpid; an empty string stands for exit code 0.
std::string Ending(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
    return {};
}

}  // namespace

const bool kFileNamesAreBytes = true;
const bool kTemporaryFilesKeepTheirNames = false;
// PATH_MAX counts the terminating null, which leaves one byte less for the path itself.
const size_t kLongestFilePath = PATH_MAX - 1;
const char* const kTemporaryFolderVariable = "TMPDIR";

std::string MakeTemporaryFolder(const std::string& stem) {
    // mkdtemp replaces the six X in place, hence the writable string, which then holds the real
    // name. The parent folder follows TMPDIR as it is set at the time of the call.
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void SetEnvironment(const char* name, const char* value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

const LocaleFacts& Locale() {
    // Byte E9 in ISO-8859-1 is the character that UTF-8 writes as C3 A9; the locale's text equals
    // the UTF-8 text because this locale's character set is UTF-8.
    static const LocaleFacts facts{"C.UTF-8", "ISO-8859-1", "\xE9", "\xC3\xA9", "\xC3\xA9", false};
    return facts;
}

// glibc's newlocale leaks the search path it builds from LOCPATH (some 60
// bytes a call), which SingleByteLocale sets for the rest of the process:
// the leak checker is told, since the leak is the C library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

std::string SingleByteLocale(const SingleByteLocaleName& name) {
    // One folder for the process: LOCPATH names it once, ahead of the
    // system's folder (LOCPATH replaces the default search).
    static const std::string folder = [] {
        std::string made = MakeTemporaryFolder("orvel-locales");
        if (made.empty()) return made;
        const char* previous = std::getenv("LOCPATH");
        std::string search = made + ":" + (previous != nullptr && *previous != 0 ? previous : "/usr/lib/locale");
        setenv("LOCPATH", search.c_str(), 1);
        return made;
    }();
    if (folder.empty()) return {};
    // en_US and CP1252 give "en_US.CP1252", which is both the folder localedef writes and the name
    // newlocale looks up through LOCPATH.
    const std::string locale = std::string(name.language) + "." + name.characterMap;
    // localedef exits 1 for mere warnings about a locale's source: whether
    // newlocale then finds the locale is what tells.
    if (!std::filesystem::exists(folder + "/" + locale))
        RunProgram({"localedef", "-i", name.language, "-f", name.characterMap, folder + "/" + locale});
    // Only a trial: the locale is loaded to prove that the name works and freed at once, since the
    // caller gets just the name.
    locale_t made = newlocale(LC_ALL_MASK, locale.c_str(), static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) return {};
    freelocale(made);
    return locale;
}

std::string VerbatimPath(const std::string&) { return {}; }

ExclusiveHold::ExclusiveHold(const std::string&) {}
ExclusiveHold::~ExclusiveHold() = default;
void ExclusiveHold::Release() {}

bool ResizeFile(const std::string& path, uint64_t size) {
    // truncate does not create a file, so the path must name an existing one.
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

ProcessorLimit::ProcessorLimit(size_t count) {
    // On the heap because the mask must outlive the constructor: m_saved takes it over when the
    // narrowing succeeds, and otherwise it is deleted here.
    auto* saved = new cpu_set_t;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    size_t kept = 0;
    if (sched_getaffinity(0, sizeof(cpu_set_t), saved) == 0) {
        for (int processor = 0; processor < CPU_SETSIZE && kept < count; ++processor) {
            // With processors 2, 3 and 6 allowed and a count of 2, the new mask holds 2 and 3.
            // With a count of 4, kept stops at 3 and the affinity is left alone.
            if (!CPU_ISSET(processor, saved)) continue;
            CPU_SET(processor, &narrowed);
            ++kept;
        }
    }
    if (kept == count && sched_setaffinity(0, sizeof(cpu_set_t), &narrowed) == 0)
        m_saved = saved;
    else
        delete saved;
}

ProcessorLimit::~ProcessorLimit() {
    auto* saved = static_cast<cpu_set_t*>(m_saved);
    if (saved == nullptr) return;
    // The 0 means the calling thread, so the object must be destroyed on the thread that made it.
    // Threads started meanwhile keep the narrowed mask.
    sched_setaffinity(0, sizeof(cpu_set_t), saved);
    delete saved;
}

bool MakeUnopenableFile(const std::string& path) {
    struct sockaddr_un address {};
    // The terminating null must fit as well, so a path exactly as long as the field is refused
    // rather than cut.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) return false;
    // The name stays when the socket closes.
    bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// A process has a single alarm: a second Watchdog would replace the first one's time, and the end
// of either cancels it, so only one should live at a time.
Watchdog::Watchdog(unsigned seconds) { alarm(seconds); }
Watchdog::~Watchdog() { alarm(0); }

namespace {

// stderrFd >= 0: the child's standard error (a terminal's slave side), whose
// master side terminalFd is read for err.
ProgramRun Run(const std::vector<std::string>& argv, int stderrFd, int terminalFd) {
    ProgramRun run;
    // The names depend on the process alone, so successive runs reuse them and two runs at once in
    // one process would share their files.
    std::string stem = (std::filesystem::temp_directory_path() / ("orvel-run-" + std::to_string(getpid()))).string();
    std::string outPath = stem + ".out", errPath = stem + ".err";
    // The spawn call takes writable strings, so the arguments are copied. The pointers lead into
    // these copies, which must stay unchanged until the call is over.
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFd >= 0) {
        // The child gets the terminal's slave side as its standard error and gives up the master
        // side, which belongs to the parent alone.
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, terminalFd);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    int spawned = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly; anything but 0 means no child to wait for,
    // and exitCode keeps its -1.
    if (spawned == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        // A program ended by signal 11 gives 139.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outPath);
    }
    std::remove(outPath.c_str());
    if (stderrFd < 0) {
        run.err = ReadFile(errPath);
        std::remove(errPath.c_str());
    } else {
        // The child has ended: the terminal holds all it wrote (a few
        // hundred bytes, well inside its buffer), and reading it empty ends
        // with EIO once no slave side is open.
        close(stderrFd);
        char buffer[4096];
        for (ssize_t got; spawned == 0 && (got = read(terminalFd, buffer, sizeof buffer)) > 0;)
            run.err.append(buffer, size_t(got));
        close(terminalFd);
    }
    return run;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv) { return Run(argv, -1, -1); }

bool RunProgramOnTerminal(const std::vector<std::string>& argv, ProgramRun& run) {
    int terminal = -1, slave = -1;
    if (openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0) return false;
    // Run closes both descriptors, even when the program does not start, so they must not be used
    // or closed again here.
    run = Run(argv, slave, terminal);
    return true;
}

// Forks, runs the body in the child and brings its captured result back through a pipe as one
// message, which the parent reads to the end before it collects the exit status.
ChildRun RunInChild(const std::function<std::string()>& body) {
    ChildRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.ending = "no pipe";
        return run;
    }
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string message = internal::RunCaptured(body);
        // A write to a pipe may take fewer bytes than asked, so the loop goes on from where the
        // last one stopped. A failure shows in the parent as "exit 4".
        for (size_t done = 0; done < message.size();) {
            ssize_t written = write(channel[1], message.data() + done, message.size() - done);
            if (written <= 0) _exit(4);
            done += static_cast<size_t>(written);
        }
        // Leaves without exit handlers or static destructors, which belong to the parent, and
        // without returning into the test, which would otherwise go on in both processes.
        _exit(0);
    }
    // The read below meets the end of the data only when no write end is open, so the parent must
    // close its own copy first.
    close(channel[1]);
    std::string message;
    char chunk[4096];
    // Reading comes before waitpid: a child whose message exceeds the pipe's buffer blocks in
    // write until somebody reads, and waiting for it first would never end.
    for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;) message.append(chunk, size_t(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.ending = Ending(status);
    internal::FinishChildRun(run, message);
    return run;
}

ModuleExportTable ReadExportTable(const std::string& modulePath) {
    ModuleExportTable table;
    ProgramRun run = RunProgram({"/usr/bin/nm", "-D", "--defined-only", modulePath});
    table.loaded = run.exitCode == 0;
    std::istringstream lines(run.out);
    // The name is what follows the last blank: "0000000000001139 T Start" gives "Start". A line
    // without a blank is taken whole, because npos + 1 wraps to 0.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) table.names.insert(line.substr(line.rfind(' ') + 1));
    return table;
}

struct BroadcastLog {
    std::string path;
    size_t consumed = 0;  // bytes of the log that Received has given out
};

BroadcastObserver::BroadcastObserver() {
    // The log gets a folder of its own, which the destructor finds again as the parent of this
    // path and removes.
    auto* log = new BroadcastLog{MakeTemporaryFolder("orvel-broadcasts") + "/broadcasts.log"};
    SetEnvironment("ORVEL_BROADCAST_LOG", log->path.c_str());
    m_state = log;
}

BroadcastObserver::~BroadcastObserver() {
    auto* log = static_cast<BroadcastLog*>(m_state);
    // The variable is removed, not set back to an earlier value, so observers must not overlap.
    SetEnvironment("ORVEL_BROADCAST_LOG", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(log->path).parent_path(), ignored);
    delete log;
}

std::vector<std::string> BroadcastObserver::Received() {
    auto* log = static_cast<BroadcastLog*>(m_state);
    std::string text = ReadFile(log->path);
    // With 20 bytes consumed and a log of 35, the last 15 are read. The minimum covers a log that
    // has become shorter, where substr would throw for a start beyond the end.
    std::istringstream lines(text.substr(std::min(log->consumed, text.size())));
    log->consumed = text.size();
    std::vector<std::string> names;
    // The message name ends at the first blank; a line without one is the name as a whole.
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

void PrepareTestProcess() {}

}  // namespace testsys
