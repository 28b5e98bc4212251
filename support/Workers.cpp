// The worker pool: a shared queue of task indices under one lock. Tasks are
// few and long (an image each), so the lock is never the bottleneck.
#include "support/Workers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

namespace {

class TaskQueue {
public:
    TaskQueue(const std::vector<uint64_t>& costs, uint64_t budget, const std::function<void(size_t)>& task)
        : m_costs(costs), m_budget(budget), m_task(task) {}

    // Takes tasks until none is left or one has failed.
    void Work() noexcept {
        size_t item = 0;
        while (Take(item)) {
            std::exception_ptr failure;
            try {
                m_task(item);
            } catch (...) {
                failure = std::current_exception();
            }
            Finish(item, failure);
        }
    }

    // Stops the queue as a failed task would (a thread that was not made).
    void Fail(std::exception_ptr failure) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failure) m_failure = failure;
        m_ready.notify_all();
    }

    void RethrowFailure() const {
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    bool Take(size_t& item) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A task costlier than what is left of the budget waits for the
        // running ones; alone it may exceed the budget.
        m_ready.wait(lock, [&] {
            return m_failure || m_next == m_costs.size() || m_running == 0 ||
                   m_costs[m_next] <= m_budget - std::min(m_inFlight, m_budget);
        });
        if (m_failure || m_next == m_costs.size()) return false;
        item = m_next++;
        m_inFlight += m_costs[item];
        ++m_running;
        return true;
    }

    void Finish(size_t item, std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight -= m_costs[item];
        --m_running;
        if (failure && !m_failure) m_failure = failure;
        m_ready.notify_all();
    }

    const std::vector<uint64_t>& m_costs;
    const uint64_t m_budget;
    const std::function<void(size_t)>& m_task;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    size_t m_next = 0;
    size_t m_running = 0;
    uint64_t m_inFlight = 0;
    std::exception_ptr m_failure;
};

}  // namespace

size_t WorkerCount(size_t items) noexcept {
    return std::min(platform::UsableProcessors(), items);
}

void RunOnWorkers(const std::vector<uint64_t>& costs, uint64_t budget, const std::function<void(size_t)>& task) {
    TaskQueue queue(costs, budget, task);
    const size_t workers = WorkerCount(costs.size());
    if (workers <= 1) {
        queue.Work();
        queue.RethrowFailure();
        return;
    }
    std::vector<std::thread> threads;
    try {
        threads.reserve(workers);
        for (size_t worker = 0; worker < workers; ++worker) threads.emplace_back([&queue] { queue.Work(); });
    } catch (...) {
        // No more threads (or no memory for one): the ones made still finish
        // what they started before the failure is rethrown.
        queue.Fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    queue.RethrowFailure();
}
