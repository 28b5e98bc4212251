// The processors of the process's affinity mask.
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/Platform.h"

namespace platform {

size_t UsableProcessors() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<size_t>(std::popcount(static_cast<uint64_t>(process)));
    // A process whose threads run in several processor groups has no one
    // mask (both come back 0): every active processor may run it.
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<size_t>(active) : 1;
}

}  // namespace platform
