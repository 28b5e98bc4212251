// orvel-bench-gen: writes the benchmark suite, or one file of one shape.
//
//   orvel-bench-gen --help
//       prints this usage.
//   orvel-bench-gen [--smoke] DIR
//       writes the suite into DIR and its manifest DIR/suite.tsv, one line per
//       file: file name, shape (or "compressed" for the geometry file
//       compressed with Draco and with meshopt), size, 1 when the file is a step of its shape's
//       scaling series, 1 when it belongs to the main table.
//   orvel-bench-gen SHAPE SIZE FILE
//       SHAPE is geometry (SIZE triangles), nodes (SIZE nodes), materials
//       (SIZE materials) or textures (SIZE images of 2048 pixels square).
//       FILE ending in .glb gives a binary container, .gltf an external .bin,
//       .b64.gltf a buffer embedded as base64; -draco.glb and -meshopt.glb
//       the geometry shape compressed that way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Compression.h"
#include "bench/GltfBuilder.h"
#include "bench/Shapes.h"

namespace {

using bench::Container;

struct SuiteSizes {
    uint32_t triangles[3];
    uint32_t nodes[3];
    uint32_t nodeDepth;
    uint32_t materials[3];
    uint32_t images[3];
    uint32_t imageSide;
    // Main-table files beyond the series, for the memory and time of big
    // files: one mesh of this many triangles and this many nodes.
    uint32_t bigTriangles;
    uint32_t bigNodes;
};

// Each series doubles its size. The main table's file is the last step,
// except for textures, where it is the first (8 images: the file the
// targets name; 16 and 32 show how the workers scale).
constexpr SuiteSizes kFull = {{250000, 500000, 1000000}, {12500, 25000, 50000}, 1000,
                              {1000, 2000, 4000}, {8, 16, 32}, 2048, 10000000, 400000};
constexpr SuiteSizes kSmoke = {{2000, 4000, 8000}, {250, 500, 1000}, 100, {20, 40, 80}, {2, 4, 8}, 64, 16000, 2000};

std::string SizeLabel(uint32_t size) {
    if (size % 1000000 == 0) return std::to_string(size / 1000000) + "m";
    if (size % 1000 == 0) return std::to_string(size / 1000) + "k";
    return std::to_string(size);
}

Container ContainerOf(const std::string& name) {
    auto endsWith = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (endsWith(".b64.gltf") || endsWith("-base64.gltf")) return Container::kGltfEmbedded;
    if (endsWith(".gltf")) return Container::kGltfExternal;
    return Container::kGlb;
}

void BuildShape(bench::GltfBuilder& builder, const std::string& shape, uint32_t size, const SuiteSizes& sizes) {
    if (shape == "geometry") bench::BuildGeometry(builder, size);
    else if (shape == "nodes") bench::BuildNodes(builder, size, 100, sizes.nodeDepth);
    else if (shape == "materials") bench::BuildMaterials(builder, size);
    else if (shape == "textures") bench::BuildTextures(builder, size, sizes.imageSide);
    else throw std::runtime_error("unknown shape " + shape);
}

// A name ending in -draco.glb or -meshopt.glb asks for the shape compressed
// that way (geometry only).
void WriteOne(const std::filesystem::path& file, const std::string& shape, uint32_t size, const SuiteSizes& sizes) {
    bench::GltfBuilder builder;
    BuildShape(builder, shape, size, sizes);
    const std::string name = file.filename().string();
    const bool draco = name.ends_with("-draco.glb");
    if (!draco && !name.ends_with("-meshopt.glb")) {
        builder.Write(file, ContainerOf(name));
        return;
    }
    if (shape != "geometry") throw std::runtime_error("only the geometry shape is written compressed");
    bench::GltfBuilder compressed;
    bench::CompressGeometry(builder, draco ? bench::Compression::kDraco : bench::Compression::kMeshopt, compressed);
    compressed.Write(file, bench::Container::kGlb);
}

void WriteSuite(const std::filesystem::path& directory, const SuiteSizes& sizes) {
    std::filesystem::create_directories(directory);
    std::ofstream manifest(directory / "suite.tsv", std::ios::trunc);
    // label is the manifest's shape: the built shape, or "compressed" for
    // its compressed forms, which have targets of their own.
    auto add = [&](const std::string& name, const std::string& shape, uint32_t size, bool series, bool main,
                   const char* label = nullptr) {
        std::fprintf(stderr, "writing %s\n", name.c_str());
        WriteOne(directory / name, shape, size, sizes);
        manifest << name << '\t' << (label != nullptr ? label : shape) << '\t' << size << '\t' << (series ? 1 : 0)
                 << '\t' << (main ? 1 : 0) << '\n';
    };
    const struct {
        const char* shape;
        const uint32_t* series;
        int mainStep;
    } shapes[] = {{"geometry", sizes.triangles, 2}, {"nodes", sizes.nodes, 2}, {"materials", sizes.materials, 2},
                  {"textures", sizes.images, 0}};
    for (const auto& entry : shapes) {
        for (int step = 0; step < 3; ++step) {
            const uint32_t size = entry.series[step];
            const std::string stem = std::string(entry.shape) + "-" + SizeLabel(size);
            add(stem + ".glb", entry.shape, size, true, step == entry.mainStep);
            if (step == 2 && std::strcmp(entry.shape, "geometry") == 0) {
                add(stem + ".gltf", entry.shape, size, false, true);
                add(stem + "-base64.gltf", entry.shape, size, false, true);
                add(stem + "-draco.glb", entry.shape, size, false, true, "compressed");
                add(stem + "-meshopt.glb", entry.shape, size, false, true, "compressed");
            }
        }
    }
    add("geometry-" + SizeLabel(sizes.bigTriangles) + ".glb", "geometry", sizes.bigTriangles, false, true);
    add("nodes-" + SizeLabel(sizes.bigNodes) + ".glb", "nodes", sizes.bigNodes, false, true);
    if (!manifest) throw std::runtime_error("cannot write the manifest");
}

const char kUsage[] =
    "usage: orvel-bench-gen [--smoke] DIR\n"
    "       orvel-bench-gen geometry|nodes|materials|textures SIZE FILE\n"
    "       orvel-bench-gen --help\n"
    "\n"
    "Writes the benchmark suite into DIR with its manifest DIR/suite.tsv (--smoke:\n"
    "tiny files), or one file of one shape: SIZE triangles, nodes, materials or\n"
    "images of 2048 pixels square. FILE ending in .glb gives a binary container,\n"
    ".gltf an external .bin, .b64.gltf a buffer embedded as base64.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args.size() == 3) {
            char* end = nullptr;
            const unsigned long size = std::strtoul(args[1].c_str(), &end, 10);
            if (end == args[1].c_str() || *end != '\0' || size == 0 || size > UINT32_MAX) return Usage();
            WriteOne(args[2], args[0], static_cast<uint32_t>(size), kFull);
            return 0;
        }
        bool smoke = false;
        if (!args.empty() && args[0] == "--smoke") {
            smoke = true;
            args.erase(args.begin());
        }
        // A folder name that looks like an option is a mistyped option.
        if (args.size() != 1 || args[0].starts_with("-")) return Usage();
        WriteSuite(args[0], smoke ? kSmoke : kFull);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvel-bench-gen: %s\n", error.what());
        return 1;
    }
}
