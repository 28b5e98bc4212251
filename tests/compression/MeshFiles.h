// Small glTF files written by the tests: one mesh stored plainly or in one of
// the compressed forms, beside hand-made variants for the rejection tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/PluginHost.h"

using Bytes = std::vector<unsigned char>;

std::string Base64(const Bytes& bytes);
template <class T>
void AppendRaw(Bytes& bytes, const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const unsigned char*>(values.data());
    bytes.insert(bytes.end(), first, first + values.size() * sizeof(T));
}

// A binary container: the JSON chunk padded with blanks, then the BIN chunk
// padded with zeros (left out when bin is empty).
std::string Glb(std::string json, Bytes bin);

// A fresh folder under the build tree for the running test.
std::filesystem::path TestFolder();
std::string WriteTestFile(const std::string& name, const std::string& bytes);

// Everything one import gave, as the model dump describes it (full arrays).
struct Imported {
    ImportResult result;
    nlohmann::ordered_json dump;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};
Imported ImportFile(const std::string& path);

// A small indexed mesh with normals and one texture set: a 5 x 5 grid over
// -1..1 bent along x, 32 triangles.
struct TestMesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // unit vectors
    std::vector<float> texCoords;  // u, v in 0..1
    std::vector<uint16_t> indices;
    size_t VertexCount() const { return positions.size() / 3; }
};
TestMesh GridMesh();

// The mesh in one node with one material, as a .gltf with its buffer in a
// data uri: floats (kPlain) or the quantized types (positions as normalised
// SHORT, normals as normalised BYTE, texture coordinates as normalised
// UNSIGNED_SHORT), with KHR_mesh_quantization named in extensionsUsed only
// when declareQuantization is true.
std::string PlainMeshGltf(const TestMesh& mesh);
std::string QuantizedMeshGltf(const TestMesh& mesh, bool declareQuantization);
// How far the quantized forms may move a value.
inline constexpr float kPositionStep = 1.0f / 32767.0f;
inline constexpr float kNormalStep = 1.0f / 127.0f;
inline constexpr float kTexCoordStep = 1.0f / 65535.0f;

struct Tolerance {
    float position = 0.0f;
    float normal = 0.0f;
    float texCoord = 0.0f;
};
// The two imports produced the same model: product tree, part definitions,
// items, materials and styles, face records, and for every tessellation the
// same triangles (each corner's coordinates, normal and texture coordinates
// within the tolerance), in any order of vertices and triangles, with the
// same winding.
void ExpectSameModel(const Imported& expected, const Imported& actual, const Tolerance& tolerance);
