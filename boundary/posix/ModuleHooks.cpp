// The load hooks and the ordinal table of liborvel30.so. ELF has neither
// export ordinals nor DllMain: the table stands for the first, a constructor
// and a destructor function for the second.
#include "boundary/EntryPoints.h"

namespace {

__attribute__((constructor)) void LoadHook() { OnPluginLoad(); }
__attribute__((destructor)) void UnloadHook() { OnPluginUnload(); }

}  // namespace

extern "C" void* const orvel30_ordinals[11] = {
    reinterpret_cast<void*>(&OrvelUnnamedExport1),    // 1
    reinterpret_cast<void*>(&OrvelUnnamedExport2),    // 2
    reinterpret_cast<void*>(&OrvelUnnamedExport3),    // 3
    reinterpret_cast<void*>(&OrvelFastCheckFormat),   // 4
    reinterpret_cast<void*>(&OrvelLoadFile),          // 5
    reinterpret_cast<void*>(&OrvelReadAllProducts),   // 6
    reinterpret_cast<void*>(&OrvelSetIoAndProgress),  // 7
    reinterpret_cast<void*>(&OrvelUnnamedExport8),    // 8
    reinterpret_cast<void*>(&OrvelUnnamedExport9),    // 9
    reinterpret_cast<void*>(&OrvelUnnamedExport10),   // 10
    reinterpret_cast<void*>(&OrvelLoadFunctions),     // 11
};
