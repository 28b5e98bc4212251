// The worker pool: every task runs once, the byte budget holds, and a
// failing task ends the run on the calling thread with no thread left; a run
// the calling thread goes on beside hands over each task's output as soon as
// it is done, and leaves no thread behind however the calling thread leaves
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "support/Workers.h"
#include "tests/workers/ThreadCount.h"

namespace {

// Long enough that tasks overlap when the pool lets them.
void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

struct BudgetRow {
    const char* name;
    std::vector<uint64_t> costs;
    uint64_t budget;
    uint64_t mostInFlight;  // the pool must never exceed it
};

TEST(WorkerPool, EveryTaskRunsOnceAndTheBudgetBoundsWhatRunsAtOnce) {
    const BudgetRow rows[] = {
        {"no cost: all may overlap", std::vector<uint64_t>(32, 0), 0, 0},
        {"budget for two at a time", std::vector<uint64_t>(16, 10), 20, 20},
        {"budget for one at a time", std::vector<uint64_t>(8, 10), 15, 10},
        // A task above the budget runs, alone.
        {"one task beyond the budget", {5, 5, 100, 5, 5}, 10, 100},
        {"a value equal to the budget fits", {10, 10, 10, 10}, 20, 20},
    };
    for (const BudgetRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::mutex mutex;
        std::vector<int> runs(row.costs.size(), 0);
        std::set<std::thread::id> threads;
        uint64_t inFlight = 0, most = 0;
        bool aloneWhenOver = true;
        RunOnWorkers(row.costs, row.budget, [&](size_t item) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++runs[item];
                threads.insert(std::this_thread::get_id());
                if (row.costs[item] > row.budget && inFlight != 0) aloneWhenOver = false;
                inFlight += row.costs[item];
                most = std::max(most, inFlight);
            }
            Linger();
            std::lock_guard<std::mutex> lock(mutex);
            inFlight -= row.costs[item];
        });
        EXPECT_EQ(runs, std::vector<int>(row.costs.size(), 1));
        EXPECT_LE(most, row.mostInFlight);
        EXPECT_TRUE(aloneWhenOver);
        EXPECT_LE(threads.size(), WorkerCount(row.costs.size()));
    }
}

TEST(WorkerPool, UsesNoMoreThreadsThanTasksOrUsableProcessorsAndOneTaskStaysOnTheCallingThread) {
    EXPECT_EQ(WorkerCount(0), 0u);
    EXPECT_EQ(WorkerCount(1), 1u);
    EXPECT_EQ(WorkerCount(100000), platform::UsableProcessors());

    std::thread::id ranOn;
    RunOnWorkers({0}, 0, [&](size_t) { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    RunOnWorkers({}, 0, [&](size_t) { ADD_FAILURE() << "no task to run"; });
}

// A run finished at once does not leave its calling thread idle: it takes
// tasks beside one thread fewer.
TEST(WorkerPool, ARunFinishedAtOnceTakesTasksOnTheCallingThreadBesideItsThreads) {
    if (WorkerCount(24) < 2) GTEST_SKIP() << "one processor: every task runs on the calling thread";
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // The threads' tasks wait for one on the calling thread (and, should it
    // never come, give up after a while rather than hang the test), so that
    // they cannot take every task before the calling thread asks for one.
    std::atomic<bool> callerTookOne{false};
    RunOnWorkers(std::vector<uint64_t>(24, 0), 0, [&](size_t) {
        if (std::this_thread::get_id() == caller) callerTookOne = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!callerTookOne && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_TRUE(callerTookOne);
    EXPECT_LE(threads.size(), WorkerCount(24));
}

// The threads running tasks hold their processors: a run started from
// inside a task (a picture's row bands inside its encode) counts only the
// processors the other running tasks leave, its own thread's included, and
// uses no more threads than that; the task with the first claim (the
// largest picture) counts them all.
TEST(WorkerPool, ARunStartedInsideATaskUsesOnlyTheProcessorsTheOtherRunningTasksLeave) {
    const size_t processors = platform::UsableProcessors();
    if (processors < 3) GTEST_SKIP() << "fewer than three processors";
    const size_t running = std::min<size_t>(processors - 1, 4);
    std::atomic<size_t> arrived{0}, asked{0};
    std::mutex mutex;
    std::vector<size_t> counts(running, 0);
    std::vector<size_t> nestedThreads(running, 0);
    RunOnWorkers(std::vector<uint64_t>(running, 0), 0, [&](size_t item) {
        const FirstClaimOnProcessors claim(item == 0);
        // Every task is running before any asks, and every one has asked
        // before any starts a run of its own.
        ++arrived;
        while (arrived.load() < running) std::this_thread::yield();
        const size_t count = WorkerCount(1000);
        ++asked;
        while (asked.load() < running) std::this_thread::yield();
        std::set<std::thread::id> used;
        std::mutex usedMutex;
        RunOnWorkers(std::vector<uint64_t>(64, 0), 0, [&](size_t) {
            std::lock_guard<std::mutex> lock(usedMutex);
            used.insert(std::this_thread::get_id());
        });
        std::lock_guard<std::mutex> lock(mutex);
        counts[item] = count;
        nestedThreads[item] = used.size();
    });
    std::vector<size_t> expected(running, processors - (running - 1));
    expected[0] = processors;
    EXPECT_EQ(counts, expected);
    for (size_t task = 0; task < nestedThreads.size(); ++task) EXPECT_LE(nestedThreads[task], counts[task]);
    EXPECT_EQ(WorkerCount(1000), processors) << "no task runs any more";
}

TEST(WorkerPool, AFailingTaskStopsTheRunAndItsExceptionReachesTheCallerWithNoWorkerLeft) {
    struct Row {
        const char* name;
        size_t tasks;
        size_t failing;
    };
    const Row rows[] = {{"first of many", 1000, 0}, {"in the middle", 1000, 20}, {"the only task", 1, 0}};
    const size_t threadsBefore = ThreadsAlive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<size_t> started{0};
        std::atomic<size_t> running{0};
        auto run = [&] {
            RunOnWorkers(std::vector<uint64_t>(row.tasks, 1), UINT64_MAX, [&](size_t item) {
                ++started;
                ++running;
                Linger();
                --running;
                if (item == row.failing) throw std::bad_alloc();
            });
        };
        EXPECT_THROW(run(), std::bad_alloc);
        // Back on the calling thread: nothing runs any more.
        EXPECT_EQ(running.load(), 0u);
        // The tasks after it were never started (each lasts a while, and
        // there are enough that running them all takes many times longer
        // than a busy machine keeps the failing task's thread waiting).
        if (row.tasks > 1) {
            EXPECT_LT(started.load(), row.tasks);
        }
        EXPECT_EQ(ThreadsAlive(), threadsBefore);
    }
}

TEST(WorkerPool, ATaskExceptionOfAnyTypeIsRethrownUnchanged) {
    try {
        RunOnWorkers(std::vector<uint64_t>(8, 0), 0, [](size_t item) {
            if (item == 3) throw std::runtime_error("task 3");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 3");
    }
}

// The calling thread waits for one task while the others are held back:
// Wait must return on that task alone (on workers, or on the calling thread
// when it runs the tasks itself), and its output must be there.
TEST(WorkerPool, ARunsWaitReturnsOnceItsTaskIsDoneWhileLaterTasksStillRun) {
    std::atomic<bool> released{false};
    std::vector<size_t> outputs(6, 0);
    WorkerRun run(std::vector<uint64_t>(outputs.size(), 0), 0, [&](size_t item) {
        if (item > 0)
            while (!released) std::this_thread::yield();
        outputs[item] = item + 1;
    });
    run.Wait(0);
    EXPECT_EQ(outputs[0], 1u);
    released = true;
    run.Wait(3);
    EXPECT_EQ(outputs[3], 4u);
    run.Finish();
    EXPECT_EQ(outputs, (std::vector<size_t>{1, 2, 3, 4, 5, 6}));
}

// Tasks that outlast by far what the calling thread does between its
// steps, so that the tasks not yet started when it acts are known: at most
// the first one per thread has started.
void LingerLong() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
constexpr size_t kLongTasks = 64;
bool LongTasksOutnumberTheThreads() { return WorkerCount(kLongTasks) + 1 < kLongTasks; }

TEST(WorkerPool, AFailureReachesTheWaitOfItsTaskAndOfEveryTaskItKeptFromStarting) {
    if (!LongTasksOutnumberTheThreads()) GTEST_SKIP() << "as many threads as tasks";
    const size_t threadsBefore = ThreadsAlive();
    std::atomic<size_t> started{0};
    {
        WorkerRun run(std::vector<uint64_t>(kLongTasks, 1), UINT64_MAX, [&](size_t item) {
            ++started;
            if (item == 2) throw std::runtime_error("task 2");
            LingerLong();
        });
        run.Wait(0);  // began before the failure, and succeeded
        const auto failureOf = [&](size_t item) {
            try {
                run.Wait(item);
            } catch (const std::runtime_error& error) {
                return std::string(error.what());
            }
            return std::string("no exception");
        };
        EXPECT_EQ(failureOf(2), "task 2");
        EXPECT_EQ(failureOf(kLongTasks - 1), "task 2") << "the last task never started";
        EXPECT_THROW(run.Finish(), std::runtime_error);
    }
    EXPECT_LT(started.load(), kLongTasks);
    EXPECT_EQ(ThreadsAlive(), threadsBefore);
}

// The calling thread leaves the run without finishing it, as an exception of
// its own makes it: the tasks not started never start, the running ones end,
// and no thread is left.
TEST(WorkerPool, ARunLeftUnfinishedStartsNoFurtherTaskAndJoinsItsThreads) {
    if (!LongTasksOutnumberTheThreads()) GTEST_SKIP() << "as many threads as tasks";
    const size_t threadsBefore = ThreadsAlive();
    std::atomic<size_t> started{0};
    std::atomic<size_t> running{0};
    const auto leaveEarly = [&] {
        WorkerRun run(std::vector<uint64_t>(kLongTasks, 1), UINT64_MAX, [&](size_t item) {
            ++started;
            ++running;
            if (item != 0) LingerLong();
            --running;
        });
        run.Wait(0);
        throw std::logic_error("the calling thread's own failure");
    };
    EXPECT_THROW(leaveEarly(), std::logic_error);
    EXPECT_EQ(running.load(), 0u);
    EXPECT_LT(started.load(), kLongTasks);
    EXPECT_EQ(ThreadsAlive(), threadsBefore);
}

}  // namespace
