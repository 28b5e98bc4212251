// The world bounding box and the vertex counts, checked against values
// computed here from the file alone: each mesh's box from its position
// accessors' min and max, its corners taken through the node transforms
// (matrix, or translation x rotation x scale) from every scene's roots.
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "bench/GltfBuilder.h"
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

void ExpectBox(const nlohmann::json& dump, const Bounds& expected, double relativeTolerance) {
    const nlohmann::json& box = dump["boundingBox"];
    ASSERT_TRUE(box.is_object()) << dump["counts"];
    for (int axis = 0; axis < 3; ++axis) {
        const double tolerance = relativeTolerance * std::max(1.0, expected.max[axis] - expected.min[axis]);
        EXPECT_NEAR(box["min"][axis].get<double>(), expected.min[axis], tolerance) << "axis " << axis;
        EXPECT_NEAR(box["max"][axis].get<double>(), expected.max[axis], tolerance) << "axis " << axis;
    }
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
    // The accessors' bounds are floats, as are the vertices they bound.
    ExpectBox(dump, expected, 1e-5);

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

// --- posed meshes ------------------------------------------------------------

// An accessor's elements as doubles, decoded here from the bytes: floats,
// or integers (normalised or not) of the four small types.
std::vector<double> Elements(const tinygltf::Model& model, int accessorIndex) {
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(accessorIndex)];
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    const unsigned char* data = model.buffers[static_cast<size_t>(view.buffer)].data.data();
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
    const size_t stride = view.byteStride != 0 ? view.byteStride : static_cast<size_t>(components * size);
    std::vector<double> values;
    for (size_t i = 0; i < accessor.count; ++i)
        for (int c = 0; c < components; ++c) {
            const unsigned char* at = data + view.byteOffset + accessor.byteOffset + i * stride + c * size;
            double value = 0, scale = 1;
            switch (accessor.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, at, 4); value = f; break; }
                case TINYGLTF_COMPONENT_TYPE_BYTE: value = static_cast<int8_t>(*at); scale = 127; break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: value = *at; scale = 255; break;
                case TINYGLTF_COMPONENT_TYPE_SHORT: { int16_t v; std::memcpy(&v, at, 2); value = v; scale = 32767; break; }
                default: { uint16_t v; std::memcpy(&v, at, 2); value = v; scale = 65535; break; }
            }
            values.push_back(accessor.normalized ? std::max(value / scale, -1.0) : value);
        }
    return values;
}

Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// World matrices of all nodes through their parents, scene or not.
std::vector<Matrix> NodeWorlds(const tinygltf::Model& model) {
    std::vector<int> parent(model.nodes.size(), -1);
    for (size_t n = 0; n < model.nodes.size(); ++n)
        for (int child : model.nodes[n].children) parent[static_cast<size_t>(child)] = static_cast<int>(n);
    std::vector<Matrix> worlds(model.nodes.size());
    std::function<Matrix(int)> world = [&](int n) {
        const Matrix local = NodeMatrix(model.nodes[static_cast<size_t>(n)]);
        return parent[static_cast<size_t>(n)] < 0 ? local : Multiply(world(parent[static_cast<size_t>(n)]), local);
    };
    for (size_t n = 0; n < model.nodes.size(); ++n) worlds[n] = world(static_cast<int>(n));
    return worlds;
}

void AddPoint(Bounds& box, const Matrix& m, const double p[3]) {
    box.Add(m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
}

// The box of every vertex as a viewer shows it at rest: base positions plus
// the weighted morph targets (the node's weights, else the mesh's), then
// the node's world matrix, or, for a skinned node, the weighted joint world
// matrices x inverse bind matrices of JOINTS_0/WEIGHTS_0.
Bounds PosedBounds(const tinygltf::Model& model) {
    const std::vector<Matrix> worlds = NodeWorlds(model);
    Bounds box;
    std::function<void(int)> visit = [&](int n) {
        const tinygltf::Node& node = model.nodes[static_cast<size_t>(n)];
        for (int child : node.children) visit(child);
        if (node.mesh < 0) return;
        const tinygltf::Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
        const std::vector<double>& weights = node.weights.empty() ? mesh.weights : node.weights;
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            std::vector<double> positions = Elements(model, primitive.attributes.at("POSITION"));
            for (size_t t = 0; t < primitive.targets.size() && t < weights.size(); ++t) {
                const std::vector<double> delta = Elements(model, primitive.targets[t].at("POSITION"));
                for (size_t i = 0; i < positions.size(); ++i) positions[i] += weights[t] * delta[i];
            }
            std::vector<double> joints, jointWeights, inverseBind;
            if (node.skin >= 0) {
                const tinygltf::Skin& skin = model.skins[static_cast<size_t>(node.skin)];
                joints = Elements(model, primitive.attributes.at("JOINTS_0"));
                jointWeights = Elements(model, primitive.attributes.at("WEIGHTS_0"));
                if (skin.inverseBindMatrices >= 0) inverseBind = Elements(model, skin.inverseBindMatrices);
            }
            for (size_t v = 0; v < positions.size() / 3; ++v) {
                Matrix blend = worlds[static_cast<size_t>(n)];
                if (node.skin >= 0) {
                    const tinygltf::Skin& skin = model.skins[static_cast<size_t>(node.skin)];
                    blend = Matrix{};
                    for (int k = 0; k < 4; ++k) {
                        const size_t joint = static_cast<size_t>(joints[4 * v + k]);
                        Matrix bind = Identity();
                        if (!inverseBind.empty())
                            std::copy_n(inverseBind.begin() + static_cast<long>(16 * joint), 16, bind.begin());
                        const Matrix jointMatrix =
                            Multiply(worlds[static_cast<size_t>(skin.joints[joint])], bind);
                        for (int i = 0; i < 16; ++i) blend[i] += jointWeights[4 * v + k] * jointMatrix[i];
                    }
                }
                AddPoint(box, blend, &positions[3 * v]);
            }
        }
    };
    for (const tinygltf::Scene& scene : model.scenes)
        for (int root : scene.nodes) visit(root);
    return box;
}

bool LoadModel(const std::string& file, tinygltf::Model& model) {
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    return file.size() > 4 && file.substr(file.size() - 4) == ".glb"
               ? loader.LoadBinaryFromFile(&model, &error, &warning, file)
               : loader.LoadASCIIFromFile(&model, &error, &warning, file);
}

int PartCount(const nlohmann::json& dump) {
    int parts = 0;
    for (const auto& [id, object] : dump["objects"].items()) parts += object["type"] == "partDefinition";
    return parts;
}

// The skinned and morphed files of the corpora that hold vertex data (the
// validator's skinned files have none): the model's box is the one computed
// here from the accessors and node matrices.
TEST(PosedBoundingBox, CorpusSkinsAndMorphsMatchTheirRestPose) {
    const std::vector<std::string> files = {
        "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf",
        "/usr/share/assimp/models/glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
    };
    size_t checked = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        tinygltf::Model model;
        if (!std::filesystem::exists(file) || !LoadModel(file, model)) continue;
        ++checked;
        ExpectBox(DumpOf(file), PosedBounds(model), 1e-5);
    }
    if (checked == 0) GTEST_SKIP() << "the assimp test models are not installed";
}

// A file written in the test's own folder, its buffer beside it as data.bin.
std::string WriteGltf(const std::string& name, const std::string& json, const std::vector<uint8_t>& bin) {
    const std::filesystem::path folder = TestScratchFolder().Path();
    std::ofstream(folder / name, std::ios::binary) << json;
    std::ofstream out(folder / "data.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    return (folder / name).string();
}

template <class T>
void Append(std::vector<uint8_t>& bytes, std::initializer_list<T> values) {
    for (T value : values) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
}

// A quad quantized the way glTF-Transform quantizes skinned meshes:
// normalised SHORT positions in -1..1, the dequantization (scale 0.5, 1, 1,
// then offset 0.5, 1, 0) folded into the inverse bind matrix, and a node
// scale that skinning ignores. In bind space the quad is (-0.5, -1, 0) to
// (0.5, 1, 0) under the node; posed, (0, 0, 0) to (1, 2, 0).
TEST(PosedBoundingBox, QuantizedSkinArrivesAtItsTrueScale) {
    std::vector<uint8_t> bin;
    Append<int16_t>(bin, {-32767, -32767, 0, 0, 32767, -32767, 0, 0, -32767, 32767, 0, 0, 32767, 32767, 0, 0});  // 32
    Append<uint8_t>(bin, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});                                    // 16
    Append<float>(bin, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});                                        // 64
    Append<float>(bin, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 1, 0, 1});                                  // 64
    Append<uint16_t>(bin, {0, 1, 2, 2, 1, 3});                                                                   // 12
    const std::string json = R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_mesh_quantization"],
      "extensionsRequired":["KHR_mesh_quantization"],"scene":0,"scenes":[{"nodes":[0,1]}],
      "nodes":[{"mesh":0,"skin":0,"scale":[0.5,1,1]},{"name":"joint"}],
      "skins":[{"joints":[1],"inverseBindMatrices":3}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},"indices":4}]}],
      "buffers":[{"uri":"data.bin","byteLength":188}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":32,"byteStride":8},
        {"buffer":0,"byteOffset":32,"byteLength":16},{"buffer":0,"byteOffset":48,"byteLength":64},
        {"buffer":0,"byteOffset":112,"byteLength":64},{"buffer":0,"byteOffset":176,"byteLength":12}],
      "accessors":[{"bufferView":0,"componentType":5122,"normalized":true,"type":"VEC3","count":4},
        {"bufferView":1,"componentType":5121,"type":"VEC4","count":4},
        {"bufferView":2,"componentType":5126,"type":"VEC4","count":4},
        {"bufferView":3,"componentType":5126,"type":"MAT4","count":1},
        {"bufferView":4,"componentType":5123,"type":"SCALAR","count":6}]})";
    const std::string file = WriteGltf("quantized-skin.gltf", json, bin);
    tinygltf::Model model;
    ASSERT_TRUE(LoadModel(file, model));
    const Bounds expected = PosedBounds(model);
    EXPECT_NEAR(expected.max[1], 2.0, 1e-4);  // the oracle itself sees the true scale
    const nlohmann::json dump = DumpOf(file);
    ExpectBox(dump, expected, 1e-5);
    for (const nlohmann::json& message : dump["messages"]) EXPECT_EQ(message["kind"], "info") << message;
}

// One morphed triangle shown by three nodes: two with the mesh's weights
// (0.5), one with its own (2, placed at x = 10). The mesh's own shape is the
// morphed one; the node with other weights gets a part definition of its own.
TEST(PosedBoundingBox, MorphWeightsGiveTheShapeViewersShow) {
    std::vector<uint8_t> bin;
    Append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});  // base
    Append<float>(bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});  // target: z + 1
    const std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1,2]}],
      "nodes":[{"mesh":0},{"mesh":0,"translation":[0,5,0]},{"mesh":0,"weights":[2],"translation":[10,0,0]}],
      "meshes":[{"weights":[0.5],"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":1}]}]}],
      "buffers":[{"uri":"data.bin","byteLength":72}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36}],
      "accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3,"min":[0,0,0],"max":[1,1,0]},
        {"bufferView":1,"componentType":5126,"type":"VEC3","count":3,"min":[0,0,1],"max":[0,0,1]}]})";
    const std::string file = WriteGltf("morph.gltf", json, bin);
    tinygltf::Model model;
    ASSERT_TRUE(LoadModel(file, model));
    const Bounds expected = PosedBounds(model);
    EXPECT_EQ(expected.min[2], 0.5);
    EXPECT_EQ(expected.max[2], 2.0);
    const nlohmann::json dump = DumpOf(file);
    ExpectBox(dump, expected, 1e-6);
    EXPECT_EQ(PartCount(dump), 2);
}

// --- instances ---------------------------------------------------------------

// How many times each part is placed: the references to its mesh
// occurrence in the shared lists of all occurrences.
std::map<std::string, int> PlacementsPerPart(const nlohmann::json& dump) {
    std::map<std::string, int> placements;
    const nlohmann::json& objects = dump["objects"];
    for (const auto& [id, object] : objects.items()) {
        if (object["type"] != "occurrence") continue;
        for (const nlohmann::json& shared : object["shared"])
            ++placements[objects[shared["occurrence"].get<std::string>()]["partDefinition"].get<std::string>()];
    }
    return placements;
}

// A triangle placed three times by three nodes, and the same three
// placements as the instances of one node that is itself placed: the world
// box and the placements per part agree.
TEST(InstancedBoundingBox, InstancesPlaceTheMeshAsRepeatedNodesDo) {
    std::vector<uint8_t> bin;
    Append<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});                 // triangle, 36 bytes
    Append<float>(bin, {0, 0, 0, 5, 0, 0, 0, 5, 2});                 // translations, 36
    Append<float>(bin, {0, 0, 0, 1, 1, 0, 0, 0, 0.7071068f, 0.7071068f, 0, 0});  // rotations, 48
    Append<float>(bin, {1, 1, 1, 2, 2, 2, 1, 3, 1});                 // scales, 36
    const std::string common = R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
      "buffers":[{"uri":"data.bin","byteLength":156}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},
        {"buffer":0,"byteOffset":72,"byteLength":48},{"buffer":0,"byteOffset":120,"byteLength":36}],
      "accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3,"min":[0,0,0],"max":[1,1,0]},
        {"bufferView":1,"componentType":5126,"type":"VEC3","count":3},
        {"bufferView":2,"componentType":5126,"type":"VEC4","count":3},
        {"bufferView":3,"componentType":5126,"type":"VEC3","count":3}]})";
    const std::string repeated = WriteGltf("repeated.gltf", R"({"asset":{"version":"2.0"},"scene":0,
      "scenes":[{"nodes":[0]}],"nodes":[{"translation":[1,1,1],"children":[1,2,3]},
        {"mesh":0},
        {"mesh":0,"translation":[5,0,0],"rotation":[1,0,0,0],"scale":[2,2,2]},
        {"mesh":0,"translation":[0,5,2],"rotation":[0.7071068,0.7071068,0,0],"scale":[1,3,1]}],)" + common,
                                           bin);
    const nlohmann::json repeatedDump = DumpOf(repeated);
    const std::string instanced = WriteGltf("instanced.gltf", R"({"asset":{"version":"2.0"},"scene":0,
      "extensionsUsed":["EXT_mesh_gpu_instancing"],"extensionsRequired":["EXT_mesh_gpu_instancing"],
      "scenes":[{"nodes":[0]}],"nodes":[{"translation":[1,1,1],"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":
        {"attributes":{"TRANSLATION":1,"ROTATION":2,"SCALE":3}}}}],)" + common,
                                            bin);
    const nlohmann::json instancedDump = DumpOf(instanced);
    Bounds expected;
    for (int axis = 0; axis < 3; ++axis) {
        expected.min[axis] = repeatedDump["boundingBox"]["min"][axis].get<double>();
        expected.max[axis] = repeatedDump["boundingBox"]["max"][axis].get<double>();
    }
    EXPECT_EQ(expected.max[0], 8.0);  // the scaled placement reaches x = 1 + 5 + 2
    ExpectBox(instancedDump, expected, 1e-6);
    EXPECT_EQ(PlacementsPerPart(instancedDump), PlacementsPerPart(repeatedDump));
    EXPECT_EQ(PlacementsPerPart(instancedDump).begin()->second, 3);
    for (const nlohmann::json& message : instancedDump["messages"]) EXPECT_EQ(message["kind"], "info") << message;

    // The summary and the record count the instances; the model without
    // any has neither the line nor the member.
    const auto instancesLine = [](const std::string& file) {
        const CliRun run = RunImport({"--counts", file});
        const size_t line = run.out.find("\n    instances ");
        return line == std::string::npos ? std::string() : run.out.substr(line + 1, run.out.find('\n', line + 1) - line - 1);
    };
    EXPECT_EQ(instancesLine(instanced), "    instances              3");
    EXPECT_EQ(instancesLine(repeated), "");
    const auto recordCounts = [](const std::string& file) {
        return nlohmann::json::parse(RunImport({"--jsonl", "-", file}).out)["counts"];
    };
    EXPECT_EQ(recordCounts(instanced)["instances"], 3);
    EXPECT_FALSE(recordCounts(repeated).contains("instances"));

    // Counts that disagree fail the instances with a message naming the
    // node; the node's mesh then arrives once, at the node's own place.
    std::string broken = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":{"attributes":{"TRANSLATION":1,"ROTATION":2}}}}],)" +
                         common;
    const std::string rotations = R"("type":"VEC4","count":3)";
    broken.replace(broken.find(rotations), rotations.size(), R"("type":"VEC4","count":2)");
    const nlohmann::json brokenDump = DumpOf(WriteGltf("broken.gltf", broken, bin));
    EXPECT_EQ(PlacementsPerPart(brokenDump).begin()->second, 1);
    bool reported = false;
    for (const nlohmann::json& message : brokenDump["messages"])
        reported |= message["text"] == "invalid EXT_mesh_gpu_instancing in node 0: 2 instances of ROTATION when "
                                       "TRANSLATION has 3\n";
    EXPECT_TRUE(reported) << brokenDump["messages"];
}

// A file of one node with a mesh of one primitive of these positions (no
// indices), the node placed by translation.
std::string PositionsFile(const std::vector<float>& positions, const std::vector<double>& translation,
                          const char* name) {
    bench::GltfBuilder builder;
    nlohmann::json& document = builder.Document();
    document["scene"] = 0;
    document["scenes"] = {{{"nodes", {0}}}};
    document["nodes"] = {{{"mesh", 0}, {"translation", translation}}};
    const int accessor =
        builder.AddAccessor(builder.AddVectorView(positions, 0), bench::kFloat, positions.size() / 3, "VEC3");
    nlohmann::json primitive = {{"attributes", {{"POSITION", accessor}}}};
    document["meshes"] = nlohmann::json::array({{{"primitives", nlohmann::json::array({primitive})}}});
    const std::string file = (TestScratchFolder().Path() / name).string();
    builder.Write(file, bench::Container::kGlb);
    return file;
}

// A vertex with an infinite x leaves the box's other axes known: y and z
// keep their finite bounds through the node's translation, x reaches
// infinity, and no axis turns NaN (0 x inf in the placement made the other
// axes NaN, and a NaN first corner stayed).
TEST(BoundingBox, AnInfiniteCoordinateLeavesTheOtherAxesKnown) {
    const std::string file = PositionsFile({0, 0, 0, -INFINITY, 1, 0, 0, 1, 2}, {1, 2, 3}, "infinite.glb");
    CliRun run = RunImport({"--counts", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nbounding box: (-inf, 2, 3) to (1, 3, 5)\n"), std::string::npos) << run.out;
    CliRun record = RunImport({"--jsonl", "-", file});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const nlohmann::json box = nlohmann::json::parse(record.out)["boundingBox"];
    EXPECT_EQ(box["min"], nlohmann::json::parse("[null, 2, 3]")) << "JSON has no infinity";
    EXPECT_EQ(box["max"], nlohmann::json::parse("[1, 3, 5]"));
}

// A mesh's box is walked four vertices at a time, the last few one by one:
// wherever a bound, an infinity or a NaN falls among the lanes, the box is
// that of the numbers (NaN widens nothing), as one vertex at a time finds it.
TEST(BoundingBox, EveryLaneOfTheVertexWalkCounts) {
    struct Special {
        int vertex, axis;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Special> specials;
    };
    const Case cases[] = {
        {"least x in the second vertex", {{1, 0, -50}}},
        {"greatest y in the seventh", {{6, 1, 70}}},
        {"least z in the last, walked alone", {{9, 2, -90}}},
        {"greatest x in the fourth", {{3, 0, 40}}},
        {"NaN x in the first", {{0, 0, NAN}}},
        {"NaN x in the fifth, after the least in its lane", {{0, 0, -50}, {4, 0, NAN}}},
        {"infinite y in the sixth", {{5, 1, INFINITY}}},
        {"-infinite z in the eighth", {{7, 2, -INFINITY}}},
    };
    for (const Case& test : cases) {
        std::vector<float> positions;
        for (int vertex = 0; vertex < 10; ++vertex)
            for (int axis = 0; axis < 3; ++axis) positions.push_back(static_cast<float>((vertex * 7 + axis * 3) % 11));
        for (const Special& special : test.specials) positions[3 * special.vertex + special.axis] = special.value;
        double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (size_t at = 0; at < positions.size(); ++at) {
            const double value = positions[at];
            if (value < low[at % 3]) low[at % 3] = value;
            if (value > high[at % 3]) high[at % 3] = value;
        }
        char expected[160];
        std::snprintf(expected, sizeof expected, "\nbounding box: (%g, %g, %g) to (%g, %g, %g)\n", low[0], low[1],
                      low[2], high[0], high[1], high[2]);
        const std::string file = PositionsFile(positions, {0, 0, 0}, "lanes.glb");
        CliRun run = RunImport({"--counts", file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(expected), std::string::npos) << test.name << ": " << expected << run.out;
    }
}

}  // namespace
