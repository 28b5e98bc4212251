// Meshes to part definitions, primitives to tessellations, accessor decoding.
//
// Stages, in the order a mesh uses them:
//   MeshTranslator.cpp        TranslateMesh, NewPartDefinition
//   PrimitiveTranslator.cpp   TranslatePrimitive
//   MeshPose.cpp              morph targets and skins applied to a primitive
//   CornerLayout.cpp          the tessellation's texture sets, corner tuples,
//                             per-corner colours and face flags
//   AccessorReaders.cpp       the four accessor readers
//   BufferElementReader.h     byte-range check and the element reader
//   SparseAccessors.cpp       the checks of sparse accessors' substitutions
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/TranslationContext.h"
#include "support/Matrix4.h"

// How a node shows a mesh: the morph weights (empty when all are zero: the
// base shape) and, for a skinned node, one skinning matrix per joint, which
// takes the bind-space vertices into the node's own space (the inverse of
// the node's world matrix x the joint's world matrix x its inverse bind
// matrix), so that the node's location puts them where the joints are.
struct MeshPose {
    std::vector<double> weights;
    std::vector<Matrix4> jointMatrices;
};
// The pose of a node without skin that uses the mesh's own weights.
MeshPose DefaultMeshPose(const tinygltf::Mesh& mesh);
// Warns once per read about each mesh, and each node with a mesh, whose
// morph weights are not one per morph target of the mesh ("mesh 2: 3 morph
// weights for 2 morph targets; ..."): weight i still moves target i, a
// target without a weight stays at 0 and a weight without a target is left
// out. Morphed normals are made unit again after the targets are added.
void CheckMorphWeights(const tinygltf::Model& model);

// The occurrence holding the mesh's part definition in the mesh's default
// pose, translated once per read; null for an invalid index.
KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex);
// The same in another pose: an occurrence with a part definition of its own
// per distinct pose, also translated once per read; the default pose gives
// the mesh's own occurrence.
KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex, const MeshPose& pose);
// An empty part definition named `name` (UTF-8, left unnamed when empty)
// whose fresh graphics record carries sourceIndex.
KxRef<KxPartDefinition> NewPartDefinition(const std::string& name, uint32_t sourceIndex);

// A representation item carrying the primitive's tessellation, or null.
// With a pose, the positions and normals are morphed and skinned before
// the tessellation is laid out; a skinned pose consumes JOINTS_0/1 and
// WEIGHTS_0/1 without their warnings.
KxRef<KxRepresentationItem> TranslatePrimitive(TranslationContext& context, const tinygltf::Primitive& primitive,
                                               const MeshPose* pose = nullptr);
// Morphs, then skins, the primitive's positions and normals (normals of the
// same length as the positions, or empty). A morph target or skin whose
// data breaks the readers' rules or has other counts than the positions is
// reported and left out; the rest of the pose applies.
void PosePrimitive(TranslationContext& context, const tinygltf::Primitive& primitive, const MeshPose& pose,
                   KxTArray<float>& coordinates, KxTArray<float>& normals);
// The "invalid vertex count" error of an attribute whose count differs from
// POSITION's (-1008).
void ReportVertexCount(TranslationContext& context, const char16_t* attribute, int32_t accessor, uint32_t count,
                       uint32_t expected);

// Accessor readers: true on success; false after reporting and recording the
// error, the target left empty (the colour reader keeps its has-alpha byte).
// A sparse accessor is read as its buffer view (or zeros, without one) with
// its substitutions applied; broken substitutions are refused with -1009.
//
// Files that name KHR_mesh_quantization in extensionsUsed may also store
// positions, normals and texture coordinates as integers (the extension's
// component types); they are read as floats, normalised values dequantized.
inline constexpr const char* kMeshQuantizationExtension = "KHR_mesh_quantization";
enum class Vec3Attribute { kPosition, kNormal };
bool ReadVec3Accessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target,
                      Vec3Attribute use);
// POSITION's rules.
bool ReadVec3Accessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target);
bool ReadTexCoordAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target);
bool ReadColorAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint8_t>& target);
// The index reader also refuses an accessor of count 0, which would
// otherwise read as a non-indexed primitive.
bool ReadIndexAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target);
// The same, with room in the target's storage for tupleLength items per
// index (when that fits a host array), so that LayOutCornerTuples can expand
// the indices into corner tuples in place instead of through a second array.
bool ReadIndexAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target,
                       uint32_t tupleLength);
// Readers of the data that poses and places meshes (skins, morph targets,
// instances): an accessor of one type whose components are FLOAT or, where
// the rule allows them, normalised integers, read as floats.
struct FloatAccessorRule {
    int type;                 // TINYGLTF_TYPE_VEC3, VEC4 or MAT4
    bool normalizedSigned;    // normalised BYTE and SHORT
    bool normalizedUnsigned;  // normalised UNSIGNED_BYTE and UNSIGNED_SHORT
};
bool ReadFloatAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target,
                       const FloatAccessorRule& rule);
// JOINTS_n: VEC4 of UNSIGNED_BYTE or UNSIGNED_SHORT.
bool ReadJointsAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target);

// Tessellation layout. A corner tuple holds float offsets of one vertex k:
// normal 3k, then per texture set its u offset (2k for one set; 4k and
// 4k + 2 for two), then coordinate 3k.
inline constexpr uint32_t CornerTupleLength(uint32_t textureSets) noexcept { return 2 + textureSets; }
// glTF's v runs downwards, the host's upwards: v becomes 1 - v for every
// (u, v) pair.
void FlipTexCoordV(KxTArray<float>& texCoords) noexcept;
// Set 0's u, v then set 1's u, v per vertex; both sets have the same length.
void InterleaveTexCoordSets(const KxTArray<float>& set0, const KxTArray<float>& set1, KxTArray<float>& target);
// Replaces the vertex indices (or, when empty, the vertices 0..vertexCount-1)
// with their corner tuples. Every index is below vertexCount (the caller
// checks). Indices whose array already has room for the tuples are expanded
// in place.
void LayOutCornerTuples(KxTArray<uint32_t>& indices, uint32_t vertexCount, uint32_t textureSets);
// Per-vertex colours (has-alpha byte, then 3 or 4 bytes per vertex) become
// per-corner colours in corner-tuple order. Every corner's vertex has a
// colour (the caller checks). Empty colours stay empty.
void ExpandCornerColors(KxTArray<uint8_t>& colours, const KxTArray<uint32_t>& cornerTuples, uint32_t textureSets);
// The face flags of a triangle mode, 0 for a mode that is not translated.
uint16_t FaceFlagsForMode(int mode, bool textured) noexcept;
