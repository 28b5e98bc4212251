// The world bounding box and the vertex counts, checked against values
// computed here from the file alone: each mesh's box from its position
// accessors' min and max, its corners taken through the node transforms
// (matrix, or translation x rotation x scale) from every scene's roots.
#include <array>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "tests/cli/CliRun.h"

namespace {

using Matrix = std::array<double, 16>;  // column-major, translation at 12..14

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

Matrix NodeMatrix(const tinygltf::Node& node) {
    Matrix m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (node.matrix.size() == 16) {
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    Matrix t = m, r = m, s = m;
    if (node.translation.size() == 3) std::copy(node.translation.begin(), node.translation.end(), t.begin() + 12);
    if (node.rotation.size() == 4) {
        double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    if (node.scale.size() == 3) {
        s[0] = node.scale[0];
        s[5] = node.scale[1];
        s[10] = node.scale[2];
    }
    return Multiply(Multiply(t, r), s);
}

struct Bounds {
    double min[3] = {INFINITY, INFINITY, INFINITY};
    double max[3] = {-INFINITY, -INFINITY, -INFINITY};
    void Add(double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
};

Bounds MeshBounds(const tinygltf::Model& model, const tinygltf::Mesh& mesh) {
    Bounds box;
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
        const tinygltf::Accessor& positions = model.accessors[primitive.attributes.at("POSITION")];
        box.Add(positions.minValues[0], positions.minValues[1], positions.minValues[2]);
        box.Add(positions.maxValues[0], positions.maxValues[1], positions.maxValues[2]);
    }
    return box;
}

void AddNode(const tinygltf::Model& model, int index, const Matrix& parent, Bounds& world) {
    const tinygltf::Node& node = model.nodes[index];
    const Matrix placed = Multiply(parent, NodeMatrix(node));
    if (node.mesh >= 0) {
        Bounds local = MeshBounds(model, model.meshes[node.mesh]);
        for (int corner = 0; corner < 8; ++corner) {
            double p[3] = {corner & 1 ? local.max[0] : local.min[0], corner & 2 ? local.max[1] : local.min[1],
                           corner & 4 ? local.max[2] : local.min[2]};
            world.Add(placed[0] * p[0] + placed[4] * p[1] + placed[8] * p[2] + placed[12],
                      placed[1] * p[0] + placed[5] * p[1] + placed[9] * p[2] + placed[13],
                      placed[2] * p[0] + placed[6] * p[1] + placed[10] * p[2] + placed[14]);
        }
    }
    for (int child : node.children) AddNode(model, child, placed, world);
}

// Uses Debian's assimp test models; skipped when they are absent.
TEST(BoundingBox, TwoCylinderEngineMatchesAccessorBoundsThroughNodeTransforms) {
    const std::string file = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, file)) << error;
    Bounds expected;
    const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const tinygltf::Scene& scene : model.scenes)
        for (int root : scene.nodes) AddNode(model, root, identity, expected);

    nlohmann::json dump = DumpOf(file);
    const nlohmann::json& box = dump["boundingBox"];
    ASSERT_TRUE(box.is_object()) << dump["counts"];
    for (int axis = 0; axis < 3; ++axis) {
        // The accessors' bounds are floats, as are the vertices they bound.
        const double tolerance = 1e-5 * (expected.max[axis] - expected.min[axis]);
        EXPECT_NEAR(box["min"][axis].get<double>(), expected.min[axis], tolerance) << "axis " << axis;
        EXPECT_NEAR(box["max"][axis].get<double>(), expected.max[axis], tolerance) << "axis " << axis;
    }

    // Vertices of each part: the position count of each of its mesh's primitives.
    uint64_t meshVertices = 0;
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives)
            meshVertices += model.accessors[primitive.attributes.at("POSITION")].count;
    uint64_t partVertices = 0;
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == "partDefinition") partVertices += object["vertices"].get<uint64_t>();
    EXPECT_EQ(partVertices, meshVertices);
    EXPECT_EQ(dump["counts"]["vertices"], meshVertices);
}

}  // namespace
