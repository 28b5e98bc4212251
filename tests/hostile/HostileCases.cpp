// The hostile files and the small sound files they are built from.
#include "tests/hostile/HostileCases.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/common/TestPlatform.h"

CurrentFolder::CurrentFolder(const std::string& path) : m_saved(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

CurrentFolder::~CurrentFolder() { std::filesystem::current_path(m_saved); }

// One triangle with its buffer given by bufferJson (a "buffers" entry) and
// extra top-level members spliced in before the closing brace.
std::string TriangleGltf(const std::string& bufferJson, const std::string& more) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],
"bufferViews":[{"buffer":0,"byteLength":36}],
"buffers":[)" + bufferJson + "]" + more + "}";
}

Bytes TrianglePositions() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Bytes bytes(sizeof positions);
    std::memcpy(bytes.data(), positions, sizeof positions);
    return bytes;
}

std::string EmbeddedTriangleBuffer() {
    return R"({"byteLength":36,"uri":"data:application/octet-stream;base64,)" + Base64(TrianglePositions()) +
           "\"}";
}

// A textured GLB: the BIN chunk holds the triangle, then the image's bytes;
// the image's buffer view is given as JSON so a case can point it anywhere.
Bytes TexturedGlb(const Bytes& imageBytes, const std::string& imageViewJson) {
    Bytes bin = TrianglePositions();
    bin.insert(bin.end(), imageBytes.begin(), imageBytes.end());
    std::string json = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[{"bufferView":1,"mimeType":"image/png"}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteLength":36},)" +
                       imageViewJson + R"(],
"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
                       "}]}";
    return MakeGlb(json, bin);
}

// A 16-bit greyscale PNG header claiming side x side pixels, with a tiny
// IDAT that cannot fill them.
Bytes Huge16BitPng(uint32_t side) { return MakePng(side, side, 16, 0, Bytes(64, 0)); }

void MakeSparseFile(const std::string& path, uint64_t size, const std::string& head) {
    WriteFile(path, head);
    if (!testsys::ResizeFile(path, size)) throw std::runtime_error("cannot resize " + path);
}

namespace {

using Builder = std::function<std::string(const ScratchFolder& folder)>;

// A textured container with png in the image's buffer view; the view is
// viewJson, or by default exactly the image's bytes after the triangle.
Builder ImageInBufferView(Bytes png, std::string viewJson = "") {
    return [png = std::move(png), viewJson = std::move(viewJson)](const ScratchFolder& folder) {
        std::string view = viewJson.empty() ? R"({"buffer":0,"byteOffset":36,"byteLength":)" +
                                                  std::to_string(png.size()) + "}"
                                            : viewJson;
        std::string path = folder / "view.glb";
        WriteFile(path, TexturedGlb(png, view));
        return path;
    };
}

// Makes a file beside the main file; false when this system cannot.
using Maker = std::function<bool(const ScratchFolder&)>;

// A triangle whose one image is the uri; files are written beside it first.
// "" when they cannot be made here.
Builder ImageUri(std::string uri, Maker besides = {}) {
    return [uri = std::move(uri), besides = std::move(besides)](const ScratchFolder& folder) {
        if (besides && !besides(folder)) return std::string();
        std::string path = folder / "image.gltf";
        WriteFile(path, TriangleGltf(EmbeddedTriangleBuffer(), R"(,"images":[{"uri":")" + uri + "\"}]"));
        return path;
    };
}

// A triangle whose buffer is the external file uri (declaring byteLength),
// made by make beside it first; "" when it cannot be made here.
Builder BufferUri(std::string uri, uint64_t byteLength, Maker make) {
    return [uri = std::move(uri), byteLength, make = std::move(make)](const ScratchFolder& folder) {
        if (!make(folder)) return std::string();
        std::string path = folder / "buffer.gltf";
        WriteFile(path, TriangleGltf(R"({"byteLength":)" + std::to_string(byteLength) + R"(,"uri":")" + uri + "\"}"));
        return path;
    };
}

}  // namespace

const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = {
        // Recursion in tinygltf's conversion of extras: 100,000 levels
        // overflow any thread's stack.
        {"DeepExtrasInText",
         [](const ScratchFolder& folder) {
             std::string path = folder / "deep.gltf";
             WriteFile(path, TriangleGltf(EmbeddedTriangleBuffer(), R"(,"extras":)" + NestedArrays(100000)));
             return path;
         },
         false, "deeper than 256 levels", "deep.gltf", "JSON nested too deeply"},
        // The same inside an extension of a binary container's JSON chunk.
        {"DeepExtensionInGlbChunk",
         [](const ScratchFolder& folder) {
             std::string path = folder / "deep.glb";
             std::string json = R"({"asset":{"version":"2.0"},"extensions":{"X":)" + NestedArrays(100000) + "}}";
             WriteFile(path, MakeGlb(json, {}));
             return path;
         },
         false, "deeper than 256 levels", "deep.glb", ""},
        // An image's buffer view starts 1 GiB past its 128-byte buffer:
        // tinygltf hands the decoder a wild pointer.
        {"ImageViewOffsetBeyondBuffer", ImageInBufferView(MakeSmallPng(), R"({"buffer":0,"byteOffset":1073741824,"byteLength":64})"),
         true, "lies beyond buffer 0", "image 0", ""},
        // An image's buffer view that starts inside the buffer and ends 1 MiB
        // past it: the decoder would read off the end.
        {"ImageViewLengthBeyondBuffer", ImageInBufferView(MakeSmallPng(), R"({"buffer":0,"byteOffset":36,"byteLength":1048576})"),
         true, "lies beyond buffer 0", "image 0", ""},
        // A view longer than INT_MAX: tinygltf passes int(byteLength) to the
        // decoder, which wraps.
        {"ImageViewLengthBeyondInt", ImageInBufferView(MakeSmallPng(), R"({"buffer":0,"byteOffset":36,"byteLength":4294967332})"),
         true, "lies beyond buffer 0", "image 0", ""},
        // A 16-bit greyscale PNG of 32768 x 32768 pixels (2^30, the most
        // stb's header check admits) with a tiny IDAT, in a buffer view: stb
        // sizes its zlib output as a negative int (a 2^64-byte request) and
        // its 16-bit conversion and tinygltf's int size overflow.
        {"Huge16BitPngInBufferView", ImageInBufferView(Huge16BitPng(32768)),
         true, "32768 x 32768 pixels at 16 bits", "image 0", ""},
        // The same PNG as an external image file.
        {"Huge16BitPngAsFile", ImageUri("huge.png", [](const ScratchFolder& folder) { WriteFile(folder / "huge.png", Huge16BitPng(32768)); return true; }),
         true, "32768 x 32768 pixels at 16 bits", "image 0", ""},
        // 65535 x 65535 at 16 bits: beyond what stb's own header check
        // admits, so it is tinygltf's ordinary undecodable image (the load
        // fails, as with the defaults).
        {"Huge16BitPngBeyondStbHeaderCheck", ImageInBufferView(Huge16BitPng(65535)),
         false, "", "", "Unknown image format"},
        // An 8-bit greyscale PNG of 2^30 pixels in a data uri: stb admits
        // it, and tinygltf's RGBA decoding would need 4 GiB.
        {"HugeDimensionsInDataUri", ImageUri("data:image/png;base64," + Base64(MakePng(32768, 32768, 8, 0, Bytes(64, 0)))),
         true, "32768 x 32768 pixels at 8 bits", "image 0", ""},
        // A buffer uri naming a FIFO without a writer: opening it waits
        // forever.
        {"BufferUriIsFifo", BufferUri("pipe.bin", 36, [](const ScratchFolder& folder) { return testsys::MakeFifo(folder / "pipe.bin"); }),
         false, "a FIFO, not a regular file", "pipe.bin", "File read error"},
        // An image uri naming a FIFO: the image stays without its picture.
        {"ImageUriIsFifo", ImageUri("pipe.png", [](const ScratchFolder& folder) { return testsys::MakeFifo(folder / "pipe.png"); }),
         true, "a FIFO, not a regular file", "pipe.png", ""},
        // A buffer uri naming a directory: tinygltf asks for 2^63 bytes.
        {"BufferUriIsDirectory", BufferUri("data.bin", 36, [](const ScratchFolder& folder) { return std::filesystem::create_directory(folder / "data.bin"); }),
         false, "a directory, not a regular file", "data.bin", "File read error"},
        // The main file is a FIFO (the host asked for a named pipe).
        {"MainFileIsFifo",
         [](const ScratchFolder& folder) {
             std::string path = folder / "main.gltf";
             return testsys::MakeFifo(path) ? path : std::string();
         },
         false, "a FIFO, not a regular file", "main.gltf", "Failed to read file"},
        // The main file is a directory.
        {"MainFileIsDirectory",
         [](const ScratchFolder& folder) {
             std::string path = folder / "folder.gltf";
             std::filesystem::create_directory(path);
             return path;
         },
         false, "a directory, not a regular file", "folder.gltf", "Failed to read file"},
        // A main file of 2^32 + N bytes whose first N bytes are a valid glTF:
        // tinygltf truncates the size to 32 bits and reports success. The
        // file is sparse: nothing may read its 4 GiB.
        {"MainFileBeyond4GiB",
         [](const ScratchFolder& folder) {
             std::string head = TriangleGltf(EmbeddedTriangleBuffer());
             std::string path = folder / "big.gltf";
             MakeSparseFile(path, (uint64_t(1) << 32) + head.size(), head);
             return path;
         },
         false, "more than the limit of 2147483647", "big.gltf", "Failed to read file"},
        // An external buffer of 3 GiB (sparse): read whole by the defaults.
        {"ExternalBufferBeyondLimit", BufferUri("big.bin", uint64_t(3) << 30, [](const ScratchFolder& folder) { MakeSparseFile(folder / "big.bin", uint64_t(3) << 30); return true; }),
         false, "more than the limit of 2147483647", "big.bin", "File read error"},
        // A binary container whose buffer declares byteLength 0 beside a BIN
        // chunk: tinygltf's data.at(0) throws std::out_of_range.
        {"GlbBufferOfLengthZero",
         [](const ScratchFolder& folder) {
             std::string path = folder / "zero.glb";
             WriteFile(path, MakeGlb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":0}]})", Bytes(8, 1)));
             return path;
         },
         false, "", "", "the parser stopped on malformed data"},
    };
    return cases;
}

