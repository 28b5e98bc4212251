// The worker pool sizes itself by the processors the calling thread may run
// on: a program narrowed to one processor (taskset -c 0) reads serially.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "support/Workers.h"
#include "tests/common/TestPlatform.h"

namespace {

TEST(WorkerCount, FollowsTheAffinityMaskAndOneProcessorRunsEveryTaskOnTheCallingThread) {
    for (const size_t processors : {size_t(1), size_t(2), size_t(3)}) {
        SCOPED_TRACE(processors);
        testsys::ProcessorLimit limit(processors);
        // A machine that cannot be narrowed to this many processors skips the round instead of
        // failing it.
        if (!limit.Active()) {
            std::printf("no affinity mask of %zu processors here\n", processors);
            continue;
        }
        EXPECT_EQ(platform::UsableProcessors(), processors);
        EXPECT_EQ(WorkerCount(1000), processors);
        // There are never more workers than tasks, however many processors are usable.
        EXPECT_EQ(WorkerCount(1), 1u);

        std::mutex mutex;
        std::set<std::thread::id> threads;
        RunOnWorkers(std::vector<uint64_t>(24, 0), 0, [&](size_t) {
            // The pause gives other threads time to take tasks, so that a pool that is too large
            // shows up in the set.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        // An upper bound only, as one thread may take several tasks. Reading the set without the
        // lock relies on RunOnWorkers returning after its last task.
        EXPECT_LE(threads.size(), processors);
        if (processors == 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

}  // namespace
