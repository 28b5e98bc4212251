#include "cli/render/DrawingThreads.h"

#include <chrono>
#include <new>
#include <thread>

#include "platform/Platform.h"

namespace {

// How long a helper looks out for the next job before it sleeps.
constexpr std::chrono::microseconds kLinger{500};

// The helpers' stacks: their tasks hold a few kilobytes. Small stacks stay
// in the process's store of stacks when the helpers are joined; the
// system's default ones (8 MiB on Linux) would be unmapped one by one, each
// stalling the helpers still running, half a millisecond in all.
constexpr size_t kStackBytes = size_t{512} << 10;

thread_local size_t t_worker = 0;  // set on each helper as it starts

}  // namespace

DrawingThreads::DrawingThreads() : m_threadCount(platform::UsableProcessors()) {}

size_t DrawingThreads::Worker() { return t_worker; }

DrawingThreads::~DrawingThreads() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_signal.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    // The maker first: once it is joined, it adds no helper.
    m_maker.Join();
    for (platform::Thread& helper : m_helpers) helper.Join();
}

void DrawingThreads::Start() {
    if (m_started) return;
    m_started = true;
    // One helper less than the processors: the calling thread works too.
    // Without helpers (one processor, or the system will make none) the
    // caller draws alone, the same pixels.
    const size_t helpers = m_threadCount - 1;
    if (helpers == 0) return;
    try {
        m_helpers.reserve(helpers - 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    m_maker.Start(
        [this, helpers] {
            MakeHelpers(helpers - 1);
            Help(1);
        },
        kStackBytes);
}

void DrawingThreads::Run(size_t count, const std::function<void(size_t)>& task) {
    if (count >= 2) Start();
    if (count < 2 || !m_maker.Joinable()) {
        for (size_t index = 0; index < count; ++index) task(index);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    ++m_job;
    m_signal.fetch_add(1, std::memory_order_release);
    m_wake.notify_all();
    Work(lock);
    m_done.wait(lock, [&] { return m_busy == 0; });
    m_task = nullptr;
    const std::exception_ptr failure = m_failure;
    m_failure = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void DrawingThreads::MakeHelpers(size_t count) {
    for (size_t made = 0; made < count; ++made) {
        platform::Thread helper;
        if (!helper.Start([this, made] { Help(2 + made); }, kStackBytes))
            return;  // fewer helpers: the same pixels, later
        std::lock_guard<std::mutex> lock(m_mutex);
        m_helpers.push_back(std::move(helper));  // reserved: cannot throw
        if (m_stopping) return;
    }
}

void DrawingThreads::Help(size_t worker) {
    t_worker = worker;
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (seen != 0 && !m_stopping && m_job == seen) {
            // Between the phases of a drawing the next job comes within
            // microseconds, and a thread woken from its sleep takes a tenth
            // of a millisecond or more to start on it: after a job, the
            // helper looks out for the next one a while, giving way to any
            // other thread that wants its processor, before it sleeps.
            // (Waiting for the model, before the first job, it sleeps.)
            const unsigned signal = m_signal.load(std::memory_order_relaxed);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kLinger;
            while (m_signal.load(std::memory_order_acquire) == signal && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        m_wake.wait(lock, [&] { return m_stopping || m_job != seen; });
        if (m_stopping) return;
        seen = m_job;
        ++m_busy;
        Work(lock);
        if (--m_busy == 0) m_done.notify_all();
    }
}

void DrawingThreads::Work(std::unique_lock<std::mutex>& lock) {
    // Tasks are chunks of thousands of triangles or pixels: one lock per
    // task costs nothing beside them.
    while (m_next < m_count) {
        const size_t index = m_next++;
        const std::function<void(size_t)>& task = *m_task;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task(index);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure) {
            if (!m_failure) m_failure = failure;
            m_next = m_count;  // no further task starts
        }
    }
}
