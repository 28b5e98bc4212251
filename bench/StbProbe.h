// Counts and times the image codec calls made anywhere in this process.
//
// The benchmark executable defines stbi_write_png_to_func,
// stbi_load_from_memory and stbi_load_16_from_memory itself and exports them
// (ENABLE_EXPORTS), so the dynamic linker binds the plug-in module's and
// tinygltf's calls to these definitions first; each forwards to the next
// definition (libstb, through dlsym(RTLD_NEXT)) unchanged, so the bytes
// produced are the library's. A module that compiled its own copy of the
// encoder would bypass the probe: the benchmark then falls back to counting
// distinct PNG blocks among the host's pictures (see docs/benchmarks.md).
#pragma once

#include <cstdint>
#include <mutex>

namespace bench {

// Summed over every thread that called the codec (encodeMs and decodeMs are
// therefore thread time, not elapsed time, when the plug-in uses workers).
struct CodecCounters {
    uint32_t pngEncodes = 0;
    uint64_t encodedPixels = 0;
    double encodeMs = 0;
    uint32_t decodes = 0;
    double decodeMs = 0;
};

CodecCounters& Codecs() noexcept;
// Held by every update of the counters.
std::mutex& CountersMutex() noexcept;

}  // namespace bench
