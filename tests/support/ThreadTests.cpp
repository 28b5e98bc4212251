// The platform layer's threads: the stack size asked for, and joins that a
// move hands on and a destruction makes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace {

// Fills a frame of most of the stack: on a stack of the system's default
// (1 MiB on Windows) the thread would overflow it.
void UseThreeMebibytes(std::atomic<int>& sum) {
    volatile unsigned char frame[3u << 20];
    for (size_t at = 0; at < sizeof frame; at += 4096) frame[at] = static_cast<unsigned char>(at >> 12);
    int total = 0;
    for (size_t at = 0; at < sizeof frame; at += 4096) total += frame[at];
    sum = total;
}

TEST(PlatformThread, RunsItsBodyOnAStackOfTheSizeAsked) {
    std::atomic<int> sum{-1};
    platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] { UseThreeMebibytes(sum); }, 4u << 20));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    int expected = 0;
    for (size_t at = 0; at < (3u << 20); at += 4096) expected += static_cast<unsigned char>(at >> 12);
    EXPECT_EQ(sum.load(), expected);
}

// A moved thread is joined by its new owner, and an owner destroyed joins
// what it holds: the body has ended when either returns.
TEST(PlatformThread, AMoveHandsOnTheJoinAndADestructionJoins) {
    std::atomic<bool> release{false}, ended{false};
    platform::Thread first;
    ASSERT_TRUE(first.Start(
        [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        },
        256u << 10));
    platform::Thread second = std::move(first);
    EXPECT_FALSE(first.Joinable());
    EXPECT_TRUE(second.Joinable());
    release = true;
    second.Join();
    EXPECT_TRUE(ended);

    std::atomic<bool> late{false};
    {
        platform::Thread scoped;
        ASSERT_TRUE(scoped.Start(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                late = true;
            },
            256u << 10));
    }
    EXPECT_TRUE(late);
}

}  // namespace
