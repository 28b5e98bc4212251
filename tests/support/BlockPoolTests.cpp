// The pool of big blocks the picture encodes share: a block is handed to one
// request at a time, a given-back block serves the next request it fits
// (and no much smaller one), grown blocks keep their bytes, and whatever the
// threads do at once, no block in use is handed out again or freed under its
// user (the sanitizer trees see any block freed twice or leaked).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "support/BlockPool.h"

namespace {

constexpr size_t kKiB = 1024;
// The least size the pool serves itself.
constexpr size_t kBig = BlockPool::kPooledBytes;

// Fills a block with bytes that only this owner and size give.
void Stamp(void* block, size_t bytes, uint32_t owner) {
    auto* data = static_cast<unsigned char*>(block);
    for (size_t at = 0; at + 1 < bytes; at += 509) data[at] = static_cast<unsigned char>(owner * 31 + at);
    data[bytes - 1] = static_cast<unsigned char>(owner);
}

bool HasStamp(const void* block, size_t bytes, uint32_t owner) {
    const auto* data = static_cast<const unsigned char*>(block);
    for (size_t at = 0; at + 1 < bytes; at += 509)
        if (data[at] != static_cast<unsigned char>(owner * 31 + at)) return false;
    return data[bytes - 1] == static_cast<unsigned char>(owner);
}

TEST(BlockPool, AGivenBackBlockServesTheNextRequestItFitsWithoutWastingMoreThanTheRequest) {
    struct Row {
        size_t first, second;
        bool reused;
    };
    const Row rows[] = {
        {2 * kBig, 2 * kBig, true},
        {2 * kBig, 3 * kBig / 2, true},
        {2 * kBig, kBig, true},       // exactly twice: still served
        {3 * kBig, kBig, false},      // the block would hold more than twice the request
        // A smaller block never serves: the stamp over the whole request
        // shows an overrun to the address sanitizer.
        {2 * kBig, 2 * kBig + 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << " then " << row.second);
        BlockPool pool;
        void* first = pool.Allocate(row.first);
        ASSERT_NE(first, nullptr);
        pool.Free(first);
        void* second = pool.Allocate(row.second);
        ASSERT_NE(second, nullptr);
        // A larger block that was not reused is still the pool's, so malloc
        // cannot have given its address again; a smaller one may have gone
        // back to the system.
        if (row.reused || row.first > row.second) {
            EXPECT_EQ(second == first, row.reused);
        }
        Stamp(second, row.second, 1);
        EXPECT_TRUE(HasStamp(second, row.second, 1));
        pool.Free(second);
    }
}

TEST(BlockPool, ABlockInUseIsNeverHandedToASecondRequest) {
    BlockPool pool;
    void* first = pool.Allocate(kBig);
    void* second = pool.Allocate(kBig);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    pool.Free(first);
    void* third = pool.Allocate(kBig);
    EXPECT_EQ(third, first);
    pool.Free(second);
    pool.Free(third);
}

TEST(BlockPool, ReallocationKeepsTheBytesOfPooledAndOfMallocsBlocks) {
    struct Row {
        size_t from, to;
    };
    const Row rows[] = {
        {kBig, 3 * kBig},        // a pooled block grows into another
        {2 * kBig, 16 * kKiB},   // and shrinks in place
        {16 * kKiB, 2 * kBig},   // malloc's block grows through realloc
        {200 * kKiB, 16 * kKiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
        BlockPool pool;
        void* block = pool.Allocate(row.from);
        ASSERT_NE(block, nullptr);
        Stamp(block, row.from, 7);
        std::vector<unsigned char> before(static_cast<unsigned char*>(block),
                                          static_cast<unsigned char*>(block) + std::min(row.from, row.to));
        void* moved = pool.Reallocate(block, row.to);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(std::memcmp(moved, before.data(), before.size()), 0);
        Stamp(moved, row.to, 8);
        pool.Free(moved);
    }
}

TEST(BlockPool, TheHooksUseThePoolOfTheirScopeOnlyAndMallocOutsideIt) {
    BlockPool pool;
    void* pooled = nullptr;
    {
        const BlockPoolScope scope(&pool);
        pooled = PooledAllocate(kBig);
        ASSERT_NE(pooled, nullptr);
        PooledFree(pooled);
        void* again = PooledAllocate(kBig);
        EXPECT_EQ(again, pooled) << "the scope's pool kept the block";
        again = PooledReallocate(again, kBig + 10);
        ASSERT_NE(again, nullptr);
        PooledFree(again);
        {
            const BlockPoolScope none(nullptr);
            void* own = PooledAllocate(kBig);
            ASSERT_NE(own, nullptr);
            EXPECT_NE(own, pooled) << "no pool: malloc, which cannot give an address the pool holds";
            PooledFree(own);
        }
    }
    // Outside any scope the hooks are malloc, realloc and free.
    void* block = PooledAllocate(300 * kKiB);
    ASSERT_NE(block, nullptr);
    block = PooledReallocate(block, 600 * kKiB);
    ASSERT_NE(block, nullptr);
    PooledFree(block);
}

// Threads that take, stamp, check and give back blocks of several sizes
// while blocks ahead are touched and, half way, the pool stops keeping what
// it is given: a block handed to two requests at once shows as a stamp
// overwritten by the other owner.
TEST(BlockPool, ThreadsSharingThePoolEachKeepTheirOwnBytes) {
    constexpr uint32_t kThreads = 6;
    constexpr uint32_t kRounds = 60;
    const size_t sizes[] = {100 * kKiB, kBig / 2, kBig, 3 * kBig / 2, 3 * kBig};
    BlockPool pool;
    pool.TouchAhead({3 * kBig, 3 * kBig, kBig});
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (uint32_t thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (uint32_t round = 0; round < kRounds; ++round) {
                const uint32_t owner = thread * kRounds + round;
                const size_t a = sizes[(thread + round) % 5], b = sizes[(thread * 3 + round) % 5];
                void* first = pool.Allocate(a);
                void* second = pool.Allocate(b);
                if (first == nullptr || second == nullptr) {
                    ++failures[thread];
                    pool.Free(first);
                    pool.Free(second);
                    continue;
                }
                Stamp(first, a, owner);
                Stamp(second, b, owner + 1000);
                std::this_thread::yield();
                if (!HasStamp(first, a, owner) || !HasStamp(second, b, owner + 1000)) ++failures[thread];
                pool.Free(first);
                if (thread == 0 && round == kRounds / 2) pool.StopKeeping();
                void* grown = pool.Reallocate(second, b * 2);
                if (grown == nullptr || !HasStamp(grown, b, owner + 1000)) ++failures[thread];
                pool.Free(grown != nullptr ? grown : second);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (uint32_t thread = 0; thread < kThreads; ++thread) EXPECT_EQ(failures[thread], 0) << "thread " << thread;
}

// The pool's blocks come straight from the system, those of 2 MiB and more
// placed on a huge page's boundary with the slack around them given back:
// every byte asked for is there, zero at first and writable, and giving
// the block back with its size leaves nothing mapped (the sanitizer trees and
// a second round of the same sizes would show a mapping cut wrong).
TEST(MapPages, BlocksOfEverySizeAreZeroedWritableAndWhole) {
    const size_t sizes[] = {1, 4095, 4096, 100 * kKiB, (2u << 20) - 1, 2u << 20, (2u << 20) + 1, (5u << 20) + 123};
    for (int round = 0; round < 2; ++round) {
        for (const size_t bytes : sizes) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes");
            auto* block = static_cast<unsigned char*>(platform::MapPages(bytes));
            ASSERT_NE(block, nullptr);
            bool zero = true;
            for (size_t at = 0; at < bytes; at += 4096) zero = zero && block[at] == 0;
            EXPECT_TRUE(zero && block[bytes - 1] == 0);
            Stamp(block, bytes, 3);
            EXPECT_TRUE(HasStamp(block, bytes, 3));
            platform::UnmapPages(block, bytes);
        }
    }
    EXPECT_EQ(platform::MapPages(0), nullptr);
}

}  // namespace
