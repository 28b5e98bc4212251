// The test mesh compressed with libdraco's own encoder.
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include <stdexcept>

#include "tests/compression/MeshWriters.h"

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Expands the indexed mesh into separate triangles, lets the builder join them again and encodes
// the result. The counts and attribute ids returned with the bytes are what DracoMeshGltf needs to
// describe the stream.
DracoStream EncodeDraco(const TestMesh& mesh) {
    const int faces = static_cast<int>(mesh.indices.size() / 3);
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(faces);
    // The returned value is the attribute's index within the mesh, good for the builder calls and
    // the lookups after encoding, but not the id a glTF file refers to.
    const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const int normal = builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
    const int texCoord = builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32);
    const int colour = builder.AddAttribute(draco::GeometryAttribute::COLOR, 4, draco::DT_UINT8, true);
    for (int face = 0; face < faces; ++face) {
        const uint16_t* corner = &mesh.indices[static_cast<size_t>(face) * 3];
        // Indices count vertices while the arrays are flat, so vertex 5 has its position at floats
        // 15 to 17, its texture coordinates at 10 and 11 and its colour at bytes 20 to 23.
        builder.SetAttributeValuesForFace(position, draco::FaceIndex(face), &mesh.positions[corner[0] * 3u],
                                          &mesh.positions[corner[1] * 3u], &mesh.positions[corner[2] * 3u]);
        builder.SetAttributeValuesForFace(normal, draco::FaceIndex(face), &mesh.normals[corner[0] * 3u],
                                          &mesh.normals[corner[1] * 3u], &mesh.normals[corner[2] * 3u]);
        builder.SetAttributeValuesForFace(texCoord, draco::FaceIndex(face), &mesh.texCoords[corner[0] * 2u],
                                          &mesh.texCoords[corner[1] * 2u], &mesh.texCoords[corner[2] * 2u]);
        builder.SetAttributeValuesForFace(colour, draco::FaceIndex(face), &mesh.colours[corner[0] * 4u],
                                          &mesh.colours[corner[1] * 4u], &mesh.colours[corner[2] * 4u]);
    }
    // Finalize merges equal corners into shared points, so the number and order of points need not
    // match the input vertices.
    std::unique_ptr<draco::Mesh> built = builder.Finalize();
    draco::Encoder encoder;
    // Only the float attributes get quantization bits; the colours are already 8-bit integers.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, kDracoPositionBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, kDracoNormalBits);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, kDracoTexCoordBits);
    // Must be set before encoding, or the encoder doesn't record the point and face counts read
    // below.
    encoder.SetTrackEncodedProperties(true);
    draco::EncoderBuffer buffer;
    const draco::Status status = encoder.EncodeMeshToBuffer(*built, &buffer);
    if (!status.ok()) throw std::runtime_error("draco encoder: " + status.error_msg_string());
    DracoStream stream;
    stream.bytes.assign(buffer.data(), buffer.data() + buffer.size());
    stream.points = encoder.num_encoded_points();
    stream.faces = encoder.num_encoded_faces();
    // The Draco extension names attributes by unique id, so the indices are translated here.
    stream.positionId = built->attribute(position)->unique_id();
    stream.normalId = built->attribute(normal)->unique_id();
    stream.texCoordId = built->attribute(texCoord)->unique_id();
    stream.colourId = built->attribute(colour)->unique_id();
    return stream;
}

std::string DracoMeshGltf(const DracoStream& stream, const DracoEdits& edits) {
    Json document = MeshDocument();
    document["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    document["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    Bytes buffer;
    Bytes bytes = stream.bytes;
    // Zero means no edit for truncateTo, corruptFrom and hugeCountAt alike, so byte 0 can't be
    // chosen. Truncation comes first, and the other two see the shortened length.
    if (edits.truncateTo != 0) bytes.resize(std::min(bytes.size(), edits.truncateTo));
    // With corruptFrom 10 and 20 bytes, this changes bytes 10, 13, 16 and 19.
    for (size_t at = edits.corruptFrom; at < bytes.size() && edits.corruptFrom != 0; at += 3) bytes[at] ^= 0x5A;
    if (edits.hugeCountAt != 0 && edits.hugeCountAt < bytes.size()) {
        const unsigned char huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x07};  // 2^31 - 1 as a varint
        // One byte gives way to five, so the stream grows by four and everything after it moves
        // along.
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(edits.hugeCountAt));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(edits.hugeCountAt), std::begin(huge), std::end(huge));
    }
    const int view = AddView(document, buffer, bytes);
    Json& primitive = document["meshes"][0]["primitives"][0];
    const size_t points = stream.points + edits.extraPoints;
    // The order is fixed by later uses: 0 positions, 1 normals, 2 texture coordinates, 3 indices,
    // 4 colours. Without a bufferView, their data comes from the Draco stream alone.
    document["accessors"] = Json::array({{{"componentType", 5126}, {"count", points}, {"type", "VEC3"}},
                                         {{"componentType", 5126}, {"count", points}, {"type", "VEC3"}},
                                         {{"componentType", 5126}, {"count", points}, {"type", "VEC2"}},
                                         {{"componentType", 5123}, {"count", stream.faces * 3}, {"type", "SCALAR"}},
                                         {{"componentType", 5121}, {"normalized", true}, {"count", points}, {"type", "VEC4"}}});
    // Only the declared type changes; the stream still holds floats. update keeps the count and
    // type members.
    if (edits.texCoordsAsUnsignedShort) document["accessors"][2].update({{"componentType", 5123}, {"normalized", true}});
    if (edits.positionsAsUnsignedByte) {
        document["accessors"][0].update({{"componentType", 5121}, {"normalized", true}});
        // Core glTF allows only float positions, whereas normalised unsigned short texture
        // coordinates need no extension.
        document["extensionsUsed"].push_back("KHR_mesh_quantization");
    }
    if (edits.fallback != nullptr) {
        const TestMesh& mesh = *edits.fallback;
        // Appends one plain array to the buffer that already holds the Draco bytes and returns its
        // view's index. The accessor counts stay as set from the stream, so the fallback mesh has
        // to agree with them.
        const auto fallbackView = [&](const auto& values) {
            Bytes data;
            AppendRaw(data, values);
            return AddView(document, buffer, data);
        };
        document["accessors"][0]["bufferView"] = fallbackView(mesh.positions);
        document["accessors"][1]["bufferView"] = fallbackView(mesh.normals);
        document["accessors"][2]["bufferView"] = fallbackView(mesh.texCoords);
        document["accessors"][3]["bufferView"] = fallbackView(mesh.indices);
        document["accessors"][4]["bufferView"] = fallbackView(mesh.colours);
    }
    primitive["attributes"] = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"COLOR_0", 4}};
    if (!edits.withoutIndices) primitive["indices"] = 3;
    // These numbers are ids inside the stream, unlike the accessor indices above. The shifts make
    // the view or the position id point elsewhere.
    primitive["extensions"]["KHR_draco_mesh_compression"] = {
        {"bufferView", view + edits.viewShift},
        {"attributes",
         {{"POSITION", stream.positionId + edits.positionIdShift}, {"NORMAL", stream.normalId},
          {"TEXCOORD_0", stream.texCoordId}, {"COLOR_0", stream.colourId}}}};
    // Comes last because the views above keep adding to the buffer.
    return WithBuffer(document, buffer);
}
