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

inline constexpr int32_t kKxRefusedStatus = 1;

KX_HOST_BEGIN

// Host objects (manageable bases) and host heap blocks alive now.
KX_GEOM_API int64_t KxLiveObjectCount() noexcept;
KX_GEOM_API int64_t KxLiveBlockCount() noexcept;
// Bytes of host heap in use now, and the most in use since the last reset.
KX_GEOM_API uint64_t KxHeapBytesInUse() noexcept;
KX_GEOM_API uint64_t KxHeapBytesPeak() noexcept;
// Starts a new peak measurement at the bytes in use now.
KX_GEOM_API void KxResetHeapPeak() noexcept;

// The nth HostAllocate from now (1 = the next) returns null; 0 turns it off.
KX_GEOM_API void KxFailNthHostAllocate(uint64_t nth) noexcept;
// The nth call from now (1 = the next) of the operation is refused; 0 = off.
// Each setting refuses one call. A refused operation changes nothing and
// returns kKxRefusedStatus (AddGraphicsStyle: 0xFFFF).
KX_KERNEL_API void KxRefuseNth(KxRefusal operation, uint32_t nth) noexcept;
// Turns off both kinds of fault (allocation and refusals).
KX_KERNEL_API void KxClearFaults() noexcept;

// A journal of the host operations called, in order, one line each
// ("FinalizeOccurrence node 2"), while enabled (off by default).
//
// Line format: the operation's name, then its arguments, one blank apart.
// An object argument is written as its name ("(unnamed)" without one), a
// text as its text, a flag as 0 or 1, a real in its shortest exact form
// ("1000", "0.5"). Where an operation puts one object into another, the
// receiving object comes first and " <- " precedes what it receives:
//   "AddChild scene 0 <- node 1"
//   "AttachSharedOccurrence node 1 <- mesh 0 0 1"
// Only the calls the plug-in makes are recorded: work the host does inside an
// operation (copies, destruction of what an object holds) adds no lines.
// Recording costs nothing while the journal is off.
KX_KERNEL_API void KxEnableJournal(bool enabled) noexcept;
KX_KERNEL_API const std::vector<std::string>& KxJournal() noexcept;
KX_KERNEL_API void KxClearJournal() noexcept;

// The values of ProductDefaultValue1 to ProductDefaultValue7, in order.
inline constexpr double kKxProductDefaultValues[7] = {0.001, 1.0, 2.5, 10.0, 25.4, 100.0, 1000.0};

KX_HOST_END
