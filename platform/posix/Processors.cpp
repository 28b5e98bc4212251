// The processors of the calling thread's affinity mask.
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Platform.h"

namespace platform {

size_t UsableProcessors() noexcept {
    // A kernel built for more processors than a cpu_set_t holds refuses the
    // fixed set (EINVAL): ask again with a larger one.
    for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) break;
        const size_t size = CPU_ALLOC_SIZE(processors);
        const bool known = sched_getaffinity(0, size, set) == 0;
        const bool setTooSmall = !known && errno == EINVAL;
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0) return static_cast<size_t>(count);
        if (!setTooSmall) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

}  // namespace platform
