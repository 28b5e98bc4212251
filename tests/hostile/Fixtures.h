// Builders for hostile inputs: GLB framing, PNG streams with valid CRCs,
// base64, temporary folders. Everything is made in code; nothing is read
// from the repository except where a test says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/GltfBuilders.h"

// A private folder under /tmp, removed with its content at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);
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
