// Writes the fuzzer's seeds of compressed and quantized geometry: the test
// mesh stored plainly, quantized, Draco-compressed and meshopt-compressed
// (floats and quantized), as .gltf and as .glb, a triangle textured with a
// WebP or AVIF image, sound or broken, with and without a PNG fallback, and
// the test mesh with every scene-level extension and metadata member the
// plug-in reads (extras at every level, XMP packets, lights, visibility,
// instances over a sparse accessor, morph weights), sound and broken, so
// that the mutator reaches the decoders and translators through files the
// project builds itself.
//
//   orvel_fuzz_seeds FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "tests/common/GltfBuilders.h"
#include "tests/compression/MeshWriters.h"
#include "tests/materials/ImageFiles.h"

namespace {

void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A .gltf with its buffer in a data uri, as the same document in a .glb with
// the buffer as its BIN chunk, so that the mutator mutates the stream bytes.
std::string AsGlb(const std::string& gltf) {
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(gltf);
    auto& buffer = document["buffers"][0];
    const std::string uri = buffer["uri"].get<std::string>();
    buffer.erase("uri");
    const std::string payload = uri.substr(uri.find(',') + 1);
    Bytes bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : payload) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        bits = bits << 6 | static_cast<uint32_t>(at - digits);
        if (++count % 4 == 0) {
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
            bytes.push_back(static_cast<unsigned char>(bits));
            bits = 0;
        }
    }
    if (count % 4 == 2) bytes.push_back(static_cast<unsigned char>(bits >> 4));
    if (count % 4 == 3) {
        bytes.push_back(static_cast<unsigned char>(bits >> 10));
        bytes.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return Glb(document.dump(), bytes);
}

// A gradient with a varying alpha, as RGBA pixels.
std::vector<uint8_t> Gradient(int width, int height) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int value : {x * 255 / width, y * 255 / height, (x + y) * 127 / (width + height), 128 + x * 8})
                rgba.push_back(static_cast<uint8_t>(value));
    return rgba;
}

void AppendPng(void* context, void* data, int size) {
    auto* png = static_cast<Bytes*>(context);
    png->insert(png->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// Each format's image sound and broken in each hostile way, as the texture
// of a triangle, with a PNG fallback source and alone (extension required).
void WriteImageSeeds(const std::string& folder) {
    constexpr int kSize = 12;
    const std::vector<uint8_t> rgba = Gradient(kSize, kSize);
    Bytes png;
    stbi_write_png_to_func(AppendPng, &png, 3, 3, 4, rgba.data(), kSize * 4);
    std::vector<HostileImageEdit> rows = {{"webp-lossless", Format::kWebpLossless, [](Bytes&) {}},
                                          {"webp-lossy", Format::kWebpLossy, [](Bytes&) {}},
                                          {"avif", Format::kAvif, [](Bytes&) {}}};
    rows.insert(rows.end(), kHostileImageEdits.begin(), kHostileImageEdits.end());
    for (const HostileImageEdit& row : rows) {
        Bytes image = Encode(row.format, rgba, kSize, kSize);
        if (image.empty()) continue;
        row.edit(image);
        for (const bool withFallback : {true, false}) {
            const Bytes glb = ExtensionGlb(row.format, image, png, withFallback);
            Write(folder, std::string("image-") + row.name + (withFallback ? "-fallback" : "") + ".glb",
                  std::string(glb.begin(), glb.end()));
        }
    }
}

// A PNG of one pixel, for the texture of the metadata seeds.
constexpr const char* kOnePixelPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Extras that reach the attribute layer's edges: integers past 32 and 53
// bits and at 2^63 and 2^64, -0, a text in several scripts, a nesting deeper
// than the depth bound.
nlohmann::ordered_json EdgeExtras() {
    nlohmann::ordered_json deep = 1;
    for (int level = 0; level < 20; ++level) deep = nlohmann::ordered_json::array({deep});
    return {{"serial", 123456789012LL}, {"low", -2147483649LL}, {"exact", 9007199254740993LL},
            {"largest", 9223372036854775807LL}, {"past", 18446744073709551615ULL}, {"zero", -0.0},
            {"text", "n\u00e4me \u65e5\u672c \U0001F600"}, {"flag", true}, {"none", nullptr}, {"deep", deep}};
}

// The test mesh with every member of the scene-level extensions and
// metadata this plug-in reads: extras at every level, KHR_xmp_json_ld
// packets and references, KHR_lights_punctual, KHR_node_visibility, a node
// with EXT_mesh_gpu_instancing whose translations are a sparse accessor
// over zeros, and morph weights. broken: the same with the faults each
// reader reports (packet indices beyond the packets, a light index beyond
// the lights, instance counts that disagree, sparse indices out of order,
// weights that are not one per target).
std::string SceneSeed(const TestMesh& mesh, bool broken) {
    using Json = nlohmann::ordered_json;
    Json document = Json::parse(PlainMeshGltf(mesh));
    const Json extras = EdgeExtras();
    document["extensionsUsed"] = {"KHR_xmp_json_ld", "KHR_lights_punctual", "KHR_node_visibility",
                                  "EXT_mesh_gpu_instancing"};
    const auto packet = [broken](int index) { return Json{{"KHR_xmp_json_ld", {{"packet", broken ? index + 5 : index}}}}; };
    document["asset"]["extras"] = extras;
    document["asset"]["extensions"] = packet(0);
    document["extras"] = extras;
    document["extensions"]["KHR_xmp_json_ld"]["packets"] = Json::array(
        {{{"@context", {{"dc", "http://purl.org/dc/elements/1.1/"}}},
          {"dc:title", {{"@type", "rdf:Alt"}, {"rdf:_1", {{"@language", "en-us"}, {"@value", "Grid"}}}}}},
         {{"dc:creator", {{"@list", {"A", "B"}}}}, {"xmp:Rating", 5}}});
    document["extensions"]["KHR_lights_punctual"]["lights"] = Json::array(
        {{{"type", "point"}, {"color", {1, 0.5, 0}}, {"intensity", 3}, {"range", 10}},
         {{"type", "spot"}, {"name", "lamp"}, {"spot", {{"innerConeAngle", 0.2}, {"outerConeAngle", 0.6}}}},
         {{"type", "directional"}}});
    document["scenes"][0]["extras"] = extras;
    document["scenes"][0]["extensions"] = packet(1);
    Json& node = document["nodes"][0];
    node["extras"] = extras;
    node["extensions"] = packet(0);
    node["extensions"]["KHR_lights_punctual"] = {{"light", broken ? 3 : 1}};
    node["extensions"]["KHR_node_visibility"] = {{"visible", false}};
    node["weights"] = broken ? Json{0.5, 1} : Json{0.5};
    Json& meshJson = document["meshes"][0];
    meshJson["extras"] = extras;
    meshJson["extensions"] = packet(1);
    meshJson["weights"] = {0.25};
    Json& primitive = meshJson["primitives"][0];
    primitive["extras"] = extras;
    primitive["targets"] = {{{"POSITION", primitive["attributes"]["NORMAL"]}}};
    Json& material = document["materials"][0];
    material["extras"] = extras;
    material["extensions"] = packet(0);
    material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    document["textures"] = {{{"source", 0}, {"extras", extras}}};
    document["images"] = {{{"uri", kOnePixelPng}, {"extras", extras}, {"extensions", packet(1)}}};
    document["accessors"][0]["extras"] = extras;

    // Buffer 1: three rotations, three scales, then the sparse translations'
    // indices and values.
    Bytes bytes;
    AppendRaw(bytes, std::vector<float>{0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f, 1, 0, 0, 0});
    AppendRaw(bytes, std::vector<float>{1, 1, 1, 2, 2, 2, 1, 3, 1});
    AppendRaw(bytes, broken ? std::vector<uint16_t>{2, 1} : std::vector<uint16_t>{1, 2});
    AppendRaw(bytes, std::vector<float>{5, 0, 0, 0, 5, 2});
    document["buffers"].push_back({{"uri", "data:application/octet-stream;base64," + Base64(bytes)},
                                   {"byteLength", bytes.size()}});
    Json& views = document["bufferViews"];
    const size_t firstView = views.size();
    for (const auto& [offset, length] : {std::pair{0, 48}, std::pair{48, 36}, std::pair{84, 4}, std::pair{88, 24}})
        views.push_back({{"buffer", 1}, {"byteOffset", offset}, {"byteLength", length}});
    Json& accessors = document["accessors"];
    const size_t rotation = accessors.size();
    accessors.push_back({{"bufferView", firstView}, {"componentType", 5126}, {"count", broken ? 2 : 3}, {"type", "VEC4"}});
    accessors.push_back({{"bufferView", firstView + 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}});
    accessors.push_back({{"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
                         {"sparse", {{"count", 2}, {"indices", {{"bufferView", firstView + 2}, {"componentType", 5123}}},
                                     {"values", {{"bufferView", firstView + 3}}}}}});
    document["nodes"].push_back(
        {{"name", "instanced"}, {"mesh", 0}, {"extras", extras},
         {"extensions", {{"EXT_mesh_gpu_instancing",
                          {{"attributes", {{"ROTATION", rotation}, {"SCALE", rotation + 1}, {"TRANSLATION", rotation + 2}}}}}}}});
    document["scenes"][0]["nodes"].push_back(document["nodes"].size() - 1);
    return document.dump();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvel_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const TestMesh mesh = GridMesh();
    const std::pair<const char*, std::string> documents[] = {
        {"plain", PlainMeshGltf(mesh)},
        {"quantized", QuantizedMeshGltf(mesh, true)},
        {"draco", DracoMeshGltf(EncodeDraco(mesh))},
        // A primitive without indices (the stream's faces) whose accessors
        // also hold the mesh uncompressed.
        {"draco-no-indices", DracoMeshGltf(EncodeDraco(mesh), {.withoutIndices = true, .fallback = &mesh})},
    };
    for (const auto& [name, gltf] : documents) {
        Write(folder, std::string("compressed-") + name + ".gltf", gltf);
        Write(folder, std::string("compressed-") + name + ".glb", AsGlb(gltf));
    }
    for (const bool quantized : {false, true}) {
        const MeshoptFile file = MeshoptMesh(mesh, quantized);
        const std::string name = std::string("compressed-meshopt") + (quantized ? "-quantized" : "");
        Write(folder, name + ".gltf", MeshoptGltf(file));
        Write(folder, name + ".glb", MeshoptGlb(file));
    }
    WriteImageSeeds(folder);
    for (const bool broken : {false, true}) {
        const std::string gltf = SceneSeed(mesh, broken);
        const std::string name = std::string("scene-metadata") + (broken ? "-broken" : "");
        Write(folder, name + ".gltf", gltf);
        Write(folder, name + ".glb", AsGlb(gltf));
    }
    return 0;
}
