// The plug-in as a host drives it: the records, the callback table and the
// function table that cross the module boundary (host/KxRecords.h), and the
// entry points' ordinals and function types. This header and the host
// interface headers it includes are all a host needs; it is installed as
// <OrvelPlugin.h> (docs/embedding.md).
//
// A host loads the module, finds the ordinal table (on ELF the exported
// array `orvel30_ordinals`, whose entry i - 1 is the function of ordinal i),
// casts an entry to its function type and calls it:
//   11  OrvelLoadFunctions     fills the PluginFunctionTable: the format
//                              check, the callback installer and the read
//    7  OrvelSetIoAndProgress  installs the host's callback table
//    4  OrvelFastCheckFormat   per file: parse and judge the version
//    5  OrvelLoadFile          per file: the load record's file entry; not
//                              in the function table
//    6  OrvelReadAllProducts   per file: the read into a model file
// Entry points return 0 or a negative result code, also written into the
// record's status. Calls come one at a time, on one thread.
#pragma once

#include "host/KxRecords.h"

enum OrvelOrdinal : int {
    kOrvelFastCheckFormat = 4,
    kOrvelLoadFile = 5,
    kOrvelReadAllProducts = 6,
    kOrvelSetIoAndProgress = 7,
    kOrvelLoadFunctions = 11,
};
inline constexpr int kOrvelOrdinalCount = 11;
inline constexpr char kOrvelOrdinalTable[] = "orvel30_ordinals";

using OrvelLoadFunctionsFunction = int (*)(PluginFunctionTable*);
using OrvelLoadFileFunction = int (*)(KxInfoLoadFile&);
// The other three function types: FastCheckFormatFunction,
// SetIoAndProgressFunction, ReadAllProductsFunction (host/KxRecords.h).

// The function of an ordinal in the module's ordinal table, as its type.
template <typename Function>
Function OrvelEntry(void* const* ordinalTable, OrvelOrdinal ordinal) {
    return reinterpret_cast<Function>(ordinalTable[ordinal - 1]);
}
