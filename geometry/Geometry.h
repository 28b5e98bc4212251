// Meshes to part definitions, primitives to tessellations, accessor decoding.
#pragma once

#include <cstdint>

#include "boundary/TranslationContext.h"

// The occurrence holding the mesh's part definition, translated once per
// read; null for an invalid index.
KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex);
// A representation item carrying the primitive's tessellation, or null.
KxRef<KxRepresentationItem> TranslatePrimitive(TranslationContext& context,
                                               const tinygltf::Primitive& primitive);

// Accessor readers: 1 on success; 0 after reporting and recording the error,
// the target left empty (the colour reader keeps its has-alpha byte).
int ReadVec3Accessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target);
int ReadTexCoordAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target);
int ReadColorAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint8_t>& target);
int ReadIndexAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target);
