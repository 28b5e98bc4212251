// The decoder probe (see the header).
#include "tests/workers/DecoderProbe.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

// Atomic, so that decodes on different threads are all counted.
std::atomic<size_t> g_calls{0};

template <class Function>
Function Next(const char* name) {
    // RTLD_NEXT searches only the objects loaded after this one; an ordinary lookup could find the
    // wrapper itself and recurse without end.
    void* next = dlsym(RTLD_NEXT, name);
    if (next == nullptr) std::abort();
    return reinterpret_cast<Function>(next);
}

}  // namespace

size_t ImageDecoderCalls() noexcept { return g_calls.load(); }

extern "C" {

// C linkage, default visibility and the exact signature let calls from other modules bind to this
// definition in place of the library's.
__attribute__((visibility("default"))) unsigned char* stbi_load_from_memory(const unsigned char* buffer, int length,
                                                                            int* width, int* height, int* components,
                                                                            int desired) {
    using Decode = unsigned char* (*)(const unsigned char*, int, int*, int*, int*, int);
    // Looked up once, on the first call; the language makes this initialisation safe between
    // threads.
    static const Decode next = Next<Decode>("stbi_load_from_memory");
    // Counted before forwarding, so a decode that fails counts too.
    ++g_calls;
    return next(buffer, length, width, height, components, desired);
}

__attribute__((visibility("default"))) unsigned short* stbi_load_16_from_memory(const unsigned char* buffer,
                                                                                int length, int* width, int* height,
                                                                                int* components, int desired) {
    using Decode = unsigned short* (*)(const unsigned char*, int, int*, int*, int*, int);
    static const Decode next = Next<Decode>("stbi_load_16_from_memory");
    // Shares the counter with the 8-bit entry point.
    ++g_calls;
    return next(buffer, length, width, height, components, desired);
}

}  // extern "C"
