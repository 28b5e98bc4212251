// The standard streams, the same on every system: UTF-8 bytes, flushed at
// once so that the plug-in's lines and the host's stay in order.
#include "platform/Platform.h"
#include "platform/Internal.h"

#include <cstdio>
#include <string>

namespace platform {
namespace {

void Write(FILE* stream, const char* text) {
    if (text != nullptr)
        std::fputs(text, stream);
    std::fflush(stream);
}

}  // namespace

void WriteStandardOutput(const char* text) { Write(stdout, text); }
void WriteStandardOutput(const char16_t* text) { Write(stdout, internal::WideToUtf8(text).c_str()); }
void WriteStandardError(const char* text) { Write(stderr, text); }
void WriteStandardError(const char16_t* text) { Write(stderr, internal::WideToUtf8(text).c_str()); }

}  // namespace platform
