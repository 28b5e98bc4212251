// Primitives to tessellations: corner tuples, texture sets, colours, face
// flags, attribute warnings, and the repairs of inconsistent vertex data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// Builds small glTF models in memory, runs TranslatePrimitive on them and compares the resulting
// arrays, the recorded messages and the first error code with exact expected values. Table-driven
// tests give each row its own ModelBuilder and TranslationContext, so accessor numbers start at 0
// again and no cache or error code carries over. Messages name accessors by number, so the order
// in which a test adds them is part of what it expects. Corner tuples hold offsets into float
// arrays, not vertex numbers: vertex k is 3k in coordinates and normals, and 2k in a single
// texture set.
const Kx3DTessData& Tessellation(const KxRef<KxRepresentationItem>& item) { return *item->m_tessellation; }
// Reads the first face without a check, so call it only after the item itself has been asserted.
// The reference points into the item's tessellation and must not outlive the item.
const KxFaceRecord& Face(const KxRef<KxRepresentationItem>& item) { return *Tessellation(item).m_faces[0]; }

// Shapes of vertex data. Each builder adds one accessor (with its own buffer)
// and returns its index.
// Three vertices: the smallest triangle list; with no other attribute it
// exposes the defaults (zero normals, non-indexed tuples).
int ThreePositions(ModelBuilder& b) { return b.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0}); }
// Four vertices: a strip or fan of two triangles.
int FourPositions(ModelBuilder& b) { return b.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}); }
// Texture coordinates whose flipped v values are exact in single precision,
// so a missed or doubled flip shows as a plain inequality.
int TexCoordSet0(ModelBuilder& b) { return b.AddTexCoords({0.25f, 0.75f, 0.5f, 0.0f, 1.0f, 1.0f}); }
int TexCoordSet1(ModelBuilder& b) { return b.AddTexCoords({0.125f, 0.5f, 0.375f, 0.25f, 0.0f, 1.0f}); }
// Each u stays as it is and each v becomes 1 - v: the pair (0.25, 0.75) turns into (0.25, 0.25),
// and (0.5, 0) into (0.5, 1). Change these values together with TexCoordSet0.
const std::vector<float> kSet0Flipped = {0.25f, 0.25f, 0.5f, 1.0f, 1.0f, 0.0f};
const std::vector<float> kSet1Flipped = {0.125f, 0.5f, 0.375f, 0.75f, 0.0f, 0.0f};
// Distinct colour bytes per vertex, so a colour taken from the wrong vertex shows.
int Rgba3(ModelBuilder& b) {
    // The fourth byte differs per vertex too (13, 23, 33), so an alpha value taken from a
    // neighbour is also caught.
    return b.AddData(BytesOf<uint8_t>({10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}), kUnsignedByte,
                     TINYGLTF_TYPE_VEC4, 3, true);
}
// The same colours as Rgba3 without the fourth byte. A reader that steps by four bytes instead of
// three would drift from the second vertex on.
int Rgb3(ModelBuilder& b) {
    return b.AddData(BytesOf<uint8_t>({10, 11, 12, 20, 21, 22, 30, 31, 32}), kUnsignedByte, TINYGLTF_TYPE_VEC3, 3,
                     true);
}

class PrimitiveTranslatorTest : public GeometryTest {};

TEST_F(PrimitiveTranslatorTest, NonIndexedTriangleGetsZeroNormalsAndOneTriangle) {
    // POSITION is the only attribute and no indices are passed, so the expected normals, tuples
    // and face values below are all ones the translator has to supply itself.
    const tinygltf::Primitive primitive = MakePrimitive({{"POSITION", ThreePositions(m_builder)}});
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_kind, 1000030);
    const Kx3DTessData& tessellation = Tessellation(item);
    EXPECT_EQ(ToVector(tessellation.m_coordinates), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // Nine zeros are three normals of three floats, one per vertex. The array is filled although
    // the file has no normals, because the tuples still carry an offset into it; m_normalsMissing
    // records that the values are not real.
    EXPECT_EQ(ToVector(tessellation.m_normals), std::vector<float>(9, 0.0f));
    EXPECT_EQ(tessellation.m_normalsMissing, 1);
    EXPECT_TRUE(tessellation.m_textureCoordinates.IsEmpty());
    // Two entries per corner, both 3k: vertex 1 gives 3, 3 and vertex 2 gives 6, 6.
    EXPECT_EQ(ToVector(tessellation.m_indices), (std::vector<uint32_t>{0, 0, 3, 3, 6, 6}));
    ASSERT_EQ(tessellation.m_faces.Size(), 1u);
    const KxFaceRecord& face = Face(item);
    EXPECT_EQ(ToVector(face.triangleCounts), std::vector<uint32_t>{1});
    EXPECT_EQ(face.faceFlags, 2);
    EXPECT_EQ(face.further, 1);
    EXPECT_TRUE(face.colours.IsEmpty());
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(FirstError(), 0);
}

// Tuples, texture coordinates, face flags and triangle counts for each
// number of texture sets and each triangle mode.
TEST_F(PrimitiveTranslatorTest, LaysOutCornerTuplesForEachTextureSetCountAndMode) {
    struct Row {
        const char* name;
        bool four, set0, set1, indexed;
        int mode;
        // One tuple per corner, back to back. The outer entries are 3k; between them stands one
        // entry per texture set. With two sets vertex 1 gives 3, 4, 6, 3, because the sets share
        // an array of four floats per vertex and set 1 starts two floats after set 0.
        std::vector<uint32_t> tuples;
        std::vector<float> texCoords;
        uint16_t faceFlags, textureSetCount;
        // Compared with the single entry of triangleCounts. The strip of four vertices expects 1
        // here although it draws two triangles, so for strips this is not a number of triangles.
        uint32_t triangles;
    };
    // Both sets side by side for each vertex: u0, v0, u1, v1. Vertex 0 gives 0.25, 0.25, 0.125,
    // 0.5.
    std::vector<float> interleaved;
    for (size_t i = 0; i < 3; ++i)
        interleaved.insert(interleaved.end(), {kSet0Flipped[2 * i], kSet0Flipped[2 * i + 1], kSet1Flipped[2 * i],
                                               kSet1Flipped[2 * i + 1]});
    // The face flag depends on the mode and on whether a texture set survives: 2, 8 and 4 for
    // untextured triangles, strip and fan, and 256 times that, 512, 2048 and 1024, when textured.
    // The row with only TEXCOORD_1 must therefore get 2, not 512, and its texture coordinates stay
    // empty.
    const std::vector<Row> rows = {
        {"indexed, one set", false, true, false, true, TINYGLTF_MODE_TRIANGLES, {0, 0, 0, 3, 2, 3, 6, 4, 6},
         kSet0Flipped, 512, 1, 1},
        {"indexed, two sets", false, true, true, true, TINYGLTF_MODE_TRIANGLES,
         {0, 0, 2, 0, 3, 4, 6, 3, 6, 8, 10, 6}, interleaved, 512, 2, 1},
        {"lone TEXCOORD_1 is dropped", false, false, true, false, TINYGLTF_MODE_TRIANGLES, {0, 0, 3, 3, 6, 6}, {}, 2,
         0, 1},
        {"strip of four vertices", true, false, false, false, TINYGLTF_MODE_TRIANGLE_STRIP,
         {0, 0, 3, 3, 6, 6, 9, 9}, {}, 8, 0, 1},
        {"textured fan", false, true, false, false, TINYGLTF_MODE_TRIANGLE_FAN, {0, 0, 0, 3, 2, 3, 6, 4, 6},
         kSet0Flipped, 1024, 1, 1},
        {"untextured fan", false, false, false, true, TINYGLTF_MODE_TRIANGLE_FAN, {0, 0, 3, 3, 6, 6}, {}, 4, 0, 1},
        {"textured strip", false, true, false, false, TINYGLTF_MODE_TRIANGLE_STRIP, {0, 0, 0, 3, 2, 3, 6, 4, 6},
         kSet0Flipped, 2048, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder outlives a row. Without this a message from one row would fail the empty
        // checks of the rows after it.
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        std::map<std::string, int> attributes = {{"POSITION", row.four ? FourPositions(builder) : ThreePositions(builder)}};
        if (row.set0) attributes["TEXCOORD_0"] = TexCoordSet0(builder);
        if (row.set1) attributes["TEXCOORD_1"] = TexCoordSet1(builder);
        // The indices name the vertices in their natural order, so indexed and non-indexed rows
        // expect the same tuples. -1 stands for a primitive without indices.
        const int indices = row.indexed ? builder.AddIndices({0, 1, 2}) : -1;
        const tinygltf::Primitive primitive = MakePrimitive(attributes, indices, row.mode);
        TranslationContext context(builder.model);
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, primitive);
        ASSERT_TRUE(item);
        EXPECT_EQ(ToVector(Tessellation(item).m_indices), row.tuples);
        EXPECT_EQ(ToVector(Tessellation(item).m_textureCoordinates), row.texCoords);
        EXPECT_EQ(Face(item).faceFlags, row.faceFlags);
        EXPECT_EQ(Face(item).textureSetCount, row.textureSetCount);
        EXPECT_EQ(ToVector(Face(item).triangleCounts), std::vector<uint32_t>{row.triangles});
        EXPECT_TRUE(Errors().empty());
        EXPECT_TRUE(Warnings().empty());
    }
}

// Primitives large enough for the tuples and the index check to be spread
// over worker ranges (and, indexed, over the rounds of the in-place
// expansion): every corner's tuple is its vertex's, and the first bad index
// in corner order is the one reported, even when later ranges finish first;
// a bad index in a cut partial triangle is never looked at. Per-vertex
// colours arrive per corner, each its vertex's.
TEST_F(PrimitiveTranslatorTest, LargePrimitivesLayOutEveryCornerAcrossWorkerRanges) {
    // A prime, so that vertexOf below reaches every vertex once in each run of 5003 consecutive
    // corners.
    constexpr uint32_t kVertices = 5003;
    constexpr size_t kCorners = 1800003;  // a multiple of 3
    struct Row {
        const char* name;
        uint32_t textureSets;
        bool indexed;
        // Length of the index list, including any partial triangle at its end. It is not read for
        // the non-indexed row, which draws kCorners vertices instead.
        size_t corners;
        // Written over the regular indices after those are filled in, so the order of the pairs
        // has no effect on the data.
        std::vector<std::pair<size_t, uint32_t>> badIndices;  // position, value
        const char* error;
        const char* warning;
    };
    // In the row with two bad indices, position 400000 comes before 1500000 in corner order, so
    // the message must show 5003 + 7 = 5010 and not 5006, although the pairs are listed the other
    // way round. In the last row the list has 1800005 entries and the bad one is at 1800004,
    // inside the two that are cut. Accessor 2 is the index list: positions are 0 and the texture
    // set is 1.
    const std::vector<Row> rows = {
        {"indexed, no texture set", 0, true, kCorners, {}, nullptr, nullptr},
        {"indexed, one set, colours", 1, true, kCorners, {}, nullptr, nullptr},
        {"indexed, two sets", 2, true, kCorners, {}, nullptr, nullptr},
        {"not indexed, one set, colours", 1, false, 0, {}, nullptr, nullptr},
        {"bad indices in two ranges", 1, true, kCorners, {{1500000, kVertices + 3}, {400000, kVertices + 7}},
         "invalid index value in accessor 2: 5010 not below the vertex count 5003\n", nullptr},
        {"a bad index in the partial triangle only", 1, true, kCorners + 2, {{kCorners + 1, kVertices}}, nullptr,
         "invalid oAccessor.count in accessor 2: 1800005 when a multiple of 3 expected; the last 2 indices are left "
         "out\n"},
    };
    // Scatters neighbouring corners over the vertex list: corners 0, 1, 2 and 3 use vertices 0,
    // 4057, 3111 and 2165. A tuple written to the wrong corner then holds visibly wrong numbers.
    // The check loop calls the same function to work out what each corner should hold.
    auto vertexOf = [](size_t corner) { return static_cast<uint32_t>((corner * 2654435761u) % kVertices); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        // Without indices every vertex is one corner, so the row needs kCorners vertices to be as
        // large as the indexed ones.
        const uint32_t vertices = row.indexed ? kVertices : static_cast<uint32_t>(kCorners);
        // All positions are equal, and so are all texture coordinates, because only the offsets in
        // the tuples are compared here, not the values they lead to.
        std::vector<float> positions(3 * size_t{vertices}, 0.5f);
        std::vector<float> texCoords(2 * size_t{vertices}, 0.25f);
        auto bytesOf = [](const auto& values) {
            std::vector<uint8_t> bytes(values.size() * sizeof(values[0]));
            std::memcpy(bytes.data(), values.data(), bytes.size());
            return bytes;
        };
        std::map<std::string, int> attributes = {
            {"POSITION", builder.AddData(bytesOf(positions), kFloat, kVec3, vertices)}};
        if (row.textureSets >= 1) attributes["TEXCOORD_0"] = builder.AddData(bytesOf(texCoords), kFloat, kVec2, vertices);
        if (row.textureSets == 2) attributes["TEXCOORD_1"] = builder.AddData(bytesOf(texCoords), kFloat, kVec2, vertices);
        // The row's name switches the colours on. Renaming a row can therefore add or remove its
        // COLOR_0 data, and an added accessor would also shift the index accessor's number in the
        // expected messages.
        const bool coloured = std::string(row.name).find("colours") != std::string::npos;
        // Spreads the vertex number over three bytes, lowest first, so each vertex has its own
        // colour: 5002 gives 138, 19, 0 and the fixed fourth byte. Three bytes are enough for the
        // largest vertex number used, 1800002.
        auto colourOf = [](uint32_t k) {
            return std::array<uint8_t, 4>{static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                                          static_cast<uint8_t>(k >> 16), 0x5A};
        };
        if (coloured) {
            std::vector<uint8_t> colours;
            for (uint32_t k = 0; k < vertices; ++k) {
                const auto colour = colourOf(k);
                colours.insert(colours.end(), colour.begin(), colour.end());
            }
            attributes["COLOR_0"] = builder.AddData(colours, kUnsignedByte, kVec4, vertices, true);
        }
        int indices = -1;
        if (row.indexed) {
            std::vector<uint32_t> values(row.corners);
            for (size_t corner = 0; corner < values.size(); ++corner) values[corner] = vertexOf(corner);
            // Must follow the fill loop, which would otherwise overwrite the bad values with valid
            // ones.
            for (const auto& [position, value] : row.badIndices) values[position] = value;
            indices = builder.AddData(bytesOf(values), kUnsignedInt, kScalar, values.size());
        }
        TranslationContext context(builder.model);
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, MakePrimitive(attributes, indices));
        EXPECT_EQ(Errors(), row.error != nullptr ? std::vector<std::string>{row.error} : std::vector<std::string>{});
        EXPECT_EQ(Warnings(), row.warning != nullptr ? std::vector<std::string>{row.warning} : std::vector<std::string>{});
        // An item is expected exactly when no error is: a bad index costs the whole primitive,
        // while a cut partial triangle costs only a warning.
        ASSERT_EQ(static_cast<bool>(item), row.error == nullptr);
        if (!item) continue;
        const KxTArray<uint32_t>& tuples = Tessellation(item).m_indices;
        const uint32_t length = CornerTupleLength(row.textureSets);
        // Measured against kCorners rather than row.corners, because the two indices of the
        // partial triangle must leave no tuples. Stopping here on a wrong size also keeps the loop
        // below from reading past the end of the array.
        ASSERT_EQ(tuples.Size(), kCorners * length);
        // One has-alpha byte for the whole face, then four bytes per corner: 1 + 4 * 1800003 =
        // 7200013. Rows without colours expect an empty array, not a lone leading byte.
        ASSERT_EQ(Face(item).colours.Size(), coloured ? 1 + 4 * kCorners : 0);
        // Counts the mismatches of tuples and colours together. Only the first one is printed,
        // since a systematic error would otherwise write millions of lines; the total is checked
        // after the loop.
        size_t wrong = 0;
        for (size_t corner = 0; corner < kCorners; ++corner) {
            const uint32_t k = row.indexed ? vertexOf(corner) : static_cast<uint32_t>(corner);
            const uint32_t* tuple = tuples.Data() + corner * length;
            // Built here by hand, independently of CornerTupleLength, with two, three or four
            // entries. For vertex 5 the three forms are 15, 15 and 15, 10, 15 and 15, 20, 22, 15.
            std::vector<uint32_t> expected = {3 * k};
            if (row.textureSets == 1) expected.push_back(2 * k);
            if (row.textureSets == 2) expected.insert(expected.end(), {4 * k, 4 * k + 2});
            expected.push_back(3 * k);
            if (!std::equal(expected.begin(), expected.end(), tuple) && wrong++ == 0)
                ADD_FAILURE() << "corner " << corner << " has the wrong tuple";
            const auto colour = colourOf(k);
            // The offset skips the has-alpha byte and then four bytes for each earlier corner.
            if (coloured && !std::equal(colour.begin(), colour.end(), Face(item).colours.Data() + 1 + 4 * corner) &&
                wrong++ == 0)
                ADD_FAILURE() << "corner " << corner << " has the wrong colour";
        }
        EXPECT_EQ(wrong, 0u);
        // 1800003 corners make 600001 triangles, also in the row whose list is two indices longer.
        EXPECT_EQ(ToVector(Face(item).triangleCounts), std::vector<uint32_t>{static_cast<uint32_t>(kCorners / 3)});
    }
}

// An indices number equal to the accessor count names no accessor: the
// primitive is drawn as non-indexed, silently.
TEST_F(PrimitiveTranslatorTest, IndicesBeyondTheAccessorListDrawNonIndexed) {
    // Added in a statement of its own, because the accessor count is read in the call below and
    // function arguments have no fixed order. The count is then 1, the first number past the list.
    const int positions = ThreePositions(m_builder);
    const tinygltf::Primitive primitive =
        MakePrimitive({{"POSITION", positions}}, static_cast<int>(m_builder.model.accessors.size()));
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive);
    ASSERT_TRUE(item);
    EXPECT_EQ(ToVector(Tessellation(item).m_indices), (std::vector<uint32_t>{0, 0, 3, 3, 6, 6}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(FirstError(), 0);
}

// Index counts that make no whole triangle list. Count 0 would read as a
// non-indexed primitive, drawing every vertex where the file draws nothing:
// refused. A triangle list ending in a partial triangle loses only that
// tail, with a warning. Strips and fans take any count.
TEST_F(PrimitiveTranslatorTest, ReportsIndexCountsThatMakeNoWholeTriangles) {
    struct Row {
        const char* name;
        // Empty means an accessor with count 0, which is not the same as a primitive without
        // indices.
        std::vector<uint16_t> indices;
        int mode;
        const char* error;
        const char* warning;
        std::vector<uint32_t> tuples;  // empty: no item
    };
    // The five indices start with 2, 1, 0, so the kept tuples run backwards and show that they
    // follow the index list, not the vertex order. The trailing 1, 2 disappear. The strip names
    // vertex 1 twice and keeps all four corners without a warning.
    const std::vector<Row> rows = {
        {"triangles, count 0", {}, TINYGLTF_MODE_TRIANGLES,
         "invalid oAccessor.count in accessor 1: 0 when at least 1 expected\n", nullptr, {}},
        {"strip, count 0", {}, TINYGLTF_MODE_TRIANGLE_STRIP,
         "invalid oAccessor.count in accessor 1: 0 when at least 1 expected\n", nullptr, {}},
        {"triangles, 5 indices", {2, 1, 0, 1, 2}, TINYGLTF_MODE_TRIANGLES, nullptr,
         "invalid oAccessor.count in accessor 1: 5 when a multiple of 3 expected; the last 2 indices are left out\n",
         {6, 6, 3, 3, 0, 0}},
        {"strip, 4 indices", {0, 1, 2, 1}, TINYGLTF_MODE_TRIANGLE_STRIP, nullptr, nullptr,
         {0, 0, 3, 3, 6, 6, 3, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        const int positions = ThreePositions(builder);
        std::vector<uint8_t> bytes(row.indices.size() * sizeof(uint16_t));
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(bytes.data(), row.indices.data(), bytes.size());
        const int indices = builder.AddData(bytes, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                            row.indices.size());
        const tinygltf::Primitive primitive = MakePrimitive({{"POSITION", positions}}, indices, row.mode);
        TranslationContext context(builder.model);
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, primitive);
        EXPECT_EQ(Errors(), row.error != nullptr ? std::vector<std::string>{row.error} : std::vector<std::string>{});
        EXPECT_EQ(Warnings(), row.warning != nullptr ? std::vector<std::string>{row.warning} : std::vector<std::string>{});
        // Only an error sets the first error code; the row that merely warns leaves it at 0.
        EXPECT_EQ(context.m_firstError, row.error != nullptr ? kResultInvalidData : 0);
        ASSERT_EQ(static_cast<bool>(item), !row.tuples.empty());
        if (!item) continue;
        EXPECT_EQ(ToVector(Tessellation(item).m_indices), row.tuples);
        // Three corners of two entries make six per triangle. The strip row has eight entries, and
        // 8 / 6 rounds down to the 1 it expects. A strip of six indices would give 2 here, so
        // check the expected value before adding a longer one.
        EXPECT_EQ(ToVector(Face(item).triangleCounts), std::vector<uint32_t>{static_cast<uint32_t>(row.tuples.size() / 6)});
    }
}

// Colours go per corner, in corner order, with the has-alpha byte in front.
TEST_F(PrimitiveTranslatorTest, ExpandsVertexColoursToCorners) {
    struct Row {
        const char* name;
        // A function rather than an accessor number, because the accessor has to be added to the
        // builder of the row being run.
        int (*colours)(ModelBuilder&);
        std::vector<uint16_t> indices;  // empty: non-indexed
        bool textured;
        std::vector<uint8_t> expected;
    };
    // Indices 2 2 0 use one vertex twice and skip vertex 1. Colours copied per vertex would start
    // with 10, while colours per corner start with 30 twice. The sizes are 1 + 3 * 4 = 13 bytes
    // with alpha and 1 + 3 * 3 = 10 without.
    const std::vector<Row> rows = {
        {"VEC4, non-indexed", Rgba3, {}, false, {1, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}},
        {"VEC3, non-indexed", Rgb3, {}, false, {0, 10, 11, 12, 20, 21, 22, 30, 31, 32}},
        {"VEC4, indices 2 2 0", Rgba3, {2, 2, 0}, false, {1, 30, 31, 32, 33, 30, 31, 32, 33, 10, 11, 12, 13}},
        {"VEC3, indices 2 2 0", Rgb3, {2, 2, 0}, false, {0, 30, 31, 32, 30, 31, 32, 10, 11, 12}},
        // With a texture set the tuple is longer; the colour still follows
        // the tuple's first entry.
        {"VEC3, indices 2 2 0, textured", Rgb3, {2, 2, 0}, true, {0, 30, 31, 32, 30, 31, 32, 10, 11, 12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        std::map<std::string, int> attributes = {{"POSITION", ThreePositions(builder)},
                                                 {"COLOR_0", row.colours(builder)}};
        if (row.textured) attributes["TEXCOORD_0"] = TexCoordSet0(builder);
        int indices = -1;
        // Exactly three indices are read, so a row must list three or none.
        if (!row.indices.empty())
            indices = builder.AddData(BytesOf<uint16_t>({row.indices[0], row.indices[1], row.indices[2]}),
                                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
        const tinygltf::Primitive primitive = MakePrimitive(attributes, indices);
        TranslationContext context(builder.model);
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, primitive);
        ASSERT_TRUE(item);
        EXPECT_EQ(ToVector(Face(item).colours), row.expected);
    }
}

TEST_F(PrimitiveTranslatorTest, RefusesModesThatAreNotTriangles) {
    // Gives the primitive a material that exists, so the mode is the only thing left to complain
    // about and the single expected message is the whole list.
    m_builder.model.materials.emplace_back();
    tinygltf::Primitive primitive =
        MakePrimitive({{"POSITION", ThreePositions(m_builder)}}, -1, TINYGLTF_MODE_LINE);
    primitive.material = 0;
    EXPECT_FALSE(TranslatePrimitive(Context(), primitive));
    EXPECT_EQ(Errors(), std::vector<std::string>{"unsupported primitive type: 1\n"});
    EXPECT_EQ(FirstError(), kResultUnsupported);
}

// A primitive with a material carries the material's style in the item's
// graphics record; one without a style gets no record from the translation.
TEST_F(PrimitiveTranslatorTest, HangsTheMaterialsStyleOnTheItem) {
    m_builder.model.materials.emplace_back();
    tinygltf::Primitive primitive = MakePrimitive({{"POSITION", ThreePositions(m_builder)}});
    primitive.material = 0;
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive);
    ASSERT_TRUE(item);
    // Receives whatever TranslateMaterial writes to a face, so that asking for the style again
    // leaves the item's own face alone.
    KxFaceRecord scratch{};
    const uint16_t style = Context().TranslateMaterial(0, scratch);  // answered from the material cache
    // The test does not fix which style an empty material gets. It asks the same context and holds
    // the item to that answer, so either branch may run.
    if (style == kNoStyle) {
        EXPECT_EQ(item->m_graphics, nullptr);
    } else {
        ASSERT_NE(item->m_graphics, nullptr);
        EXPECT_EQ(item->m_graphics->styleIndex, style);
        EXPECT_EQ(item->m_graphics->flags, 1);
        EXPECT_EQ(item->m_graphics->index, 0xFFFF);
        EXPECT_EQ(item->m_graphics->physics.sourceIndex, 0u);
    }
}

// Unused attributes: TANGENT, JOINTS_0 and WEIGHTS_0 warn once per read,
// any other name (letter case counts) every time it is met.
TEST_F(PrimitiveTranslatorTest, WarnsAboutUnusedAttributes) {
    const int positions = ThreePositions(m_builder);
    // The expected order below is not the order written here: a tinygltf primitive keeps its
    // attributes in a map sorted by name, so JOINTS_0 comes before JOINTS_1, then TANGENT and
    // WEIGHTS_0.
    tinygltf::Primitive first = MakePrimitive({{"POSITION", positions}, {"TANGENT", 0}, {"JOINTS_1", 0},
                                               {"JOINTS_0", 0}, {"WEIGHTS_0", 0}});
    tinygltf::Primitive second = first;
    EXPECT_TRUE(TranslatePrimitive(Context(), first));
    // Uses the same context as the first call. That is what makes the three once-per-read warnings
    // stay away the second time, while JOINTS_1 is reported again.
    EXPECT_TRUE(TranslatePrimitive(Context(), second));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              "JOINTS_0 primitive attribute is not supported",
                              "unhandled primitive attribute of type JOINTS_1\n",
                              "TANGENT primitive attribute is not supported",
                              "WEIGHTS_0 primitive attribute is not supported",
                              "unhandled primitive attribute of type JOINTS_1\n",
                          }));
    EXPECT_EQ(FirstError(), 0);
}

// The misspelt name leads to two messages: a warning for the unknown attribute, and then an error
// because no coordinates were read at all. The warning alone would not fail the primitive.
TEST_F(PrimitiveTranslatorTest, LowerCasePositionIsNoPosition) {
    const tinygltf::Primitive primitive = MakePrimitive({{"position", ThreePositions(m_builder)}});
    EXPECT_FALSE(TranslatePrimitive(Context(), primitive));
    EXPECT_EQ(Warnings(), std::vector<std::string>{"unhandled primitive attribute of type position\n"});
    EXPECT_EQ(Errors(), std::vector<std::string>{"invalid afCoords.GetSize() in coordinates 0: 0\n"});
    EXPECT_EQ(FirstError(), kResultInvalidData);
}

TEST_F(PrimitiveTranslatorTest, RefusedNormalsCountAsMissing) {
    const int positions = ThreePositions(m_builder);
    // Twelve floats in groups of four are three normals, so the count agrees with the positions
    // and only the type is wrong.
    const int normals = m_builder.AddFloats({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC4, 4);
    const tinygltf::Primitive primitive = MakePrimitive({{"POSITION", positions}, {"NORMAL", normals}});
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), primitive);
    ASSERT_TRUE(item);
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "invalid oAccessor.type in accessor 1: 4 when TINYGLTF_TYPE_VEC3 (3) expected\n"});
    // The error code is set even though an item comes back: a refused attribute is reported but
    // does not stop the primitive.
    EXPECT_EQ(FirstError(), kResultInvalidData);
    EXPECT_EQ(ToVector(Tessellation(item).m_normals), std::vector<float>(9, 0.0f));
    EXPECT_EQ(Tessellation(item).m_normalsMissing, 1);
}

// The host refuses the tessellation: the primitive fails with -1010 and
// everything built for it is released (the base test checks the count).
TEST_F(PrimitiveTranslatorTest, ReportsARefusedTessellation) {
    const tinygltf::Primitive primitive = MakePrimitive({{"POSITION", ThreePositions(m_builder)}});
    // Set right before the translation it is meant for. It covers one refusal, which is why the
    // same primitive passes when it is translated again at the end.
    KxRefuseNth(KxRefusal::kTessellation, 1);
    EXPECT_FALSE(TranslatePrimitive(Context(), primitive));
    EXPECT_EQ(Errors(), std::vector<std::string>{"invalid eSetTessellation in tessellation 0: " +
                                                 std::to_string(kKxRefusedStatus) +
                                                 " when KE_NO_PROBLEM (0) expected\n"});
    EXPECT_EQ(FirstError(), kResultHostRefused);
    // The next primitive is accepted again.
    EXPECT_TRUE(TranslatePrimitive(Context(), primitive));
}

// Vertex data that disagrees with itself. Without these checks a corner tuple
// or a colour read would point outside the host's arrays; with them the
// broken array is reported and dropped, or the primitive skipped, and the
// rest arrives.
TEST_F(PrimitiveTranslatorTest, RepairsOrSkipsInconsistentVertexData) {
    struct Row {
        const char* name;
        // Adds the attributes besides POSITION (three vertices, accessor 0);
        // returns the indices accessor or -1.
        int (*build)(ModelBuilder&, std::map<std::string, int>&);
        const char* error;
        bool produced;
        // This column and the ones after it are read only when an item is produced; rows without
        // one fill them with zeros.
        uint8_t normalsMissing;
        uint16_t textureSets;
        uint32_t colourBytes;
    };
    const std::vector<Row> rows = {
        {"two normals for three vertices",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             // Six floats are two normals. The short array is dropped as a whole and replaced by
             // nine zeros, so the item counts as having no normals.
             a["NORMAL"] = b.AddPositions({0, 0, 1, 0, 0, 1});
             return -1;
         },
         "invalid vertex count of NORMAL in accessor 1: 2 when 3 expected\n", true, 1, 0, 0},
        {"TEXCOORD_0 for four vertices",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             a["TEXCOORD_0"] = b.AddTexCoords({0, 0, 1, 0, 0, 1, 1, 1});
             // This set is valid for three vertices, yet the row expects no texture set: once
             // TEXCOORD_0 is dropped, TEXCOORD_1 stands alone and goes too, without a message of
             // its own.
             a["TEXCOORD_1"] = TexCoordSet1(b);
             return -1;
         },
         "invalid vertex count of TEXCOORD_0 in accessor 1: 4 when 3 expected\n", true, 1, 0, 0},
        {"TEXCOORD_1 shorter than TEXCOORD_0",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             a["TEXCOORD_0"] = TexCoordSet0(b);
             // Here the first set is good and stays. Only the second is dropped, so one set of six
             // floats remains.
             a["TEXCOORD_1"] = b.AddTexCoords({0, 0});
             return -1;
         },
         "invalid vertex count of TEXCOORD_1 in accessor 2: 1 when 3 expected\n", true, 1, 1, 0},
        {"index value equal to the vertex count",
         [](ModelBuilder& b, std::map<std::string, int>&) { return b.AddIndices({0, 1, 3}); },
         "invalid index value in accessor 1: 3 not below the vertex count 3\n", false, 0, 0, 0},
        {"index value beyond INT32_MAX",
         [](ModelBuilder& b, std::map<std::string, int>&) {
             // The message shows 2147483647, not the 4294967295 stored in the file: values too
             // large for a signed 32-bit integer are reported as its maximum.
             return b.AddData(BytesOf<uint32_t>({0, 4294967295u, 1}), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                              TINYGLTF_TYPE_SCALAR, 3);
         },
         "invalid index value in accessor 1: 2147483647 not below the vertex count 3\n", false, 0, 0, 0},
        {"colours for two of three vertices, non-indexed",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             a["COLOR_0"] = b.AddData(BytesOf<uint8_t>({1, 2, 3, 4, 5, 6}), kUnsignedByte, TINYGLTF_TYPE_VEC3, 2, true);
             return -1;
         },
         "invalid vertex count of COLOR_0 in accessor 1: 2 when at least 3 expected\n", true, 1, 0, 0},
        {"colours for two vertices, a corner uses vertex 2",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             // Two colours would do for corners that use vertices 0 and 1, but the index list
             // names vertex 2, so at least three are needed. The colours are dropped and the
             // triangle stays.
             a["COLOR_0"] = b.AddData(BytesOf<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}), kUnsignedByte, TINYGLTF_TYPE_VEC4, 2,
                                      true);
             return b.AddIndices({0, 2, 1});
         },
         "invalid vertex count of COLOR_0 in accessor 1: 2 when at least 3 expected\n", true, 1, 0, 0},
        {"colour buffer read fails after the has-alpha byte",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             // Three colours of four bytes need bytes 0 to 11, but the buffer has only 4, hence
             // index 11 in the message. No colour bytes may remain afterwards, not even the
             // has-alpha byte already written.
             a["COLOR_0"] = b.AddAccessor(b.AddView(b.AddBuffer(std::vector<uint8_t>(4))), kUnsignedByte,
                                          TINYGLTF_TYPE_VEC4, 3, 0, true);
             return -1;
         },
         "invalid oBuffer.data index 11\n", true, 1, 0, 0},
        {"colours for two vertices, the corners use only 0 and 1",
         [](ModelBuilder& b, std::map<std::string, int>& a) {
             // The same two colours as in the non-indexed row that is refused, but no corner goes
             // beyond vertex 1, so they suffice: 1 + 3 * 3 = 10 bytes and no message.
             a["COLOR_0"] = b.AddData(BytesOf<uint8_t>({1, 2, 3, 4, 5, 6}), kUnsignedByte, TINYGLTF_TYPE_VEC3, 2, true);
             return b.AddIndices({0, 1, 1});
         },
         nullptr, true, 1, 0, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        // Positions go in before build runs, which makes them accessor 0; the numbers in the
        // expected messages count on from there.
        std::map<std::string, int> attributes = {{"POSITION", ThreePositions(builder)}};
        const int indices = row.build(builder, attributes);
        const tinygltf::Primitive primitive = MakePrimitive(attributes, indices);
        TranslationContext context(builder.model);
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, primitive);
        if (row.error != nullptr) {
            EXPECT_EQ(Errors(), std::vector<std::string>{row.error});
            EXPECT_EQ(context.m_firstError, kResultInvalidData);
        } else {
            EXPECT_TRUE(Errors().empty());
        }
        ASSERT_EQ(static_cast<bool>(item), row.produced);
        if (!item) continue;
        const Kx3DTessData& tessellation = Tessellation(item);
        // Nine floats in every produced row, because missing or dropped normals are replaced by
        // zeros for all three vertices.
        EXPECT_EQ(tessellation.m_normals.Size(), 9u);
        EXPECT_EQ(tessellation.m_normalsMissing, row.normalsMissing);
        EXPECT_EQ(Face(item).textureSetCount, row.textureSets);
        // Three vertices with two floats each make six floats per surviving set, so a dropped set
        // must take its coordinates with it.
        EXPECT_EQ(tessellation.m_textureCoordinates.Size(), 6u * row.textureSets);
        EXPECT_EQ(Face(item).colours.Size(), row.colourBytes);
        for (uint32_t entry : tessellation.m_indices) EXPECT_LE(entry, 9u);
    }
}

}  // namespace
