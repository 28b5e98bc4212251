// The replaced allocation functions (see the header), over glibc's own.
#include "tests/materials/HeldBytes.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>

extern "C" {
// glibc's own entry points, declared by hand. The replacements must call these, since calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

thread_local bool t_measuring = false;
// Signed, because work may free blocks that were allocated before measuring began: releasing 64
// such bytes first gives -64.
thread_local int64_t t_held = 0;
thread_local int64_t t_peak = 0;

void Gained(void* block) noexcept {
    if (block == nullptr || !t_measuring) return;
    t_held += static_cast<int64_t>(malloc_usable_size(block));
    t_peak = std::max(t_peak, t_held);
}

void Lost(void* block) noexcept {
    // The size is read from the block itself, so this has to run while the block is still
    // allocated.
    if (block != nullptr && t_measuring) t_held -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    Gained(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    Gained(block);
    return block;
}

void* realloc(void* block, size_t size) {
    // Taken off before the call, because afterwards the old block may be gone and its size
    // unreadable.
    Lost(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc keeps the old block; realloc to 0 frees it.
    Gained(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

void free(void* block) {
    Lost(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    Gained(block);
    return block;
}

// Counted once, inside memalign.
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

}  // extern "C"

uint64_t PeakHeldBytes(const std::function<void()>& work) {
    t_held = 0;
    t_peak = 0;
    t_measuring = true;
    try {
        work();
    } catch (...) {
        // Without this, the thread would go on counting after work threw.
        t_measuring = false;
        throw;
    }
    t_measuring = false;
    // The peak starts at zero and only rises, so the cast cannot wrap.
    return static_cast<uint64_t>(t_peak);
}
