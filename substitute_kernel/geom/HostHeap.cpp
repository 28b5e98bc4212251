// KxGeom: the host heap, the live-object accounting of the manageable base and
// the host assertion.
//
// Every block carries a small header in front of it with its size and the
// kind of allocation, so that the heap can count bytes in use, catch a block
// given back through the wrong function, and report live blocks to tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/KxObject.h"
#include "substitute_kernel/KxTestControl.h"

namespace {

enum class BlockKind : uint32_t { kSingle = 0x4B78426Cu, kArray = 0x4B784172u, kFreed = 0xDEADF8EEu };

// 16 bytes keep the payload as aligned as malloc's own blocks.
struct alignas(16) BlockHeader {
    uint64_t bytes;
    BlockKind kind;
};
static_assert(sizeof(BlockHeader) == 16);

// A fresh single block is filled with this byte rather than zeros: the host's
// callers zero-fill what they construct on, and a caller that forgets shows up
// at once. Array blocks are left as they come: every item in them is
// constructed before use, and large arrays would pay twice for the fill.
constexpr unsigned char kFreshFill = 0xA5;

int64_t g_liveObjects = 0;
int64_t g_liveBlocks = 0;
uint64_t g_bytesInUse = 0;
uint64_t g_bytesPeak = 0;
uint64_t g_failAllocateCountdown = 0;

void* Allocate(uint64_t bytes, BlockKind kind) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (header == nullptr) return nullptr;
    header->bytes = bytes;
    header->kind = kind;
    ++g_liveBlocks;
    g_bytesInUse += bytes;
    if (g_bytesInUse > g_bytesPeak) g_bytesPeak = g_bytesInUse;
    void* block = header + 1;
    if (kind == BlockKind::kSingle) std::memset(block, kFreshFill, bytes);
    return block;
}

void Free(void* block, BlockKind kind, const char* operation) noexcept {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->kind != kind) {
        // A heap fault cannot be reported through an exception from here
        // (callers are noexcept); stop where it happened.
        std::fprintf(stderr, "host heap: %s of a block that is %s\n", operation,
                     header->kind == BlockKind::kFreed ? "already free" : "of the other kind");
        std::abort();
    }
    header->kind = BlockKind::kFreed;
    --g_liveBlocks;
    g_bytesInUse -= header->bytes;
    std::free(header);
}

}  // namespace

void KxRaiseStrongAssert(const char* condition) {
    throw KxStrongAssertFailed{condition};
}

void* HostAllocate(size_t bytes) {
    if (g_failAllocateCountdown != 0 && --g_failAllocateCountdown == 0) return nullptr;
    return Allocate(bytes, BlockKind::kSingle);
}

void HostFree(void* block) noexcept {
    Free(block, BlockKind::kSingle, "HostFree");
}

// Not subject to KxFailNthHostAllocate: a count times size that overflows is
// the only refusal.
void* HostAllocateArray(size_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return nullptr;
    return Allocate(static_cast<uint64_t>(count) * elementSize, BlockKind::kArray);
}

void HostFreeArray(void* block) noexcept {
    Free(block, BlockKind::kArray, "HostFreeArray");
}

void ConstructManageableBase(KxMemoryManageableObject&) noexcept {
    ++g_liveObjects;
}

void DestroyManageableBase(KxMemoryManageableObject&) noexcept {
    --g_liveObjects;
}

// The reference count belongs to the object, not to its value: assignment
// leaves both counts as they are.
void AssignManageableBase(KxMemoryManageableObject&, const KxMemoryManageableObject&) noexcept {}

int64_t KxLiveObjectCount() noexcept {
    return g_liveObjects;
}

int64_t KxLiveBlockCount() noexcept {
    return g_liveBlocks;
}

uint64_t KxHeapBytesInUse() noexcept {
    return g_bytesInUse;
}

uint64_t KxHeapBytesPeak() noexcept {
    return g_bytesPeak;
}

void KxResetHeapPeak() noexcept {
    g_bytesPeak = g_bytesInUse;
}

void KxFailNthHostAllocate(uint64_t nth) noexcept {
    g_failAllocateCountdown = nth;
}
