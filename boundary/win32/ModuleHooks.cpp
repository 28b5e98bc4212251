// DllMain of orvel30.dll: the load hook at process attach, the unload hook at
// process detach, nothing for threads. The exports and their ordinals are in
// orvel30.def.
#include <windows.h>

#include "boundary/EntryPoints.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        OnPluginLoad();
    else if (reason == DLL_PROCESS_DETACH)
        OnPluginUnload();
    return TRUE;
}
