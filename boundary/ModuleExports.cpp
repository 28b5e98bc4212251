// What liborvel30.so adds to the plug-in core: the ordinal table with its
// six unnamed stubs, and the load and unload hooks. The entry points
// themselves live in the core, so that unit tests reach them without the
// module. EntryPoints.h documents the exports and the ordinal table.
#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "support/Reporting.h"

namespace {

// The host's loader probes these ordinals; they have no work to do.
int UnnamedOrdinal1() { return 0; }
int UnnamedOrdinal2() { return 0; }
int UnnamedOrdinal3() { return 0; }
int UnnamedOrdinal8() { return 0; }
int UnnamedOrdinal9() { return 0; }
int UnnamedOrdinal10() { return 0; }

__attribute__((constructor)) void LoadModule() { OnModuleLoad(); }

// The held document carries tinygltf's and the host's allocations: it goes
// before the message catalogue and the unload broadcast.
__attribute__((destructor)) void UnloadModule() {
    ReleaseDocument();
    OnModuleUnload();
}

}  // namespace

extern "C" void* const orvel30_ordinals[11] = {
    reinterpret_cast<void*>(&UnnamedOrdinal1),        // 1
    reinterpret_cast<void*>(&UnnamedOrdinal2),        // 2
    reinterpret_cast<void*>(&UnnamedOrdinal3),        // 3
    reinterpret_cast<void*>(&OrvelFastCheckFormat),   // 4
    reinterpret_cast<void*>(&OrvelLoadFile),          // 5
    reinterpret_cast<void*>(&OrvelReadAllProducts),   // 6
    reinterpret_cast<void*>(&OrvelSetIoAndProgress),  // 7
    reinterpret_cast<void*>(&UnnamedOrdinal8),        // 8
    reinterpret_cast<void*>(&UnnamedOrdinal9),        // 9
    reinterpret_cast<void*>(&UnnamedOrdinal10),       // 10
    reinterpret_cast<void*>(&OrvelLoadFunctions),     // 11
};
