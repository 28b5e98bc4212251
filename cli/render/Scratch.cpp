/*
 * Hands out 64-byte-aligned pieces by advancing an offset through one block, falling back to
 * separate allocations when a piece does not fit.
 */
#include "cli/render/Scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void Scratch::Make(const ScratchNeed& need) {
    // Freed and zeroed before allocating, so that if new throws, Take finds no block and no stale
    // size.
    m_block.reset();
    m_size = m_used = 0;
    m_block.reset(new unsigned char[need.bytes + kLine]);
    std::memset(m_block.get(), 0, std::min(need.touched + kLine, need.bytes + kLine));
    m_size = need.bytes + kLine;
}

void Scratch::Reset() {
    m_used = 0;
    m_extra.clear();
}

void* Scratch::Take(size_t size) {
    // From the block's first cache line boundary on.
    const size_t skip = (kLine - reinterpret_cast<uintptr_t>(m_block.get()) % kLine) % kLine;
    // The subtraction cannot wrap: skip is at most 63 of the 64 spare bytes, and m_used grows only
    // by what fitted.
    if (m_block != nullptr && m_size - skip - m_used >= Rounded(size)) {
        void* taken = m_block.get() + skip + m_used;
        m_used += Rounded(size);
        return taken;
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[size + kLine]);
    unsigned char* extra = block.get();
    m_extra.push_back(std::move(block));
    return extra + (kLine - reinterpret_cast<uintptr_t>(extra) % kLine) % kLine;
}
