// The threads of one drawing: made by Start, or else at its first job that
// has work for more than one, then given every phase of the drawing and its
// PNG encode in turn, and joined when the drawing is done. Threads made per
// phase cost more than the phase itself on a large mesh (a dozen phases,
// each starting and joining a thread per processor). Even once, making a
// thread per processor costs a millisecond: a host that knows it will draw
// starts them while it reads the model, where they wait on a lock and cost
// the read nothing; one helper makes the others, and each joins the job it
// finds running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Platform.h"

class DrawingThreads {
public:
    DrawingThreads();
    ~DrawingThreads();
    DrawingThreads(const DrawingThreads&) = delete;
    DrawingThreads& operator=(const DrawingThreads&) = delete;

    // Makes the helpers, once: they wait for the first job. (Run makes
    // them too when they are not made yet.)
    void Start();

    // Runs task(index) for every index of [0, count): on the calling thread
    // alone when count is below 2 or the processors are one, else on it and
    // the helpers, each taking the next index. Returns when every task has
    // ended; when one throws, no further one starts and the first exception
    // is rethrown here. A task must not call Run.
    void Run(size_t count, const std::function<void(size_t)>& task);

    // The threads a job may run on, the caller among them (the usable
    // processors, whether or not the helpers are made yet), and the one
    // running the calling task: 0 for the caller, 1 up for the helpers,
    // always below Count(). A task keeps what it needs for itself apart
    // by it.
    size_t Count() const { return m_threadCount; }
    static size_t Worker();

private:
    void Help(size_t worker);
    // Takes the job's tasks until none is left; called and left locked.
    void Work(std::unique_lock<std::mutex>& lock);

    void MakeHelpers(size_t count);

    const size_t m_threadCount;
    bool m_started = false;              // Start was called
    platform::Thread m_maker;                 // the first helper, which makes the others
    std::vector<platform::Thread> m_helpers;  // the others, under the lock
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(size_t)>* m_task = nullptr;
    size_t m_count = 0, m_next = 0;
    size_t m_busy = 0;        // helpers inside the current job
    unsigned m_job = 0;       // bumped for each job, so helpers see a new one
    // Bumped with each job and at the stop, under the lock: read without
    // it by the helpers that look out for the next job.
    std::atomic<unsigned> m_signal{0};
    bool m_stopping = false;
    std::exception_ptr m_failure;
};
