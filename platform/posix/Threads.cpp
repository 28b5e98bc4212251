// Threads through pthread_create, with the stack size asked for.
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Platform.h"

namespace platform {

namespace {

// Takes over the function object that Start allocated, so it is destroyed on this thread once the
// body returns.
void* RunBody(void* argument) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

bool Thread::Start(std::function<void()> body, size_t stackBytes) {
    std::unique_ptr<std::function<void()>> owned(new (std::nothrow) std::function<void()>(std::move(body)));
    pthread_attr_t attributes;
    if (owned == nullptr || pthread_attr_init(&attributes) != 0) return false;
    // pthread_attr_setstacksize refuses a size below PTHREAD_STACK_MIN, so a smaller request, 0
    // included, is raised to that minimum.
    pthread_attr_setstacksize(&attributes, std::max<size_t>(stackBytes, PTHREAD_STACK_MIN));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunBody, owned.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    // Only a started thread owns the body; on the failure paths above, the unique_ptr still frees
    // it. The release touches only the pointer, since RunBody may already have deleted the object.
    owned.release();  // the thread's now
    static_assert(sizeof thread <= sizeof m_handle, "a pthread_t fits the handle");
    std::memcpy(&m_handle, &thread, sizeof thread);
    m_started = true;
    return true;
}

void Thread::Join() noexcept {
    // Without a running thread, or after an earlier Join, there is nothing to wait for.
    if (!m_started) return;
    pthread_t thread;
    std::memcpy(&thread, &m_handle, sizeof thread);
    pthread_join(thread, nullptr);
    m_started = false;
}

}  // namespace platform
