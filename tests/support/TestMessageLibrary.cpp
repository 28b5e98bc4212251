// Message resource libraries that misbehave, one per build definition.
#include <stdexcept>

#include "support/Portability.h"

#if defined(ORVEL_TEST_LIBRARY_Silent)
// Knows no key at all: every lookup must keep its default text.
extern "C" ORVEL_MODULE_EXPORT int PeloOrGetTxt(const char16_t*, const char16_t*, char16_t* buffer, int) {
    buffer[0] = u'X';  // scribbles, but answers "not written"
    return 0;
}
#elif defined(ORVEL_TEST_LIBRARY_Throwing)
extern "C" ORVEL_MODULE_EXPORT int PeloOrGetTxt(const char16_t*, const char16_t*, char16_t*, int) {
    throw std::runtime_error("message library failed");
}
#else
// Loads, but exports no text function.
extern "C" ORVEL_MODULE_EXPORT int SomethingElse() { return 1; }
#endif
