// Edits of the main file's JSON before tinygltf parses it, for what glTF
// allows and tinygltf 2.7.0 refuses, undone in the parsed model afterwards.
//
// - A primitive whose `indices` names an accessor without a buffer view (or
//   with one outside the list) makes tinygltf refuse the whole file; every
//   file compressed with KHR_draco_mesh_compression has them, since its
//   accessors only declare what the stream decodes to. Those `indices` are
//   taken out before the parse and put back into the parsed primitives.
// - A buffer marked as the fallback of EXT_meshopt_compression carries no
//   data: in a .gltf tinygltf refuses it for its missing uri, in a .glb it
//   copies the BIN chunk into it (or refuses it when it is longer). Such a
//   buffer gets a one-byte data uri for the parse and is emptied after it,
//   so that nothing is ever read from it.
// The rest of the model then arrives, and each affected element meets the
// decoders and the accessor readers like any other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <tiny_gltf.h>

struct SetAsideIndices {
    size_t meshIndex;
    size_t primitiveIndex;
    int accessorIndex;
};

struct ParserRepairs {
    std::vector<SetAsideIndices> indices;
    std::vector<size_t> fallbackBuffers;
};

// Whether a main file's bytes ask for the fallback-buffer repair before the
// first parse (a cheap byte search; the edit itself parses the JSON).
bool NeedsFallbackRepair(const unsigned char* file, size_t size) noexcept;

// Edits the main file (JSON text, or a binary container whose JSON chunk is
// rewritten and the framing adjusted) and returns what it changed: the
// refused `indices` when setAsideIndices, the fallback buffers always. A
// file that is not JSON, or needs nothing, is left unchanged.
ParserRepairs RepairForParser(std::vector<unsigned char>& file, bool setAsideIndices);

// Undoes the edits in the parsed model.
void RestoreAfterParse(tinygltf::Model& model, const ParserRepairs& repairs) noexcept;

// Whether a failed parse's error text is tinygltf's refusal of an index
// accessor without a buffer view.
bool IsIndexViewRefusal(const std::string& parserError) noexcept;
