/*
 * Drives a headless Chromium over a pair of pipes with the DevTools protocol, JSON messages that
 * each end in a NUL byte. Start spawns the browser, opens a page and attaches to it; the session
 * id from that step addresses the later page commands. Call sends a command and reads until its
 * reply comes, storing the events it meets on the way. Load looks for the load event among those
 * and then in new messages, and Errors filters the same stored events. The destructor asks the
 * browser to close before it resorts to a kill.
 */
#include "tests/cli/HeadlessBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Passed to posix_spawn so that the browser inherits the test's environment.
extern char** environ;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be busy with builds and other tests, and a
// browser's first start makes its profile.
constexpr double kReplySeconds = 90;
// Counted from the reply to Page.navigate, so one Load can last up to 90 + 180 = 270 seconds.
constexpr double kLoadSeconds = 180;

// A descriptor moved to 10 or above with close-on-exec, so that the child's
// dup2 onto 3 and 4 never meets itself.
int Lifted(int descriptor) {
    // F_DUPFD_CLOEXEC picks the lowest free number from 10 up. The flag closes these copies in the
    // child at exec, while the dup2 results on 3 and 4 do not carry it and stay open.
    const int lifted = fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
    close(descriptor);
    return lifted;
}

// Polls every 20 ms. A waitpid error counts as gone too, since there is then no child left to wait
// for. On true the child is already reaped; on false the caller still has to do that.
bool WaitForExit(pid_t pid, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) return true;
        usleep(20000);
    }
    return false;
}

}  // namespace

// Takes the first match in PATH order and returns an empty string if there is none. Empty entries
// are skipped: "/a::/b" tries /a/chromium, then /b/chromium.
std::string FindChromium() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/chromium";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool HeadlessBrowser::Start(const std::string& program, const std::filesystem::path& folder, int width, int height,
                            std::string& why) {
    // A browser that goes away must not take the test with it on a write.
    signal(SIGPIPE, SIG_IGN);
    // In each pair, index 0 is the read end and index 1 the write end: the test writes to
    // commands[1] and reads from replies[0].
    int commands[2], replies[2];
    if (pipe(commands) != 0 || pipe(replies) != 0) {
        why = "no pipes";
        return false;
    }
    commands[0] = Lifted(commands[0]);
    commands[1] = Lifted(commands[1]);
    replies[0] = Lifted(replies[0]);
    replies[1] = Lifted(replies[1]);
    m_log = folder / "chromium.log";

    // --no-sandbox: the tests run as root in CI, where Chromium refuses its
    // sandbox; the page is our own report, read from a local folder.
    const std::string profile = "--user-data-dir=" + (folder / "profile").string();
    const std::string size = "--window-size=" + std::to_string(width) + "," + std::to_string(height);
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes replies
    // and events to 4, so no port is opened that parallel tests could contend for.
    std::vector<std::string> arguments = {program,
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--remote-debugging-pipe",
                                          profile,
                                          size,
                                          "--no-first-run",
                                          "--no-default-browser-check",
                                          "--disable-extensions",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--hide-scrollbars",
                                          "--mute-audio",
                                          "about:blank"};
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must stay unchanged until
    // posix_spawn returns.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so descriptor 1 is already the log when 2 is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
    // A group of its own: the browser's helper processes end with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's pid; the destructor relies on this when it
    // signals -m_pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop the child's ends. If it kept replies[1] open, read would never report
    // end of file after the browser quits, and Receive would wait out its whole time.
    close(commands[0]);
    close(replies[1]);
    m_commands = commands[1];
    m_replies = replies[0];
    if (failed != 0) {
        // The destructor and Call take a pid above 0 as a running browser, so a failed start must
        // not leave another value here.
        m_pid = -1;
        why = "cannot start " + program + ": " + std::strerror(failed);
        return false;
    }

    // Both calls go to the browser itself, as no session exists yet. The flatten option makes the
    // page's messages travel over this same pipe, marked with a sessionId.
    const Json target = Call("Target.createTarget", {{"url", "about:blank"}}, true, why);
    if (target.is_null()) return false;
    const Json attached =
        Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, true, why);
    if (attached.is_null()) return false;
    m_session = attached["sessionId"].get<std::string>();
    // Events are sent only for enabled domains: Load depends on Page, and Errors on Runtime and
    // Log.
    for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"})
        if (Call(domain, Json::object(), false, why).is_null()) return false;
    // Fixes the page's viewport itself; with a scale factor of 1, one CSS pixel is one pixel of
    // the screenshot.
    return !Call("Emulation.setDeviceMetricsOverride",
                 {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, false, why)
                .is_null();
}

HeadlessBrowser::~HeadlessBrowser() {
    if (m_pid > 0) {
        std::string ignored;
        // The result is ignored, since the browser may quit before it replies. The pipes are
        // closed only after this, because the command needs them.
        Call("Browser.close", Json::object(), true, ignored);
        if (!WaitForExit(m_pid, 20)) {
            // The negative pid reaches the whole group, helpers included; the waitpid after it
            // keeps the browser from staying a zombie.
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_commands >= 0) close(m_commands);
    if (m_replies >= 0) close(m_replies);
}

// Returns the next whole message, or null when the time is up or the pipe has ended. Buffered
// messages are looked at before the clock, so one that has already arrived is returned even with
// no time left. One read may bring half a message or several; the rest stays in m_pending for the
// next call.
Json HeadlessBrowser::Receive(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const size_t nul = m_pending.find('\0');
        if (nul != std::string::npos) {
            Json message = Json::parse(m_pending.substr(0, nul), nullptr, false);
            m_pending.erase(0, nul + 1);
            if (message.is_object()) return message;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return nullptr;
        pollfd wait = {m_replies, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the check of the time left
        // decides whether to stop.
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        const ssize_t got = read(m_replies, buffer, sizeof buffer);
        if (got <= 0) return nullptr;  // the browser went away
        m_pending.append(buffer, static_cast<size_t>(got));
    }
}

// Null means failure, with the reason in why; a command with nothing to report still returns an
// object, so callers need only test for null.
Json HeadlessBrowser::Call(const std::string& method, const Json& params, bool toBrowser, std::string& why) {
    if (m_pid <= 0) {
        why = "no browser";
        return nullptr;
    }
    const int id = m_nextId++;
    Json command = {{"id", id}, {"method", method}, {"params", params}};
    if (!toBrowser) command["sessionId"] = m_session;
    // The terminator is built as a one-character string because appending the literal "\0" would
    // add nothing. dump() escapes control characters, so no NUL can occur inside the message.
    const std::string text = command.dump() + std::string(1, '\0');
    // A pipe may accept only part of a long command, so the loop sends the remainder.
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = write(m_commands, text.data() + sent, text.size() - sent);
        if (wrote <= 0) {
            why = method + ": the browser does not take commands";
            return nullptr;
        }
        sent += static_cast<size_t>(wrote);
    }
    const auto end = Clock::now() + std::chrono::duration<double>(kReplySeconds);
    while (Clock::now() < end) {
        Json message = Receive(std::chrono::duration<double>(end - Clock::now()).count());
        if (message.is_null()) break;
        if (!message.contains("id")) {
            m_events.push_back(std::move(message));
            continue;
        }
        // A reply with another id belongs to an earlier call that gave up waiting, and is dropped.
        if (message["id"] != id) continue;
        if (message.contains("error")) {
            why = method + ": " + message["error"].dump();
            return nullptr;
        }
        return message["result"];
    }
    why = method + ": no reply";
    return nullptr;
}

bool HeadlessBrowser::Load(const std::string& url, std::string& why) {
    // The load event can arrive before the reply to Page.navigate, in which case Call has already
    // stored it. Scanning from this index finds it there without mistaking an earlier page's event
    // for it: with 12 events stored, the scan starts at index 12.
    const size_t seen = m_events.size();
    if (Call("Page.navigate", {{"url", url}}, false, why).is_null()) return false;
    for (size_t index = seen; index < m_events.size(); ++index)
        if (m_events[index]["method"] == "Page.loadEventFired") return true;
    const auto end = Clock::now() + std::chrono::duration<double>(kLoadSeconds);
    while (Clock::now() < end) {
        Json message = Receive(std::chrono::duration<double>(end - Clock::now()).count());
        if (message.is_null()) break;
        if (message.contains("id")) continue;
        const bool loaded = message["method"] == "Page.loadEventFired";
        m_events.push_back(std::move(message));
        if (loaded) return true;
    }
    why = url + " did not finish loading";
    return false;
}

// returnByValue brings the value itself as JSON instead of a handle to an object in the page. An
// expression that yields undefined has no value entry and gives null, as a failure does, but
// without a test failure.
Json HeadlessBrowser::Evaluate(const std::string& expression) {
    std::string why;
    const Json result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, false, why);
    if (result.is_null()) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    if (result.contains("exceptionDetails")) {
        ADD_FAILURE() << expression << "\nthrew " << result["exceptionDetails"].dump();
        return nullptr;
    }
    return result["result"].value("value", Json());
}

std::string HeadlessBrowser::Screenshot() {
    std::string why;
    const Json result = Call("Page.captureScreenshot", {{"format", "png"}}, false, why);
    if (result.is_null()) {
        ADD_FAILURE() << why;
        return {};
    }
    // Base64 (RFC 4648), as the protocol sends binary data.
    const std::string text = result["data"].get<std::string>();
    std::string bytes;
    unsigned bits = 0, count = 0;
    for (char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        if (c >= '0' && c <= '9') value = c - '0' + 52;
        if (c == '+') value = 62;
        if (c == '/') value = 63;
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(value);
        // Each character adds 6 bits, and a byte is taken from the top once 8 are there. For "TW",
        // 19 and 22 make 1238 in 12 bits; count drops to 4 and 1238 >> 4 = 77, the letter M. The 4
        // bits left start the next byte, and the mask removes bits already used. Padding
        // characters never get this far.
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// Covers the events stored since the start, not just those of the last page. Events still unread
// in the pipe are not included; a further Call or Load collects those that arrive before it
// returns.
std::vector<std::string> HeadlessBrowser::Errors() const {
    std::vector<std::string> errors;
    for (const Json& event : m_events) {
        const Json& params = event.value("params", Json::object());
        const std::string method = event.value("method", "");
        if (method == "Runtime.exceptionThrown") {
            errors.push_back("exception: " + params["exceptionDetails"].dump());
        } else if (method == "Runtime.consoleAPICalled" && (params["type"] == "error" || params["type"] == "assert")) {
            errors.push_back("console." + params["type"].get<std::string>() + ": " + params["args"].dump());
        } else if (method == "Log.entryAdded" && params["entry"]["level"] == "error") {
            errors.push_back("log: " + params["entry"].value("text", "") + " " + params["entry"].value("url", ""));
        }
    }
    return errors;
}

std::string HeadlessBrowser::LogTail() const {
    std::ifstream in(m_log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Keeps the last 3000 bytes, where the messages nearest to a failure are. A log that cannot be
    // opened gives an empty string.
    return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}
