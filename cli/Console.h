// Terminal output of the plug-in's messages and progress, on stderr.
//
// On a terminal a status line is redrawn in place while an import runs: the
// step in words ("checking the format", "reading: translating scenes"), the
// progress of the step when the plug-in gives a total, and the elapsed time,
// which a ticker thread keeps moving between the plug-in's own calls. The
// line is cleared before a message is printed and when the import ends.
// Elsewhere (a log, a pipe) there is no status line, and --verbose prints
// the progress calls as plain "progress:" lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "cli/PluginHost.h"

// A line of the host's own on stderr, "orvel-import: <text>", written whole
// in one call: the children of a batch share the stderr of their parent,
// and lines written piece by piece would tear and interleave.
void ReportHostProblem(const std::string& text);
// "cannot write TARGET" ("-": the standard output), with errno's reason
// when there is one.
void ReportLostOutput(const std::string& target);

class Console {
public:
    // quiet: no messages and no status line at all.
    Console(bool verbose, bool quiet);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();  // stops the ticker and clears the status line

    void Message(const HostMessage& message);
    void Progress(const HostProgress& call);
    // Ends the status line for good (before the summary is printed).
    void Finish();

private:
    void DrawLocked();
    void ClearLocked();
    void Tick();

    const bool m_verbose;
    const bool m_quiet;
    const bool m_terminal;
    const std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    bool m_drawn = false;
    int m_phase = 0;  // 0 before the read: the format check
    int m_total = 0, m_position = 0;
    std::thread m_ticker;
};
