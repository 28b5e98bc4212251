// The test mesh in buffer views compressed with meshoptimizer's own encoders.
#include <meshoptimizer.h>

#include <cmath>

#include "tests/compression/MeshWriters.h"

namespace {

using Json = nlohmann::ordered_json;

// One attribute or index stream: its plain bytes and how they are encoded.
struct Stream {
    Bytes plain;  // count x stride bytes, what the view decodes to
    size_t count;
    size_t stride;
    // MeshoptMesh writes both into the extension as text and also compares them: "NONE" leaves the
    // filter member out, and "ATTRIBUTES" gives the view a byteStride.
    const char* mode;
    const char* filter;
    Bytes encoded;
};

// The bound is the worst-case size, so the encoder has room; it returns the length it wrote, and
// the resize cuts the unused tail. The vertex codec takes strides that are multiples of 4.
Bytes EncodeVertices(const Bytes& plain, size_t count, size_t stride) {
    Bytes encoded(meshopt_encodeVertexBufferBound(count, stride));
    encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), plain.data(), count, stride));
    return encoded;
}

Bytes AsBytes(const std::vector<uint16_t>& values) {
    Bytes bytes;
    AppendRaw(bytes, values);
    return bytes;
}

// The streams of the mesh: floats (with the texture coordinates through the
// exponential filter), or the quantized types (normals through the
// octahedral filter); indices as triangles or as a plain index sequence;
// then the colours, bytes as they are.
std::vector<Stream> Streams(const TestMesh& mesh, bool quantized) {
    const size_t vertices = mesh.VertexCount();
    std::vector<Stream> streams;
    // The widened copy feeds the index encoders; the stream's plain bytes and its stride of 2
    // still come from the mesh's 16-bit values.
    const std::vector<unsigned int> indices(mesh.indices.begin(), mesh.indices.end());
    if (!quantized) {
        Bytes positions, normals;
        AppendRaw(positions, mesh.positions);
        AppendRaw(normals, mesh.normals);
        // Two 32-bit words per vertex. The vertex codec compresses the filter's output, not the
        // floats, so a decoder has to undo the codec first and the filter second.
        Bytes texCoords(vertices * 8);
        meshopt_encodeFilterExp(texCoords.data(), vertices, 8, 15, mesh.texCoords.data());
        // The push order is a contract with MeshoptMesh, whose accessors name views by number:
        // positions 0, normals 1, texture coordinates 2, indices 3, colours 4. Both branches must
        // keep it.
        streams.push_back({positions, vertices, 12, "ATTRIBUTES", "NONE", EncodeVertices(positions, vertices, 12)});
        streams.push_back({normals, vertices, 12, "ATTRIBUTES", "NONE", EncodeVertices(normals, vertices, 12)});
        streams.push_back({texCoords, vertices, 8, "ATTRIBUTES", "EXPONENTIAL", EncodeVertices(texCoords, vertices, 8)});
        // This codec works on whole triangles, so the index count must be a multiple of 3. It may
        // rotate the corners within a triangle, so decoded indices need not equal the plain ones
        // entry by entry.
        Bytes encoded(meshopt_encodeIndexBufferBound(indices.size(), vertices));
        encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), indices.size()));
        streams.push_back({AsBytes(mesh.indices), indices.size(), 2, "TRIANGLES", "NONE", encoded});
    } else {
        Bytes positions;
        // Scales -1..1 to 16 bits: 1.0 gives 32767, and -0.5 gives -16383.5, which lround takes to
        // -16384. A coordinate outside that range would not fit. The zero pads 6 bytes to the
        // stride of 8.
        for (size_t vertex = 0; vertex < vertices; ++vertex) {
            std::vector<int16_t> element;
            for (size_t k = 0; k < 3; ++k)
                element.push_back(static_cast<int16_t>(std::lround(mesh.positions[vertex * 3 + k] * 32767.0f)));
            element.push_back(0);
            AppendRaw(positions, element);
        }
        // The octahedral filter reads four floats per vertex, hence the added zero, and here
        // writes four bytes per vertex.
        std::vector<float> normals4;
        for (size_t vertex = 0; vertex < vertices; ++vertex)
            normals4.insert(normals4.end(), {mesh.normals[vertex * 3], mesh.normals[vertex * 3 + 1],
                                             mesh.normals[vertex * 3 + 2], 0.0f});
        Bytes normals(vertices * 4);
        meshopt_encodeFilterOct(normals.data(), vertices, 4, 8, normals4.data());
        Bytes texCoords;
        // Maps 0..1 to the whole unsigned 16-bit range: 1.0 gives 65535, and 0.5 gives 32767.5,
        // rounded to 32768.
        for (float value : mesh.texCoords) AppendRaw(texCoords, std::vector<uint16_t>{uint16_t(std::lround(value * 65535.0f))});
        streams.push_back({positions, vertices, 8, "ATTRIBUTES", "NONE", EncodeVertices(positions, vertices, 8)});
        streams.push_back({normals, vertices, 4, "ATTRIBUTES", "OCTAHEDRAL", EncodeVertices(normals, vertices, 4)});
        streams.push_back({texCoords, vertices, 4, "ATTRIBUTES", "NONE", EncodeVertices(texCoords, vertices, 4)});
        Bytes encoded(meshopt_encodeIndexSequenceBound(indices.size(), vertices));
        encoded.resize(meshopt_encodeIndexSequence(encoded.data(), encoded.size(), indices.data(), indices.size()));
        streams.push_back({AsBytes(mesh.indices), indices.size(), 2, "INDICES", "NONE", encoded});
    }
    streams.push_back({mesh.colours, vertices, 4, "ATTRIBUTES", "NONE", EncodeVertices(mesh.colours, vertices, 4)});
    return streams;
}

}  // namespace

// The streams are encoded soundly first; the edits then alter just the one whose position equals
// edits.stream, either its bytes or what the JSON says of it.
MeshoptFile MeshoptMesh(const TestMesh& mesh, bool quantized, const MeshoptEdits& edits) {
    Json document = MeshDocument();
    // The braces make a JSON array even around a single name, which is the form glTF needs here.
    document["extensionsUsed"] = quantized ? Json{"EXT_meshopt_compression", "KHR_mesh_quantization"}
                                           : Json{"EXT_meshopt_compression"};
    // Required as well as used, because a loader that ignored the extension would find no data in
    // the fallback buffer.
    document["extensionsRequired"] = document["extensionsUsed"];
    std::vector<Stream> streams = Streams(mesh, quantized);
    MeshoptFile file;
    size_t fallbackSize = 0;
    for (size_t at = 0; at < streams.size(); ++at) {
        Stream& stream = streams[at];
        if (at == edits.stream) {
            if (edits.truncateTo != 0) stream.encoded.resize(std::min(stream.encoded.size(), edits.truncateTo));
            // Flips bits in every second byte, after any truncation: with corruptFrom 4 and 10
            // bytes left, bytes 4, 6 and 8 change. Zero means no corruption, so the damage cannot
            // be made to start at byte 0.
            for (size_t byte = edits.corruptFrom; byte < stream.encoded.size() && edits.corruptFrom != 0; byte += 2)
                stream.encoded[byte] ^= 0xA5;
            // Only the declared mode changes; the bytes stay as the first codec wrote them. A mode
            // other than ATTRIBUTES also drops the view's byteStride below.
            if (edits.mode != nullptr) stream.mode = edits.mode;
            if (edits.filter != nullptr) stream.filter = edits.filter;
        }
        while (file.compressed.size() % 4 != 0) file.compressed.push_back(0);
        // An edited stride goes into the extension, while the view's own byteStride keeps
        // stream.stride, so the two then disagree.
        const size_t stride = at == edits.stream && edits.stride != 0 ? edits.stride : stream.stride;
        const size_t count = stream.count + (at == edits.stream ? edits.extraCount : 0);
        // The offset is the size before this stream is appended, so this must run before the
        // insert below. sourceShift moves the declared start and leaves the bytes where they are.
        Json extension{{"buffer", 0},
                       {"byteOffset", file.compressed.size() + (at == edits.stream ? edits.sourceShift : 0)},
                       {"byteLength", stream.encoded.size()},
                       {"byteStride", stride},
                       {"count", count},
                       {"mode", stream.mode}};
        if (std::string(stream.filter) != "NONE") extension["filter"] = stream.filter;
        file.compressed.insert(file.compressed.end(), stream.encoded.begin(), stream.encoded.end());
        // By default the view keeps the true decoded size, so an edited count or stride
        // contradicts it. With lengthFollowsCount they agree: 4 elements of stride 12 with an
        // extraCount of 2 give 72 bytes instead of 48.
        const size_t length = at == edits.stream && edits.lengthFollowsCount ? count * stride : stream.plain.size();
        Json view{{"buffer", 1}, {"byteOffset", fallbackSize}, {"byteLength", length},
                  {"extensions", {{"EXT_meshopt_compression", extension}}}};
        if (std::string(stream.mode) == "ATTRIBUTES") view["byteStride"] = stream.stride;
        document["bufferViews"].push_back(view);
        // Rounds up to a multiple of 4 so that the next view starts aligned: a length of 10
        // advances the offset by 12.
        fallbackSize += (length + 3) / 4 * 4;
    }
    const size_t vertices = mesh.VertexCount();
    // The counts come from the mesh, not from the edited streams, so an extraCount shows up in the
    // extension alone.
    document["accessors"] = quantized
        ? Json::array({{{"bufferView", 0}, {"componentType", 5122}, {"normalized", true}, {"count", vertices}, {"type", "VEC3"}},
                       {{"bufferView", 1}, {"componentType", 5120}, {"normalized", true}, {"count", vertices}, {"type", "VEC3"}},
                       {{"bufferView", 2}, {"componentType", 5123}, {"normalized", true}, {"count", vertices}, {"type", "VEC2"}},
                       {{"bufferView", 3}, {"componentType", 5123}, {"count", mesh.indices.size()}, {"type", "SCALAR"}},
                       {{"bufferView", 4}, {"componentType", 5121}, {"normalized", true}, {"count", vertices}, {"type", "VEC4"}}})
        : Json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC3"}},
                       {{"bufferView", 1}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC3"}},
                       {{"bufferView", 2}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC2"}},
                       {{"bufferView", 3}, {"componentType", 5123}, {"count", mesh.indices.size()}, {"type", "SCALAR"}},
                       {{"bufferView", 4}, {"componentType", 5121}, {"normalized", true}, {"count", vertices}, {"type", "VEC4"}}});
    Json& primitive = document["meshes"][0]["primitives"][0];
    primitive["attributes"] = {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}, {"COLOR_0", 4}};
    primitive["indices"] = 3;
    // Buffer 0 holds the compressed streams; buffer 1 is the fallback, with
    // no data of its own.
    document["buffers"] = Json::array(
        {{{"byteLength", file.compressed.size()}},
         {{"byteLength", fallbackSize}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}});
    file.document = document;
    return file;
}

// The URI goes into a copy, so the same file can still be passed to MeshoptGlb, whose buffer 0
// must have no URI to stand for the binary chunk.
std::string MeshoptGltf(const MeshoptFile& file) {
    nlohmann::ordered_json document = file.document;
    document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(file.compressed);
    return document.dump();
}

std::string MeshoptGlb(const MeshoptFile& file) { return Glb(file.document.dump(), file.compressed); }
