// Sizes computed from file data that saturate instead of wrapping: a sum or
// product that does not fit becomes UINT64_MAX, which every later comparison
// with what is available refuses and every allocation of it fails.
#pragma once

#include <cstdint>
#include <limits>

inline uint64_t SaturatingAdd(uint64_t a, uint64_t b) noexcept {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The multiplication is guarded by a division, so it never overflows.
inline uint64_t SaturatingMultiply(uint64_t a, uint64_t b) noexcept {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}
