// Geometry whose accessors have no buffer view of their own (compressed or
// only declared), quantized attributes, and the compressed forms, imported
// through the module and compared with the same mesh stored plainly.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/LeakCheckedTest.h"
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
                binary ? TestScratchFolder().Write(std::string(row.name) + ".glb",
                                       Glb(TwoMeshJson(row.indices, R"({"byteLength":42})"), bytes))
                       : TestScratchFolder().Write(std::string(row.name) + ".gltf",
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
    const std::string path = TestScratchFolder().Write("beyond.glb", Glb(TwoMeshJson(99, R"({"byteLength":42})"), bytes));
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
    const Imported plain = ImportFile(TestScratchFolder().Write("plain.gltf", PlainMeshGltf(mesh)));
    const Imported quantized = ImportFile(TestScratchFolder().Write("quantized.gltf", QuantizedMeshGltf(mesh, true)));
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
    const Imported undeclared = ImportFile(TestScratchFolder().Write("undeclared.gltf", QuantizedMeshGltf(GridMesh(), false)));
    EXPECT_EQ(undeclared.result.read, 0);
    const std::vector<std::string> expected = {
        "invalid oAccessor.componentType in accessor 1: 5120 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n",
        "invalid oAccessor.componentType in accessor 0: 5122 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n",
        "invalid afCoords.GetSize() in coordinates 0: 0\n"};
    EXPECT_EQ(undeclared.errors, expected);
    EXPECT_EQ(undeclared.dump["counts"]["triangles"], 0);
}

// The mesh compressed with libdraco's encoder arrives as the plain one,
// within the stream's quantization, with the extension reported supported:
// with float texture coordinates, with texture coordinates read through an
// accessor of normalised UNSIGNED_SHORT over the stream's floats, and from a
// primitive without indices, whose triangles are the stream's faces (its
// points alone, in the stream's order, are no triangle list).
TEST(DracoMesh, ImportsAsThePlainMesh) {
    const TestMesh mesh = GridMesh();
    const Imported plain = ImportFile(TestScratchFolder().Write("plain.gltf", PlainMeshGltf(mesh)));
    const DracoStream stream = EncodeDraco(mesh);
    // Quantization over the mesh's extent (2 in x and y, 0.5 in z; u and v 1).
    const Tolerance tolerance{2.0f / ((1 << kDracoPositionBits) - 1), 4.0f / ((1 << kDracoNormalBits) - 1),
                              1.0f / ((1 << kDracoTexCoordBits) - 1) + kTexCoordStep};
    struct Row {
        const char* name;
        DracoEdits edits;
    };
    const Row rows[] = {
        {"float texture coordinates", {}},
        {"UNSIGNED_SHORT texture coordinates", {.texCoordsAsUnsignedShort = true}},
        {"no indices", {.withoutIndices = true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Imported draco = ImportFile(TestScratchFolder().Write("draco.gltf", DracoMeshGltf(stream, row.edits)));
        EXPECT_EQ(draco.errors, std::vector<std::string>{});
        EXPECT_EQ(draco.dump["counts"]["triangles"], 32);
        ExpectSameModel(plain, draco, tolerance);
        EXPECT_TRUE(Contains(draco.infos, "required extension KHR_draco_mesh_compression supported\n"));
        EXPECT_TRUE(Contains(draco.infos, "used extension KHR_draco_mesh_compression supported\n"));
    }
}

// The document with a second node and mesh whose one primitive reads the
// vertex accessors of mesh 0's primitive as they are, without its
// extensions, and its indices through an accessor of its own over the same
// view.
std::string WithUncompressedTwin(const std::string& json) {
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(json);
    nlohmann::ordered_json primitive = document["meshes"][0]["primitives"][0];
    primitive.erase("extensions");
    auto& accessors = document["accessors"];
    accessors.push_back(accessors[primitive["indices"].get<size_t>()]);
    primitive["indices"] = accessors.size() - 1;
    document["meshes"].push_back({{"name", "twin"}, {"primitives", {primitive}}});
    document["nodes"].push_back({{"mesh", 1}, {"name", "twin"}});
    document["scenes"][0]["nodes"] = {0, 1};
    return document.dump();
}

// A Draco primitive whose accessors also hold the mesh uncompressed, in its
// own vertex order, and an uncompressed mesh that reads those accessors:
// decoding must not re-point them, or the uncompressed mesh would read the
// stream's vertex order with its own indices and its triangles collapse.
TEST(DracoMesh, AccessorsSharedWithAnUncompressedMeshKeepTheirData) {
    const TestMesh mesh = GridMesh();
    const Imported plain = ImportFile(TestScratchFolder().Write("plain.gltf", WithUncompressedTwin(PlainMeshGltf(mesh))));
    DracoEdits edits;
    edits.fallback = &mesh;
    const Imported shared =
        ImportFile(TestScratchFolder().Write("shared.gltf", WithUncompressedTwin(DracoMeshGltf(EncodeDraco(mesh), edits))));
    EXPECT_EQ(shared.errors, std::vector<std::string>{});
    EXPECT_EQ(shared.dump["counts"]["triangles"], 64);
    const Tolerance tolerance{2.0f / ((1 << kDracoPositionBits) - 1), 4.0f / ((1 << kDracoNormalBits) - 1),
                              1.0f / ((1 << kDracoTexCoordBits) - 1)};
    ExpectSameModel(plain, shared, tolerance);
}

// A Draco primitive whose POSITION accessor also holds the file's positions
// as the translations of a node's instances: decoding must leave that
// accessor alone, or the instances would be placed at the stream's
// quantized positions in the stream's vertex order.
TEST(DracoMesh, AnAccessorThatInstancesReadKeepsItsData) {
    const TestMesh mesh = GridMesh();
    DracoEdits edits;
    edits.fallback = &mesh;
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(DracoMeshGltf(EncodeDraco(mesh), edits));
    document["extensionsUsed"].push_back("EXT_mesh_gpu_instancing");
    document["nodes"].push_back({{"name", "placed"}, {"mesh", 0},
                                 {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", {{"TRANSLATION", 0}}}}}}}});
    document["scenes"][0]["nodes"].push_back(document["nodes"].size() - 1);
    const Imported imported = ImportFile(TestScratchFolder().Write("instanced.gltf", document.dump()));
    EXPECT_EQ(imported.errors, std::vector<std::string>{});
    std::vector<float> translations(mesh.positions.size(), NAN);
    for (const auto& [id, object] : imported.dump["objects"].items()) {
        const std::string name = object.value("name", "");
        if (object["type"] != "occurrence" || !name.starts_with("instance ")) continue;
        const size_t instance = std::stoul(name.substr(9));
        ASSERT_LT(3 * instance + 2, translations.size());
        const nlohmann::ordered_json& location = object["location"];  // null: the identity
        for (size_t axis = 0; axis < 3; ++axis)
            translations[3 * instance + axis] = location.is_null() ? 0.0f : location["matrix"][12 + axis].get<float>();
    }
    EXPECT_EQ(translations, mesh.positions);
}

// Two Draco primitives of one mesh over the same accessors (which hold no
// data of their own), one of them naming an attribute id its stream lacks.
// The failed one must be refused by the readers, in either order, not
// arrive with the data the other decoded into the shared accessors.
TEST(DracoMesh, AFailedPrimitiveSharingAccessorsIsRefused) {
    const std::string json = DracoMeshGltf(EncodeDraco(GridMesh()));
    for (const bool failedFirst : {true, false}) {
        SCOPED_TRACE(failedFirst ? "failed primitive first" : "failed primitive second");
        nlohmann::ordered_json document = nlohmann::ordered_json::parse(json);
        auto& primitives = document["meshes"][0]["primitives"];
        nlohmann::ordered_json failed = primitives[0];
        failed["extensions"]["KHR_draco_mesh_compression"]["attributes"]["POSITION"] = 99;
        primitives.insert(failedFirst ? primitives.begin() : primitives.end(), failed);
        const Imported imported = ImportFile(TestScratchFolder().Write("shared.gltf", document.dump()));
        const size_t failedIndex = failedFirst ? 0 : 1;
        ASSERT_FALSE(imported.errors.empty());
        EXPECT_EQ(imported.errors[0], "invalid KHR_draco_mesh_compression in mesh 0 primitive " +
                                          std::to_string(failedIndex) +
                                          ": attribute POSITION: the stream has no attribute with id 99\n");
        EXPECT_TRUE(Contains(imported.errors, "invalid m_oModel.bufferViews index -1\n"));
        EXPECT_TRUE(Contains(imported.errors, "invalid afCoords.GetSize() in coordinates 0: 0\n"));
        EXPECT_EQ(imported.dump["counts"]["triangles"], 32);
    }
}

// Streams that cannot be used: a clear error naming the mesh and primitive,
// the primitive refused by the readers as one without buffer views, nothing
// left alive, the rest of the read going on.
TEST(DracoMesh, UnusableStreamsEndInAClearError) {
    const DracoStream stream = EncodeDraco(GridMesh());
    struct Row {
        const char* name;
        DracoEdits edits;
        const char* reason;
    };
    const Row rows[] = {
        {"truncated", {.truncateTo = stream.bytes.size() / 2}, "the stream does not decode"},
        {"header-only", {.truncateTo = 12}, "the stream does not decode"},
        {"corrupt-header", {.corruptFrom = 8}, "the stream does not decode"},
        {"corrupt-data", {.corruptFrom = stream.bytes.size() / 3}, ""},
        {"absurd-vertex-count", {.hugeCountAt = 12}, "the stream does not decode"},
        {"absurd-face-count", {.hugeCountAt = 13}, "the stream does not decode"},
        {"more-points-declared", {.extraPoints = 5}, "attribute COLOR_0: 25 points where accessor 4 declares 30"},
        {"wrong-attribute-id", {.positionIdShift = 7}, "attribute POSITION: the stream has no attribute with id 7"},
        {"no-such-buffer-view", {.viewShift = 3}, "no buffer view 3"},
        // Clamping the negative positions to 0 would flatten the mesh.
        {"positions-as-unsigned-byte", {.positionsAsUnsignedByte = true},
         "outside the range of normalised UNSIGNED_BYTE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HostCounts before = HostCounts::Now();
        const Imported imported = ImportFile(TestScratchFolder().Write(std::string(row.name) + ".gltf", DracoMeshGltf(stream, row.edits)));
        EXPECT_EQ(HostCounts::Now(), before);
        EXPECT_EQ(imported.result.read, 0);
        ASSERT_FALSE(imported.errors.empty());
        EXPECT_EQ(imported.errors[0].rfind("invalid KHR_draco_mesh_compression in mesh 0 primitive 0: ", 0), 0u)
            << imported.errors[0];
        EXPECT_NE(imported.errors[0].find(row.reason), std::string::npos) << imported.errors[0];
        EXPECT_EQ(imported.dump["counts"]["triangles"], 0);
    }
}

// assimp's Draco-compressed engine and its uncompressed binary original: the
// same tree, parts, materials and triangles, positions within the file's
// quantization. The compressed file's own accessors declare 65,311
// triangles: its encoder dropped the original's 10,419 degenerate ones.
TEST(DracoMesh, CompressedEngineMatchesItsBinaryOriginal) {
    const std::string folder = "/usr/share/assimp/models/glTF2/";
    const Imported original = ImportFile(folder + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
    Imported compressed = ImportFile(folder + "draco/2CylinderEngine.gltf");
    if (original.result.read == ImportResult::kNotRun) GTEST_SKIP() << "assimp-testmodels not installed";
    // The compressed file's materials are single-sided, the original's
    // double-sided: the styles' side flags are the one material difference
    // between the two files themselves.
    auto& styles = compressed.dump["graphics"]["styles"];
    for (size_t style = 0; style < styles.size(); ++style) {
        EXPECT_EQ(styles[style]["flags"], 7);
        styles[style]["flags"] = original.dump["graphics"]["styles"][style]["flags"];
    }
    EXPECT_EQ(compressed.errors, std::vector<std::string>{});
    EXPECT_EQ(original.dump["counts"]["triangles"], 75730);
    EXPECT_EQ(compressed.dump["counts"]["triangles"], 65311);
    // Its streams quantize positions to 11 bits of each primitive's extent
    // (every corner lies within that step of the original, not within a
    // 12-bit one) and normals to about 1/100.
    const Tolerance tolerance{0.0f, 0.02f, 0.0f, true, 11};
    ExpectSameModel(original, compressed, tolerance);
}

// The mesh in meshopt-compressed views, plain and quantized, as .gltf and
// as .glb (where tinygltf would copy the BIN chunk into the fallback
// buffer), arrives as the plain one within the encoders' steps.
TEST(MeshoptMesh, ImportsAsThePlainMesh) {
    const TestMesh mesh = GridMesh();
    const Imported plain = ImportFile(TestScratchFolder().Write("plain.gltf", PlainMeshGltf(mesh)));
    struct Row {
        const char* name;
        bool quantized;
        bool binary;
        Tolerance tolerance;
    };
    const Row rows[] = {
        {"floats.gltf", false, false, {0.0f, 0.0f, kExponentialStep}},
        {"floats.glb", false, true, {0.0f, 0.0f, kExponentialStep}},
        {"quantized.gltf", true, false, {kPositionStep, kOctahedralStep, kTexCoordStep}},
        {"quantized.glb", true, true, {kPositionStep, kOctahedralStep, kTexCoordStep}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MeshoptFile file = MeshoptMesh(mesh, row.quantized);
        const Imported meshopt =
            ImportFile(TestScratchFolder().Write(row.name, row.binary ? MeshoptGlb(file) : MeshoptGltf(file)));
        EXPECT_EQ(meshopt.errors, std::vector<std::string>{});
        ExpectSameModel(plain, meshopt, row.tolerance);
        EXPECT_TRUE(Contains(meshopt.infos, "required extension EXT_meshopt_compression supported\n"));
        EXPECT_TRUE(Contains(meshopt.infos, "used extension EXT_meshopt_compression supported\n"));
    }
}

// Views that cannot be decoded: a clear error naming the view, then the
// readers refuse the empty fallback buffer (nothing is read as zeros), and
// nothing is left alive. Each row breaks one stream of a .glb.
TEST(MeshoptMesh, UndecodableViewsEndInAClearError) {
    const TestMesh mesh = GridMesh();
    struct Row {
        const char* name;
        MeshoptEdits edits;
        const char* reason;
    };
    const Row rows[] = {
        {"truncated-positions", {.stream = 0, .truncateTo = 60}, "buffer view 0: the stream does not decode"},
        {"fewer-bytes-than-the-elements-need", {.stream = 0, .truncateTo = 10},
         "buffer view 0: 25 elements of 12 bytes cannot come from a stream of 10 bytes"},
        // The output is refused before it is allocated: 200 MB here, from a
        // stream of a few hundred bytes under a byteLength nothing backs.
        {"output-beyond-what-the-stream-holds", {.stream = 0, .extraCount = (1u << 24) - 25, .lengthFollowsCount = true},
         "buffer view 0: 16777216 elements of 12 bytes cannot come from a stream of "},
        {"corrupt-indices", {.stream = 3, .corruptFrom = 1}, "buffer view 3: the stream does not decode"},
        {"attribute-stride-6", {.stream = 0, .stride = 6}, "buffer view 0: byteStride 6 for ATTRIBUTES"},
        {"attribute-stride-260", {.stream = 0, .stride = 260}, "buffer view 0: byteStride 260 for ATTRIBUTES"},
        {"index-stride-3", {.stream = 3, .stride = 3}, "buffer view 3: byteStride 3 for indices (2 or 4)"},
        {"triangles-not-by-three", {.stream = 3, .extraCount = 1}, "buffer view 3: count 97 for TRIANGLES"},
        {"octahedral-stride-12", {.stream = 1, .filter = "OCTAHEDRAL"}, "buffer view 1: byteStride 12 for its filter"},
        {"quaternion-stride-12", {.stream = 1, .filter = "QUATERNION"}, "buffer view 1: byteStride 12 for its filter"},
        {"more-than-the-view-holds", {.stream = 0, .extraCount = 3}, "buffer view 0: 28 elements of 12 bytes exceed"},
        {"unknown-mode", {.stream = 2, .mode = "STRIPS"}, "buffer view 2: unknown mode \"STRIPS\""},
        {"source-outside-buffer", {.stream = 3, .sourceShift = 100000}, "buffer view 3: its bytes lie outside buffer 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HostCounts before = HostCounts::Now();
        const Imported imported =
            ImportFile(TestScratchFolder().Write(std::string(row.name) + ".glb", MeshoptGlb(MeshoptMesh(mesh, false, row.edits))));
        EXPECT_EQ(HostCounts::Now(), before);
        EXPECT_EQ(imported.result.read, 0);
        ASSERT_GE(imported.errors.size(), 2u);
        EXPECT_EQ(imported.errors[0].rfind("invalid EXT_meshopt_compression in ", 0), 0u) << imported.errors[0];
        EXPECT_NE(imported.errors[0].find(row.reason), std::string::npos) << imported.errors[0];
        // The reader of that view finds the fallback buffer empty.
        EXPECT_EQ(imported.errors[1].rfind("invalid oBuffer.data index ", 0), 0u) << imported.errors[1];
        // Without positions or indices the primitive fails; without normals
        // or texture coordinates it arrives without them.
        EXPECT_EQ(imported.dump["counts"]["triangles"], row.edits.stream == 0 || row.edits.stream == 3 ? 0 : 32);
    }
}

// Members of the extension objects that tinygltf's own values would
// misread: integers of 2^32 and more (kept in an int, 4294967296 reads as
// 0), a filter that is not a name (taken as NONE), a parent view whose
// byteStride disagrees with the stream's (scrambled elements). Each is
// refused with its reason; what the refused stream held does not arrive.
TEST(CompressedStreams, MembersThatWouldBeMisreadAreRefused) {
    const TestMesh mesh = GridMesh();
    const DracoStream stream = EncodeDraco(mesh);
    const std::string draco = DracoMeshGltf(stream);
    const std::string meshopt = MeshoptGltf(MeshoptMesh(mesh, false));
    const std::string dracoMember = "/meshes/0/primitives/0/extensions/KHR_draco_mesh_compression/";
    const auto meshoptMember = [](int view, const char* name) {
        return "/bufferViews/" + std::to_string(view) + "/extensions/EXT_meshopt_compression/" + name;
    };
    const std::string dracoError = "invalid KHR_draco_mesh_compression in mesh 0 primitive 0: ";
    const std::string meshoptError = "invalid EXT_meshopt_compression in buffer view ";
    struct Row {
        const char* name;
        const std::string& file;
        std::string pointer;
        nlohmann::ordered_json value;
        std::string error;
        int triangles;  // positions (Draco, meshopt view 0) lost: none; texture coordinates (view 2): all
    };
    const Row rows[] = {
        {"Draco view 2^32", draco, dracoMember + "bufferView", 4294967296u, dracoError + "no buffer view 4294967296\n", 0},
        {"Draco id 2^32 over NORMAL's", draco, dracoMember + "attributes/POSITION", 4294967296u + stream.normalId,
         dracoError + "attribute POSITION has no valid id\n", 0},
        {"meshopt buffer 2^32", meshopt, meshoptMember(0, "buffer"), 4294967296u,
         meshoptError + "0: buffer 4294967296 outside the list\n", 0},
        {"meshopt byteOffset 2^62", meshopt, meshoptMember(0, "byteOffset"), uint64_t(1) << 62,
         meshoptError + "0: its bytes lie outside buffer 0\n", 0},
        {"meshopt count 2^32 + 25", meshopt, meshoptMember(0, "count"), 4294967296u + 25,
         meshoptError + "0: 4294967321 elements of 12 bytes exceed the view's byteLength 300\n", 0},
        {"meshopt byteLength beyond 2^64", meshopt, meshoptMember(0, "byteLength"), 1.8446744073709552e19,
         meshoptError + "0: no valid byteLength\n", 0},
        {"meshopt filter 7", meshopt, meshoptMember(2, "filter"), 7, meshoptError + "2: filter 7 is not a name\n", 32},
        {"parent byteStride 12 for a stride of 8", meshopt, "/bufferViews/2/byteStride", 12,
         meshoptError + "2: byteStride 8 where the view has 12\n", 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::ordered_json document = nlohmann::ordered_json::parse(row.file);
        document[nlohmann::ordered_json::json_pointer(row.pointer)] = row.value;
        const Imported imported = ImportFile(TestScratchFolder().Write("edited.gltf", document.dump()));
        EXPECT_EQ(imported.errors.empty() ? std::string() : imported.errors[0], row.error);
        EXPECT_EQ(imported.dump["counts"]["triangles"], row.triangles);
    }
}

// A document where mesh 0 hangs under two nodes, and (meshopt) a second
// primitive reads the same views through accessors of its own.
std::string SharedTwice(const std::string& json, bool secondPrimitive) {
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(json);
    document["nodes"].push_back({{"mesh", 0}, {"name", "again"}});
    document["scenes"][0]["nodes"] = {0, 1};
    if (secondPrimitive) {
        auto& accessors = document["accessors"];
        const size_t first = accessors.size();
        for (size_t index = 0; index < 4; ++index) accessors.push_back(accessors[index]);
        auto primitive = document["meshes"][0]["primitives"][0];
        primitive["attributes"] = {{"POSITION", first}, {"NORMAL", first + 1}, {"TEXCOORD_0", first + 2}};
        primitive["indices"] = first + 3;
        document["meshes"][0]["primitives"].push_back(primitive);
    }
    return document.dump();
}

// A broken stream is decoded once per read, not once per node that shows
// its mesh nor once per accessor over its view: one error each.
TEST(CompressedStreams, AreDecodedOncePerReadWhateverReferencesThem) {
    const TestMesh mesh = GridMesh();
    DracoEdits draco;
    draco.truncateTo = 20;
    const Imported dracoImport = ImportFile(
        TestScratchFolder().Write("draco.gltf", SharedTwice(DracoMeshGltf(EncodeDraco(mesh), draco), false)));
    MeshoptEdits meshopt;
    meshopt.stream = 0;
    meshopt.truncateTo = 10;
    const Imported meshoptImport =
        ImportFile(TestScratchFolder().Write("meshopt.gltf", SharedTwice(MeshoptGltf(MeshoptMesh(mesh, false, meshopt)), true)));
    const auto count = [](const Imported& imported, const std::string& prefix) {
        return std::count_if(imported.errors.begin(), imported.errors.end(),
                             [&](const std::string& error) { return error.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count(dracoImport, "invalid KHR_draco_mesh_compression"), 1);
    EXPECT_EQ(count(meshoptImport, "invalid EXT_meshopt_compression"), 1);
    // Both primitives' POSITION readers then meet the empty fallback buffer.
    EXPECT_EQ(count(meshoptImport, "invalid oBuffer.data index"), 2);
}

}  // namespace
