// Memory pages straight from the system: anonymous private mappings.
#include <sys/mman.h>

#include "platform/Platform.h"

namespace platform {

void* MapPages(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPages(void* pages, size_t bytes) noexcept {
    if (pages != nullptr) munmap(pages, bytes);
}

}  // namespace platform
