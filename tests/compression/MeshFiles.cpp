/*
 * Runs a model file through the plugin host, keeps its dump and messages, and decides whether two
 * such dumps describe the same model. ImportFile produces the values that ExpectSameModel takes.
 * That compares counts, graphics tables and objects as JSON, but hands tessellations to
 * ExpectSameTriangles, which expands the index tuples into self-contained triangles, buckets the
 * actual ones by centroid and pairs each expected one with an unused match. Differences surface as
 * test failures, not as return values, and a failed ASSERT leaves only the function it stands in.
 */
#include "tests/compression/MeshFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"

Imported ImportFile(const std::string& path) {
    Imported imported;
    PluginHost host;
    // ADD_FAILURE does not end the test: the caller carries on with a null dump and empty message
    // lists.
    if (!host.Load(PluginHost::DefaultModulePath())) {
        ADD_FAILURE() << host.LoadError();
        return imported;
    }
    imported.result = host.Import(path);
    DumpOptions options;
    // TrianglesOf follows offsets from cornerTuples into the value arrays, so these have to be
    // complete.
    options.fullArrays = true;
    imported.dump = DumpImport(host, path, imported.result, options);
    for (const HostMessage& message : host.Messages()) {
        auto& texts = message.kind == HostMessage::kError     ? imported.errors
                      : message.kind == HostMessage::kWarning ? imported.warnings
                                                              : imported.infos;
        texts.push_back(message.Utf8());
    }
    return imported;
}

namespace {

// One triangle corner: coordinates, normal, texture coordinates.
using Corner = std::vector<float>;
using Triangle = std::array<Corner, 3>;

// Turns the indexed form into corners that carry their own values, so vertex order and sharing no
// longer matter. A tuple holds the normal's offset, one offset per texture set and last the
// coordinate's offset; offsets count floats, not vertices. With one texture set, corner 4 has its
// tuple at 12 to 14: normal, texture, coordinate. The resulting Corner holds coordinates at 0 to
// 2, the normal at 3 to 5, then u and v per set, then colour bytes; CornersMatch relies on this
// order.
std::vector<Triangle> TrianglesOf(const nlohmann::ordered_json& tessellation) {
    const auto& coordinates = tessellation["coordinates"]["values"];
    const auto& normals = tessellation["normals"]["values"];
    const auto& texCoords = tessellation["textureCoordinates"]["values"];
    const auto& tuples = tessellation["cornerTuples"]["values"];
    const auto& colours = tessellation["faces"][0]["colours"]["values"];
    // A count that is not a number means no texture sets, which leaves tuples of two: normal and
    // coordinate.
    const int sets = tessellation["faces"][0]["textureSetCount"].is_number() ? tessellation["faces"][0]["textureSetCount"].get<int>() : 0;
    const size_t tupleLength = 2 + static_cast<size_t>(sets);
    std::vector<Triangle> triangles;
    const size_t corners = tuples.size() / tupleLength;
    // Corners left over after the last full group of three are ignored: 7 corners give two
    // triangles.
    for (size_t first = 0; first + 3 <= corners; first += 3) {
        Triangle triangle;
        for (size_t corner = 0; corner < 3; ++corner) {
            const size_t tuple = (first + corner) * tupleLength;
            Corner values;
            const size_t coordinate = tuples[tuple + tupleLength - 1].get<size_t>();
            const size_t normal = tuples[tuple].get<size_t>();
            for (size_t k = 0; k < 3; ++k) values.push_back(coordinates[coordinate + k].get<float>());
            for (size_t k = 0; k < 3; ++k) values.push_back(normals[normal + k].get<float>());
            for (size_t set = 0; set < static_cast<size_t>(sets); ++set) {
                const size_t texCoord = tuples[tuple + 1 + set].get<size_t>();
                values.push_back(texCoords[texCoord].get<float>());
                values.push_back(texCoords[texCoord + 1].get<float>());
            }
            // Colours are per corner, in corner order, after the has-alpha
            // byte: compared as exact byte values.
            if (colours.size() > 1) {
                // With alpha, the last corner of the second triangle is corner 5, and its four
                // bytes start at 1 + 5 * 4 = 21.
                const size_t width = colours[0].get<int>() == 1 ? 4 : 3;
                for (size_t k = 0; k < width; ++k)
                    values.push_back(colours[1 + (first + corner) * width + k].get<float>());
            }
            triangle[corner] = values;
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// Normals are compared as directions: an encoder stores unit vectors, and
// a file's normals need not have length 1 (nor any length at all).
bool NormalsMatch(const float* a, const float* b, float allowed) {
    const float lengthA = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lengthB = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (lengthA < 1e-6f) return true;
    if (lengthB < 1e-6f) return false;
    // Written as "not within" so that a NaN, for which each comparison is false, counts as a
    // mismatch.
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(a[k] / lengthA - b[k] / lengthB) <= allowed)) return false;
    return true;
}

bool CornersMatch(const Corner& a, const Corner& b, const Tolerance& tolerance) {
    // Corners with different numbers of texture sets, or with colours on one side only, differ in
    // length.
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        // Index 3 settles the whole normal in one call; 3 to 5 are then skipped, since their raw
        // values may differ in length.
        if (k == 3 && !NormalsMatch(&a[3], &b[3], tolerance.normal)) return false;
        if (k >= 3 && k < 6) continue;
        // Index 6 onwards uses the texture tolerance, colours included. Colour bytes are whole
        // numbers, so any tolerance below 1 demands equality for them.
        const float allowed = k < 3 ? tolerance.position : tolerance.texCoord;
        if (!(std::fabs(a[k] - b[k]) <= allowed)) return false;
    }
    return true;
}

// Some rotation of b's corners (the winding kept) matches a's.
bool TrianglesMatch(const Triangle& a, const Triangle& b, const Tolerance& tolerance) {
    // Shift 1 compares a's corners 0, 1, 2 with b's 1, 2, 0. The mirrored order 0, 2, 1 is not
    // among the three, so a flipped triangle fails.
    for (size_t shift = 0; shift < 3; ++shift) {
        bool all = true;
        for (size_t corner = 0; corner < 3 && all; ++corner)
            all = CornersMatch(a[corner], b[(corner + shift) % 3], tolerance);
        if (all) return true;
    }
    return false;
}

// The largest coordinate difference of the closest rotation of b onto a.
float PositionDistance(const Triangle& a, const Triangle& b) {
    // Looks at coordinates alone and only ranks candidates that TrianglesMatch has accepted; the
    // rotation that wins here need not be the one accepted there.
    float best = std::numeric_limits<float>::max();
    for (size_t shift = 0; shift < 3; ++shift) {
        float largest = 0.0f;
        for (size_t corner = 0; corner < 3; ++corner)
            for (size_t k = 0; k < 3; ++k)
                largest = std::max(largest, std::fabs(a[corner][k] - b[(corner + shift) % 3][k]));
        best = std::min(best, largest);
    }
    return best;
}

// Triangles bucketed by the cell of their centroid, for matching without
// a quadratic search.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    size_t operator()(const CellKey& key) const noexcept {
        // Different cells may share a hash; the map then tells them apart by CellKey's equality.
        return std::hash<int64_t>()(key.x * 73856093 ^ key.y * 19349663 ^ key.z * 83492791);
    }
};

// The centroid does not depend on which corner comes first, apart from rounding, so rotated
// triangles land together. dx, dy and dz step to neighbouring cells.
CellKey CellOf(const Triangle& triangle, double cell, int dx = 0, int dy = 0, int dz = 0) {
    double centre[3] = {0, 0, 0};
    for (const Corner& corner : triangle)
        for (int k = 0; k < 3; ++k) centre[k] += corner[k] / 3.0;
    // floor, not a plain cast: with cell 0.5, a centre at -0.2 gives -0.4 and cell -1, where
    // truncation would merge it into cell 0.
    return {static_cast<int64_t>(std::floor(centre[0] / cell)) + dx, static_cast<int64_t>(std::floor(centre[1] / cell)) + dy,
            static_cast<int64_t>(std::floor(centre[2] / cell)) + dz};
}

// The largest range of the tessellation's coordinates along x, y or z.
float CoordinateExtent(const nlohmann::ordered_json& tessellation) {
    const auto& coordinates = tessellation["coordinates"]["values"];
    float extent = 0.0f;
    for (size_t axis = 0; axis < 3; ++axis) {
        float low = std::numeric_limits<float>::max();
        float high = std::numeric_limits<float>::lowest();
        for (size_t at = axis; at < coordinates.size(); at += 3) {
            low = std::min(low, coordinates[at].get<float>());
            high = std::max(high, coordinates[at].get<float>());
        }
        // Without coordinates low stays above high, and the extent remains 0.
        if (high >= low) extent = std::max(extent, high - low);
    }
    return extent;
}

void ExpectSameTriangles(const nlohmann::ordered_json& expected, const nlohmann::ordered_json& actual,
                         Tolerance tolerance, const std::string& id) {
    // The tolerance is a copy, so this changes nothing for the caller or the next tessellation. An
    // extent of 2 at 14 bits gives 2 / 16383, about 0.000122.
    if (tolerance.positionBits != 0)
        tolerance.position = CoordinateExtent(expected) / static_cast<float>((1 << tolerance.positionBits) - 1);
    std::vector<Triangle> wanted = TrianglesOf(expected);
    std::vector<Triangle> got = TrianglesOf(actual);
    if (tolerance.withoutDegenerate) {
        const auto degenerate = [](const Triangle& triangle) {
            // Only the three coordinates count, compared exactly: corners in one place with
            // different normals still make the triangle degenerate.
            const auto same = [](const Corner& a, const Corner& b) { return std::equal(a.begin(), a.begin() + 3, b.begin()); };
            return same(triangle[0], triangle[1]) || same(triangle[1], triangle[2]) || same(triangle[0], triangle[2]);
        };
        // Only the expected side: quantization may itself collapse a
        // thin triangle of the original, which then still has to match.
        std::erase_if(wanted, degenerate);
    }
    // With equal counts and each actual triangle used at most once, finding a partner for every
    // expected one also proves that none is left over.
    ASSERT_EQ(wanted.size(), got.size()) << id;
    // Matching corners differ by at most the tolerance per axis, and so do their centroids. Cells
    // eight times as wide keep a partner within one cell of the expected triangle, which the
    // search below depends on. The lower bound avoids dividing by zero when the tolerance is 0.
    const double cell = std::max(8.0 * tolerance.position, 1e-6);
    std::unordered_map<CellKey, std::vector<size_t>, CellHash> cells;
    for (size_t index = 0; index < got.size(); ++index) cells[CellOf(got[index], cell)].push_back(index);
    std::vector<bool> used(got.size(), false);
    size_t unmatched = 0;
    for (const Triangle& triangle : wanted) {
        bool found = false;
        size_t best = 0;
        float bestDistance = 0.0f;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto bucket = cells.find(CellOf(triangle, cell, dx, dy, dz));
                    if (bucket == cells.end()) continue;
                    // The closest unused match: a model may hold the same
                    // triangle twice (two sides), or nearly the same.
                    for (size_t index : bucket->second) {
                        if (used[index] || !TrianglesMatch(triangle, got[index], tolerance)) continue;
                        const float distance = PositionDistance(triangle, got[index]);
                        // found has to be tested first, because bestDistance starts at 0 and no
                        // distance is below that. On a tie the earlier candidate stays.
                        if (!found || distance < bestDistance) {
                            best = index;
                            bestDistance = distance;
                            found = true;
                        }
                    }
                }
        if (found) {
            used[best] = true;
        } else {
            // Counted rather than reported one by one, so a bad tessellation gives a single
            // failure.
            ++unmatched;
        }
    }
    EXPECT_EQ(unmatched, 0u) << id << ": triangles without a match within the tolerance";
}

}  // namespace

namespace {

// Equal JSON, reals within a relative 1e-6: transforms written as decimal
// text in one file and as float32 in the other differ in their last digits.
bool NearlyEqual(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    // Comes before the type check, since one file may give the integer 1 where the other gives
    // 1.0.
    if (a.is_number_float() || b.is_number_float()) {
        if (!a.is_number() || !b.is_number()) return false;
        const double x = a.get<double>();
        const double y = b.get<double>();
        // The 1.0 makes the limit absolute for small values, so 0 and 1e-7 are equal; around 1000
        // the limit is 0.001.
        return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        // Members are found by key, so their order is free. The sizes are already equal, so
        // finding each key of a in b rules out extra ones.
        for (const auto& [key, value] : a.items())
            if (!b.contains(key) || !NearlyEqual(value, b[key])) return false;
        return true;
    }
    if (a.is_array()) {
        for (size_t at = 0; at < a.size(); ++at)
            if (!NearlyEqual(a[at], b[at])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

// Both dumps need their counts, graphics and objects.
void ExpectSameModel(const Imported& expected, const Imported& actual, const Tolerance& tolerance) {
    EXPECT_EQ(actual.result.read, 0);
    // Without the degenerate triangles the triangle counts differ by them,
    // and the vertex counts by the vertices only those triangles used.
    const auto withoutTriangleCounts = [&](nlohmann::ordered_json value) {
        if (tolerance.withoutDegenerate && value.is_object()) {
            value.erase("triangles");
            value.erase("vertices");
        }
        return value;
    };
    EXPECT_EQ(withoutTriangleCounts(actual.dump["counts"]), withoutTriangleCounts(expected.dump["counts"]));
    EXPECT_TRUE(NearlyEqual(actual.dump["graphics"], expected.dump["graphics"])) << "graphics tables differ";
    const auto& wantedObjects = expected.dump["objects"];
    const auto& gotObjects = actual.dump["objects"];
    // Equal sizes, together with the lookup of each expected id below, mean the two sets of ids
    // are the same.
    ASSERT_EQ(gotObjects.size(), wantedObjects.size());
    for (const auto& [id, wanted] : wantedObjects.items()) {
        ASSERT_TRUE(gotObjects.contains(id)) << id;
        const auto& got = gotObjects[id];
        if (wanted["type"] != "tessellation") {
            EXPECT_TRUE(NearlyEqual(withoutTriangleCounts(got), withoutTriangleCounts(wanted)))
                << id << "\n" << got.dump() << "\n" << wanted.dump();
            continue;
        }
        EXPECT_EQ(got["normalsMissing"], wanted["normalsMissing"]) << id;
        // Stops here on a difference, because the loop below indexes the actual faces up to the
        // expected count.
        ASSERT_EQ(got["faces"].size(), wanted["faces"].size()) << id;
        for (size_t face = 0; face < wanted["faces"].size(); ++face)
            for (const char* member : {"styleIndices", "faceFlags", "triangleCounts", "textureSetCount", "further"})
                if (!tolerance.withoutDegenerate || std::string(member) != "triangleCounts") {
                    EXPECT_EQ(got["faces"][face][member], wanted["faces"][face][member]) << id << " " << member;
                }
        if (!tolerance.withoutDegenerate) {
            EXPECT_EQ(got["cornerTuples"]["count"], wanted["cornerTuples"]["count"]) << id;
        }
        // A fatal failure inside returns only from that call; the remaining objects are still
        // compared.
        ExpectSameTriangles(wanted, got, tolerance, id);
    }
}
