/*
 * Rebuilds a plain glTF document of one primitive with its geometry compressed. CompressGeometry
 * reads the vertex and index arrays back from the plain builder, copies the scene members to the
 * output, then hands the copied primitive to one of two encoders. Each encoder appends its streams
 * to the output's buffer, replaces the accessor list and points the primitive at accessors 0 to 3.
 * The Draco path makes one stream for the whole mesh, the meshopt path one per array. Nothing
 * reaches the disk here; the caller writes the output builder.
 */
#include "bench/Compression.h"

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

using nlohmann::json;

// Flat arrays: vertex i starts at 3i in positions and normals and at 2i in texCoords, so all three
// must cover the same number of vertices.
struct Arrays {
    std::vector<float> positions, normals, texCoords;
    std::vector<uint32_t> indices;
};

// One accessor's elements, read back from the plain builder's buffer.
template <class T>
std::vector<T> Elements(const GltfBuilder& builder, int accessorIndex, size_t components) {
    // Neither an accessor's byteOffset nor a view's byteStride is consulted, so the elements must
    // lie tightly packed from the start of their view, which is how AddBufferView and AddAccessor
    // describe them.
    const json& document = builder.Document();
    const json& accessor = document["accessors"][static_cast<size_t>(accessorIndex)];
    const json& view = document["bufferViews"][accessor["bufferView"].get<size_t>()];
    const size_t count = accessor["count"].get<size_t>() * components;
    std::vector<T> values(count);
    std::memcpy(values.data(), builder.Buffer().data() + view["byteOffset"].get<size_t>(), count * sizeof(T));
    return values;
}

Arrays ReadGeometry(const GltfBuilder& plain, const json& primitive) {
    Arrays arrays;
    const json& attributes = primitive["attributes"];
    arrays.positions = Elements<float>(plain, attributes["POSITION"].get<int>(), 3);
    arrays.normals = Elements<float>(plain, attributes["NORMAL"].get<int>(), 3);
    arrays.texCoords = Elements<float>(plain, attributes["TEXCOORD_0"].get<int>(), 2);
    const int indices = primitive["indices"].get<int>();
    // 16-bit indices are read at their own width and then widened, so both encoders see 32-bit
    // indices only. Any other component type is read as 32-bit.
    if (plain.Document()["accessors"][static_cast<size_t>(indices)]["componentType"] == kUnsignedShort) {
        const std::vector<uint16_t> shorts = Elements<uint16_t>(plain, indices, 1);
        arrays.indices.assign(shorts.begin(), shorts.end());
    } else {
        arrays.indices = Elements<uint32_t>(plain, indices, 1);
    }
    return arrays;
}

int AddDracoAttribute(draco::Mesh& mesh, draco::GeometryAttribute::Type type, const std::vector<float>& values,
                      int components) {
    draco::GeometryAttribute attribute;
    attribute.Init(type, nullptr, static_cast<int8_t>(components), draco::DT_FLOAT32, false,
                   sizeof(float) * components, 0);
    // The identity mapping makes value n belong to point n, so no point-to-value table is filled
    // in. The mesh's point count sizes the attribute and bounds the loop below, so it must be set
    // before this call.
    const int id = mesh.AddAttribute(attribute, true, mesh.num_points());
    for (uint32_t point = 0; point < mesh.num_points(); ++point)
        mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(point), &values[point * size_t(components)]);
    return id;
}

void Draco(const Arrays& arrays, json& primitive, GltfBuilder& out) {
    draco::Mesh mesh;
    mesh.set_num_points(static_cast<uint32_t>(arrays.positions.size() / 3));
    const int position = AddDracoAttribute(mesh, draco::GeometryAttribute::POSITION, arrays.positions, 3);
    const int normal = AddDracoAttribute(mesh, draco::GeometryAttribute::NORMAL, arrays.normals, 3);
    const int texCoord = AddDracoAttribute(mesh, draco::GeometryAttribute::TEX_COORD, arrays.texCoords, 2);
    // Adding 2 to the corner, rather than subtracting from the size, keeps an empty list from
    // wrapping around. An incomplete last triangle is dropped: with 7 indices the loop takes
    // corners 0 and 3 and stops at 6.
    for (size_t corner = 0; corner + 2 < arrays.indices.size(); corner += 3)
        mesh.AddFace({draco::PointIndex(arrays.indices[corner]), draco::PointIndex(arrays.indices[corner + 1]),
                      draco::PointIndex(arrays.indices[corner + 2])});
    draco::Encoder encoder;
    // Quantization makes this path lossy: 14 bits leave 16384 steps per position component. The
    // settings go by attribute type and must be made before encoding.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
    // Without tracking, the encoder does not report the encoded point and face counts that the
    // accessors below depend on.
    encoder.SetTrackEncodedProperties(true);
    draco::EncoderBuffer stream;
    const draco::Status status = encoder.EncodeMeshToBuffer(mesh, &stream);
    if (!status.ok()) throw std::runtime_error("draco: " + status.error_msg_string());

    json& document = out.Document();
    // The counts come from the encoder, not from the input arrays, because the accessors must
    // match what a decoder will produce and the encoder may change the number of points.
    const size_t points = encoder.num_encoded_points();
    const int view = out.AddBufferView(stream.data(), stream.size(), 0);
    // These accessors name no buffer view, since their data exists only inside the Draco stream.
    // Their order fixes the indices 0 to 3 assigned to the primitive below.
    document["accessors"] = json::array({{{"componentType", kFloat}, {"count", points}, {"type", "VEC3"}},
                                         {{"componentType", kFloat}, {"count", points}, {"type", "VEC3"}},
                                         {{"componentType", kFloat}, {"count", points}, {"type", "VEC2"}},
                                         {{"componentType", kUnsignedInt},
                                          {"count", encoder.num_encoded_faces() * 3},
                                          {"type", "SCALAR"}}});
    primitive["attributes"] = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}};
    primitive["indices"] = 3;
    // The extension identifies attributes by their Draco unique ids, which are asked of the mesh
    // instead of being assumed equal to the positions returned by AddAttribute.
    primitive["extensions"]["KHR_draco_mesh_compression"] = {
        {"bufferView", view},
        {"attributes",
         {{"POSITION", mesh.attribute(position)->unique_id()},
          {"NORMAL", mesh.attribute(normal)->unique_id()},
          {"TEXCOORD_0", mesh.attribute(texCoord)->unique_id()}}}};
    document["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    document["extensionsRequired"] = {"KHR_draco_mesh_compression"};
}

// One view compressed into buffer 0; the view itself lies in the fallback
// buffer 1 at fallbackOffset.
int AddMeshoptView(GltfBuilder& out, const std::vector<unsigned char>& encoded, size_t count, size_t stride,
                   const char* mode, size_t& fallbackOffset, bool attribute) {
    const int view = out.AddBufferView(encoded.data(), encoded.size(), 0);
    // The reference is taken only after AddBufferView has appended, because growing the array can
    // move its entries.
    json& entry = out.Document()["bufferViews"][static_cast<size_t>(view)];
    // Copies the stream's real offset out of the entry before the entry is overwritten with the
    // fallback's description.
    json extension = {{"buffer", 0}, {"byteOffset", entry["byteOffset"]}, {"byteLength", encoded.size()},
                      {"byteStride", stride}, {"count", count}, {"mode", mode}};
    entry = {{"buffer", 1}, {"byteOffset", fallbackOffset}, {"byteLength", count * stride},
             {"extensions", {{"EXT_meshopt_compression", extension}}}};
    // glTF allows byteStride on a view only for vertex attributes, so the index view carries its
    // stride in the extension alone.
    if (attribute) entry["byteStride"] = stride;
    // Rounds up to a multiple of 4 so that the next view starts aligned: 6 bytes advance the
    // offset by 8, and 36 by 36.
    fallbackOffset += (count * stride + 3) / 4 * 4;
    return view;
}

template <class T>
int AddMeshoptVertices(GltfBuilder& out, const std::vector<T>& values, size_t components, size_t& fallbackOffset) {
    const size_t stride = components * sizeof(T);
    const size_t count = values.size() / components;
    // The buffer starts at the encoder's worst-case size and is then cut to the length actually
    // written. The vertex codec needs a stride that is a multiple of 4 and at most 256; 12 and 8
    // both qualify.
    std::vector<unsigned char> encoded(meshopt_encodeVertexBufferBound(count, stride));
    encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), values.data(), count, stride));
    return AddMeshoptView(out, encoded, count, stride, "ATTRIBUTES", fallbackOffset, true);
}

void Meshopt(const Arrays& arrays, json& primitive, GltfBuilder& out) {
    json& document = out.Document();
    // Running size of the fallback buffer, advanced by each added view and final only after the
    // indices. A single triangle with 3 vertices gives 36 + 36 + 24 + 12 = 108 bytes.
    size_t fallback = 0;
    const size_t vertices = arrays.positions.size() / 3;
    const int positions = AddMeshoptVertices(out, arrays.positions, 3, fallback);
    const int normals = AddMeshoptVertices(out, arrays.normals, 3, fallback);
    const int texCoords = AddMeshoptVertices(out, arrays.texCoords, 2, fallback);
    std::vector<unsigned char> encoded(meshopt_encodeIndexBufferBound(arrays.indices.size(), vertices));
    encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), arrays.indices.data(), arrays.indices.size()));
    const int indices = AddMeshoptView(out, encoded, arrays.indices.size(), 4, "TRIANGLES", fallback, false);
    document["accessors"] = json::array({{{"bufferView", positions}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC3"}},
                                         {{"bufferView", normals}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC3"}},
                                         {{"bufferView", texCoords}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC2"}},
                                         {{"bufferView", indices}, {"componentType", kUnsignedInt},
                                          {"count", arrays.indices.size()}, {"type", "SCALAR"}}});
    primitive["attributes"] = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}};
    primitive["indices"] = 3;
    // Buffer 0 (the builder's own) holds the streams; buffer 1 is the
    // fallback, which has no data.
    document["buffers"] = json::array(
        {json::object(), {{"byteLength", fallback}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}});
    document["extensionsUsed"] = {"EXT_meshopt_compression"};
    document["extensionsRequired"] = {"EXT_meshopt_compression"};
}

}  // namespace

// Only the first primitive of the first mesh is rewritten. The whole accessor list is replaced, so
// another primitive in the document would be left with indices into the old list.
void CompressGeometry(const GltfBuilder& plain, Compression compression, GltfBuilder& out) {
    const json& primitive = plain.Document()["meshes"][0]["primitives"][0];
    const Arrays arrays = ReadGeometry(plain, primitive);
    json& document = out.Document();
    for (const char* member : {"scene", "scenes", "nodes", "materials", "meshes"})
        if (plain.Document().contains(member)) document[member] = plain.Document()[member];
    // Bound after the copy, which replaces the meshes member. It stays valid while the encoders
    // add members to the document, because nlohmann::json keeps object members in a std::map by
    // default.
    json& target = document["meshes"][0]["primitives"][0];
    if (compression == Compression::kDraco)
        Draco(arrays, target, out);
    else
        Meshopt(arrays, target, out);
}

}  // namespace bench
