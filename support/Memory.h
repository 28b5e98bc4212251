// Zero-filled memory blocks for translator data, and the exception that an
// exhausted heap throws.
#pragma once

#include <cstddef>

struct KxuMallocException {
    size_t size;  // bytes requested
};

void* AllocateZeroed(size_t size);  // never null: throws KxuMallocException
void FreeBlock(void* block) noexcept;
