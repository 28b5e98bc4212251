/*
 * Writes a small grid mesh as glTF text with the geometry embedded as base64, either as floats or
 * as scaled integers. Each writer starts from MeshDocument and, per attribute, appends bytes with
 * AddView, describes them with AddAccessor and stores the returned index in the primitive.
 * WithBuffer comes last, because the buffer's length is final only then. Document and buffer
 * belong together throughout: the views hold offsets into that one buffer.
 */
#include "tests/compression/MeshWriters.h"

#include <cmath>

TestMesh GridMesh() {
    TestMesh mesh;
    constexpr int kSide = 5;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            // Columns 0 to 4 give -1, -0.5, 0, 0.5 and 1.
            const float x = -1.0f + 2.0f * column / (kSide - 1);
            const float y = -1.0f + 2.0f * row / (kSide - 1);
            // z runs from -0.25 in the middle to 0.25 at both edges, so all coordinates stay
            // within -1..1, as the normalised integers of QuantizedMeshGltf require.
            const float z = 0.5f * x * x - 0.25f;
            mesh.positions.insert(mesh.positions.end(), {x, y, z});
            // The surface z = x^2 / 2 has the normal (-x, 0, 1), normalised.
            const float length = std::sqrt(x * x + 1.0f);
            mesh.normals.insert(mesh.normals.end(), {-x / length, 0.0f, 1.0f / length});
            // v falls as the row rises: row 0 has v = 1, row 4 has v = 0.
            mesh.texCoords.insert(mesh.texCoords.end(), {column / float(kSide - 1), 1.0f - row / float(kSide - 1)});
            // The last column and row give 240, and alpha goes down to 215, so the values fit a
            // byte; a larger kSide could wrap them.
            mesh.colours.insert(mesh.colours.end(), {uint8_t(column * 60), uint8_t(row * 60), 200, uint8_t(255 - column * 10)});
        }
    }
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int column = 0; column + 1 < kSide; ++column) {
            // Row 1, column 2 is vertex 7 and yields the triangles 7, 8, 13 and 7, 13, 12. Both
            // run counter-clockwise seen from +z, the side the normals point to.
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
    // Json::array is spelled out because a brace list of pairs that start with a string would
    // become an object. Mode 4 is glTF's TRIANGLES, matching the index triples of GridMesh.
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
    // The offset is taken after the padding and before the bytes go in: a buffer of 13 bytes is
    // padded to 16, and the view starts there.
    Json view{{"buffer", 0}, {"byteOffset", buffer.size()}, {"byteLength", bytes.size()}};
    // Left out when 0, which in glTF means tightly packed elements.
    if (stride != 0) view["byteStride"] = stride;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    document["bufferViews"].push_back(view);
    return static_cast<int>(document["bufferViews"].size() - 1);
}

// The document is a copy, so adding the buffers member cannot move anything the caller still
// refers to.
std::string WithBuffer(Json document, const Bytes& buffer) {
    document["buffers"] = Json::array(
        {{{"byteLength", buffer.size()}, {"uri", "data:application/octet-stream;base64," + Base64(buffer)}}});
    return document.dump();
}

namespace {

// count is in elements, not in bytes or single components.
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
    // The scaled values must fit T, and an element must not exceed stride, or the resize below
    // would cut it off. With scale 32767, -0.25 becomes -8191.75 and is stored as -8192.
    Bytes bytes;
    for (size_t at = 0; at < values.size(); at += components) {
        const size_t start = bytes.size();
        for (size_t component = 0; component < components; ++component)
            AppendRaw(bytes, std::vector<T>{static_cast<T>(std::lround(values[at + component] * scale))});
        // Three int16_t values take 6 bytes, and a stride of 8 adds two zeros.
        bytes.resize(start + stride, 0);
    }
    return bytes;
}

}  // namespace

std::string PlainMeshGltf(const TestMesh& mesh) {
    Json document = MeshDocument();
    Bytes buffer;
    // Reused for each attribute; AppendRaw only appends, so without the clear calls a view would
    // also contain the earlier data.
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
    // The order of these calls fixes the accessor numbers: indices become 3 and colours 4.
    primitive["indices"] = AddAccessor(document, AddView(document, buffer, bytes), 5123, "SCALAR", mesh.indices.size(), false);
    primitive["attributes"]["COLOR_0"] =
        AddAccessor(document, AddView(document, buffer, mesh.colours), 5121, "VEC4", vertices, true);
    return WithBuffer(document, buffer);
}

std::string QuantizedMeshGltf(const TestMesh& mesh, bool declareQuantization) {
    Json document = MeshDocument();
    // Has to precede taking the primitive reference, since new top-level members can move the
    // existing ones. Without the flag the geometry is written just the same.
    if (declareQuantization) {
        document["extensionsUsed"] = {"KHR_mesh_quantization"};
        document["extensionsRequired"] = {"KHR_mesh_quantization"};
    }
    Bytes buffer;
    Json& primitive = document["meshes"][0]["primitives"][0];
    const size_t vertices = mesh.VertexCount();
    // The stride is given twice, once to pad the elements and once to declare the spacing; the two
    // must agree.
    primitive["attributes"]["POSITION"] =
        AddAccessor(document, AddView(document, buffer, Quantized<int16_t>(mesh.positions, 3, 32767.0f, 8), 8), 5122,
                    "VEC3", vertices, true);
    primitive["attributes"]["NORMAL"] =
        AddAccessor(document, AddView(document, buffer, Quantized<int8_t>(mesh.normals, 3, 127.0f, 4), 4), 5120,
                    "VEC3", vertices, true);
    // Two uint16_t values fill the 4 bytes exactly. The type is unsigned, so this relies on u and
    // v not being negative.
    primitive["attributes"]["TEXCOORD_0"] =
        AddAccessor(document, AddView(document, buffer, Quantized<uint16_t>(mesh.texCoords, 2, 65535.0f, 4), 4), 5123,
                    "VEC2", vertices, true);
    Bytes bytes;
    AppendRaw(bytes, mesh.indices);
    primitive["indices"] = AddAccessor(document, AddView(document, buffer, bytes), 5123, "SCALAR", mesh.indices.size(), false);
    primitive["attributes"]["COLOR_0"] =
        AddAccessor(document, AddView(document, buffer, mesh.colours), 5121, "VEC4", vertices, true);
    return WithBuffer(document, buffer);
}

