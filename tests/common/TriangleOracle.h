// The triangles of a primitive computed from the document alone, for the
// corpus tests that check the translator's and the command-line host's
// counts: a list of N corners makes N / 3 triangles, a strip or a fan
// N - 2, points and lines none; the corners are the index accessor's
// elements, or POSITION's vertices without one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <tiny_gltf.h>

struct PrimitiveTriangles {
    // False where the document gives no count to check against: a
    // Draco-compressed primitive (its accessors declare what a stream
    // decodes to, and nothing is decoded here), no POSITION, an accessor
    // beyond the list, an index accessor without elements.
    bool known = false;
    uint64_t corners = 0;
    uint64_t triangles = 0;
};
PrimitiveTriangles TrianglesOf(const tinygltf::Model& model, const tinygltf::Primitive& primitive);

// The document as tinygltf's defaults parse it, pictures left undecoded (no
// count needs them); nothing when it does not parse.
std::optional<tinygltf::Model> ParseWithDefaults(const std::filesystem::path& file);
