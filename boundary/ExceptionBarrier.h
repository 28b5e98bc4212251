// The exception barrier of the format check and the read.
//
// Nothing may leave an entry point as an exception: the host kernel is not
// built to unwind through a plug-in. The barrier reports what it caught
// through `error` and turns it into a result code, with the status member of
// the host's record set to -1099:
//   std::bad_alloc        "std::bad_alloc caught: %ls\n"   returns -1004
//   other std::exception  "std::exception caught: %ls\n"   returns -1099
//   anything else         "unknown exception caught\n"     returns -1099
// (the host's assertion KxStrongAssertFailed and KxuMallocException land in
// the last). A what() of null is reported as "?". A report that itself
// throws is dropped: the barrier never lets an exception through.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "boundary/TranslationContext.h"

// Reports a caught std::exception with the format and its what() text.
void ReportCaughtException(const char16_t* format, const char* what) noexcept;
void ReportUnknownException() noexcept;

template <class Body>
int RunInExceptionBarrier(int32_t& status, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc& exception) {
        ReportCaughtException(u"std::bad_alloc caught: %ls\n", exception.what());
        status = kResultException;
        return kResultOutOfMemory;
    } catch (const std::exception& exception) {
        ReportCaughtException(u"std::exception caught: %ls\n", exception.what());
        status = kResultException;
        return kResultException;
    } catch (...) {
        ReportUnknownException();
        status = kResultException;
        return kResultException;
    }
}
