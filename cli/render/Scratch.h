// One block of memory handed out in pieces, for work whose sizes are known
// before it starts: made, and its pages touched, ahead of the work (on a
// thread of its own while the model is read), so that the work faults no
// fresh page. Each page's first touch costs a fault, and threads faulting
// at once make each several times dearer: the PNG of a 512 x 512 drawing
// touched about 800.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// What a piece of work takes of a scratch: bytes in all, the first touched
// of them written whenever it runs (the rest only in part, if at all).
struct ScratchNeed {
    size_t bytes, touched;
};

class Scratch {
public:
    // A block of at least need.bytes, the pages of its first need.touched
    // bytes touched (the others are faulted in as they are first written);
    // throws std::bad_alloc.
    void Make(const ScratchNeed& need);
    // Everything taken is free again (and the blocks beyond the one made
    // are released).
    void Reset();
    // size bytes on a cache line of their own, from the block while it has
    // room, else a block of their own kept until Reset; throws
    // std::bad_alloc. Not for several threads at once.
    void* Take(size_t size);

    // What Take uses of the block for a piece of size bytes.
    static size_t Rounded(size_t size) { return (size + kLine - 1) / kLine * kLine; }

private:
    static constexpr size_t kLine = 64;
    std::unique_ptr<unsigned char[]> m_block;
    size_t m_size = 0, m_used = 0;
    std::vector<std::unique_ptr<unsigned char[]>> m_extra;
};
