// The choice between tinygltf's two JSON backends for one main file.
//
// tinygltf over RapidJSON (RapidJsonLoader.h) reads documents of many small
// elements about three times faster than over nlohmann-json, but the two
// differ on some texts: RapidJSON keeps the first of duplicate keys where
// nlohmann keeps the last, rounds numbers of more than 17 significant digits
// differently (and crashes on some very long ones), gives garbage for a
// zero with an exponent ("0.0e211" reads as -5.8e163), reads "-0" as an
// unsigned integer and an out-of-range number as infinity, cuts strings at
// an escaped NUL, and reports no parse error at all. So the fast backend
// reads only a text that a strict one-pass scan finds free of all of these:
// valid JSON with an object at its root, nested no deeper than the guard's
// limit, valid UTF-8 without escaped NULs or surrogates, no escape in a
// member name, no member name twice in an object, no data uri left in it,
// integers of at most 15 digits (no "-0"), zeros without an exponent, and
// other numbers of at most 17 significant digits with a decimal exponent
// within +-300, where RapidJSON's correctly rounded conversion and the C
// library's strtod (nlohmann's) give the same double. Everything else takes
// nlohmann, as before. The two copies of tinygltf map the same values to the
// same model; the only texts they write themselves, the extras and
// extensions kept as JSON, are rewritten the way nlohmann writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <tiny_gltf.h>

#include "boundary/RapidJsonLoader.h"

// Whether both backends read the JSON text alike (the scan above).
bool RapidJsonReadsAlike(const unsigned char* text, size_t size, uint32_t maxDepth);

// Every extras and extensions JSON text that tinygltf keeps in the model.
void ForEachJsonText(tinygltf::Model& model, const std::function<void(std::string&)>& visit);

// After a load over RapidJSON: every extras and extensions JSON text of the
// model as nlohmann-json writes it (members sorted, its number format).
void RewriteJsonTextsAsNlohmann(tinygltf::Model& model);

// One load of a main file held in memory (bytes; jsonText is its JSON part),
// over RapidJSON when the text allows it, else with the nlohmann loader,
// which is configured with the same hooks as setup. A text RapidJSON refuses
// despite the scan is read again by nlohmann, so that its message is
// nlohmann's.
bool LoadFromMemoryWithFastestBackend(tinygltf::TinyGLTF& loader, const RapidJsonLoaderSetup& setup, bool binary,
                                      tinygltf::Model& model, std::string& err, std::string& warn,
                                      const unsigned char* bytes, unsigned int size, const std::string& baseDir,
                                      const unsigned char* jsonText, size_t jsonSize, uint32_t maxDepth);
