// Zero-filled blocks from the runtime library's heap.
#include "support/Memory.h"

#include <cstdlib>
#include <cstring>

void* AllocateZeroed(size_t size) {
    // A request for 0 bytes still gets a block of its own, so that a valid
    // pointer always means "allocated".
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw KxuMallocException{size};
    std::memset(block, 0, size);
    return block;
}

void FreeBlock(void* block) noexcept {
    std::free(block);
}
