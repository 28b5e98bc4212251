// Heap bytes that a piece of work holds, measured. The test program replaces
// the C library's allocation functions: while a thread measures, each block
// it allocates adds its usable size and each block it frees takes it off
// again. POSIX with glibc only, and never under a sanitizer, which replaces
// the allocator itself (the program is not built there).
#pragma once

#include <cstdint>
#include <functional>

// The most bytes that work, run on this thread, held at once beyond what was
// held when it started (what it still holds at its end included).
uint64_t PeakHeldBytes(const std::function<void()>& work);
