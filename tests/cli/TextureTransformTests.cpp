// Khronos's TextureTransformTest model (in Debian's assimp-testmodels) shows
// an arrow on each transformed square, and beside it markers placed where
// the arrow's tip must appear: "Not Supported" where it is without any
// transform, "Correct" where the transform puts it, "Error" where the
// rotation turned the wrong way would. The imported texture coordinates are
// checked against those markers: the place on the square whose coordinates
// are the tip's must be the "Correct" marker.
#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"

namespace {

using Json = nlohmann::json;
using Point = std::array<double, 2>;

const char* const kModel = "/usr/share/assimp/models/glTF2/textureTransform/TextureTransformTest.gltf";

const Json* OccurrenceNamed(const Json& dump, const std::string& name, bool withPart) {
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == "occurrence" && object["name"] == name && object["partDefinition"].is_null() != withPart)
            return &object;
    return nullptr;
}

// A marker's place in its cell: the translation of its node.
Point MarkerPlace(const Json& dump, const std::string& name) {
    const Json* marker = OccurrenceNamed(dump, name, false);
    if (marker == nullptr || !marker->contains("location") || !(*marker)["location"].is_object()) {
        ADD_FAILURE() << "no marker " << name;
        return {0, 0};
    }
    const Json& matrix = (*marker)["location"]["matrix"];
    return {matrix[12].get<double>(), matrix[13].get<double>()};
}

// The point (x, y) of the cell's square whose host texture coordinates are
// uv, through the affine map that the square's first triangle defines.
Point PlaceOfCoordinates(const Json& dump, const std::string& cell, const Point& uv) {
    const Json* occurrence = OccurrenceNamed(dump, cell, true);
    if (occurrence == nullptr) {
        ADD_FAILURE() << "no cell " << cell;
        return {0, 0};
    }
    const Json& part = dump["objects"][(*occurrence)["partDefinition"].get<std::string>()];
    const Json& item = dump["objects"][part["items"][0].get<std::string>()];
    const Json& tessellation = dump["objects"][item["tessellation"].get<std::string>()];
    const Json& tuples = tessellation["cornerTuples"]["values"];
    const Json& coordinates = tessellation["coordinates"]["values"];
    const Json& texCoords = tessellation["textureCoordinates"]["values"];
    // One texture set: normal, texture coordinates, coordinates per corner.
    std::array<Point, 3> place, coordinate;
    for (size_t corner = 0; corner < 3; ++corner) {
        const size_t uvAt = tuples[corner * 3 + 1].get<size_t>(), xyzAt = tuples[corner * 3 + 2].get<size_t>();
        coordinate[corner] = {texCoords[uvAt].get<double>(), texCoords[uvAt + 1].get<double>()};
        place[corner] = {coordinates[xyzAt].get<double>(), coordinates[xyzAt + 1].get<double>()};
    }
    // uv = c0 + a (c1 - c0) + b (c2 - c0), solved for a and b.
    const double du1 = coordinate[1][0] - coordinate[0][0], dv1 = coordinate[1][1] - coordinate[0][1];
    const double du2 = coordinate[2][0] - coordinate[0][0], dv2 = coordinate[2][1] - coordinate[0][1];
    const double determinant = du1 * dv2 - du2 * dv1;
    const double du = uv[0] - coordinate[0][0], dv = uv[1] - coordinate[0][1];
    const double a = (du * dv2 - du2 * dv) / determinant, b = (du1 * dv - du * dv1) / determinant;
    return {place[0][0] + a * (place[1][0] - place[0][0]) + b * (place[2][0] - place[0][0]),
            place[0][1] + a * (place[1][1] - place[0][1]) + b * (place[2][1] - place[0][1])};
}

double Distance(const Point& a, const Point& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Needs Debian's assimp-testmodels; skipped where it is absent.
TEST(TextureTransformModel, ArrowTipsLandOnTheCorrectMarkers) {
    if (!std::filesystem::exists(kModel)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const Json dump = DumpOf(kModel, {"--arrays"});
    // The squares span -0.5..0.5 with glTF's (0, 0) at the top left: the
    // untransformed tip, in the host's coordinates (v upwards).
    const Point notSupported = MarkerPlace(dump, "Rotation - Not Supported");
    const Point tip = {notSupported[0] + 0.5, 1.0 - (0.5 - notSupported[1])};
    struct Row {
        const char* cell;
        const char* error;  // the marker of the wrong rotation, or null
    };
    for (const Row& row : {Row{"Rotation", "Rotation - Error"}, Row{"Scale", nullptr}, Row{"All", nullptr}}) {
        SCOPED_TRACE(row.cell);
        const Point place = PlaceOfCoordinates(dump, row.cell, tip);
        const Point correct = MarkerPlace(dump, std::string(row.cell) + " - Correct");
        EXPECT_LT(Distance(place, correct), 0.03) << place[0] << ", " << place[1];
        if (row.error != nullptr) {
            EXPECT_GT(Distance(place, MarkerPlace(dump, row.error)), 0.3);
        }
    }
    for (const Json& message : dump["messages"]) EXPECT_NE(message["kind"], "warning") << message["text"];
}

}  // namespace
