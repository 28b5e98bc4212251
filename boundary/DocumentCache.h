// The parsed glTF document, held between the format check and the read.
//
// The host normally checks a file and then reads it, so the module keeps one
// parsed document (GltfDocumentCache) in a single module-wide owner until a
// successful read releases it, another path is requested, or the module
// unloads. A failed parse is held too, so asking again for the same path
// returns -1006 without touching the file; a failure to open a file the
// parse needed is not, since it may pass (a file another process holds,
// one not there yet).
#pragma once

#include <cstdint>

#include <tiny_gltf.h>

#include "support/FileBuffers.h"
#include "support/TString.h"

struct GltfDocumentCache {
    TString path;       // as the host gave it, converted from wide text
    TString errorText;  // the parser's error messages of the failed attempts
    int32_t status = 0;  // 0 parsed, -1006 failed
    // A file of the failed parse could not be opened (missing, denied, held
    // by another process): the next request for the path parses again.
    bool openFailed = false;
    tinygltf::Model model;
    // The model's buffers whose bytes the readers take from the file.
    FileBuffers fileBuffers;
    // Compressed geometry is decoded into the model by the first read, once.
    bool geometryDecoded = false;
};

// Makes the owner hold the parsed document of `path`. A held record whose
// path matches when ASCII letters are folded is returned as it is: no second
// parse, no statistics, its status again (-1006 for a held failure), unless
// its failure was one to open a file.
// Otherwise the held record is replaced and the file parsed; 0 when it
// parsed (with statistics reported), -1006 when it did not.
int32_t LoadOrReuseDocument(const TString& path);
// The held record, or null.
GltfDocumentCache* HeldDocument() noexcept;
// Destroys the held record, if any.
void ReleaseDocument() noexcept;

// ---- Stages of a parse, in the order they run ----

// The loader for one parse attempt. Every attempt's loader is made here, so
// that loader settings (file-system and image callbacks) have one place.
tinygltf::TinyGLTF NewDocumentLoader();

enum class DocumentForm { kText, kBinary };
// Parses record.path as the form its name suggests (".gltf" after folding
// case: text; anything else: binary), then as the other form, warning that
// the file is "actually" the other form when only that one parsed.
bool ParseDocument(GltfDocumentCache& record);
// One attempt: resets status, error text and model, runs the loader, reports
// its warnings and errors. False when the loader failed (status -1006, the
// parser's error text in the record, openFailed set when a file could not be
// opened).
bool ParseAttempt(GltfDocumentCache& record, DocumentForm form);
// The statistics lines of a parsed document, through info.
void ReportStatistics(const GltfDocumentCache& record);
