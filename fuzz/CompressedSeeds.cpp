// Writes the fuzzer's seeds of compressed and quantized geometry: the test
// mesh stored plainly, quantized, Draco-compressed and meshopt-compressed
// (floats and quantized), as .gltf and as .glb, and a triangle textured
// with a WebP or AVIF image, sound or broken, with and without a PNG
// fallback, so that the mutator reaches the decoders through files the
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
    return 0;
}
