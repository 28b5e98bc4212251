// Geometry whose accessors have no buffer view of their own (compressed or
// only declared), quantized attributes, and the compressed forms, imported
// through the module and compared with the same mesh stored plainly.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/compression/MeshFiles.h"

namespace {

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// One triangle used by two meshes: mesh 0 names the index accessor under
// test, mesh 1 is sound and must arrive whatever happens to mesh 0.
std::string TwoMeshJson(int meshZeroIndices, const std::string& bufferJson) {
    return R"({"asset":{"version":"2.0"},"extensionsRequired":["EXT_example_compression"],
"extensionsUsed":["EXT_example_compression"],"scenes":[{"nodes":[0,1]}],"nodes":[{"mesh":0},{"mesh":1}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":)" +
           std::to_string(meshZeroIndices) + R"(}]},{"primitives":[{"attributes":{"POSITION":0},"indices":3}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
{"componentType":5123,"count":3,"type":"SCALAR"},
{"bufferView":9,"componentType":5123,"count":3,"type":"SCALAR"},
{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
"buffers":[)" + bufferJson + "]}";
}

Bytes TriangleBytes() {
    Bytes bytes;
    AppendRaw(bytes, std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    AppendRaw(bytes, std::vector<uint16_t>{0, 1, 2});
    return bytes;
}

// tinygltf refuses a whole file when a primitive's index accessor has no
// usable buffer view; the file is read with everything else, and only that
// primitive fails, with the accessor readers' message.
TEST(MissingIndexView, OnlyThePrimitiveFailsAndTheRestArrives) {
    struct Row {
        const char* name;
        int indices;
        const char* error;
    };
    const Row rows[] = {
        {"no-view", 1, "invalid m_oModel.bufferViews index -1\n"},
        {"view-beyond-list", 2, "invalid m_oModel.bufferViews index 9\n"},
    };
    const Bytes bytes = TriangleBytes();
    for (const Row& row : rows) {
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (binary ? ".glb" : ".gltf"));
            const std::string path =
                binary ? WriteTestFile(std::string(row.name) + ".glb",
                                       Glb(TwoMeshJson(row.indices, R"({"byteLength":42})"), bytes))
                       : WriteTestFile(std::string(row.name) + ".gltf",
                                       TwoMeshJson(row.indices, R"({"byteLength":42,"uri":"data:application/octet-stream;base64,)" +
                                                                    Base64(bytes) + R"("})"));
            const Imported imported = ImportFile(path);
            EXPECT_EQ(imported.result.fastCheck, 0);
            EXPECT_EQ(imported.result.read, 0);
            EXPECT_EQ(imported.errors, std::vector<std::string>{row.error});
            EXPECT_TRUE(Contains(imported.warnings, "required extension EXT_example_compression not supported"));
            EXPECT_TRUE(Contains(imported.warnings, "used extension EXT_example_compression not supported"));
            EXPECT_EQ(imported.dump["counts"]["parts"], 2);
            EXPECT_EQ(imported.dump["counts"]["triangles"], 1);
        }
    }
}

// An index beyond the accessor list is not a missing view: still refused.
TEST(MissingIndexView, IndexBeyondTheAccessorListIsStillRefused) {
    const Bytes bytes = TriangleBytes();
    const std::string path = WriteTestFile("beyond.glb", Glb(TwoMeshJson(99, R"({"byteLength":42})"), bytes));
    const Imported imported = ImportFile(path);
    EXPECT_EQ(imported.result.fastCheck, -1006);
    ASSERT_FALSE(imported.errors.empty());
    EXPECT_NE(imported.errors[0].find("primitive indices accessor out of bounds"), std::string::npos)
        << imported.errors[0];
}

// The mesh stored with the quantized types arrives as the plain one, within
// the quantization step, and the extension is reported as supported.
TEST(QuantizedMesh, ImportsAsThePlainMesh) {
    const TestMesh mesh = GridMesh();
    const Imported plain = ImportFile(WriteTestFile("plain.gltf", PlainMeshGltf(mesh)));
    const Imported quantized = ImportFile(WriteTestFile("quantized.gltf", QuantizedMeshGltf(mesh, true)));
    ASSERT_EQ(plain.errors, std::vector<std::string>{});
    EXPECT_EQ(quantized.errors, std::vector<std::string>{});
    EXPECT_EQ(plain.dump["counts"]["triangles"], 32);
    ExpectSameModel(plain, quantized, {kPositionStep, kNormalStep, kTexCoordStep});
    EXPECT_TRUE(Contains(quantized.infos, "required extension KHR_mesh_quantization supported\n"));
    EXPECT_TRUE(Contains(quantized.infos, "used extension KHR_mesh_quantization supported\n"));
}

// The same file without the declaration keeps today's errors exactly: the
// positions and normals are refused, the primitive has no coordinates.
TEST(QuantizedMesh, UndeclaredQuantizationKeepsTodaysErrors) {
    const Imported undeclared = ImportFile(WriteTestFile("undeclared.gltf", QuantizedMeshGltf(GridMesh(), false)));
    EXPECT_EQ(undeclared.result.read, 0);
    const std::vector<std::string> expected = {
        "invalid oAccessor.componentType in accessor 1: 5120 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n",
        "invalid oAccessor.componentType in accessor 0: 5122 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n",
        "invalid afCoords.GetSize() in coordinates 0: 0\n"};
    EXPECT_EQ(undeclared.errors, expected);
    EXPECT_EQ(undeclared.dump["counts"]["triangles"], 0);
}

}  // namespace
