// orvel-import FILE --render PNG: what the picture must show, worked out from
// the camera's maths and the fixture's styles, not from a stored picture.
#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/GltfBuilder.h"
#include "tests/cli/CliRun.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    bool Background(int x, int y) const { return At(x, y) == Rgb{255, 255, 255}; }
};

// Draws the file into png (by default beside the file) and reads it back.
Image Render(const std::string& file, const std::vector<std::string>& options, std::string png = "") {
    if (png.empty()) png = file + ".png";
    std::vector<std::string> arguments = {"--quiet", "--render", png};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(file);
    CliRun run = RunImport(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(png.c_str(), &image.width, &image.height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << png;
    if (pixels != nullptr) image.rgb.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 3);
    stbi_image_free(pixels);
    return image;
}

// The six faces of the unit cube [0, 1]^3, each its own primitive with a
// material of its own colour, so that a picture tells which face it shows.
// inward turns every face's corners round (its front faces into the cube).
// The -Z face comes last, so that a front view that ignored depth would
// paint it over the +Z face.
struct Face {
    const char* name;
    float corners[4][3];  // counter-clockwise seen from outside
    float colour[3];
};
const Face kFaces[] = {
    {"+Z", {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {1, 0, 0}},
    {"+X", {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {0, 1, 0}},
    {"+Y", {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 1}},
    {"-X", {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {1, 1, 0}},
    {"-Y", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 1}},
    {"-Z", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {1, 0, 1}},
};

std::string CubeFile(bool doubleSided, bool inward) {
    bench::GltfBuilder builder;
    nlohmann::json& document = builder.Document();
    nlohmann::json primitives = nlohmann::json::array();
    for (size_t f = 0; f < std::size(kFaces); ++f) {
        const Face& face = kFaces[f];
        std::vector<float> positions;
        for (const auto& corner : face.corners) positions.insert(positions.end(), corner, corner + 3);
        std::vector<uint16_t> indices = inward ? std::vector<uint16_t>{0, 2, 1, 0, 3, 2} : std::vector<uint16_t>{0, 1, 2, 0, 2, 3};
        int position = builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer), bench::kFloat, 4, "VEC3",
                                           {0, 0, 0}, {1, 1, 1});
        int index = builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer), bench::kUnsignedShort, 6,
                                        "SCALAR");
        primitives.push_back({{"attributes", {{"POSITION", position}}}, {"indices", index}, {"material", f}});
        document["materials"].push_back({{"name", face.name},
                                         {"doubleSided", doubleSided},
                                         {"pbrMetallicRoughness",
                                          {{"baseColorFactor", {face.colour[0], face.colour[1], face.colour[2], 1}}}}});
    }
    document["meshes"] = {{{"primitives", primitives}}};
    document["nodes"] = {{{"mesh", 0}}};
    document["scenes"] = {{{"nodes", {0}}}};
    document["scene"] = 0;
    const fs::path file = TestScratchFolder().Path() / "cube.glb";
    builder.Write(file, bench::Container::kGlb);
    return file.string();
}

Rgb Full(const float colour[3]) {
    return {static_cast<int>(colour[0] * 255), static_cast<int>(colour[1] * 255), static_cast<int>(colour[2] * 255)};
}

// The front view of the unit cube on 256 x 200: the box spans 1 unit both
// ways, so the tighter axis (200) gives 0.9 x 200 = 180 pixels a unit, the
// square centred: x from 128 - 90 to 128 + 90, y from 100 - 90 to 100 + 90.
// Pixel centres inside: x 38 ... 217, y 10 ... 189, 180 x 180 of them.
TEST(RenderCommand, FrontViewOfTheCubeIsItsFittedSquareInTheNearFacesColour) {
    const Image image = Render(CubeFile(true, false), {"--size", "256x200", "--view", "front"});
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 200);
    int covered = 0, minX = 256, maxX = -1, minY = 200, maxY = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (image.Background(x, y)) continue;
            ++covered;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            ASSERT_EQ(image.At(x, y), Full(kFaces[0].colour)) << "pixel " << x << ", " << y << ": +Z is nearest";
        }
    EXPECT_EQ(covered, 180 * 180);
    EXPECT_EQ(minX, 38);
    EXPECT_EQ(maxX, 217);
    EXPECT_EQ(minY, 10);
    EXPECT_EQ(maxY, 189);
}

// Each view sees the face that points at it: front +Z, top +Y, right +X and
// the opposite ones. Single-sided inward faces hide the near face and show
// the far one from inside; double-sided, the near face wins by depth.
TEST(RenderCommand, EachViewShowsTheFaceItsStylesAndSidednessLetThrough) {
    struct Case {
        const char* view;
        bool doubleSided, inward;
        const char* face;
    };
    const Case cases[] = {
        {"front", false, false, "+Z"}, {"back", false, false, "-Z"}, {"top", false, false, "+Y"},
        {"bottom", false, false, "-Y"}, {"right", false, false, "+X"}, {"left", false, false, "-X"},
        {"front", false, true, "-Z"},  {"top", false, true, "-Y"},   {"front", true, true, "+Z"},
        {"right", true, true, "+X"},
    };
    for (const Case& test : cases) {
        const Image image = Render(CubeFile(test.doubleSided, test.inward), {"--size", "64x64", "--view", test.view});
        ASSERT_EQ(image.width, 64) << test.view;
        const Face* face = nullptr;
        for (const Face& candidate : kFaces)
            if (std::string(candidate.name) == test.face) face = &candidate;
        EXPECT_EQ(image.At(32, 32), Full(face->colour))
            << test.view << (test.doubleSided ? " double-sided" : " single-sided") << (test.inward ? " inward" : "");
        EXPECT_TRUE(image.Background(1, 1)) << test.view;
    }
}

// The fitted isometric view of the cube: a hexagon of area sqrt(3) square
// units (the three faces seen, each at cos = 1/sqrt(3)), 2 sqrt(2/3) units
// tall and sqrt(2) wide, so on 300 x 300 the height decides the scale:
// 0.9 x 300 / 1.633 pixels a unit. The three faces share one shade.
TEST(RenderCommand, IsometricViewFitsTheCubesHexagonAndShadesItsThreeFacesAlike) {
    const Image image = Render(CubeFile(false, false), {"--size", "300x300"});
    const double scale = 0.9 * 300 / (2 * std::sqrt(2.0 / 3));
    int covered = 0, minY = 300, maxY = -1, minX = 300, maxX = -1;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            if (!image.Background(x, y)) {
                ++covered;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_NEAR(covered, std::sqrt(3.0) * scale * scale, 0.01 * std::sqrt(3.0) * scale * scale);
    EXPECT_NEAR(maxY - minY + 1, 270, 1);
    EXPECT_NEAR(maxX - minX + 1, std::sqrt(2.0) * scale, 1.5);
    EXPECT_NEAR((minX + maxX + 1) / 2.0, 150, 1);
    EXPECT_NEAR((minY + maxY + 1) / 2.0, 150, 1);
    const int shade = static_cast<int>(std::lround((0.25 + 0.75 / std::sqrt(3.0)) * 255));
    // +Y at the top, +Z lower left, +X lower right.
    EXPECT_EQ(image.At(150, minY + 30), (Rgb{0, 0, shade}));
    EXPECT_EQ(image.At(110, 190), (Rgb{shade, 0, 0}));
    EXPECT_EQ(image.At(190, 190), (Rgb{0, shade, 0}));
}

// A unit quad at z = 0 with a 2 x 2 texture: red, green on the top row of the
// image, blue, white below. glTF's coordinate (0, 0) is the image's top left,
// put on the quad's top left corner, so the front view shows the image
// upright.
TEST(RenderCommand, TexturedQuadShowsEachTexelWhereItsCoordinatesPutIt) {
    bench::GltfBuilder builder;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    const uint8_t texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> png;
    stbi_write_png_to_func([](void* target, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(target)->insert(static_cast<std::vector<uint8_t>*>(target)->end(), bytes, bytes + size);
    }, &png, 2, 2, 3, texels, 6);
    nlohmann::json& document = builder.Document();
    int position = builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer), bench::kFloat, 4, "VEC3",
                                       {0, 0, 0}, {1, 1, 0});
    int uv = builder.AddAccessor(builder.AddVectorView(uvs, bench::kArrayBuffer), bench::kFloat, 4, "VEC2");
    int index = builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer), bench::kUnsignedShort, 6, "SCALAR");
    int image = builder.AddVectorView(png, 0);
    document["images"] = {{{"bufferView", image}, {"mimeType", "image/png"}}};
    document["samplers"] = {{{"magFilter", 9728}, {"minFilter", 9728}}};
    document["textures"] = {{{"source", 0}, {"sampler", 0}}};
    document["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
    document["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", position}, {"TEXCOORD_0", uv}}},
                                            {"indices", index},
                                            {"material", 0}}}}}};
    document["nodes"] = {{{"mesh", 0}}};
    document["scenes"] = {{{"nodes", {0}}}};
    const fs::path file = TestScratchFolder().Path() / "quad.glb";
    builder.Write(file, bench::Container::kGlb);

    const Image picture = Render(file.string(), {"--size", "100x100", "--view", "front"});
    EXPECT_EQ(picture.At(25, 25), (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.At(75, 25), (Rgb{0, 255, 0}));
    EXPECT_EQ(picture.At(25, 75), (Rgb{0, 0, 255}));
    EXPECT_EQ(picture.At(75, 75), (Rgb{255, 255, 255}));
    EXPECT_TRUE(picture.Background(2, 2));
}

// The bundled sample in its fitted isometric view: drawn, inside the
// margin, its textured base showing the checker's two colours.
TEST(RenderCommand, SampleFillsTheFittedViewWithinItsMargin) {
    const Image image = Render(SamplePath("robot-arm.glb"), {"--size", "200x160"}, (TestScratchFolder().Path() / "sample.png").string());
    ASSERT_EQ(image.width, 200);
    int covered = 0, minX = 200, maxX = -1, minY = 160, maxY = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!image.Background(x, y)) {
                ++covered;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_GT(covered, 200 * 160 / 20);
    EXPECT_GE(minX, 9);
    EXPECT_LE(maxX, 190);
    EXPECT_GE(minY, 7);
    EXPECT_LE(maxY, 152);
    std::set<int> reds;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) reds.insert(image.At(x, y).r);
    EXPECT_GE(reds.size(), 4u) << "background, arm and the checker's two colours";
}

TEST(RenderCommand, UsageErrors) {
    const std::string sample = SamplePath("robot-arm.glb");
    struct Case {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    const Case cases[] = {
        {{"--render", "x.png", sample, sample}, "--render takes one FILE"},
        {{"--size", "0x10", sample}, "--size needs WxH"},
        {{"--size", "10", sample}, "--size needs WxH"},
        {{"--size", "10x99999", sample}, "--size needs WxH"},
        {{"--view", "sideways", sample}, "--view needs iso, front"},
        {{"--render", (TestScratchFolder().Path() / "no" / "such" / "x.png").string(), sample}, "cannot write"},
    };
    for (const Case& test : cases) {
        CliRun run = RunImport(test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.fragment;
        EXPECT_NE(run.err.find(test.fragment), std::string::npos) << test.fragment << "\n" << run.err;
    }
}

}  // namespace
