// Compressed geometry, decoded once per document before its translation.
//
// KHR_draco_mesh_compression: each compressed primitive's stream is decoded
// with libdraco and its indices and the attributes its mapping names are
// written, in the component types their accessors declare, into a buffer of
// their own; the accessors are pointed at it. The primitive then reaches the
// accessor readers, the corner layout and their messages exactly as the same
// primitive stored uncompressed would.
//
// A stream that cannot be used (no such buffer view, not decodable, an
// attribute id the stream lacks, counts or component counts other than the
// accessors declare) is reported naming the mesh and the primitive, and the
// primitive is left as the file has it, so the readers then refuse its
// accessors. Decoded output never exceeds what the accessors declare: it is
// written only when every count matches.
#pragma once

#include <tiny_gltf.h>

inline constexpr const char* kDracoExtension = "KHR_draco_mesh_compression";

// Decodes every Draco-compressed primitive of the model, once.
void DecodeDracoPrimitives(tinygltf::Model& model);
