// Small glTF files the project writes itself: one mesh stored plainly,
// quantized, compressed with libdraco's encoder or with meshoptimizer's, and
// the broken variants of the rejection tables. Used by the tests and by the
// fuzzer's seed writer; nothing here depends on the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/GltfBuilders.h"

template <class T>
void AppendRaw(Bytes& bytes, const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const unsigned char*>(values.data());
    bytes.insert(bytes.end(), first, first + values.size() * sizeof(T));
}

// A small indexed mesh with normals and one texture set: a 5 x 5 grid over
// -1..1 bent along x, 32 triangles.
struct TestMesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // unit vectors
    std::vector<float> texCoords;  // u, v in 0..1
    std::vector<uint8_t> colours;  // R, G, B, A per vertex (COLOR_0, normalised UNSIGNED_BYTE)
    std::vector<uint16_t> indices;
    size_t VertexCount() const { return positions.size() / 3; }
};
TestMesh GridMesh();

// The mesh in one node with one material, as a .gltf with its buffer in a
// data uri (accessors 0 to 4: POSITION, NORMAL, TEXCOORD_0, indices,
// COLOR_0 as normalised UNSIGNED_BYTE in every form): floats (kPlain) or the quantized types (positions as normalised
// SHORT, normals as normalised BYTE, texture coordinates as normalised
// UNSIGNED_SHORT), with KHR_mesh_quantization named in extensionsUsed only
// when declareQuantization is true.
std::string PlainMeshGltf(const TestMesh& mesh);
// Builders the writers share: the document without geometry (one scene,
// node, material and a mesh with one primitive; empty accessors and views),
// a view appended over bytes, and the document with its buffer as a data uri.
nlohmann::ordered_json MeshDocument();
int AddView(nlohmann::ordered_json& document, Bytes& buffer, const Bytes& bytes, size_t stride = 0);
std::string WithBuffer(nlohmann::ordered_json document, const Bytes& buffer);
std::string QuantizedMeshGltf(const TestMesh& mesh, bool declareQuantization);
// The mesh as one Draco stream (libdraco's encoder, quantization below),
// with what its accessors must declare.
inline constexpr int kDracoPositionBits = 14;
inline constexpr int kDracoNormalBits = 10;
inline constexpr int kDracoTexCoordBits = 12;
struct DracoStream {
    Bytes bytes;
    size_t points = 0;
    size_t faces = 0;
    int positionId = 0, normalId = 0, texCoordId = 0, colourId = 0;
};
DracoStream EncodeDraco(const TestMesh& mesh);
// Ways of breaking a Draco file for the rejection table (all zero: sound).
struct DracoEdits {
    size_t truncateTo = 0;     // keep only this many bytes of the stream
    size_t corruptFrom = 0;    // flip bits in every third byte from here on
    // Replace the one-byte count at this byte of the stream with 2^31 - 1
    // (the edgebreaker header of the test mesh: 12 vertices, 13 faces).
    size_t hugeCountAt = 0;
    size_t extraPoints = 0;    // accessors declare more points than the stream has
    int positionIdShift = 0;   // POSITION mapped to an id the stream lacks
    int viewShift = 0;         // the extension names another buffer view
    // TEXCOORD_0's accessor declares normalised UNSIGNED_SHORT for the
    // stream's float values (sound: the decoder quantizes them to it).
    bool texCoordsAsUnsignedShort = false;
    // POSITION's accessor declares normalised UNSIGNED_BYTE (with
    // KHR_mesh_quantization) for positions from -1 to 1: the negative ones
    // have no such value.
    bool positionsAsUnsignedByte = false;
    bool withoutIndices = false;  // the primitive names no indices: Draco's faces must be used
    // The accessors' fallback data: this mesh in its own vertex order (not
    // the stream's), in views of the buffer.
    const TestMesh* fallback = nullptr;
};
std::string DracoMeshGltf(const DracoStream& stream, const DracoEdits& edits = {});

// The mesh in buffer views compressed with meshoptimizer's encoders: floats
// (texture coordinates through the exponential filter, 15 bits) or the
// quantized types (normals through the octahedral filter, 8 bits), indices
// as TRIANGLES or (quantized) INDICES, colours as they are. Buffer 0 holds
// the streams, buffer 1 is the fallback without data.
struct MeshoptEdits {
    size_t stream = 99;        // the stream edited: 0 positions, 1 normals, 2 texture coordinates, 3 indices, 4 colours
    size_t truncateTo = 0;     // keep only this many encoded bytes
    size_t corruptFrom = 0;    // flip bits in every second byte from here on
    size_t stride = 0;         // another byteStride in the extension
    size_t extraCount = 0;     // a count beyond what the view's byteLength holds
    bool lengthFollowsCount = false;  // the view's byteLength grows with extraCount
    size_t sourceShift = 0;    // the extension's byteOffset moved on
    const char* mode = nullptr;
    const char* filter = nullptr;
};
struct MeshoptFile {
    nlohmann::ordered_json document;
    Bytes compressed;
};
MeshoptFile MeshoptMesh(const TestMesh& mesh, bool quantized, const MeshoptEdits& edits = {});
std::string MeshoptGltf(const MeshoptFile& file);  // buffer 0 as a data uri
std::string MeshoptGlb(const MeshoptFile& file);   // buffer 0 as the BIN chunk
inline constexpr float kOctahedralStep = 2.0f / 127.0f;
inline constexpr float kExponentialStep = 1.0f / 32768.0f;

// How far the quantized forms may move a value.
inline constexpr float kPositionStep = 1.0f / 32767.0f;
inline constexpr float kNormalStep = 1.0f / 127.0f;
inline constexpr float kTexCoordStep = 1.0f / 65535.0f;
