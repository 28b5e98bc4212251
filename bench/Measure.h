// One measurement runs in a forked child of the benchmark process: the child
// starts with the parent's small, settled heap, resets its peak resident size
// (/proc/self/clear_refs "5"), runs the phase once and sends a PhaseSample
// back through a pipe. Peak memory is the child's VmHWM minus its VmRSS when
// the phase began (less the code pages first mapped during the phase), so each
// phase is measured alone, which ru_maxrss of one long-lived process cannot do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// What one phase measured. Trivially copyable: it crosses the pipe as bytes.
struct PhaseSample {
    double ms = 0;        // the phase's timed work
    double checkMs = 0;   // plug-in: OrvelFastCheckFormat
    double readMs = 0;    // plug-in: OrvelReadAllProducts
    // User-space instructions of the same spans (0 without perf counters):
    // far steadier than time on a busy machine, for ratios and series.
    uint64_t instructions = 0, checkInstructions = 0, readInstructions = 0;
    uint64_t peakBytes = 0;
    int32_t result = 0;   // plug-in: the read's result; others 0 on success
    int32_t checkResult = 0;
    // Image codec calls during the phase (StbProbe.h).
    uint32_t pngEncodes = 0;
    uint64_t encodedPixels = 0;
    double encodeMs = 0;
    uint32_t decodes = 0;
    double decodeMs = 0;
    // The host model after a plug-in read.
    uint64_t modelBytes = 0;   // host heap in use after the read, less before the check
    uint64_t arrayBytes = 0;   // bytes held by tessellation arrays and PNG data
    uint32_t arrays = 0;
    uint32_t occurrences = 0, parts = 0, tessellations = 0, pictures = 0, distinctPngs = 0;
    uint32_t errors = 0, warnings = 0;
};

// Runs phase in a forked child. The child may append to extra (sent after the
// sample). Empty when the child fails (non-zero exit, signal, short result).
std::optional<PhaseSample> RunForked(const std::function<PhaseSample(std::vector<uint64_t>& extra)>& phase,
                                     std::vector<uint64_t>* extra = nullptr);

// User-space instructions retired by the calling thread, through
// perf_event_open; Read() gives 0 when the kernel refuses the counter.
class InstructionCounter {
public:
    InstructionCounter();
    ~InstructionCounter();
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    uint64_t Read() const;

private:
    int m_fd = -1;
};

double MillisecondsBetween(uint64_t startNs, uint64_t endNs);
uint64_t NowNs();

// Reads the whole file, and a .gltf's NAME.bin beside it, to warm the page
// cache; their size in bytes.
uint64_t WarmFile(const std::string& path);

}  // namespace bench
