// Filling a large array a range at a time, on the workers.
//
// Most of a big mesh's read is the host's arrays being written for the first
// time, and most of that is the system handing out their pages: spread over
// threads, those page faults run side by side. The arrays are host memory
// that no host call has seen yet, so the workers treat them as plain memory:
// each range writes only its own items, touches no host object and calls no
// callback, and every range is done before ForEachArrayRange returns.
#pragma once

#include <cstddef>
#include <functional>

// Bytes an array range writes, at least: below this the threads cost more
// than they save.
inline constexpr size_t kBytesPerRange = 1 << 20;

// Calls work(begin, end) for contiguous ranges that together cover [0, count)
// once, for items of itemBytes bytes each: a single range of everything, on
// the calling thread, when the items hold less than twice kBytesPerRange;
// else ranges of at least kBytesPerRange, at most one per worker, run at the
// same time. An exception of a range is rethrown here once every range has
// ended.
void ForEachArrayRange(size_t count, size_t itemBytes, const std::function<void(size_t, size_t)>& work);
