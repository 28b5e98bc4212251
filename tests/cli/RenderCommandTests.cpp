// orvel-import FILE --render PNG: what the picture must show, worked out from
// the camera's maths and the fixture's styles, not from a stored picture.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "bench/GltfBuilder.h"
#include "bench/Shapes.h"
#include "cli/PluginHost.h"
#include "cli/render/ModelRender.h"
#include "tests/cli/CliRun.h"
#include "tests/common/TestPlatform.h"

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

// extra adds to the document (cameras and their nodes) before it is written.
std::string CubeFile(bool doubleSided, bool inward, const std::function<void(nlohmann::json&)>& extra = {}) {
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
    if (extra) extra(document);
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

// A unit quad at z = 0 (corners counter-clockwise from (0, 0)) using
// material 0, written as NAME in the scratch folder; add gives the
// primitive its further attributes (and the document what they need).
std::string QuadFile(const std::string& name,
                     const std::function<void(bench::GltfBuilder&, nlohmann::json& attributes)>& add) {
    bench::GltfBuilder builder;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    nlohmann::json attributes = {{"POSITION", builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer),
                                                                  bench::kFloat, 4, "VEC3", {0, 0, 0}, {1, 1, 0})}};
    const int index =
        builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer), bench::kUnsignedShort, 6, "SCALAR");
    add(builder, attributes);
    nlohmann::json& document = builder.Document();
    document["meshes"] = {{{"primitives", {{{"attributes", attributes}, {"indices", index}, {"material", 0}}}}}};
    document["nodes"] = {{{"mesh", 0}}};
    document["scenes"] = {{{"nodes", {0}}}};
    const fs::path file = TestScratchFolder().Path() / name;
    builder.Write(file, bench::Container::kGlb);
    return file.string();
}

// A unit quad at z = 0 with a 2 x 2 texture: red, green on the top row of the
// image, blue, white below. glTF's coordinate (0, 0) is the image's top left,
// put on the quad's top left corner, so the front view shows the image
// upright.
TEST(RenderCommand, TexturedQuadShowsEachTexelWhereItsCoordinatesPutIt) {
    const std::string file = QuadFile("quad.glb", [](bench::GltfBuilder& builder, nlohmann::json& attributes) {
        const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
        const uint8_t texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        std::vector<uint8_t> png;
        stbi_write_png_to_func([](void* target, void* data, int size) {
            auto* bytes = static_cast<uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(target)->insert(static_cast<std::vector<uint8_t>*>(target)->end(), bytes, bytes + size);
        }, &png, 2, 2, 3, texels, 6);
        attributes["TEXCOORD_0"] = builder.AddAccessor(builder.AddVectorView(uvs, bench::kArrayBuffer), bench::kFloat, 4, "VEC2");
        nlohmann::json& document = builder.Document();
        document["images"] = {{{"bufferView", builder.AddVectorView(png, 0)}, {"mimeType", "image/png"}}};
        document["samplers"] = {{{"magFilter", 9728}, {"minFilter", 9728}}};
        document["textures"] = {{{"source", 0}, {"sampler", 0}}};
        document["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
    });

    const Image picture = Render(file, {"--size", "100x100", "--view", "front"});
    EXPECT_EQ(picture.At(25, 25), (Rgb{255, 0, 0}));
    EXPECT_EQ(picture.At(75, 25), (Rgb{0, 255, 0}));
    EXPECT_EQ(picture.At(25, 75), (Rgb{0, 0, 255}));
    EXPECT_EQ(picture.At(75, 75), (Rgb{255, 255, 255}));
    EXPECT_TRUE(picture.Background(2, 2));
}

// The bundled sample in the fitted isometric view: drawn, inside the
// margin, its textured base showing the checker's two colours.
TEST(RenderCommand, SampleFillsTheFittedViewWithinItsMargin) {
    const Image image =
        Render(SamplePath("robot-arm.glb"), {"--size", "200x160", "--view", "iso"}, (TestScratchFolder().Path() / "sample.png").string());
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
    const std::string cube = CubeFile(false, false);
    const fs::path scratch = TestScratchFolder().Path();
    struct Case {
        std::vector<std::string> arguments;
        std::string fragment;
    };
    const Case cases[] = {
        {{"--render", "x.png", sample, sample}, "--render takes one FILE"},
        {{"--size", "0x10", sample}, "--size needs WxH"},
        {{"--size", "10", sample}, "--size needs WxH"},
        {{"--size", "10x99999", sample}, "--size needs WxH"},
        {{"--view", "sideways", sample}, "--view needs a view number of the file, or iso, front"},
        {{"--view", "-1", sample}, "--view needs a view number"},
        {{"--render", (scratch / "v.png").string(), "--view", "1", sample}, "--view 1: the model has views 0 to 0"},
        {{"--render", (scratch / "v.png").string(), "--view", "0", cube}, "--view 0: the model has no views"},
        {{"--render", (scratch / "no" / "such" / "x.png").string(), sample}, "cannot write"},
    };
    for (const Case& test : cases) {
        CliRun run = RunImport(test.arguments);
        EXPECT_EQ(run.exitCode, 2) << test.fragment;
        EXPECT_NE(run.err.find(test.fragment), std::string::npos) << test.fragment << "\n" << run.err;
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A face's colour from its pixels: which of the three channels are lit
// (the faces' colours are the six mixes of full channels, so shading by
// the light keeps the pattern).
int Channels(const Rgb& colour) { return (colour.r > 40 ? 4 : 0) | (colour.g > 40 ? 2 : 0) | (colour.b > 40 ? 1 : 0); }
int Channels(const float colour[3]) { return (colour[0] > 0 ? 4 : 0) | (colour[1] > 0 ? 2 : 0) | (colour[2] > 0 ? 1 : 0); }
const Face& FaceNamed(const std::string& name) {
    for (const Face& face : kFaces)
        if (name == face.name) return face;
    throw std::logic_error(name);
}

// The pixel box of the pixels whose colour shows the face, and their count.
struct Coverage {
    int count = 0, minX = INT32_MAX, maxX = -1, minY = INT32_MAX, maxY = -1;
};
Coverage CoverageOf(const Image& image, const std::function<bool(const Rgb&)>& counts) {
    Coverage coverage;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (image.Background(x, y) || !counts(image.At(x, y))) continue;
            ++coverage.count;
            coverage.minX = std::min(coverage.minX, x), coverage.maxX = std::max(coverage.maxX, x);
            coverage.minY = std::min(coverage.minY, y), coverage.maxY = std::max(coverage.maxY, y);
        }
    return coverage;
}

// Two cameras of the file: view 0 a perspective camera 2 units in front of
// the cube's +Z face, on its axis, whose field of view has tan(yfov / 2) =
// 0.5; view 1 an orthographic one above it looking down, 1 unit each side
// of its axis. On 200 x 200 the perspective draws x / depth at 200 / (2 x
// 0.5) = 200 pixels a unit: the +Z face (depth 2) spans x 100 +- 50 and
// the -Z face (depth 3) 100 +- 33.3. The orthographic draws 100 pixels a
// unit: the +Y face spans 100 +- 50.
void AddCameras(nlohmann::json& document) {
    const double yfov = 2 * std::atan(0.5);
    document["cameras"] = {{{"type", "perspective"}, {"perspective", {{"yfov", yfov}, {"aspectRatio", 1.0}, {"znear", 0.1}}}},
                           {{"type", "orthographic"},
                            {"orthographic", {{"xmag", 1.0}, {"ymag", 1.0}, {"znear", 0.1}, {"zfar", 100.0}}}}};
    document["nodes"].push_back({{"camera", 0}, {"translation", {0.5, 0.5, 3.0}}});
    document["nodes"].push_back(
        {{"camera", 1}, {"translation", {0.5, 3.0, 0.5}}, {"rotation", {-std::sqrt(0.5), 0.0, 0.0, std::sqrt(0.5)}}});
    document["scenes"][0]["nodes"] = {0, 1, 2};
}

// The file's own views: the perspective camera shows the near face as the
// square its maths gives, and with the faces turned inward the far face
// smaller by the ratio of the depths, framed by the side faces seen from
// inside; the orthographic camera shows the top face. Without --view the
// first view draws.
TEST(RenderCommand, TheFilesViewsDrawWhatTheirCamerasSee) {
    struct Case {
        const char* view;
        bool inward;
        const char* face;      // the face drawn in the middle
        int low, high;         // its pixel box, both axes
        double area;           // its area in pixels
    };
    const Case cases[] = {
        {"0", false, "+Z", 50, 149, 100.0 * 100},
        {"", false, "+Z", 50, 149, 100.0 * 100},
        {"0", true, "-Z", 67, 132, (200 / 3.0) * (200 / 3.0)},
        {"1", false, "+Y", 50, 149, 100.0 * 100},
    };
    for (const Case& test : cases) {
        std::vector<std::string> options = {"--size", "200x200"};
        if (*test.view != '\0') options.insert(options.end(), {"--view", test.view});
        const Image image = Render(CubeFile(false, test.inward, AddCameras), options);
        ASSERT_EQ(image.width, 200);
        const std::string label = std::string("--view '") + test.view + "'" + (test.inward ? " inward" : "");
        const int colour = Channels(FaceNamed(test.face).colour);
        EXPECT_EQ(Channels(image.At(100, 100)), colour) << label;
        const Coverage face = CoverageOf(image, [&](const Rgb& pixel) { return Channels(pixel) == colour; });
        EXPECT_EQ(face.minX, test.low) << label;
        EXPECT_EQ(face.maxX, test.high) << label;
        EXPECT_EQ(face.minY, test.low) << label;
        EXPECT_EQ(face.maxY, test.high) << label;
        EXPECT_NEAR(face.count, test.area, 2 * (test.high - test.low + 1)) << label;
        // Whatever shows, the cube's outline from the front is the near
        // square: inward, the side faces fill it round the far face.
        const Coverage all = CoverageOf(image, [](const Rgb&) { return true; });
        if (std::string(test.view) != "1") {
            EXPECT_EQ(all.count, 100 * 100) << label;
            EXPECT_EQ(all.minX, 50) << label;
            EXPECT_EQ(all.maxX, 149) << label;
        }
        if (test.inward) {
            EXPECT_EQ(Channels(image.At(58, 100)), Channels(FaceNamed("-X").colour)) << "the left side from inside";
        }
    }
}

// A unit quad at z = 0, its own corners' colours red, green, blue and white
// (COLOR_0, counter-clockwise from (0, 0)) under a white material: seen from
// the front on 100 x 100 (90 pixels a unit, the quad from 5 to 95), each
// pixel is the mix its place in its triangle gives.
TEST(RenderCommand, CornerColoursMixAcrossEachTriangle) {
    const std::string file = QuadFile("colours.glb", [](bench::GltfBuilder& builder, nlohmann::json& attributes) {
        const std::vector<float> colours = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
        attributes["COLOR_0"] =
            builder.AddAccessor(builder.AddVectorView(colours, bench::kArrayBuffer), bench::kFloat, 4, "VEC4");
        builder.Document()["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}}}}};
    });

    const Image image = Render(file, {"--size", "100x100", "--view", "front"});
    const double corner[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int y = 6; y < 95; y += 11)
        for (int x = 6; x < 95; x += 11) {
            const double u = (x + 0.5 - 5) / 90, v = 1 - (y + 0.5 - 5) / 90;
            // (0, 1, 2) below the diagonal, (0, 2, 3) above it.
            const double w[3] = {u >= v ? 1 - u : 1 - v, u >= v ? u - v : u, u >= v ? v : v - u};
            const int second = u >= v ? 1 : 2, third = u >= v ? 2 : 3;
            int expected[3];
            for (int k = 0; k < 3; ++k)
                expected[k] = static_cast<int>(255 * (w[0] * corner[0][k] + w[1] * corner[second][k] + w[2] * corner[third][k]) + 0.5);
            const Rgb pixel = image.At(x, y);
            EXPECT_NEAR(pixel.r, expected[0], 1) << x << ", " << y;
            EXPECT_NEAR(pixel.g, expected[1], 1) << x << ", " << y;
            EXPECT_NEAR(pixel.b, expected[2], 1) << x << ", " << y;
        }
}

// A red quad over a blue one, a tenth of a unit apart, seen from the
// front. The red material's alpha is 0.5: blended (BLEND) it mixes half and
// half with what lies behind, also when it comes first in the file (it
// waits for the opaque surfaces); OPAQUE ignores the alpha; behind the blue
// quad it is hidden.
TEST(RenderCommand, SeeThroughStylesBlendOverWhatLiesBehindThem) {
    struct Case {
        const char* alphaMode;
        double redDepth;  // z of the red quad; the blue one lies at 0
        Rgb middle, redAlone;
    };
    // The style's transparency is the alpha in 255ths, 128: red takes
    // 128 / 255 of a pixel, what lies behind 127 / 255.
    const Case cases[] = {
        {"BLEND", 0.1, {128, 0, 127}, {255, 127, 127}},
        {"OPAQUE", 0.1, {255, 0, 0}, {255, 0, 0}},
        {"BLEND", -0.1, {0, 0, 255}, {255, 127, 127}},
    };
    for (const Case& test : cases) {
        bench::GltfBuilder builder;
        nlohmann::json& document = builder.Document();
        // Red from x 0 to 1, blue from 0.5 to 1.5: the left half of the red
        // one has nothing behind it.
        auto quad = [&](float x, float z, int material) {
            const std::vector<float> positions = {x, 0, z, x + 1, 0, z, x + 1, 1, z, x, 1, z};
            const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
            const int position = builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer), bench::kFloat,
                                                     4, "VEC3", {x, 0, z}, {x + 1, 1, z});
            const int index = builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer),
                                                  bench::kUnsignedShort, 6, "SCALAR");
            return nlohmann::json{{"attributes", {{"POSITION", position}}}, {"indices", index}, {"material", material}};
        };
        document["materials"] = {
            {{"alphaMode", test.alphaMode}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 0.5}}}}},
            {{"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}}}};
        document["meshes"] = {{{"primitives", {quad(0, static_cast<float>(test.redDepth), 0), quad(0.5f, 0, 1)}}}};
        document["nodes"] = {{{"mesh", 0}}};
        document["scenes"] = {{{"nodes", {0}}}};
        const fs::path file = TestScratchFolder().Path() / "layers.glb";
        builder.Write(file, bench::Container::kGlb);
        // 1.5 units wide on 150 x 100: 0.9 x 150 / 1.5 = 90 pixels a unit,
        // x from 7.5; the overlap is x 0.5 to 1 (pixels 52 to 97).
        const Image image = Render(file.string(), {"--size", "150x100", "--view", "front"});
        const std::string label = std::string(test.alphaMode) + " at z " + std::to_string(test.redDepth);
        EXPECT_EQ(image.At(75, 50), test.middle) << label;
        EXPECT_EQ(image.At(30, 50), test.redAlone) << label;
        EXPECT_EQ(image.At(120, 50), (Rgb{0, 0, 255})) << label;
    }
}

// A mesh of more triangles than a worker's share is sorted out and filled by
// several threads: its pixels are those of one thread, byte for byte,
// opaque or see-through.
TEST(RenderCommand, ALargeMeshDrawsTheSamePixelsOnOneProcessorAsOnAll) {
    for (const char* alphaMode : {"OPAQUE", "BLEND"}) {
        bench::GltfBuilder builder;
        bench::BuildGeometry(builder, 300000);
        builder.Document()["materials"][0]["alphaMode"] = alphaMode;
        builder.Document()["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.7, 0.4, 0.6};
        const fs::path scratch = TestScratchFolder().Path();
        const fs::path file = scratch / "grid.glb";
        builder.Write(file, bench::Container::kGlb);
        const std::string all = (scratch / "all.png").string(), one = (scratch / "one.png").string();
        Render(file.string(), {"--size", "300x300"}, all);
        {
            testsys::ProcessorLimit limit(1);
            if (!limit.Active()) GTEST_SKIP() << "the processors cannot be narrowed here";
            Render(file.string(), {"--size", "300x300"}, one);
        }
        EXPECT_EQ(ReadFileBytes(all), ReadFileBytes(one)) << alphaMode;
    }
}

// One large mesh placed by two nodes side by side, the second also higher
// by a few rows and a fraction of a pixel, seen from the front: each
// placement projects its vertices anew, so both copies are drawn whole, the
// same number of pixels in each half of the picture. (Vertices projected
// for the first placement would sort the second one's triangles out, and
// into bands of rows, where the first one lies.)
TEST(RenderCommand, EachPlacementOfALargeMeshIsDrawnWhole) {
    bench::GltfBuilder builder;
    bench::BuildGeometry(builder, 40000);
    nlohmann::json& document = builder.Document();
    document["nodes"] = {{{"mesh", 0}}, {{"mesh", 0}, {"translation", {150.37, 13.1, 0}}}};
    document["scenes"] = {{{"nodes", {0, 1}}}};
    const fs::path file = TestScratchFolder().Path() / "twice.glb";
    builder.Write(file, bench::Container::kGlb);
    const Image image = Render(file.string(), {"--size", "500x200", "--view", "front"});
    ASSERT_EQ(image.width, 500);
    int halves[2] = {0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!image.Background(x, y)) ++halves[x < image.width / 2 ? 0 : 1];
    EXPECT_GT(halves[0], 20000);
    EXPECT_NEAR(halves[1], halves[0], halves[0] / 100);
}

// A unit square at z = 0 of 200 x 200 quads, seen from the front on 100 x
// 100 (90 pixels a unit, the square from 5 to 95): each triangle is a tenth
// of a pixel, so nearly all are sorted out, and the few that reach a pixel
// centre must each draw theirs: every centre inside the square once (many
// lie on the grid's lines, which one of the triangles sharing them owns),
// none outside. Turned clockwise, the single-sided square shows its back and
// draws nothing; the double-sided one draws it whole.
TEST(RenderCommand, AFineMeshOfSubPixelTrianglesFillsItsSquareWithoutHoles) {
    constexpr uint32_t kSide = 200;
    std::vector<float> positions;
    for (uint32_t row = 0; row <= kSide; ++row)
        for (uint32_t column = 0; column <= kSide; ++column)
            positions.insert(positions.end(), {static_cast<float>(column) / kSide, static_cast<float>(row) / kSide, 0});
    struct Case {
        bool clockwise, doubleSided, drawn;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
        std::vector<uint32_t> indices;
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t column = 0; column < kSide; ++column) {
                const uint32_t corner = row * (kSide + 1) + column, above = corner + kSide + 1;
                if (c.clockwise) indices.insert(indices.end(), {corner, above, corner + 1, corner + 1, above, above + 1});
                else indices.insert(indices.end(), {corner, corner + 1, above, corner + 1, above + 1, above});
            }
        bench::GltfBuilder builder;
        nlohmann::json& document = builder.Document();
        const int position = builder.AddAccessor(builder.AddVectorView(positions, bench::kArrayBuffer), bench::kFloat,
                                                 positions.size() / 3, "VEC3", {0, 0, 0}, {1, 1, 0});
        const int index = builder.AddAccessor(builder.AddVectorView(indices, bench::kElementArrayBuffer),
                                              bench::kUnsignedInt, indices.size(), "SCALAR");
        document["materials"] = {{{"doubleSided", c.doubleSided}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}};
        document["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", position}}}, {"indices", index}, {"material", 0}}}}}};
        document["nodes"] = {{{"mesh", 0}}};
        document["scenes"] = {{{"nodes", {0}}}};
        document["scene"] = 0;
        const fs::path file = TestScratchFolder().Path() / "fine.glb";
        builder.Write(file, bench::Container::kGlb);
        const Image image = Render(file.string(), {"--size", "100x100", "--view", "front"});
        ASSERT_EQ(image.width, 100);
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= 5 && x < 95 && y >= 5 && y < 95;
                if (image.Background(x, y) == (inside && c.drawn)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "clockwise " << c.clockwise << ", double-sided " << c.doubleSided;
    }
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<uint8_t>(bytes[at + k]);
    return value;
}

// Checksums worked out bit by bit and byte by byte, as their definitions
// say, to check the writer's table-driven and piecewise ones.
uint32_t BitwiseCrc32(const std::string& bytes, size_t at, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = at; i < at + size; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
uint32_t PlainAdler32(const char* data, size_t size) {
    uint64_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + static_cast<uint8_t>(data[i])) % 65521;
        b = (b + a) % 65521;
    }
    return static_cast<uint32_t>(b << 16 | a);
}

// A large picture's zlib stream is compressed in pieces on several threads
// and joined into one: every chunk's CRC, the stream's blocks and its
// Adler-32 must be those of one sound stream (stb's decoder, which the other
// tests read with, checks neither sum). 512 x 512 makes a dozen pieces and
// checksums over several hundred kilobytes.
TEST(RenderCommand, ALargePictureIsOneSoundPngStream) {
    bench::GltfBuilder builder;
    bench::BuildGeometry(builder, 20000);
    const fs::path scratch = TestScratchFolder().Path();
    const fs::path file = scratch / "grid.glb";
    builder.Write(file, bench::Container::kGlb);
    const std::string png = (scratch / "grid.png").string();
    const Image image = Render(file.string(), {"--size", "512x512"}, png);
    ASSERT_EQ(image.width, 512);
    const std::string bytes = ReadFileBytes(png);
    ASSERT_GT(bytes.size(), 8u);
    std::string stream;
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian(bytes, at);
        ASSERT_LE(length, bytes.size() - at - 12);
        const std::string type = bytes.substr(at + 4, 4);
        EXPECT_EQ(BigEndian(bytes, at + 8 + length), BitwiseCrc32(bytes, at + 4, length + 4)) << type;
        if (type == "IDAT") stream += bytes.substr(at + 8, length);
        at += 12 + length;
    }
    EXPECT_EQ(at, bytes.size());
    int rawLength = 0;
    char* raw = stbi_zlib_decode_malloc(stream.data(), static_cast<int>(stream.size()), &rawLength);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(rawLength, 512 * (512 * 3 + 1));  // a filter byte and three bytes a pixel per row
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(BigEndian(stream, stream.size() - 4), PlainAdler32(raw, static_cast<size_t>(rawLength)));
    std::free(raw);
}

// A unit square as a strip and as a fan of four corners, without indices,
// single-sided: both triangles drawn, the square's 90 x 90 pixels in front
// view on 100 x 100. (A strip's or a fan's face record holds corners / 3,
// 1 here, which is not its triangles.)
TEST(RenderCommand, StripsAndFansDrawEveryTriangleOfTheirCorners) {
    struct Case {
        const char* name;
        int mode;
        std::vector<float> positions;
    };
    const Case cases[] = {
        {"strip", 5, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}},
        {"fan", 6, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}},
    };
    for (const Case& test : cases) {
        bench::GltfBuilder builder;
        nlohmann::json& document = builder.Document();
        const int position = builder.AddAccessor(builder.AddVectorView(test.positions, bench::kArrayBuffer),
                                                 bench::kFloat, 4, "VEC3", {0, 0, 0}, {1, 1, 0});
        document["materials"] = {{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}};
        document["meshes"] = {
            {{"primitives", {{{"attributes", {{"POSITION", position}}}, {"mode", test.mode}, {"material", 0}}}}}};
        document["nodes"] = {{{"mesh", 0}}};
        document["scenes"] = {{{"nodes", {0}}}};
        const fs::path file = TestScratchFolder().Path() / (std::string(test.name) + ".glb");
        builder.Write(file, bench::Container::kGlb);
        const Image image = Render(file.string(), {"--size", "100x100", "--view", "front"});
        const Coverage covered = CoverageOf(image, [](const Rgb& pixel) { return pixel == Rgb{255, 0, 0}; });
        EXPECT_EQ(covered.count, 90 * 90) << test.name;
        EXPECT_EQ(covered.minX, 5) << test.name;
        EXPECT_EQ(covered.maxX, 94) << test.name;
    }
}

// One drawing draws picture after picture, of its own size or another, each
// the PNG a drawing made for it alone draws, and what orvel-import writes:
// nothing of a picture or of its encode stays for the next. (A large mesh,
// so that its sorting out, its fill and its PNG's pieces run on the threads.)
TEST(RenderCommand, ADrawingDrawsEachPictureAsAFreshOneDoes) {
    bench::GltfBuilder builder;
    bench::BuildGeometry(builder, 100000);
    const fs::path file = TestScratchFolder().Path() / "grid.glb";
    builder.Write(file, bench::Container::kGlb);
    PluginHost host;
    ASSERT_TRUE(host.Load(PluginHost::DefaultModulePath())) << host.LoadError();
    ASSERT_TRUE(host.Import(file.string()).Loaded());
    ASSERT_NE(host.Model(), nullptr);
    struct Case {
        int width, height;
        const char* view;
    };
    const Case cases[] = {{300, 300, "iso"}, {300, 300, "top"}, {120, 90, "front"}, {640, 480, "iso"}};
    auto options = [](const Case& test) {
        RenderOptions drawing;
        drawing.width = test.width;
        drawing.height = test.height;
        drawing.view = test.view;
        return drawing;
    };
    Drawing reused(300, 300);
    for (const Case& test : cases) {
        const std::string label = std::to_string(test.width) + "x" + std::to_string(test.height) + " " + test.view;
        std::vector<uint8_t> again, fresh;
        ASSERT_EQ(reused.ToPng(*host.Model(), options(test), again), "") << label;
        ASSERT_EQ(Drawing(test.width, test.height).ToPng(*host.Model(), options(test), fresh), "") << label;
        ASSERT_FALSE(fresh.empty()) << label;
        EXPECT_EQ(again, fresh) << label;
        const std::string written = (TestScratchFolder().Path() / "written.png").string();
        Render(file.string(), {"--size", std::to_string(test.width) + "x" + std::to_string(test.height), "--view", test.view},
               written);
        EXPECT_EQ(ReadFileBytes(written), std::string(fresh.begin(), fresh.end())) << label;
    }
}

}  // namespace
