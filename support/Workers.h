// Work spread over threads of the module's own, for tasks that read shared
// inputs and write only their own outputs.
//
// The host calls the entry points on one thread and expects every callback
// and every host call on it. Workers therefore never touch a host object,
// never call a callback and never change global state; the calling thread
// waits for them and goes on alone. RunOnWorkers returns, and a WorkerRun is
// destroyed, only when no worker is left, also when a task throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// The threads a run uses for `items` tasks: at most the processors the
// calling thread may run on (platform::UsableProcessors, its affinity mask)
// less the threads that run tasks of other runs at the moment (at least
// one), and at most the items (0 for none). More threads than processors
// only take turns: the bands of one picture's rows would take processors
// from the picture the read waits for, and every image they hold at once
// adds to the peak.
size_t WorkerCount(size_t items) noexcept;

// While one made with `first` true lives on a thread, WorkerCount there
// counts every usable processor, whatever other runs hold at the moment:
// for the task a run waits for longest (its largest picture), whose rows'
// bands would otherwise get only the processors the smaller pictures leave,
// while theirs keep leaving processors to it.
class FirstClaimOnProcessors {
public:
    explicit FirstClaimOnProcessors(bool first) noexcept;
    FirstClaimOnProcessors(const FirstClaimOnProcessors&) = delete;
    FirstClaimOnProcessors& operator=(const FirstClaimOnProcessors&) = delete;
    ~FirstClaimOnProcessors();

private:
    bool m_previous;
};

// Tasks task(item) for every item of [0, costs.size()), started in order of
// the items on WorkerCount(costs.size()) threads while the calling thread
// goes on with its own work; with one thread or none to use, no thread is
// made and the calling thread runs the tasks itself, in order, when it waits
// for them. A task starts only while the costs of the running tasks plus its
// own stay within budget, or when no other task runs (one task larger than
// the budget still runs, alone).
//
// When a task throws (or a thread cannot be made), no further task starts
// and the running ones finish. Wait and Finish rethrow the failure on the
// calling thread; the destructor joins every thread without rethrowing, so
// that a calling thread unwinding from an exception of its own leaves no
// worker behind.
class WorkerRun {
public:
    WorkerRun(std::vector<uint64_t> costs, uint64_t budget, std::function<void(size_t)> task);
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;
    ~WorkerRun();

    // Returns once task `item` has run, so that its output may be read;
    // rethrows its exception when it threw, and the run's first failure
    // when the failure kept it from starting.
    void Wait(size_t item);
    // Returns once every task has run and every thread is joined; rethrows
    // the first failure.
    void Finish();

    class Queue;  // the shared state of the threads (Workers.cpp)

private:
    std::unique_ptr<Queue> m_queue;
};

// A WorkerRun finished at once, the calling thread taking tasks like its
// WorkerCount - 1 threads, instead of waiting idle: returns when every task
// has run, rethrowing the first failure; a single task runs on the calling
// thread.
void RunOnWorkers(const std::vector<uint64_t>& costs, uint64_t budget, const std::function<void(size_t)>& task);
