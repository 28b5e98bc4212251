// The worker pool: a shared queue of task indices under one lock. Tasks are
// few and long (an image each), so the lock is never the bottleneck.
#include "support/Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Platform.h"

namespace {

// The threads of the process running a task of any run, and whether this
// thread is one of them: WorkerCount leaves their processors to them.
std::atomic<size_t> g_threadsInTasks{0};
thread_local bool t_inTask = false;
thread_local bool t_firstClaim = false;  // FirstClaimOnProcessors

}  // namespace

class WorkerRun::Queue {
public:
    Queue(std::vector<uint64_t> costs, uint64_t budget, std::function<void(size_t)> task)
        : m_costs(std::move(costs)), m_budget(budget), m_task(std::move(task)), m_states(m_costs.size()),
          m_failures(m_costs.size()) {}

    // Makes the threads; none for a single one, whose tasks the calling
    // thread runs as it waits for them.
    void Start() noexcept {
        const size_t workers = WorkerCount(m_costs.size());
        if (workers > 1) StartThreads(workers);
    }

    // Makes one thread fewer and runs tasks on the calling thread beside
    // them, then joins them; rethrows the first failure.
    void RunHere() {
        const size_t workers = WorkerCount(m_costs.size());
        if (workers > 1) StartThreads(workers - 1);
        if (m_threads.empty()) {
            RunOnCallingThread(m_costs.size());
        } else {
            Work();
        }
        Join();
        if (m_failure) std::rethrow_exception(m_failure);
    }

    void StartThreads(size_t workers) noexcept {
        try {
            m_threads.reserve(workers);
            for (size_t worker = 0; worker < workers; ++worker) m_threads.emplace_back([this] { Work(); });
        } catch (...) {
            // No more threads (or no memory for one): the ones made still
            // finish what they started, and the failure stops the rest.
            Stop(std::current_exception());
        }
    }

    void Wait(size_t item) {
        if (m_threads.empty()) RunOnCallingThread(item + 1);
        std::unique_lock<std::mutex> lock(m_mutex);
        // A task that has not started when the run stopped never will.
        m_ready.wait(lock, [&] {
            return m_states[item] == State::kDone || m_states[item] == State::kFailed ||
                   (m_states[item] == State::kWaiting && m_stopped);
        });
        if (m_states[item] == State::kFailed) std::rethrow_exception(m_failures[item]);
        if (m_states[item] == State::kWaiting && m_failure) std::rethrow_exception(m_failure);
    }

    void Finish() {
        if (m_threads.empty()) RunOnCallingThread(m_costs.size());
        Join();
        if (m_failure) std::rethrow_exception(m_failure);
    }

    // Lets no further task start and waits for the running ones.
    void Abandon() noexcept {
        Stop(nullptr);
        Join();
    }

private:
    enum class State : uint8_t { kWaiting, kRunning, kDone, kFailed };

    // A worker thread's loop: takes tasks until none is left or the run
    // stopped.
    void Work() noexcept {
        size_t item = 0;
        while (Take(item)) Run(item);
    }

    // The tasks before `end` that have not started, in order, until one fails.
    void RunOnCallingThread(size_t end) noexcept {
        for (;;) {
            size_t item = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopped || m_next >= end) return;
                item = m_next++;
                Started(item);
            }
            Run(item);
        }
    }

    void Run(size_t item) noexcept {
        std::exception_ptr failure;
        const bool nested = t_inTask;
        if (!nested) g_threadsInTasks.fetch_add(1, std::memory_order_relaxed);
        t_inTask = true;
        try {
            m_task(item);
        } catch (...) {
            failure = std::current_exception();
        }
        t_inTask = nested;
        if (!nested) g_threadsInTasks.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight -= m_costs[item];
        --m_running;
        m_states[item] = failure ? State::kFailed : State::kDone;
        if (failure) {
            m_failures[item] = failure;
            if (!m_failure) m_failure = failure;
            m_stopped = true;
        }
        m_ready.notify_all();
    }

    bool Take(size_t& item) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A task costlier than what is left of the budget waits for the
        // running ones; alone it may exceed the budget.
        m_ready.wait(lock, [&] {
            return m_stopped || m_next == m_costs.size() || m_running == 0 ||
                   m_costs[m_next] <= m_budget - std::min(m_inFlight, m_budget);
        });
        if (m_stopped || m_next == m_costs.size()) return false;
        item = m_next++;
        Started(item);
        return true;
    }

    void Started(size_t item) noexcept {
        m_states[item] = State::kRunning;
        m_inFlight += m_costs[item];
        ++m_running;
    }

    void Stop(std::exception_ptr failure) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failure && !m_failure) m_failure = failure;
        m_stopped = true;
        m_ready.notify_all();
    }

    void Join() noexcept {
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }

    const std::vector<uint64_t> m_costs;
    const uint64_t m_budget;
    const std::function<void(size_t)> m_task;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<State> m_states;
    std::vector<std::exception_ptr> m_failures;
    size_t m_next = 0;
    size_t m_running = 0;
    uint64_t m_inFlight = 0;
    bool m_stopped = false;  // by a failure, or by the run's end
    std::exception_ptr m_failure;
};

size_t WorkerCount(size_t items) noexcept {
    const size_t processors = platform::UsableProcessors();
    if (t_firstClaim) return std::min(processors, items);
    // A thread asking from inside a task counts its own processor as free:
    // it waits for the run it starts, or takes part in it.
    const size_t busy = g_threadsInTasks.load(std::memory_order_relaxed) - (t_inTask ? 1 : 0);
    return std::min(processors > busy ? processors - busy : 1, items);
}

FirstClaimOnProcessors::FirstClaimOnProcessors(bool first) noexcept : m_previous(t_firstClaim) {
    t_firstClaim = t_firstClaim || first;
}

FirstClaimOnProcessors::~FirstClaimOnProcessors() { t_firstClaim = m_previous; }

WorkerRun::WorkerRun(std::vector<uint64_t> costs, uint64_t budget, std::function<void(size_t)> task)
    : m_queue(std::make_unique<Queue>(std::move(costs), budget, std::move(task))) {
    m_queue->Start();
}

WorkerRun::~WorkerRun() { m_queue->Abandon(); }

void WorkerRun::Wait(size_t item) { m_queue->Wait(item); }

void WorkerRun::Finish() { m_queue->Finish(); }

void RunOnWorkers(const std::vector<uint64_t>& costs, uint64_t budget, const std::function<void(size_t)>& task) {
    WorkerRun::Queue queue(costs, budget, task);
    try {
        queue.RunHere();
    } catch (...) {
        queue.Abandon();
        throw;
    }
}
