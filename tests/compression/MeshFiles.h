// What the compression tests share (files go to the running test's scratch
// folder, tests/common/ScratchFolder.h): an import through the module with
// everything it reported, and the comparison of two imported models.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/PluginHost.h"
#include "tests/common/ScratchFolder.h"
#include "tests/compression/MeshWriters.h"


// Everything one import gave, as the model dump describes it (full arrays).
struct Imported {
    ImportResult result;
    nlohmann::ordered_json dump;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};
Imported ImportFile(const std::string& path);

struct Tolerance {
    float position = 0.0f;
    float normal = 0.0f;
    float texCoord = 0.0f;
    // Triangles with two corners at the same place are left out of the
    // comparison (an encoder may drop them) and of the triangle counts.
    bool withoutDegenerate = false;
    // When not 0: positions within one step of this many bits over each
    // tessellation's own extent (the largest of its x, y and z ranges), as
    // a Draco stream quantizes each primitive, instead of `position`.
    int positionBits = 0;
};
// The two imports produced the same model: product tree, part definitions,
// items, materials and styles, face records, and for every tessellation the
// same triangles (each corner's coordinates, normal and texture coordinates
// within the tolerance), in any order of vertices and triangles, with the
// same winding.
void ExpectSameModel(const Imported& expected, const Imported& actual, const Tolerance& tolerance);
