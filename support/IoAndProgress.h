// The host's callback table and the plug-in's module-wide copy of it.
//
// Every message and progress report leaves the plug-in through the copy.
// Formats are wide printf formats (UTF-16 text) followed by their arguments.
// The plug-in's formats use these conversions only, which the host's
// formatter must take:
//   %d         int
//   %zu        size_t
//   %s, %ls    const char16_t*, terminated UTF-16 text: %s too is wide here, as
//              in the Microsoft runtime's wide printf
// Texts from the file or the system (names, uris, parser messages) always
// come as an argument, never as a format. The plug-in always passes a null
// context.
#pragma once

#include <cstdint>

struct S_io_and_progress {
    int (*info)(const char16_t* format, ...);
    int (*error)(const char16_t* context, const char16_t* format, ...);
    int (*warning)(const char16_t* context, const char16_t* format, ...);
    int (*statusQuery)();
    int (*consolePrint)(const char16_t* format, ...);
    int (*logPrint)(const char16_t* format, ...);
    int (*indentedPrint)(const char16_t* format, ...);
    void (*changeIndent)(int delta);
    void (*progressStart)(int phase);
    void (*progressTotal)(int count);
    void (*progressPosition)(int position);
    void (*progressEnd)();
    void (*progressSpare)();
    void* reportState;
};
static_assert(sizeof(S_io_and_progress) == 14 * sizeof(void*), "14 pointer-sized members");

// The copy in force: the default reporters until the host installs its table.
S_io_and_progress& IoAndProgress() noexcept;
// The defaults, as at load.
const S_io_and_progress& DefaultIoAndProgress() noexcept;
