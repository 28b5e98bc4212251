/*
 * Shows the plug-in's messages and progress on stderr from two threads: calls come in through
 * Message and Progress, while on a terminal a ticker thread redraws the status line between them.
 * Both sides meet in the phase, total, position and drawn flag, so the functions ending in Locked
 * expect the caller to hold m_mutex. Once Finish has set m_finished, the ticker leaves its loop
 * and no later call draws the line again.
 */
#include "cli/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/HostText.h"

namespace {

// The plug-in reports phase 1 when a read starts and phase 3 when it turns to
// the scenes; what the numbers stand for is the host's to say.
std::string StepInWords(int phase) {
    switch (phase) {
        case 0: return "checking the format";
        case 1: return "reading: preparing the model";
        case 3: return "reading: translating scenes";
    }
    return "reading (phase " + std::to_string(phase) + ")";
}

}  // namespace

void ReportHostProblem(const std::string& text) { std::cerr << ("orvel-import: " + text + "\n") << std::flush; }

void ReportLostOutput(const std::string& target) {
    // Saved first, because building the message below may itself change errno.
    const int error = errno;
    ReportHostProblem("cannot write " + (target == "-" ? std::string("the standard output") : PrintableText(target)) +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

Console::Console(bool verbose, bool quiet)
    : m_verbose(verbose),
      m_quiet(quiet),
      m_terminal(!quiet && isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()) {
    // Started in the body, when the members that Tick reads are all initialised.
    if (m_terminal) m_ticker = std::thread([this] { Tick(); });
}

Console::~Console() { Finish(); }

// May be called more than once: the destructor calls it again and then returns at the flag. The
// lock is released before the join, since Tick needs the mutex to wake up and see m_finished.
void Console::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished) return;
        m_finished = true;
        ClearLocked();
    }
    m_wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
}

void Console::Tick() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_finished) {
        DrawLocked();
        // Gives up the mutex while it sleeps, so messages get through. An early wake-up only
        // redraws sooner.
        m_wake.wait_for(lock, std::chrono::milliseconds(250));
    }
}

void Console::Message(const HostMessage& message) {
    if (m_quiet || (message.kind == HostMessage::kInfo && !m_verbose)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
    const std::string prefix = std::string(KindName(message.kind)) + ": ";
    const std::string text = message.Utf8();
    // Messages are printf output: lines may be empty or carry the line
    // feeds of their format. Each non-empty line is printed with its kind,
    // once (parser messages already start with it).
    // The lines go out in one write, whole.
    std::string lines;
    size_t start = 0;
    // With <=, an empty text still makes one harmless pass. For "a\n\nb" the lines start at 0, 2
    // and 3, and start = 5 ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.find_first_not_of(" \t\r") != std::string::npos)
            lines += (line.rfind(prefix, 0) == 0 ? "" : prefix) + line + "\n";
        start = end + 1;
    }
    std::cerr << lines;
    DrawLocked();
}

void Console::Progress(const HostProgress& call) {
    if (m_quiet) return;
    if (!m_terminal) {
        if (m_verbose) std::cerr << ("progress: " + std::string(KindName(call.kind)) + " " + std::to_string(call.value) + "\n");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (call.kind) {
        case HostProgress::kStart:
            m_phase = call.value;
            // Cleared so that the new step does not show the total of the one before.
            m_total = 0;
            m_position = 0;
            break;
        case HostProgress::kTotal: m_total = call.value; break;
        case HostProgress::kPosition: m_position = call.value; break;
        case HostProgress::kEnd: break;
    }
    DrawLocked();
}

void Console::DrawLocked() {
    if (!m_terminal || m_finished) return;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", elapsed);
    std::string line = StepInWords(m_phase);
    // The position is capped at the total: 12 of 10 shows as 10/10. Without a total there is no
    // counter.
    if (m_total > 0) line += " " + std::to_string(std::min(m_position, m_total)) + "/" + std::to_string(m_total);
    // Carriage return and erase to the end of the line, so a shorter line leaves no remains of a
    // longer one.
    std::cerr << ("\r\033[K" + line + "  " + seconds) << std::flush;
    m_drawn = true;
}

void Console::ClearLocked() {
    if (m_terminal && m_drawn) std::cerr << "\r\033[K" << std::flush;
    m_drawn = false;
}
