// Primitives whose index accessor has no buffer view.
//
// tinygltf 2.7.0 refuses the whole file when a primitive's `indices` names
// an accessor without a buffer view (or with one outside the list), which is
// what every file compressed with KHR_draco_mesh_compression does: its
// accessors only declare what the compressed stream decodes to. The glTF
// rules allow such accessors, so the file is repaired instead of refused:
// before the parse those `indices` members are taken out of the JSON text,
// and after it they are put back into the parsed primitives. The rest of
// the model then arrives, and each such primitive meets the accessor
// readers like any other (a decoder supplies the data, or the readers
// report the missing buffer view).
#pragma once

#include <cstdint>
#include <vector>

#include <tiny_gltf.h>

struct SetAsideIndices {
    size_t meshIndex;
    size_t primitiveIndex;
    int accessorIndex;
};

// Takes out of the main file (JSON text, or a binary container whose JSON
// chunk is rewritten and the framing adjusted) every primitive's `indices`
// whose accessor has no usable buffer view, and returns what it took. A file
// that is not JSON, or needs no repair, is left unchanged.
std::vector<SetAsideIndices> SetAsideIndicesWithoutView(std::vector<unsigned char>& file);

// Puts the indices back into the parsed model.
void RestoreSetAsideIndices(tinygltf::Model& model, const std::vector<SetAsideIndices>& setAside) noexcept;

// Whether a failed parse's error text is tinygltf's refusal that
// SetAsideIndicesWithoutView repairs.
bool IsIndexViewRefusal(const std::string& parserError) noexcept;
