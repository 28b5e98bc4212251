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
// Entry points return 0 or a negative result code (below), also written into
// the record's status. Calls come one at a time, on one thread. Messages
// arrive through the host's callback table: the conversions of their
// formats are listed in support/IoAndProgress.h.
#pragma once

#include <cstdint>

#include "host/KxRecords.h"

// ---- Version ----
// The kit's version. The major number changes when a record, a table or an
// entry point changes so that a host built against an older header would
// misread it; it is the sonames' number (liborvel30.so.1) and what
// find_package(orvel30 1.0) compares. ORVEL30_VERSION is one number for #if:
// 10000 x major + 100 x minor + patch.
#define ORVEL30_VERSION_MAJOR 1
#define ORVEL30_VERSION_MINOR 0
#define ORVEL30_VERSION_PATCH 0
#define ORVEL30_VERSION (ORVEL30_VERSION_MAJOR * 10000 + ORVEL30_VERSION_MINOR * 100 + ORVEL30_VERSION_PATCH)
#define ORVEL30_VERSION_TEXT_(number) #number
#define ORVEL30_VERSION_TEXT(number) ORVEL30_VERSION_TEXT_(number)
#define ORVEL30_VERSION_STRING                                                                             \
    ORVEL30_VERSION_TEXT(ORVEL30_VERSION_MAJOR) "." ORVEL30_VERSION_TEXT(ORVEL30_VERSION_MINOR) "." \
        ORVEL30_VERSION_TEXT(ORVEL30_VERSION_PATCH)

// ---- Result and status codes ----
// What each entry point gives:
//   OrvelLoadFunctions     0, or kResultNoTable for a null table
//   OrvelSetIoAndProgress  0
//   OrvelFastCheckFormat   0 when the file parsed, kResultParseFailed when it
//                          did not; its record's status is the same, or after
//                          a parse the version verdict: kResultVersionTooOld or
//                          kResultVersionTooNew for a file not to be read
//   OrvelLoadFile          0; the file entry it makes starts with the status
//                          kResultNewFileEntry
//   OrvelReadAllProducts   0, or kResultParseFailed when the file does not
//                          parse; errors met while translating elements are
//                          reported as messages and leave the result 0
// An exception inside the format check or the read ends it at the plug-in's
// barrier, with a message: std::bad_alloc returns kResultOutOfMemory, any
// other kResultException; the record's status is kResultException for both.
// kResultInvalidData, kResultUnsupported and kResultHostRefused are the
// read's first-error codes, kept inside the plug-in: the host sees their
// messages, not the codes.
enum OrvelResult : int32_t {
    kResultSuccess = 0,
    kResultNoTable = -2,           // OrvelLoadFunctions got no function table
    kResultNewFileEntry = -1001,   // a file entry that has not been read
    kResultOutOfMemory = -1004,    // memory ran out during the check or the read
    kResultParseFailed = -1006,    // not glTF, as text or binary (or a file could not be opened)
    kResultInvalidData = -1008,    // an index outside its array, a wrong type or count: data breaking a rule
    kResultUnsupported = -1009,    // a feature not translated (primitive mode, image kind), or sparse data breaking its rules
    kResultHostRefused = -1010,    // the host refused a tessellation, picture or texture
    kResultVersionTooOld = -1014,  // glTF 1.0 or older
    kResultVersionTooNew = -1015,  // newer than 2.0, and its minimum version is too
    kResultException = -1099,      // an exception reached the plug-in's boundary
};

// Each code in words, for messages and logs; "an unknown code" for any other.
inline const char* OrvelResultMeaning(int code) {
    switch (code) {
        case kResultSuccess: return "success";
        case kResultNoTable: return "the plug-in received no function table";
        case kResultNewFileEntry: return "a new file entry, not read yet";
        case kResultOutOfMemory: return "memory ran out during the format check or the read";
        case kResultParseFailed: return "the file does not parse as glTF, as text or as binary";
        case kResultInvalidData: return "an index points outside its array, or an accessor has the wrong type";
        case kResultUnsupported: return "sparse accessor data that breaks its rules, or an unsupported primitive mode or image";
        case kResultHostRefused: return "the host refused a tessellation, picture, texture definition or texture application";
        case kResultVersionTooOld: return "the file is glTF 1.0 or older and is not read";
        case kResultVersionTooNew: return "the file needs a glTF version newer than 2.0 and is not read";
        case kResultException: return "an exception reached the plug-in's boundary";
    }
    return "an unknown code";
}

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
