// The geometry shape compressed as exporters write it: the same mesh with its
// primitive in one KHR_draco_mesh_compression stream (libdraco's encoder,
// 14-bit positions, 10-bit normals, 12-bit texture coordinates), or with its
// buffer views in EXT_meshopt_compression streams (meshoptimizer's encoders,
// floats kept, a fallback buffer without data).
#pragma once

#include "bench/GltfBuilder.h"

namespace bench {

enum class Compression { kDraco, kMeshopt };

// Builds the compressed form of `plain`, a document of one mesh with one
// indexed primitive of float POSITION, NORMAL and TEXCOORD_0, into `out`.
void CompressGeometry(const GltfBuilder& plain, Compression compression, GltfBuilder& out);

}  // namespace bench
