// Threads through _beginthreadex, which sets up the C runtime for the
// thread, with the stack reserved at the size asked for.
#include <windows.h>
#include <process.h>

#include <climits>
#include <memory>
#include <new>

#include "platform/Platform.h"

namespace platform {

namespace {

unsigned __stdcall RunBody(void* argument) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

}  // namespace

bool Thread::Start(std::function<void()> body, size_t stackBytes) {
    std::unique_ptr<std::function<void()>> owned(new (std::nothrow) std::function<void()>(std::move(body)));
    if (owned == nullptr || stackBytes > UINT_MAX) return false;
    const uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), RunBody, owned.get(),
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return false;
    owned.release();  // the thread's now
    m_handle = thread;
    m_started = true;
    return true;
}

void Thread::Join() noexcept {
    if (!m_started) return;
    const HANDLE thread = reinterpret_cast<HANDLE>(m_handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    m_started = false;
}

}  // namespace platform
