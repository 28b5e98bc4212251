// Big blocks kept for reuse over a run of tasks, the first of them touched
// ahead of use on a thread of their own.
//
// Memory fresh from the system costs a page fault per page on its first
// touch (about half a millisecond a megabyte on a busy machine): for the
// picture encodes of a read, whose decoded pixels and PNG rows are megabytes
// each, more than some of their computation. A pool keeps the big blocks its
// tasks give back for the next request instead of returning them to the
// system, and touches the blocks the first task is known to need while that
// task starts on something else. Only memory the pool allocated itself is
// written: the thread is pure computation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BlockPool {
public:
    BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    // Joins the pool's thread and frees every block: none may still be in
    // use.
    ~BlockPool();

    // Blocks of these sizes are allocated and touched, in this order, on a
    // thread of the pool's own, each taken by a request only once it is
    // ready; nothing when the process may use only one processor (the
    // thread would only take turns with the tasks) or no thread can be had.
    // At most once per pool.
    void TouchAhead(std::vector<size_t> sizes) noexcept;

    // A block of at least `bytes`: an idle one of the pool when one fits
    // without wasting more than it holds, else new pages from the system
    // (platform::MapPages) that join the pool; below kPooledBytes, malloc's
    // own block. Null when refused.
    void* Allocate(size_t bytes) noexcept;
    // Gives a block back: one of the pool's becomes idle (or goes back to the
    // system, see StopKeeping), any other goes to free. Null is ignored.
    void Free(void* block) noexcept;
    // realloc's contract over Allocate and Free.
    void* Reallocate(void* block, size_t bytes) noexcept;
    // From now on a block given back goes back to the system at once, and so
    // do the idle ones that served a request: for when no further task will
    // start, so that no block waits for the pool to go (freeing megabytes at
    // once then costs the thread that ends the pool milliseconds). The
    // blocks ahead not yet asked for stay for their requests.
    void StopKeeping() noexcept;

    // Requests below this go to malloc unchanged: malloc serves such blocks
    // well from its arenas, and the pool is for the megabytes of pictures
    // (a 512² RGBA picture's pixels and up).
    static constexpr size_t kPooledBytes = size_t(1) << 20;

    struct State;  // the blocks, under one lock (BlockPool.cpp)

private:
    std::unique_ptr<State> m_state;
};

// While one lives, the allocations through the hooks below on this thread
// go to `pool` (when it is not null); they go to malloc otherwise. Every
// block taken in its scope must be given back in it.
class BlockPoolScope {
public:
    explicit BlockPoolScope(BlockPool* pool) noexcept;
    BlockPoolScope(const BlockPoolScope&) = delete;
    BlockPoolScope& operator=(const BlockPoolScope&) = delete;
    ~BlockPoolScope();

private:
    BlockPool* m_previous;
};

// Allocation hooks for C libraries that take malloc, realloc and free
// replacements (stb's decoder and writer): the scope's pool, or malloc,
// realloc and free themselves.
void* PooledAllocate(size_t bytes) noexcept;
void PooledFree(void* block) noexcept;
void* PooledReallocate(void* block, size_t bytes) noexcept;
