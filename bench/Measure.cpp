/*
 * Measures time, instructions and memory on Linux. RunForked runs a phase in a child process, so
 * that its memory peak is counted apart from the parent's, and brings the sample and extra numbers
 * back through a pipe. The child reads its memory figures from /proc, before and after the phase.
 * The clock and the instruction counter can be used on their own, and WarmFile reads input files
 * through ahead of use.
 */
#include "bench/Measure.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

namespace bench {

// RunForked sends the sample between processes as raw bytes, so it must not gain members such as
// strings or vectors.
static_assert(std::is_trivially_copyable_v<PhaseSample>);

namespace {

// A /proc/self/status line such as "VmHWM:  1234 kB", in bytes; 0 if absent.
uint64_t StatusBytes(const char* key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    uint64_t kilobytes = 0;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // Requiring the colon right after the key keeps a key from matching a longer name that
        // merely begins with it.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            kilobytes = std::strtoull(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kilobytes * 1024;
}

void ResetPeakResidentSize() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing 5 sets the peak, VmHWM, back to the current resident size. If the file cannot be
        // opened, the peak stays as it was.
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// A pipe may accept fewer bytes than offered, so this loops until all are written. A size of 0
// succeeds without a call.
bool WriteAll(int fd, const void* bytes, size_t size) {
    auto* cursor = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, cursor, size);
        if (written <= 0) return false;
        cursor += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, void* bytes, size_t size) {
    auto* cursor = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t got = read(fd, cursor, size);
        // Zero means the writer closed its end before sending everything, which counts as failure
        // just as an error does.
        if (got <= 0) return false;
        cursor += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// Counts user-mode instructions of the calling thread on whichever CPU it runs, starting at once.
// Threads it creates are not included, as inherit stays 0. If the kernel refuses, the descriptor
// is negative and Read returns 0.
InstructionCounter::InstructionCounter() {
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.size = sizeof attributes;
    attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
}

InstructionCounter::~InstructionCounter() {
    if (m_fd >= 0) close(m_fd);
}

uint64_t InstructionCounter::Read() const {
    uint64_t count = 0;
    if (m_fd < 0 || read(m_fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
}

uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The end must not precede the start, as the unsigned difference would wrap. 1000000 to 2500000
// gives 1.5.
double MillisecondsBetween(uint64_t startNs, uint64_t endNs) { return static_cast<double>(endNs - startNs) / 1e6; }

std::optional<PhaseSample> RunForked(const std::function<PhaseSample(std::vector<uint64_t>& extra)>& phase,
                                     std::vector<uint64_t>* extra) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    // Output still buffered at the fork would exist in both processes and be printed twice, since
    // the child flushes as well.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(fds[0]);
        // The peak is reset before the baselines are read and the phase runs, so that earlier
        // peaks do not count.
        ResetPeakResidentSize();
        const uint64_t residentAtStart = StatusBytes("VmRSS");
        const uint64_t fileBackedAtStart = StatusBytes("RssFile");
        std::vector<uint64_t> childExtra;
        PhaseSample sample = phase(childExtra);
        // Code pages that the phase runs for the first time in this child
        // count in VmHWM but are no cost of the file: take out the growth of
        // the file-backed resident set (it only grows during a phase).
        const uint64_t fileBackedGrowth = StatusBytes("RssFile") - std::min(StatusBytes("RssFile"), fileBackedAtStart);
        const uint64_t peak = StatusBytes("VmHWM");
        // Starting at 50 MB, with 3 MB of file-backed growth and a peak of 80 MB, the phase is
        // charged 27 MB. The comparison yields 0 where the subtraction would wrap.
        sample.peakBytes = peak > residentAtStart + fileBackedGrowth ? peak - residentAtStart - fileBackedGrowth : 0;
        const uint64_t count = childExtra.size();
        // The parent must read in this same order; the count tells it how many values follow.
        const bool sent = WriteAll(fds[1], &sample, sizeof sample) && WriteAll(fds[1], &count, sizeof count) &&
                          WriteAll(fds[1], childExtra.data(), count * sizeof(uint64_t));
        std::fflush(nullptr);
        // No destructors: the module's and the host's teardown is not measured.
        _exit(sent ? 0 : 3);
    }
    // While the parent held a write end, a child that died early would never produce end of file,
    // and the reads below would block forever.
    close(fds[1]);
    PhaseSample sample;
    uint64_t count = 0;
    bool received = ReadAll(fds[0], &sample, sizeof sample) && ReadAll(fds[0], &count, sizeof count);
    if (received) {
        std::vector<uint64_t> values(count);
        received = ReadAll(fds[0], values.data(), count * sizeof(uint64_t));
        if (received && extra != nullptr) *extra = std::move(values);
    }
    // The pipe is drained before waiting, because a child with more data than the pipe holds
    // cannot exit until it is read. Closing first also keeps a child from blocking on a write
    // after a failed read.
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return sample;
}

// Reading the files brings them into the page cache. Returns the bytes read; a file that cannot be
// opened adds 0.
uint64_t WarmFile(const std::string& path) {
    auto readAll = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        static char block[1 << 16];
        // The last, short block makes read fail but still has a count: 100000 bytes arrive as
        // 65536 and 34464.
        uint64_t total = 0;
        while (in.read(block, sizeof block) || in.gcount() > 0) total += static_cast<uint64_t>(in.gcount());
        return total;
    };
    uint64_t total = readAll(path);
    std::filesystem::path binary = path;
    // Looks for the .bin under the name GltfBuilder::Write gives it. An embedded .gltf has none,
    // hence the existence check.
    if (binary.extension() == ".gltf") {
        binary.replace_extension(".bin");
        if (std::filesystem::is_regular_file(binary)) total += readAll(binary);
    }
    return total;
}

}  // namespace bench
