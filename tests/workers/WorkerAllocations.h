// Allocation failure on worker threads, for the tests of a read cut short
// while workers run. The test executable replaces the global operator new:
// while armed, every allocation of at least 1 KiB made on a thread other
// than the arming one throws std::bad_alloc. Only a read's workers allocate
// off the test's thread, and a PNG buffer is always that large.
#pragma once

void FailAllocationsOnOtherThreads(bool armed) noexcept;
