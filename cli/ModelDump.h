// The whole host model of an import as JSON (the format is described in
// docs/model-dump.md): the two host records, the model file, the product
// tree's objects by id (ModelWalk), the graphics tables, the message log and
// the progress calls.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "cli/PluginHost.h"

struct DumpOptions {
    // Large arrays (coordinates, normals, texture coordinates, corner tuples,
    // colour bytes, PNG data) in full; otherwise their count and FNV-1a 64
    // checksum.
    bool fullArrays = false;
};

nlohmann::ordered_json DumpImport(const PluginHost& host, const std::string& file,
                                  const ImportResult& result, const DumpOptions& options);

// FNV-1a 64 over the bytes, as 16 lower-case hex digits.
std::string Fnv1a64(const void* bytes, size_t size);
