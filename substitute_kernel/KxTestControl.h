// Inspection and fault injection of the substitute host kernel, for tests,
// benchmarks and the command-line host. Not part of the host interface that
// the plug-in uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/KxExport.h"

enum class KxRefusal : int {
    kTessellation,        // SetTessellation returns a non-zero status
    kPicture,             // CreatePictureFromData
    kTextureDefinition,   // NewTextureDefinition
    kTextureApplication,  // NewTextureApplication
    kGraphicsStyle,       // AddGraphicsStyle returns 0xFFFF
};

KX_HOST_BEGIN

// Host objects (manageable bases) and host heap blocks alive now.
int64_t KxLiveObjectCount() noexcept;
int64_t KxLiveBlockCount() noexcept;
// Bytes of host heap in use now, and the most in use since the last reset.
uint64_t KxHeapBytesInUse() noexcept;
uint64_t KxHeapBytesPeak() noexcept;

// The nth HostAllocate from now (1 = the next) returns null; 0 turns it off.
void KxFailNthHostAllocate(uint64_t nth) noexcept;
// The nth call from now (1 = the next) of the operation is refused; 0 = off.
void KxRefuseNth(KxRefusal operation, uint32_t nth) noexcept;
void KxClearFaults() noexcept;

// A journal of the host operations called, in order, one line each
// ("FinalizeOccurrence node 2"), while enabled (off by default).
void KxEnableJournal(bool enabled) noexcept;
const std::vector<std::string>& KxJournal() noexcept;
void KxClearJournal() noexcept;

KX_HOST_END
