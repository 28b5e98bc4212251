// Array ranges on the workers (see the header).
#include "geometry/ArrayRanges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/Workers.h"

void ForEachArrayRange(size_t count, size_t minimumPerRange, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    const size_t ranges = WorkerCount(std::max<size_t>(1, count / std::max<size_t>(1, minimumPerRange)));
    if (ranges <= 1) {
        work(0, count);
        return;
    }
    // Equal ranges: every item costs about the same.
    const std::vector<uint64_t> costs(ranges, 1);
    RunOnWorkers(costs, ranges, [&](size_t range) { work(count * range / ranges, count * (range + 1) / ranges); });
}
