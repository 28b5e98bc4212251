// Work spread over threads of the module's own, for tasks that read shared
// inputs and write only their own outputs.
//
// The host calls the entry points on one thread and expects every callback
// and every host call on it. Workers therefore never touch a host object,
// never call a callback and never change global state; the calling thread
// waits for them and goes on alone. RunOnWorkers returns only when no worker
// is left, also when a task throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The threads RunOnWorkers uses for `items` tasks: at most the processors
// the calling thread may run on (platform::UsableProcessors, its affinity
// mask) and at most the items (0 for none). More threads than processors
// only take turns, and every image they hold at once adds to the peak.
size_t WorkerCount(size_t items) noexcept;

// Runs task(item) for every item of [0, costs.size()), in order of starting,
// on WorkerCount(costs.size()) threads; a single task runs on the calling
// thread. A task starts only while the costs of the running tasks plus its
// own stay within budget, or when no other task runs (one task larger than
// the budget still runs, alone).
//
// When a task throws (or a thread cannot be made), no further task starts,
// the running ones finish, every thread is joined, and the first exception
// is rethrown on the calling thread.
void RunOnWorkers(const std::vector<uint64_t>& costs, uint64_t budget, const std::function<void(size_t)>& task);
