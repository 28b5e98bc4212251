// Memory pages straight from the system: committed virtual memory.
#include <windows.h>

#include "platform/Platform.h"

namespace platform {

void* MapPages(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* pages, size_t) noexcept {
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace platform
