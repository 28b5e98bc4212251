// tinygltf's loader over RapidJSON instead of nlohmann-json: the same
// tinygltf code and the same Model, about three times faster on documents
// of many small elements, but not interchangeable with the nlohmann loader
// on every text (JsonBackend.h decides per file and keeps the results
// identical).
//
// The implementation is a second copy of tinygltf's, compiled in one
// translation unit with TINYGLTF_USE_RAPIDJSON. Its loader class is renamed
// and every other symbol it defines is made local to its object file by the
// build (cmake/LocalizeSymbols.cmake), so that it never meets the nlohmann
// copy (Debian's libtinygltf, or the one compiled from source on Windows and
// in the fuzz build) at link time. Only the function below is visible.
#pragma once

#include <string>

#include <tiny_gltf.h>

// RapidJSON's parse flags for the loader: doubles correctly rounded, an
// explicit stack instead of recursion, and UTF-8 checked. Also used by the
// differential fuzz target, which parses with both libraries.
#define ORVEL_RAPIDJSON_PARSE_FLAGS \
    (rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag)

// The hooks and options of the nlohmann loader that the RapidJSON loader
// takes over.
struct RapidJsonLoaderSetup {
    tinygltf::FsCallbacks files{};
    tinygltf::LoadImageDataFunction loadImage = nullptr;
    void* imageUserData = nullptr;
    bool keepExtensionJson = false;
};

// tinygltf's LoadASCIIFromString (binary false) or LoadBinaryFromMemory
// over RapidJSON, with the given hooks and all section checks.
bool RapidJsonLoadFromMemory(const RapidJsonLoaderSetup& setup, bool binary, tinygltf::Model& model,
                             std::string& err, std::string& warn, const unsigned char* bytes, unsigned int size,
                             const std::string& baseDir);
