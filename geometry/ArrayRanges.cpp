// Array ranges on the workers (see the header).
#include "geometry/ArrayRanges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/Workers.h"

void ForEachArrayRange(size_t count, size_t itemBytes, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    const uint64_t bytes = uint64_t{count} * itemBytes;
    const size_t ranges = WorkerCount(static_cast<size_t>(std::max<uint64_t>(1, bytes / kBytesPerRange)));
    if (ranges <= 1) {
        work(0, count);
        return;
    }
    // Equal ranges: every item costs about the same.
    const std::vector<uint64_t> costs(ranges, 1);
    RunOnWorkers(costs, ranges, [&](size_t range) { work(count * range / ranges, count * (range + 1) / ranges); });
}
