// Builders for hostile inputs: GLB framing and PNG streams with valid CRCs
// (files go into the common scratch folder). Everything is made in code;
// nothing is read from the repository except where a test says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/GltfBuilders.h"
#include "tests/common/ScratchFolder.h"

Bytes ToBytes(const std::string& text);

// Glb as bytes; withBin false leaves the BIN chunk out whatever bin holds.
Bytes MakeGlb(const std::string& json, const Bytes& bin, bool withBin = true);

// A PNG stream: signature, IHDR with the given fields, one IDAT with the
// zlib stream of raw (stored, uncompressed), IEND; every CRC valid.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType, const Bytes& raw);
// A small image that decodes: width x height RGBA, 8 bits, filter 0 rows of
// a fixed gradient.
Bytes MakeSmallPng(uint32_t width = 2, uint32_t height = 2);

// JSON text of depth levels of nested arrays: "[[[...]]]".
std::string NestedArrays(size_t depth);
