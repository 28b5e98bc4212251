// The default callback table and the module-wide copy of it.
#include "support/IoAndProgress.h"

#include <cstdarg>
#include <string>

#include "platform/Platform.h"
#include "support/Reporting.h"
#include "support/WideFormat.h"

namespace {

// Formats and drops the text: the host has not installed a sink yet.
int CountFormatted(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int length = FormatWideV(nullptr, 0, format, args);
    va_end(args);
    return length;
}

int DropFormatted(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatWideV(nullptr, 0, format, args);
    va_end(args);
    return 0;
}

int PrintToConsole(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = FormatWideStringV(format, args);
    va_end(args);
    platform::WriteStandardOutput(text.c_str());
    return 0;
}

int QueryNoStatus() { return 0; }
void ChangeIndent(int delta) { DefaultReportState().indentation += delta; }
void IgnorePhase(int) {}
void IgnoreEvent() {}

DefaultMessageState g_defaultState = {0, 0, 0};

constexpr S_io_and_progress kDefaults = {
    CountFormatted,  // info
    DefaultError,
    DefaultWarning,
    QueryNoStatus,
    PrintToConsole,  // consolePrint
    CountFormatted,  // logPrint: the same handler as info
    DropFormatted,   // indentedPrint
    ChangeIndent,
    IgnorePhase,  // progressStart
    IgnorePhase,  // progressTotal
    IgnorePhase,  // progressPosition
    IgnoreEvent,  // progressEnd
    IgnoreEvent,  // progressSpare
    &g_defaultState,
};

// Constant-initialised, so it is in force before any constructor runs.
S_io_and_progress g_ioAndProgress = kDefaults;

}  // namespace

DefaultMessageState& DefaultReportState() noexcept {
    return g_defaultState;
}

S_io_and_progress& IoAndProgress() noexcept {
    return g_ioAndProgress;
}

const S_io_and_progress& DefaultIoAndProgress() noexcept {
    return kDefaults;
}
