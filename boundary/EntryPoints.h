// The plug-in boundary: the module's exports and the stages behind them.
//
// The host addresses its plug-ins by ordinal:
//   1, 2, 3, 8, 9, 10   unnamed stubs: int(), always 0
//   4                   OrvelFastCheckFormat    C++ names, decorated with
//   5                   OrvelLoadFile             their reference
//   6                   OrvelReadAllProducts      parameters
//   7                   OrvelSetIoAndProgress
//   11                  OrvelLoadFunctions      extern "C", plain name
// OrvelLoadFile is not entered into the function table, so a host finds it
// only through ordinal 5 or its name.
//
// On Windows the module-definition file boundary/win32/orvel30.def gives
// orvel30.dll exactly these ordinals, names only on 4, 5, 6, 7 and 11. ELF
// has no ordinals: liborvel30.so exports the five names (version script
// boundary/posix/orvel30.map) and `void* const orvel30_ordinals[11]`, whose
// entry i - 1 is the function of ordinal i; a host casts an entry back to
// its ordinal's function type before it calls it.
//
// Loading the module runs OnPluginLoad, unloading OnPluginUnload (DllMain,
// or an ELF constructor and destructor).
//
// OrvelFastCheckFormat and OrvelReadAllProducts run inside the exception
// barrier (ExceptionBarrier.h); the other three have none: the host calls
// them with well-formed records and nothing in them reads the file.
#pragma once

#include <cstdint>
#include <string>

#include <tiny_gltf.h>

#include "boundary/TranslationContext.h"
#include "host/KxHost.h"

// The one export macro: everything else in the plug-in is hidden. On PE the
// module-definition file alone decides the exports and their ordinals.
#if defined(_WIN32)
#define ORVEL_EXPORT
#else
#define ORVEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Writes the three entry points into the table and loads the message
// resource library once. 0, or -2 for a null table.
ORVEL_EXPORT int OrvelLoadFunctions(PluginFunctionTable* table);
// ELF builds: entry i - 1 holds the function of ordinal i.
ORVEL_EXPORT extern void* const orvel30_ordinals[11];

// The unnamed exports of ordinals 1, 2, 3, 8, 9 and 10. Always 0.
int OrvelUnnamedExport1();
int OrvelUnnamedExport2();
int OrvelUnnamedExport3();
int OrvelUnnamedExport8();
int OrvelUnnamedExport9();
int OrvelUnnamedExport10();
}

// The work of the module's load hook (the "MsgModUsgCntChange" broadcast)
// and of its unload hook (the held document released, then the catalogue
// and the broadcast).
void OnPluginLoad();
void OnPluginUnload();

// 0 when the file parsed, -1006 when it did not; the record's status also
// carries the version verdict (-1014, -1015).
ORVEL_EXPORT int OrvelFastCheckFormat(KxInfoFastCheck& record);
// Enters the file's name as the record's one file entry. Always 0.
ORVEL_EXPORT int OrvelLoadFile(KxInfoLoadFile& record);
// Translates the cached document into the model file. The result of loading
// the document (0 or -1006); translation errors only give messages.
ORVEL_EXPORT int OrvelReadAllProducts(KxInfoLoadFile& record, KxModelFile& modelFile);
// Copies all 14 members over the module-wide copy and hands the table to the
// host kernel. Always 0.
ORVEL_EXPORT int OrvelSetIoAndProgress(const S_io_and_progress& table);

// ---- Format check (FormatCheck.cpp) ----

struct GltfVersion {
    int32_t major = 0;
    int32_t minor = 0;
};
// A signed integer (leading blanks skipped), exactly one separator character
// of any kind, a signed integer. Reading stops at the first part that fails;
// a part not read is 0; a number beyond 32 bits saturates.
GltfVersion ParseVersion(const std::string& text);
// 0 for a file readable as glTF 2.0, -1014 for one older than 2, -1015 for
// a newer one whose minVersion does not allow reading it as 2.0.
int32_t JudgeVersion(const tinygltf::Asset& asset);
// Appends the "key=value" header texts of the document to the record.
void AppendHeaderTexts(const tinygltf::Model& model, KxTArray<SharedWideString>& headerTexts);

// ---- Reading driver (ReadDriver.cpp) ----

void PrepareModelFile(TranslationContext& context, KxInfoLoadFile& record, KxModelFile& modelFile);
// Returns the read's first error, which the decoders of compressed geometry
// may have recorded before.
int32_t TranslateScenes(TranslationContext& context, KxModelFile& modelFile);
void FinishRootOccurrences(KxModelFile& modelFile, intptr_t option);
void FinishModelFile(KxModelFile& modelFile, intptr_t option);
// Whether the material extension is one that the material translators read.
bool IsSupportedExtension(const std::string& name) noexcept;
