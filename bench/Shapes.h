// The input shapes of the benchmark suite. Each builder fills a GltfBuilder
// with a document whose cost is dominated by one part of the import, so that
// a regression shows in the file that isolates it:
//   geometry   one mesh of N indexed triangles (accessor decoding, corner tuples)
//   nodes      a forest of deep chains over few meshes (occurrences, transforms,
//              the mesh and material caches)
//   materials  one mesh whose primitives each use their own material (styles,
//              generic materials, attributes from extensions)
//   textures   materials with four texture references each over a few shared
//              large images (image decoding in the parser, PNG encoding)
#pragma once

#include <cstdint>
#include <vector>

#include "bench/GltfBuilder.h"

namespace bench {

// A grid of about `triangles` triangles on a wavy surface, with POSITION,
// NORMAL, TEXCOORD_0 and 32-bit indices.
void BuildGeometry(GltfBuilder& builder, uint32_t triangles);

// `nodes` nodes in chains of up to `maxDepth` (1000, 250, 50, 10, 2 repeated),
// every node instancing one of `meshes` small meshes, each mesh with its own
// material; transforms alternate translation, TRS and matrix.
void BuildNodes(GltfBuilder& builder, uint32_t nodes, uint32_t meshes, uint32_t maxDepth);

// One node, one mesh of `materials` two-triangle primitives sharing their
// accessors, primitive i using material i. Materials vary alpha modes and
// carry KHR_materials_clearcoat and KHR_materials_specular on some.
void BuildMaterials(GltfBuilder& builder, uint32_t materials);

// `images` distinct square PNG images of `side` pixels in buffer views and as
// many materials; material m references images m, m+1, m+2 and m+3 (mod
// images) as base colour, metallic-roughness, normal and emissive texture.
void BuildTextures(GltfBuilder& builder, uint32_t images, uint32_t side);

// The pixels of image `index` of the texture shape, side x side, rows top
// first: smooth gradients with 2 bits of hash noise in red and 1 in green and
// blue (not trivially compressible); every fourth image has a smooth alpha
// channel (components 4, else 3).
std::vector<uint8_t> TexturePixels(uint32_t index, uint32_t side, int& components);
// Their PNG (stb's writer), encoded once per (index, side) and kept for the
// process.
const std::vector<uint8_t>& TexturePng(uint32_t index, uint32_t side);

}  // namespace bench
