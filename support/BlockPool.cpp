// The pool of BlockPool.h: a short list of big blocks under one lock.
// A task takes a handful of big blocks, so the list stays short and a
// linear search costs nothing beside the megabytes each block serves. The
// blocks are pages of their own from the system, not malloc's: a big block
// that malloc frees early raises its threshold for mapping blocks of their
// own, and every big block after it would then stay in malloc's arenas when
// freed (a read of eight 2048² pictures held 140 MB more at its peak so).
#include "support/BlockPool.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

namespace {

// The step at which the thread touches a block: no page is smaller.
constexpr size_t kTouchStep = 4096;
// Bytes touched between two looks at whether the pool is going, so that a
// read ending early does not wait for a big block to be touched whole.
constexpr size_t kTouchStretch = size_t(1) << 20;

thread_local BlockPool* t_pool = nullptr;

}  // namespace

struct BlockPool::State {
    struct Block {
        void* address;
        size_t capacity;
        bool inUse;
        bool used;  // handed out at least once: no longer a block ahead
    };

    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<size_t> ahead;
    size_t aheadReady = 0;   // the blocks ahead idle or taken, in order
    size_t aheadWanted = 0;  // the blocks ahead still wanted
    std::atomic<bool> stopping{false};  // the pool is going: the thread stops touching
    bool keeping = true;
    std::thread toucher;

    // Allocates and touches the blocks of `ahead`, one after the other, each
    // joining the idle blocks once every page of it is in memory.
    void TouchAhead() noexcept {
        for (size_t entry = 0;; ++entry) {
            size_t capacity = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (entry >= aheadWanted) return;
                capacity = ahead[entry];
            }
            auto* block = static_cast<volatile unsigned char*>(platform::MapPages(capacity));
            if (block == nullptr) return;
            for (size_t at = 0; at < capacity; at += kTouchStep) {
                if (at % kTouchStretch == 0 && stopping.load(std::memory_order_relaxed)) {
                    platform::UnmapPages(const_cast<unsigned char*>(block), capacity);
                    return;
                }
                block[at] = 0;
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Cancelled while it was touched: its request was served without it.
            if (entry >= aheadWanted || !Add(const_cast<unsigned char*>(block), capacity, false)) {
                platform::UnmapPages(const_cast<unsigned char*>(block), capacity);
                return;
            }
            aheadReady = entry + 1;
        }
    }

    // A request that found no idle block, but that a block still being
    // touched (or still to be) was meant for, is served without it: the
    // last block ahead is no longer wanted, and the one being touched
    // serves the next request instead, so that no block ahead stays unused.
    void CancelAheadFor(size_t bytes) noexcept {
        for (size_t entry = aheadReady; entry < aheadWanted; ++entry)
            if (ahead[entry] >= bytes && ahead[entry] / 2 <= bytes) {
                --aheadWanted;
                return;
            }
    }

    bool Add(void* address, size_t capacity, bool inUse) noexcept {
        try {
            blocks.push_back(Block{address, capacity, inUse, inUse});
            return true;
        } catch (...) {
            return false;
        }
    }

    Block* Find(void* address) noexcept {
        for (Block& block : blocks)
            if (block.address == address) return &block;
        return nullptr;
    }

    // The smallest idle block that holds `bytes` and no more than twice as
    // much, so that a small request does not take a large one's block.
    Block* BestIdle(size_t bytes) noexcept {
        Block* best = nullptr;
        for (Block& block : blocks)
            if (!block.inUse && block.capacity >= bytes && block.capacity / 2 <= bytes &&
                (best == nullptr || block.capacity < best->capacity))
                best = &block;
        return best;
    }

    // Takes the idle blocks that `released` selects out of the pool; the
    // caller unmaps them once the lock is given up.
    template <class Selection>
    std::vector<Block> TakeIdle(Selection released) noexcept {
        std::vector<Block> taken;
        try {
            taken.reserve(blocks.size());
        } catch (...) {
            return taken;  // they go with the pool
        }
        const auto take = [&](const Block& block) {
            if (block.inUse || !released(block)) return false;
            taken.push_back(block);
            return true;
        };
        blocks.erase(std::remove_if(blocks.begin(), blocks.end(), take), blocks.end());
        return taken;
    }
};

namespace {

void UnmapAll(const std::vector<BlockPool::State::Block>& blocks) noexcept {
    for (const BlockPool::State::Block& block : blocks) platform::UnmapPages(block.address, block.capacity);
}

}  // namespace

BlockPool::BlockPool() : m_state(std::make_unique<State>()) {}

void BlockPool::TouchAhead(std::vector<size_t> sizes) noexcept {
    assert(!m_state->toucher.joinable());
    if (sizes.empty() || platform::UsableProcessors() <= 1) return;
    {
        // The tasks may be asking for blocks already.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->ahead = std::move(sizes);
        m_state->aheadWanted = m_state->ahead.size();
    }
    try {
        m_state->toucher = std::thread([state = m_state.get()] { state->TouchAhead(); });
    } catch (...) {
        // No thread: the blocks are simply made as they are asked for.
    }
}

BlockPool::~BlockPool() {
    m_state->stopping.store(true, std::memory_order_relaxed);
    if (m_state->toucher.joinable()) m_state->toucher.join();
    for (const State::Block& block : m_state->blocks) {
        assert(!block.inUse);
        platform::UnmapPages(block.address, block.capacity);
    }
}

void* BlockPool::Allocate(size_t bytes) noexcept {
    if (bytes < kPooledBytes) return std::malloc(bytes);
    std::vector<State::Block> released;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (State::Block* idle = m_state->BestIdle(bytes)) {
            idle->inUse = true;
            idle->used = true;
            return idle->address;
        }
        // Idle blocks smaller than a request that found none go back to the
        // system (not the blocks ahead, which wait for their requests):
        // requests that grow from one task to the next would otherwise keep
        // every smaller block they left.
        released = m_state->TakeIdle([&](const State::Block& block) { return block.used && block.capacity < bytes; });
        m_state->CancelAheadFor(bytes);
    }
    UnmapAll(released);
    void* block = platform::MapPages(bytes);
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->Add(block, bytes, true)) {
        platform::UnmapPages(block, bytes);
        return nullptr;
    }
    return block;
}

void BlockPool::Free(void* block) noexcept {
    if (block == nullptr) return;
    size_t capacity = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        State::Block* pooled = m_state->Find(block);
        if (pooled != nullptr && m_state->keeping) {
            pooled->inUse = false;
            return;
        }
        if (pooled != nullptr) {
            capacity = pooled->capacity;
            m_state->blocks.erase(m_state->blocks.begin() + (pooled - m_state->blocks.data()));
        }
    }
    if (capacity != 0)
        platform::UnmapPages(block, capacity);
    else
        std::free(block);
}

void* BlockPool::Reallocate(void* block, size_t bytes) noexcept {
    if (block == nullptr) return Allocate(bytes);
    size_t capacity = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (const State::Block* pooled = m_state->Find(block)) capacity = pooled->capacity;
    }
    // A block of malloc's own stays with malloc, which can grow it in place.
    if (capacity == 0) return std::realloc(block, bytes);
    if (bytes <= capacity) return block;
    void* grown = Allocate(bytes);
    if (grown == nullptr) return nullptr;  // the old block stays valid, as realloc's does
    std::memcpy(grown, block, capacity);
    Free(block);
    return grown;
}

void BlockPool::StopKeeping() noexcept {
    std::vector<State::Block> released;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->keeping = false;
        released = m_state->TakeIdle([](const State::Block& block) { return block.used; });
    }
    UnmapAll(released);
}

BlockPoolScope::BlockPoolScope(BlockPool* pool) noexcept : m_previous(t_pool) { t_pool = pool; }

BlockPoolScope::~BlockPoolScope() { t_pool = m_previous; }

void* PooledAllocate(size_t bytes) noexcept { return t_pool ? t_pool->Allocate(bytes) : std::malloc(bytes); }

void PooledFree(void* block) noexcept {
    if (t_pool)
        t_pool->Free(block);
    else
        std::free(block);
}

void* PooledReallocate(void* block, size_t bytes) noexcept {
    return t_pool ? t_pool->Reallocate(block, bytes) : std::realloc(block, bytes);
}
