// Compressed geometry, decoded once per document before its translation.
//
// EXT_meshopt_compression: each compressed buffer view is decoded with
// meshoptimizer (its mode and filter) into a buffer of its own and the view
// pointed at it, so that every accessor over it reads decoded bytes. A view
// that cannot be decoded (its bytes outside their buffer, a stride or count
// the mode or filter does not allow, a byteStride other than the view's own,
// more output than the view's byteLength or than its stream's bytes can
// encode, a stream that does not decode) is reported naming the view (-1008)
// and left on its fallback buffer, which holds no bytes unless the file gives
// them: the readers then refuse it, never read zeros. Nothing is allocated
// for the output before these checks pass.
//
// KHR_draco_mesh_compression: each compressed primitive's stream is decoded
// with libdraco and its indices and the attributes its mapping names are
// written, in the component types their accessors declare, into a buffer of
// their own; the accessors are pointed at it. The primitive then reaches the
// accessor readers, the corner layout and their messages exactly as the same
// primitive stored uncompressed would.
//
// A primitive without `indices` gets an index accessor of its own holding
// the stream's faces. An accessor that anything else also names (another
// primitive, compressed or not, a skin, an animation) is never re-pointed:
// the primitive gets a copy, so every other user keeps reading what the file
// has there.
//
// A stream that cannot be used (no such buffer view, not decodable, an
// attribute id the stream lacks, counts or component counts other than the
// accessors declare, values outside a normalised accessor's range) is
// reported naming the mesh and the primitive (-1008), and the primitive is
// left as the file has it, so the readers then refuse its accessors. Decoded
// output never exceeds what the accessors declare: it is written only when
// every count matches.
//
// Both read the members of their extension objects from the file's JSON
// text (RawExtension): tinygltf's own values hold integers in an int, so
// that 4294967296 would read as 0.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <tiny_gltf.h>

#include "attributes/Attributes.h"  // RawExtension, ReadUnsignedMember
#include "boundary/TranslationContext.h"

inline constexpr const char* kDracoExtension = "KHR_draco_mesh_compression";
inline constexpr const char* kMeshoptExtension = "EXT_meshopt_compression";
// Not compression, but its accessors count among an accessor's users.
inline constexpr const char* kInstancingExtension = "EXT_mesh_gpu_instancing";

// Both run before the translation, on the read's context (for Report only)
// and the document it reads: they add buffers, buffer views and accessors,
// nothing else, so the context's per-layer state sized from the document
// stays right.
//
// Decodes every compressed buffer view of the model, once. Runs before the
// Draco primitives, whose streams may lie in such a view.
void DecodeMeshoptViews(TranslationContext& context, tinygltf::Model& model);

// Decodes every Draco-compressed primitive of the model, once.
void DecodeDracoPrimitives(TranslationContext& context, tinygltf::Model& model);
