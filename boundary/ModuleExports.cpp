// What the module adds to the plug-in core on every system: the six unnamed
// exports and the work of the load and unload hooks. The hooks themselves
// (ELF constructor and destructor, or DllMain) and the way ordinals are
// published live in boundary/posix/ and boundary/win32/. The entry points
// live in the core, so that unit tests reach them without the module.
#include "boundary/DocumentCache.h"
#include "boundary/EntryPoints.h"
#include "support/Reporting.h"

// The host's loader probes these ordinals; they have no work to do.
int OrvelUnnamedExport1() { return 0; }
int OrvelUnnamedExport2() { return 0; }
int OrvelUnnamedExport3() { return 0; }
int OrvelUnnamedExport8() { return 0; }
int OrvelUnnamedExport9() { return 0; }
int OrvelUnnamedExport10() { return 0; }

void OnPluginLoad() { OnModuleLoad(); }

// The held document carries tinygltf's and the host's allocations: it goes
// before the message catalogue and the unload broadcast.
void OnPluginUnload() {
    ReleaseDocument();
    OnModuleUnload();
}
