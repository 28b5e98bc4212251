#include "tests/compression/MeshFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <unordered_map>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"

std::string Base64(const Bytes& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const uint32_t chunk = uint32_t(bytes[at]) << 16 | (at + 1 < bytes.size() ? uint32_t(bytes[at + 1]) << 8 : 0) |
                               (at + 2 < bytes.size() ? uint32_t(bytes[at + 2]) : 0);
        text += kDigits[chunk >> 18 & 63];
        text += kDigits[chunk >> 12 & 63];
        text += at + 1 < bytes.size() ? kDigits[chunk >> 6 & 63] : '=';
        text += at + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
    }
    return text;
}

std::string Glb(std::string json, Bytes bin) {
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::string glb;
    auto word = [&glb](size_t value) {
        for (int shift = 0; shift < 32; shift += 8) glb += static_cast<char>((value >> shift) & 0xFF);
    };
    glb += "glTF";
    word(2);
    word(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size()));
    word(json.size());
    glb += "JSON" + json;
    if (!bin.empty()) {
        word(bin.size());
        glb += std::string("BIN\0", 4);
        glb.append(bin.begin(), bin.end());
    }
    return glb;
}

std::filesystem::path TestFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-files" / "compression" / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string WriteTestFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = TestFolder() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

Imported ImportFile(const std::string& path) {
    Imported imported;
    PluginHost host;
    if (!host.Load(PluginHost::DefaultModulePath())) {
        ADD_FAILURE() << host.LoadError();
        return imported;
    }
    imported.result = host.Import(path);
    DumpOptions options;
    options.fullArrays = true;
    imported.dump = DumpImport(host, path, imported.result, options);
    for (const HostMessage& message : host.Messages()) {
        auto& texts = message.kind == HostMessage::kError     ? imported.errors
                      : message.kind == HostMessage::kWarning ? imported.warnings
                                                              : imported.infos;
        texts.push_back(message.Utf8());
    }
    return imported;
}

TestMesh GridMesh() {
    TestMesh mesh;
    constexpr int kSide = 5;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const float x = -1.0f + 2.0f * column / (kSide - 1);
            const float y = -1.0f + 2.0f * row / (kSide - 1);
            const float z = 0.5f * x * x - 0.25f;
            mesh.positions.insert(mesh.positions.end(), {x, y, z});
            // The surface z = x^2 / 2 has the normal (-x, 0, 1), normalised.
            const float length = std::sqrt(x * x + 1.0f);
            mesh.normals.insert(mesh.normals.end(), {-x / length, 0.0f, 1.0f / length});
            mesh.texCoords.insert(mesh.texCoords.end(), {column / float(kSide - 1), 1.0f - row / float(kSide - 1)});
        }
    }
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int column = 0; column + 1 < kSide; ++column) {
            const uint16_t corner = static_cast<uint16_t>(row * kSide + column);
            mesh.indices.insert(mesh.indices.end(), {corner, uint16_t(corner + 1), uint16_t(corner + kSide + 1),
                                                     corner, uint16_t(corner + kSide + 1), uint16_t(corner + kSide)});
        }
    }
    return mesh;
}

using Json = nlohmann::ordered_json;

// The parts every form shares: one scene, one node, one material, and the
// members the writers fill.
Json MeshDocument() {
    return Json{{"asset", {{"version", "2.0"}}},
                {"scene", 0},
                {"scenes", Json::array({{{"nodes", {0}}}})},
                {"nodes", Json::array({{{"mesh", 0}, {"name", "grid"}}})},
                {"materials", Json::array({{{"name", "paint"},
                                            {"pbrMetallicRoughness",
                                             {{"baseColorFactor", {0.8, 0.3, 0.2, 1.0}}, {"metallicFactor", 0.5}}}}})},
                {"meshes", Json::array({{{"name", "grid"},
                                         {"primitives", Json::array({{{"material", 0}, {"mode", 4}}})}}})},
                // Present from the start: the document's members live in one
                // vector, so a member added later would move the primitive
                // that the writers hold by reference.
                {"accessors", Json::array()},
                {"bufferViews", Json::array()}};
}

// Appends bytes to the buffer, 4-byte aligned, and a view over them.
int AddView(Json& document, Bytes& buffer, const Bytes& bytes, size_t stride) {
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    Json view{{"buffer", 0}, {"byteOffset", buffer.size()}, {"byteLength", bytes.size()}};
    if (stride != 0) view["byteStride"] = stride;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    document["bufferViews"].push_back(view);
    return static_cast<int>(document["bufferViews"].size() - 1);
}

std::string WithBuffer(Json document, const Bytes& buffer) {
    document["buffers"] = Json::array(
        {{{"byteLength", buffer.size()}, {"uri", "data:application/octet-stream;base64," + Base64(buffer)}}});
    return document.dump();
}

namespace {

int AddAccessor(Json& document, int view, int componentType, const char* type, size_t count, bool normalized) {
    Json accessor{{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized) accessor["normalized"] = true;
    document["accessors"].push_back(accessor);
    return static_cast<int>(document["accessors"].size() - 1);
}

// Values rounded to integers of type T after scaling, each element padded
// to stride bytes.
template <class T>
Bytes Quantized(const std::vector<float>& values, size_t components, float scale, size_t stride) {
    Bytes bytes;
    for (size_t at = 0; at < values.size(); at += components) {
        const size_t start = bytes.size();
        for (size_t component = 0; component < components; ++component)
            AppendRaw(bytes, std::vector<T>{static_cast<T>(std::lround(values[at + component] * scale))});
        bytes.resize(start + stride, 0);
    }
    return bytes;
}

}  // namespace

std::string PlainMeshGltf(const TestMesh& mesh) {
    Json document = MeshDocument();
    Bytes buffer;
    Bytes bytes;
    Json& primitive = document["meshes"][0]["primitives"][0];
    const size_t vertices = mesh.VertexCount();
    AppendRaw(bytes, mesh.positions);
    primitive["attributes"]["POSITION"] = AddAccessor(document, AddView(document, buffer, bytes), 5126, "VEC3", vertices, false);
    bytes.clear();
    AppendRaw(bytes, mesh.normals);
    primitive["attributes"]["NORMAL"] = AddAccessor(document, AddView(document, buffer, bytes), 5126, "VEC3", vertices, false);
    bytes.clear();
    AppendRaw(bytes, mesh.texCoords);
    primitive["attributes"]["TEXCOORD_0"] =
        AddAccessor(document, AddView(document, buffer, bytes), 5126, "VEC2", vertices, false);
    bytes.clear();
    AppendRaw(bytes, mesh.indices);
    primitive["indices"] = AddAccessor(document, AddView(document, buffer, bytes), 5123, "SCALAR", mesh.indices.size(), false);
    return WithBuffer(document, buffer);
}

std::string QuantizedMeshGltf(const TestMesh& mesh, bool declareQuantization) {
    Json document = MeshDocument();
    if (declareQuantization) {
        document["extensionsUsed"] = {"KHR_mesh_quantization"};
        document["extensionsRequired"] = {"KHR_mesh_quantization"};
    }
    Bytes buffer;
    Json& primitive = document["meshes"][0]["primitives"][0];
    const size_t vertices = mesh.VertexCount();
    primitive["attributes"]["POSITION"] =
        AddAccessor(document, AddView(document, buffer, Quantized<int16_t>(mesh.positions, 3, 32767.0f, 8), 8), 5122,
                    "VEC3", vertices, true);
    primitive["attributes"]["NORMAL"] =
        AddAccessor(document, AddView(document, buffer, Quantized<int8_t>(mesh.normals, 3, 127.0f, 4), 4), 5120,
                    "VEC3", vertices, true);
    primitive["attributes"]["TEXCOORD_0"] =
        AddAccessor(document, AddView(document, buffer, Quantized<uint16_t>(mesh.texCoords, 2, 65535.0f, 4), 4), 5123,
                    "VEC2", vertices, true);
    Bytes bytes;
    AppendRaw(bytes, mesh.indices);
    primitive["indices"] = AddAccessor(document, AddView(document, buffer, bytes), 5123, "SCALAR", mesh.indices.size(), false);
    return WithBuffer(document, buffer);
}

namespace {

// One triangle corner: coordinates, normal, texture coordinates.
using Corner = std::vector<float>;
using Triangle = std::array<Corner, 3>;

std::vector<Triangle> TrianglesOf(const nlohmann::ordered_json& tessellation) {
    const auto& coordinates = tessellation["coordinates"]["values"];
    const auto& normals = tessellation["normals"]["values"];
    const auto& texCoords = tessellation["textureCoordinates"]["values"];
    const auto& tuples = tessellation["cornerTuples"]["values"];
    const int sets = tessellation["faces"][0]["textureSetCount"].is_number() ? tessellation["faces"][0]["textureSetCount"].get<int>() : 0;
    const size_t tupleLength = 2 + static_cast<size_t>(sets);
    std::vector<Triangle> triangles;
    const size_t corners = tuples.size() / tupleLength;
    for (size_t first = 0; first + 3 <= corners; first += 3) {
        Triangle triangle;
        for (size_t corner = 0; corner < 3; ++corner) {
            const size_t tuple = (first + corner) * tupleLength;
            Corner values;
            const size_t coordinate = tuples[tuple + tupleLength - 1].get<size_t>();
            const size_t normal = tuples[tuple].get<size_t>();
            for (size_t k = 0; k < 3; ++k) values.push_back(coordinates[coordinate + k].get<float>());
            for (size_t k = 0; k < 3; ++k) values.push_back(normals[normal + k].get<float>());
            for (size_t set = 0; set < static_cast<size_t>(sets); ++set) {
                const size_t texCoord = tuples[tuple + 1 + set].get<size_t>();
                values.push_back(texCoords[texCoord].get<float>());
                values.push_back(texCoords[texCoord + 1].get<float>());
            }
            triangle[corner] = values;
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// Normals are compared as directions: an encoder stores unit vectors, and
// a file's normals need not have length 1 (nor any length at all).
bool NormalsMatch(const float* a, const float* b, float allowed) {
    const float lengthA = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lengthB = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (lengthA < 1e-6f) return true;
    if (lengthB < 1e-6f) return false;
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(a[k] / lengthA - b[k] / lengthB) <= allowed)) return false;
    return true;
}

bool CornersMatch(const Corner& a, const Corner& b, const Tolerance& tolerance) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (k == 3 && !NormalsMatch(&a[3], &b[3], tolerance.normal)) return false;
        if (k >= 3 && k < 6) continue;
        const float allowed = k < 3 ? tolerance.position : tolerance.texCoord;
        if (!(std::fabs(a[k] - b[k]) <= allowed)) return false;
    }
    return true;
}

// Some rotation of b's corners (the winding kept) matches a's.
bool TrianglesMatch(const Triangle& a, const Triangle& b, const Tolerance& tolerance) {
    for (size_t shift = 0; shift < 3; ++shift) {
        bool all = true;
        for (size_t corner = 0; corner < 3 && all; ++corner)
            all = CornersMatch(a[corner], b[(corner + shift) % 3], tolerance);
        if (all) return true;
    }
    return false;
}

// The largest coordinate difference of the closest rotation of b onto a.
float PositionDistance(const Triangle& a, const Triangle& b) {
    float best = std::numeric_limits<float>::max();
    for (size_t shift = 0; shift < 3; ++shift) {
        float largest = 0.0f;
        for (size_t corner = 0; corner < 3; ++corner)
            for (size_t k = 0; k < 3; ++k)
                largest = std::max(largest, std::fabs(a[corner][k] - b[(corner + shift) % 3][k]));
        best = std::min(best, largest);
    }
    return best;
}

// Triangles bucketed by the cell of their centroid, for matching without
// a quadratic search.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    size_t operator()(const CellKey& key) const noexcept {
        return std::hash<int64_t>()(key.x * 73856093 ^ key.y * 19349663 ^ key.z * 83492791);
    }
};

CellKey CellOf(const Triangle& triangle, double cell, int dx = 0, int dy = 0, int dz = 0) {
    double centre[3] = {0, 0, 0};
    for (const Corner& corner : triangle)
        for (int k = 0; k < 3; ++k) centre[k] += corner[k] / 3.0;
    return {static_cast<int64_t>(std::floor(centre[0] / cell)) + dx, static_cast<int64_t>(std::floor(centre[1] / cell)) + dy,
            static_cast<int64_t>(std::floor(centre[2] / cell)) + dz};
}

// The largest range of the tessellation's coordinates along x, y or z.
float CoordinateExtent(const nlohmann::ordered_json& tessellation) {
    const auto& coordinates = tessellation["coordinates"]["values"];
    float extent = 0.0f;
    for (size_t axis = 0; axis < 3; ++axis) {
        float low = std::numeric_limits<float>::max();
        float high = std::numeric_limits<float>::lowest();
        for (size_t at = axis; at < coordinates.size(); at += 3) {
            low = std::min(low, coordinates[at].get<float>());
            high = std::max(high, coordinates[at].get<float>());
        }
        if (high >= low) extent = std::max(extent, high - low);
    }
    return extent;
}

void ExpectSameTriangles(const nlohmann::ordered_json& expected, const nlohmann::ordered_json& actual,
                         Tolerance tolerance, const std::string& id) {
    if (tolerance.positionBits != 0)
        tolerance.position = CoordinateExtent(expected) / static_cast<float>((1 << tolerance.positionBits) - 1);
    std::vector<Triangle> wanted = TrianglesOf(expected);
    std::vector<Triangle> got = TrianglesOf(actual);
    if (tolerance.withoutDegenerate) {
        const auto degenerate = [](const Triangle& triangle) {
            const auto same = [](const Corner& a, const Corner& b) { return std::equal(a.begin(), a.begin() + 3, b.begin()); };
            return same(triangle[0], triangle[1]) || same(triangle[1], triangle[2]) || same(triangle[0], triangle[2]);
        };
        // Only the expected side: quantization may itself collapse a
        // thin triangle of the original, which then still has to match.
        std::erase_if(wanted, degenerate);
    }
    ASSERT_EQ(wanted.size(), got.size()) << id;
    const double cell = std::max(8.0 * tolerance.position, 1e-6);
    std::unordered_map<CellKey, std::vector<size_t>, CellHash> cells;
    for (size_t index = 0; index < got.size(); ++index) cells[CellOf(got[index], cell)].push_back(index);
    std::vector<bool> used(got.size(), false);
    size_t unmatched = 0;
    for (const Triangle& triangle : wanted) {
        bool found = false;
        size_t best = 0;
        float bestDistance = 0.0f;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto bucket = cells.find(CellOf(triangle, cell, dx, dy, dz));
                    if (bucket == cells.end()) continue;
                    // The closest unused match: a model may hold the same
                    // triangle twice (two sides), or nearly the same.
                    for (size_t index : bucket->second) {
                        if (used[index] || !TrianglesMatch(triangle, got[index], tolerance)) continue;
                        const float distance = PositionDistance(triangle, got[index]);
                        if (!found || distance < bestDistance) {
                            best = index;
                            bestDistance = distance;
                            found = true;
                        }
                    }
                }
        if (found) {
            used[best] = true;
        } else {
            ++unmatched;
        }
    }
    EXPECT_EQ(unmatched, 0u) << id << ": triangles without a match within the tolerance";
}

}  // namespace

namespace {

// Equal JSON, reals within a relative 1e-6: transforms written as decimal
// text in one file and as float32 in the other differ in their last digits.
bool NearlyEqual(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    if (a.is_number_float() || b.is_number_float()) {
        if (!a.is_number() || !b.is_number()) return false;
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (const auto& [key, value] : a.items())
            if (!b.contains(key) || !NearlyEqual(value, b[key])) return false;
        return true;
    }
    if (a.is_array()) {
        for (size_t at = 0; at < a.size(); ++at)
            if (!NearlyEqual(a[at], b[at])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

void ExpectSameModel(const Imported& expected, const Imported& actual, const Tolerance& tolerance) {
    EXPECT_EQ(actual.result.read, 0);
    // Without the degenerate triangles the triangle counts differ by them,
    // and the vertex counts by the vertices only those triangles used.
    const auto withoutTriangleCounts = [&](nlohmann::ordered_json value) {
        if (tolerance.withoutDegenerate && value.is_object()) {
            value.erase("triangles");
            value.erase("vertices");
        }
        return value;
    };
    EXPECT_EQ(withoutTriangleCounts(actual.dump["counts"]), withoutTriangleCounts(expected.dump["counts"]));
    EXPECT_TRUE(NearlyEqual(actual.dump["graphics"], expected.dump["graphics"])) << "graphics tables differ";
    const auto& wantedObjects = expected.dump["objects"];
    const auto& gotObjects = actual.dump["objects"];
    ASSERT_EQ(gotObjects.size(), wantedObjects.size());
    for (const auto& [id, wanted] : wantedObjects.items()) {
        ASSERT_TRUE(gotObjects.contains(id)) << id;
        const auto& got = gotObjects[id];
        if (wanted["type"] != "tessellation") {
            EXPECT_TRUE(NearlyEqual(withoutTriangleCounts(got), withoutTriangleCounts(wanted)))
                << id << "\n" << got.dump() << "\n" << wanted.dump();
            continue;
        }
        EXPECT_EQ(got["normalsMissing"], wanted["normalsMissing"]) << id;
        ASSERT_EQ(got["faces"].size(), wanted["faces"].size()) << id;
        for (size_t face = 0; face < wanted["faces"].size(); ++face)
            for (const char* member : {"styleIndices", "faceFlags", "triangleCounts", "textureSetCount", "further"})
                if (!tolerance.withoutDegenerate || std::string(member) != "triangleCounts") {
                    EXPECT_EQ(got["faces"][face][member], wanted["faces"][face][member]) << id << " " << member;
                }
        if (!tolerance.withoutDegenerate) {
            EXPECT_EQ(got["cornerTuples"]["count"], wanted["cornerTuples"]["count"]) << id;
        }
        ExpectSameTriangles(wanted, got, tolerance, id);
    }
}
