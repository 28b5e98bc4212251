// The replaced global allocation functions (see the header).
#include "tests/workers/WorkerAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
constexpr size_t kFailFrom = 1024;
std::atomic<bool> g_armed{false};
std::thread::id g_armingThread;
}  // namespace

void FailAllocationsOnOtherThreads(bool armed) noexcept {
    // Disarming records the caller's id too. Threads started after this call see both values,
    // because starting a thread orders them.
    g_armingThread = std::this_thread::get_id();
    g_armed = armed;
}

void* operator new(size_t size) {
    // On another thread while armed, 1023 bytes still succeed and 1024 throw.
    if (g_armed.load(std::memory_order_relaxed) && size >= kFailFrom && std::this_thread::get_id() != g_armingThread)
        throw std::bad_alloc();
    // malloc(0) may return null, which would be mistaken for exhaustion, so a zero size asks for
    // one byte.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// Every form of new here ends in malloc, so each delete must use free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        // Going through the throwing form makes armed failures apply here too, as nullptr.
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
