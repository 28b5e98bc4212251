// The triangles the summary and the JSON lines count, against the number
// computed here from each primitive alone: a list of N corners makes N / 3
// triangles, a strip or a fan N - 2. The face record of a strip or a fan
// holds N / 3 as well, which is not its triangles.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/GltfBuilder.h"
#include "tests/cli/CliRun.h"

namespace {

struct PrimitiveShape {
    const char* name;
    int mode;        // 4 triangles, 5 strip, 6 fan
    size_t corners;  // vertices, or indices when indexed
    bool indexed;
    bool textured;   // a TEXCOORD_0 lengthens the corner tuples
};

uint64_t ExpectedTriangles(const PrimitiveShape& shape) {
    if (shape.mode == 4) return shape.corners / 3;
    return shape.corners >= 3 ? shape.corners - 2 : 0;
}

// One mesh per shape, each on a node of its own; positions on a circle so
// that no triangle is degenerate.
std::string WriteShapes(const std::vector<PrimitiveShape>& shapes) {
    bench::GltfBuilder builder;
    nlohmann::json& document = builder.Document();
    document["scene"] = 0;
    document["scenes"] = {{{"nodes", nlohmann::json::array()}}};
    for (size_t index = 0; index < shapes.size(); ++index) {
        const PrimitiveShape& shape = shapes[index];
        const size_t vertices = shape.indexed ? 6 : shape.corners;
        std::vector<float> positions, texCoords;
        for (size_t vertex = 0; vertex < vertices; ++vertex) {
            const float angle = 6.2831853f * static_cast<float>(vertex) / static_cast<float>(vertices);
            positions.insert(positions.end(), {std::cos(angle), std::sin(angle), 0.0f});
            texCoords.insert(texCoords.end(), {0.5f, 0.5f});
        }
        nlohmann::json attributes = {
            {"POSITION", builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer), bench::kFloat,
                                             vertices, "VEC3", {-1, -1, 0}, {1, 1, 0})}};
        if (shape.textured)
            attributes["TEXCOORD_0"] =
                builder.AddAccessor(builder.AddVectorView(texCoords, bench::kArrayBuffer), bench::kFloat, vertices, "VEC2");
        nlohmann::json primitive = {{"attributes", attributes}, {"mode", shape.mode}};
        if (shape.indexed) {
            std::vector<uint16_t> indices;
            for (size_t corner = 0; corner < shape.corners; ++corner) indices.push_back(static_cast<uint16_t>(corner % vertices));
            primitive["indices"] = builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer),
                                                       bench::kUnsignedShort, indices.size(), "SCALAR");
        }
        document["meshes"].push_back({{"name", shape.name}, {"primitives", {primitive}}});
        document["nodes"].push_back({{"mesh", index}});
        document["scenes"][0]["nodes"].push_back(index);
    }
    const std::filesystem::path file = TestScratchFolder().Path() / "shapes.glb";
    builder.Write(file, bench::Container::kGlb);
    return file.string();
}

TEST(TriangleCount, StripsAndFansCountTheirTrianglesNotTheirFaceRecordEntry) {
    const std::vector<PrimitiveShape> shapes = {
        {"list", 4, 6, false, false},
        {"strip", 5, 4, false, false},
        {"long-strip", 5, 10, true, false},
        {"textured-strip", 5, 7, false, true},
        {"fan", 6, 5, false, false},
        {"indexed-textured-fan", 6, 8, true, true},
        {"short-strip", 5, 2, false, false},
    };
    const std::string file = WriteShapes(shapes);
    CliRun run = RunImport({"--depth", "all", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    uint64_t total = 0;
    for (const PrimitiveShape& shape : shapes) {
        const uint64_t triangles = ExpectedTriangles(shape);
        total += triangles;
        const std::string line = std::string("  part ") + shape.name + ": 1 item, " + std::to_string(triangles) +
                                 (triangles == 1 ? " triangle, " : " triangles, ");
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
    }
    char row[64];
    std::snprintf(row, sizeof row, "  %-24s %llu\n", "triangles", static_cast<unsigned long long>(total));
    EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;

    CliRun record = RunImport({"--jsonl", "-", file});
    ASSERT_EQ(record.exitCode, 0) << record.err;
    EXPECT_EQ(nlohmann::json::parse(record.out)["counts"]["triangles"], total);
}

}  // namespace
