/*
 * Derives corner and triangle counts from what the accessors declare, without reading vertex or
 * index data, and loads documents for that purpose. TrianglesOf returns a result still marked
 * unknown at each check that fails, and marks it known only once the corner count is settled.
 */
#include "tests/common/TriangleOracle.h"

#include <string>

PrimitiveTriangles TrianglesOf(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    PrimitiveTriangles result;
    if (primitive.extensions.count("KHR_draco_mesh_compression") != 0) return result;
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end() || position->second < 0 ||
        static_cast<size_t>(position->second) >= model.accessors.size())
        return result;
    // Four vertices drawn through six indices have six corners, so a list of them makes two
    // triangles; without indices the four vertices are the corners.
    uint64_t corners = model.accessors[static_cast<size_t>(position->second)].count;
    if (primitive.indices >= 0) {
        if (static_cast<size_t>(primitive.indices) >= model.accessors.size()) return result;
        corners = model.accessors[static_cast<size_t>(primitive.indices)].count;
        if (corners == 0) return result;  // an index accessor has at least one element
    }
    result.known = true;
    result.corners = corners;
    switch (primitive.mode) {
        // The division drops an incomplete last triangle: 7 corners make 2.
        case TINYGLTF_MODE_TRIANGLES: result.triangles = corners / 3; break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
        // Five corners make 3 triangles. The counts are unsigned, so without the test 2 corners
        // would give 0 but 1 corner would wrap to a huge number.
        case TINYGLTF_MODE_TRIANGLE_FAN: result.triangles = corners >= 3 ? corners - 2 : 0; break;
        default: result.triangles = 0;  // points and lines
    }
    return result;
}

std::optional<tinygltf::Model> ParseWithDefaults(const std::filesystem::path& file) {
    tinygltf::TinyGLTF loader;
    // Reports success without touching the image, so a picture that could not be decoded does not
    // fail the parse.
    loader.SetImageLoader([](tinygltf::Image*, int, std::string*, std::string*, int, int, const unsigned char*, int,
                             void*) { return true; },
                          nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const bool parsed = file.extension() == ".glb" ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                                                   : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
    if (!parsed) return std::nullopt;
    return model;
}
