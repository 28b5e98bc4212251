/*
 * Measures the time spent in stb's PNG encoder and image decoders by defining functions with the
 * same names. Calls that the dynamic linker binds to these definitions are timed, passed on to the
 * next definition found by dlsym, and added to one shared set of counters under a mutex. Arguments
 * and results pass through unchanged, so callers see the behaviour of the real codec.
 */
#include "bench/StbProbe.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bench {

// The static is created on first use, whichever thread comes first. The reference itself carries
// no lock; hold CountersMutex while using it.
CodecCounters& Codecs() noexcept {
    static CodecCounters counters;
    return counters;
}

namespace {

// The plug-in encodes and decodes on worker threads: updates are serialised.
std::mutex g_countersMutex;

template <class Function>
Function Next(const char* name) {
    // RTLD_NEXT searches only the objects loaded after this one. Calling the function by its own
    // name would lead back into the wrapper and recurse.
    void* next = dlsym(RTLD_NEXT, name);
    if (next == nullptr) {
        std::fprintf(stderr, "orvel-bench: %s not found behind the probe\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(next);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The 8-bit and 16-bit decoders have one signature but for the sample type.
template <class Sample>
Sample* TimedDecode(const char* name, const unsigned char* buffer, int length, int* width, int* height,
                    int* components, int desired) {
    using Decode = Sample* (*)(const unsigned char*, int, int*, int*, int*, int);
    // Resolved once per sample type, so each instantiation must always be given the same name.
    static const Decode next = Next<Decode>(name);
    const auto start = std::chrono::steady_clock::now();
    Sample* result = next(buffer, length, width, height, components, desired);
    // Taken after the decoder returns, so decodes can run in parallel. Their times are summed: two
    // simultaneous decodes of 10 ms add 20 ms. Failed decodes count as well.
    std::lock_guard<std::mutex> lock(g_countersMutex);
    CodecCounters& counters = Codecs();
    counters.decodeMs += MillisecondsSince(start);
    ++counters.decodes;
    return result;
}

}  // namespace

std::mutex& CountersMutex() noexcept { return g_countersMutex; }

}  // namespace bench

// The signatures of stb_image_write.h and stb_image.h.
extern "C" {

using WriteFunction = void(void* context, void* data, int size);

// Default visibility and C linkage export the plain name, which lets calls from other libraries
// bind here.
__attribute__((visibility("default"))) int stbi_write_png_to_func(WriteFunction* write, void* context, int width,
                                                                  int height, int components, const void* pixels,
                                                                  int stride) {
    using Encode = int (*)(WriteFunction*, void*, int, int, int, const void*, int);
    static const Encode next = bench::Next<Encode>("stbi_write_png_to_func");
    const auto start = std::chrono::steady_clock::now();
    const int result = next(write, context, width, height, components, pixels, stride);
    std::lock_guard<std::mutex> lock(bench::CountersMutex());
    bench::CodecCounters& counters = bench::Codecs();
    counters.encodeMs += bench::MillisecondsSince(start);
    ++counters.pngEncodes;
    // Widened before multiplying, since 50000 x 50000 pixels would already overflow an int.
    counters.encodedPixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return result;
}

__attribute__((visibility("default"))) unsigned char* stbi_load_from_memory(const unsigned char* buffer, int length,
                                                                            int* width, int* height, int* components,
                                                                            int desired) {
    return bench::TimedDecode<unsigned char>("stbi_load_from_memory", buffer, length, width, height, components,
                                             desired);
}

__attribute__((visibility("default"))) unsigned short* stbi_load_16_from_memory(const unsigned char* buffer,
                                                                                int length, int* width, int* height,
                                                                                int* components, int desired) {
    // Adds to the same decode counters as the 8-bit version.
    return bench::TimedDecode<unsigned short>("stbi_load_16_from_memory", buffer, length, width, height, components,
                                              desired);
}

}  // extern "C"
