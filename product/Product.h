// Scenes and nodes to the product tree; cameras to views.
//
// Stages:
//   SceneTranslator.cpp   TranslateScene
//   NodeTranslator.cpp    TranslateNode: the node walk, local matrices,
//                         locations and the matrix stack
//   NodePose.cpp          the pose a node shows its mesh in (morph weights,
//                         skins)
//   InstanceTranslator.cpp  EXT_mesh_gpu_instancing: one occurrence per
//                         instance
//   CameraTranslator.cpp  TranslateCamera
#pragma once

#include <cstdint>
#include <string>

#include "boundary/TranslationContext.h"
#include "construction/Construction.h"
#include "geometry/Geometry.h"

// A scene's root occurrence, or null for an invalid index. The occurrence is
// finalised only when nothing below it failed; the matrix stack is empty
// afterwards.
KxRef<KxProductOccurrence> TranslateScene(TranslationContext& context, int32_t sceneIndex);

// A node's occurrence with its location, mesh, view and children, or null for
// an invalid index. The walk keeps its own stack, so the depth of the node
// tree costs heap, not call stack. It stops at a child that is one of its own
// ancestors ("invalid node cycle at m_oModel.nodes index %d\n") and once the
// read has made NodeOccurrenceLimit node occurrences ("node limit reached at
// m_oModel.nodes index %d\n"); both record -1008 and skip the child. The top
// of the matrix stack is the parent's accumulated matrix (the identity when
// the stack is empty).
KxRef<KxProductOccurrence> TranslateNode(TranslationContext& context, int32_t nodeIndex);

// glTF's local matrix: the 16 numbers of `matrix` when there are exactly 16,
// else translation x rotation x scale from the members that have exactly
// their length.
KxMatrix LocalMatrix(const tinygltf::Node& node);

// The pose of the node's mesh: the node's weights (else the mesh's) and,
// for a node with a skin, the skinning matrices of its joints' world
// matrices in the read's node table. A skin that cannot pose the mesh (an
// index outside the lists, no joints, inverse bind matrices that break the
// readers' rules or are fewer than the joints, a node matrix that cannot be
// inverted) is reported with -1008 and the mesh shows unskinned.
MeshPose NodeMeshPose(TranslationContext& context, const tinygltf::Node& node);

// KHR_node_visibility and KHR_lights_punctual as attributes of the node's
// occurrence: "visibility/visible" 0 for a hidden node; the light's
// "light/type", "light/name", "light/color", "light/intensity",
// "light/range" (when finite) and, for a spot, its cone angles, with the
// extension's defaults. A light index outside the list is reported (-1008).
void AddNodeExtensionAttributes(TranslationContext& context, const tinygltf::Node& node,
                                KxProductOccurrence& occurrence);

// Whether the node names EXT_mesh_gpu_instancing.
bool HasInstances(const tinygltf::Node& node);
// Adds one child occurrence per instance of the node's EXT_mesh_gpu_instancing
// to its occurrence, each holding the mesh occurrence and located by the
// instance's TRANSLATION x ROTATION x SCALE (accessors as the extension
// allows them: VEC3 FLOAT; VEC4 FLOAT or normalised BYTE or SHORT; VEC3
// FLOAT). False, after reporting with -1008 and making nothing, when the
// extension names no attributes, an accessor breaks the readers' rules,
// counts disagree, or the instances would pass the read's occurrence limit
// (which they count against); the caller then attaches the mesh itself.
bool AttachInstances(TranslationContext& context, int32_t nodeIndex, const tinygltf::Node& node,
                     KxProductOccurrence& occurrence, KxProductOccurrence* mesh);

// Counts `count` node or instance occurrences of node nodeIndex against the
// read's limit (NodeOccurrenceLimit): false, making none, when they would
// pass it, after "node limit reached at m_oModel.nodes index %d\n" (once per
// read) and recording -1008.
bool TakeNodeOccurrences(TranslationContext& context, int32_t nodeIndex, uint64_t count);

// A view placed by the top of the matrix stack, or null for an invalid index
// (-1008) or a type that is neither "perspective" nor "orthographic" (-1006).
KxRef<KxView> TranslateCamera(TranslationContext& context, int32_t cameraIndex);

// The top of the matrix stack, or the identity when it is empty.
const KxMatrix& TopOfMatrixStack(const TranslationContext& context) noexcept;
