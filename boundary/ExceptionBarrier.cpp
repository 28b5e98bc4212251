#include "boundary/ExceptionBarrier.h"

#include "support/IoAndProgress.h"
#include "support/TString.h"

void ReportCaughtException(const char16_t* format, const char* what) noexcept {
    try {
        // The text may come from anywhere (a parser, the host): detect its
        // encoding like any narrow text.
        const TString text(what != nullptr ? what : "?");
        const char16_t* wide = text.WideText();
        IoAndProgress().error(nullptr, format, wide != nullptr ? wide : u"?");
    } catch (...) {
        // Out of memory or a throwing reporter: the code still reaches the host.
    }
}

void ReportUnknownException() noexcept {
    try {
        IoAndProgress().error(nullptr, u"unknown exception caught\n");
    } catch (...) {
    }
}
