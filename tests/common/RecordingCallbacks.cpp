/*
 * Keeps messages and progress calls in two process-wide lists, filled by plain functions whose
 * addresses sit in a callback table. The message functions format their variable arguments and
 * convert the result to UTF-8 before storing it. Install copies the table into the module-wide
 * one, and from then on code reporting through that copy fills the lists. No lock guards them, so
 * the calls must come from one thread at a time.
 */
#include "tests/common/RecordingCallbacks.h"

#include <cstdarg>

#include "support/TString.h"
#include "support/WideFormat.h"

namespace {

std::vector<RecordedMessage> g_messages;
std::vector<RecordedProgress> g_progress;

std::string Utf8(const std::u16string& text) {
    TString converted(text.c_str());
    // A null result becomes a visible placeholder, since building a std::string from a null
    // pointer is undefined.
    return converted.Data() ? converted.Data() : "<not convertible>";
}

// The caller keeps ownership of args: it starts the list before this call and ends it afterwards.
void Record(RecordedMessage::Kind kind, const char16_t* format, va_list args) {
    g_messages.push_back({kind, Utf8(FormatWideStringV(format, args))});
}

int Info(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Record(RecordedMessage::kInfo, format, args);
    va_end(args);
    return 0;
}

int Error(const char16_t*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Record(RecordedMessage::kError, format, args);
    va_end(args);
    return 0;
}

int Warning(const char16_t*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Record(RecordedMessage::kWarning, format, args);
    va_end(args);
    return 0;
}

int StatusQuery() { return 0; }
// Fills three slots of the table and drops its text, so nothing printed through them reaches
// Messages().
int Print(const char16_t*, ...) { return 0; }
void ChangeIndent(int) {}
void ProgressStart(int phase) { g_progress.push_back({RecordedProgress::kStart, phase}); }
void ProgressTotal(int count) { g_progress.push_back({RecordedProgress::kTotal, count}); }
void ProgressPosition(int position) { g_progress.push_back({RecordedProgress::kPosition, position}); }
void ProgressEnd() { g_progress.push_back({RecordedProgress::kEnd, 0}); }
void ProgressSpare() {}

// The entries go by position. Error and Warning have the same signature, so swapping them would
// compile and record each message under the wrong kind.
const S_io_and_progress kTable = {Info,          Error,         Warning,          StatusQuery, Print,
                                  Print,         Print,         ChangeIndent,     ProgressStart,
                                  ProgressTotal, ProgressPosition, ProgressEnd,   ProgressSpare,
                                  nullptr};

}  // namespace

const S_io_and_progress& RecordingCallbacks::Table() { return kTable; }

void RecordingCallbacks::Install() {
    Clear();
    IoAndProgress() = kTable;
}

// The lists stay filled, so a test can still read them until the next Install or Clear.
void RecordingCallbacks::Uninstall() { IoAndProgress() = DefaultIoAndProgress(); }

std::vector<RecordedMessage>& RecordingCallbacks::Messages() { return g_messages; }
std::vector<RecordedProgress>& RecordingCallbacks::Progress() { return g_progress; }

void RecordingCallbacks::Clear() {
    g_messages.clear();
    g_progress.clear();
}

std::vector<std::string> RecordingCallbacks::Texts(RecordedMessage::Kind kind) {
    std::vector<std::string> texts;
    for (const RecordedMessage& message : g_messages)
        if (message.kind == kind) texts.push_back(message.text);
    return texts;
}

// Counts messages, not occurrences: a message holding the fragment twice adds one, and an empty
// fragment matches every message.
size_t RecordingCallbacks::Count(const std::string& fragment) {
    size_t count = 0;
    for (const RecordedMessage& message : g_messages)
        if (message.text.find(fragment) != std::string::npos) ++count;
    return count;
}
