// Compressed geometry, decoded once per document before its translation.
//
// EXT_meshopt_compression: each compressed buffer view is decoded with
// meshoptimizer (its mode and filter) into a buffer of its own and the view
// pointed at it, so that every accessor over it reads decoded bytes. A view
// that cannot be decoded (its bytes outside their buffer, a stride or count
// the mode or filter does not allow, more output than the view's byteLength,
// a stream that does not decode) is reported naming the view and left on its
// fallback buffer, which holds no bytes unless the file gives them: the
// readers then refuse it, never read zeros.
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
inline constexpr const char* kMeshoptExtension = "EXT_meshopt_compression";

// Decodes every compressed buffer view of the model, once. Runs before the
// Draco primitives, whose streams may lie in such a view.
void DecodeMeshoptViews(tinygltf::Model& model);

// Decodes every Draco-compressed primitive of the model, once.
void DecodeDracoPrimitives(tinygltf::Model& model);
