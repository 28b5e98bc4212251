// Memory pages straight from the system: anonymous private mappings. The
// whole 2 MiB stretches of a mapping are offered to transparent huge pages,
// where the system takes them on request: one fault and one clearing per
// 2 MiB instead of 512 faults, and one page to free instead of 512. The
// stretches before and after stay in small pages, so that the mapping holds
// no more memory than its size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Platform.h"

namespace platform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* MapPages(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    if (bytes < kHugePage) {
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return pages == MAP_FAILED ? nullptr : pages;
    }
    // One huge page more than asked for, so that the block can start on a
    // huge page's boundary; the slack on both sides goes back at once.
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    const size_t mapped = bytes + kHugePage;
    void* reserved = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const long systemPage = sysconf(_SC_PAGESIZE);
    const uintptr_t pageSize = systemPage > 0 ? uintptr_t(systemPage) : 4096;
    const uintptr_t end = (aligned + bytes + pageSize - 1) & ~(pageSize - 1);
    if (aligned > start) munmap(reserved, aligned - start);
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    madvise(reinterpret_cast<void*>(aligned), bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void UnmapPages(void* pages, size_t bytes) noexcept {
    if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace platform
