// A headless Chromium driven over its DevTools protocol on a pair of pipes
// (--remote-debugging-pipe: commands in on descriptor 3, replies and events
// out on descriptor 4, each message JSON ended by a NUL byte), so that a
// test can load a page from file://, run script in it, watch its console and
// take a screenshot, with nothing but the browser's own program. POSIX only.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The browser's program on the PATH ("chromium", as Debian names it), or ""
// when there is none.
std::string FindChromium();

class HeadlessBrowser {
public:
    HeadlessBrowser() = default;
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;
    ~HeadlessBrowser();  // closes the browser, killing it when it does not go

    // Starts the browser with a profile in folder (its log goes to
    // folder/chromium.log) and opens one page of width x height pixels.
    // False, with why, when it cannot.
    bool Start(const std::string& program, const std::filesystem::path& folder, int width, int height,
               std::string& why);

    // Loads url in the page and waits for its load event (every image of
    // the page loaded or failed by then). False, with why, on a timeout.
    bool Load(const std::string& url, std::string& why);

    // The value of a script expression run in the page (JSON-serialisable);
    // a thrown exception fails the test and gives null.
    nlohmann::json Evaluate(const std::string& expression);

    // The page's visible part as PNG bytes; empty when it fails.
    std::string Screenshot();

    // The texts of every console error, uncaught exception and failed load
    // the page reported so far.
    std::vector<std::string> Errors() const;

    // The end of the browser's log, for a failure's message.
    std::string LogTail() const;

private:
    // Sends a command (to the page's session unless toBrowser) and waits for
    // its reply; events that arrive meanwhile are kept. Null, with why, on
    // an error reply, a timeout or a browser that went away.
    nlohmann::json Call(const std::string& method, const nlohmann::json& params, bool toBrowser, std::string& why);
    // The next message, within the deadline's seconds; null when none came.
    nlohmann::json Receive(double seconds);

    pid_t m_pid = -1;
    int m_commands = -1, m_replies = -1;
    std::string m_pending;  // bytes of a message not yet ended
    std::string m_session;
    int m_nextId = 1;
    std::vector<nlohmann::json> m_events;
    std::filesystem::path m_log;
};
