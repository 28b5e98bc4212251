// What the threads of every system share: a move hands on the thread to
// join, and a destruction joins it.
#include "platform/Platform.h"

namespace platform {

Thread::Thread(Thread&& other) noexcept : m_handle(other.m_handle), m_started(other.m_started) {
    other.m_started = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Join();
        m_handle = other.m_handle;
        m_started = other.m_started;
        other.m_started = false;
    }
    return *this;
}

Thread::~Thread() { Join(); }

}  // namespace platform
