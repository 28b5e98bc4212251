// Sparse accessors: every reader applies the substitutions over its buffer
// view or over zeros, and sparse data that breaks a rule ends in its own
// message and code with the target left empty.
#include <filesystem>
#include <functional>

#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// Makes `accessor` sparse: the indices (stored with indexType) and the value
// bytes each get a buffer of their own, one byte in, so every read is
// unaligned and a read past either part leaves its buffer.
void MakeSparse(ModelBuilder& builder, int accessor, const std::vector<uint32_t>& indices, int indexType,
                const std::vector<uint8_t>& values) {
    // Indices are written low byte first, as glTF stores them: index 3 becomes 03 for
    // UNSIGNED_BYTE, 03 00 for UNSIGNED_SHORT and 03 00 00 00 otherwise. An index too large for
    // the width loses its high bytes.
    std::vector<uint8_t> indexBytes;
    for (uint32_t index : indices) {
        const size_t size = indexType == kUnsignedByte ? 1 : indexType == kUnsignedShort ? 2 : 4;
        for (size_t b = 0; b < size; ++b) indexBytes.push_back(static_cast<uint8_t>(index >> (8 * b)));
    }
    // Puts a filler byte before the data, which the views below step over by starting at 1. A
    // reader that forgot the view's offset would take 0xEE, 238, as the first index, beyond the
    // count of each accessor used here.
    auto shifted = [](std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), 0xEE);
        return bytes;
    };
    // This reference points into model.accessors, so no accessor may be added while it is in use;
    // growth of the vector could move the element.
    auto& sparse = builder.model.accessors[static_cast<size_t>(accessor)].sparse;
    sparse.isSparse = true;
    // The count comes from the indices alone; values must hold that many elements in the component
    // type and shape of the accessor itself.
    sparse.count = static_cast<int>(indices.size());
    sparse.indices.componentType = indexType;
    // Indices get their buffer and view before the values do. The refusal table relies on that
    // order: with positions in buffer 0, the indices are buffer 1 and the values are view 2 on
    // buffer 2.
    sparse.indices.bufferView = builder.AddView(builder.AddBuffer(shifted(indexBytes)), 1);
    sparse.indices.byteOffset = 0;
    sparse.values.bufferView = builder.AddView(builder.AddBuffer(shifted(values)), 1);
    sparse.values.byteOffset = 0;
}

class SparseAccessorTest : public GeometryTest {};

// Each reader, over a buffer view and over zeros, with each index width.
TEST_F(SparseAccessorTest, EveryReaderSubstitutesTheSparseValues) {
    // A double holds each float, byte and 32-bit index exactly, so readers with three different
    // target types fit one table and one comparison.
    struct Row {
        const char* name;
        std::function<int(TranslationContext&, int32_t, std::vector<double>&)> read;
        std::vector<uint8_t> base;  // empty: no buffer view, zeros
        int componentType, type;
        size_t count;
        bool normalized;
        std::vector<uint32_t> indices;
        int indexType;
        std::vector<uint8_t> values;
        std::vector<double> expected;
    };
    // Adapts a reader with a float target to the table. The reader is captured by copy because the
    // returned lambda outlives this call.
    auto floats = [](auto reader) {
        return [reader](TranslationContext& context, int32_t accessor, std::vector<double>& out) {
            KxTArray<float> target;
            const bool result = reader(context, accessor, target);
            out.assign(target.begin(), target.end());
            return result;
        };
    };
    // ReadVec3Accessor can also take an attribute. The lambda fixes the three-argument call, which
    // the bare function name could not offer through `reader`.
    auto positions = floats([](TranslationContext& c, int32_t a, KxTArray<float>& t) { return ReadVec3Accessor(c, a, t); });
    auto texCoords = floats(ReadTexCoordAccessor);
    auto colours = [](TranslationContext& context, int32_t accessor, std::vector<double>& out) {
        KxTArray<uint8_t> target;
        const bool result = ReadColorAccessor(context, accessor, target);
        out.assign(target.begin(), target.end());
        return result;
    };
    auto indices = [](TranslationContext& context, int32_t accessor, std::vector<double>& out) {
        KxTArray<uint32_t> target;
        const bool result = ReadIndexAccessor(context, accessor, target);
        out.assign(target.begin(), target.end());
        return result;
    };
    // An entry replaces a whole element: sparse index 2 in the first row swaps components 6 to 8.
    // In the colour row the flag byte shifts the output by one, so index 1 lands at positions 4 to
    // 6. Sparse values are converted like base data: the normalised byte 255 arrives as 1.
    const std::vector<Row> rows = {
        {"positions over a view, byte indices", positions, BytesOf<float>({1, 2, 3, 4, 5, 6, 7, 8, 9}), kFloat,
         TINYGLTF_TYPE_VEC3, 3, false, {0, 2}, kUnsignedByte, BytesOf<float>({-1, -2, -3, -7, -8, -9}),
         {-1, -2, -3, 4, 5, 6, -7, -8, -9}},
        {"positions over zeros, int indices", positions, {}, kFloat, TINYGLTF_TYPE_VEC3, 4, false, {1, 3},
         kUnsignedInt, BytesOf<float>({1, 1, 1, 2, 2, 2}), {0, 0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 2}},
        {"normalised texture coordinates over zeros", texCoords, {}, kUnsignedByte, TINYGLTF_TYPE_VEC2, 2, true, {1},
         kUnsignedShort, {255, 0}, {0, 0, 1, 0}},
        {"colours over a view keep the has-alpha byte first", colours, {1, 2, 3, 4, 5, 6}, kUnsignedByte,
         TINYGLTF_TYPE_VEC3, 2, true, {1}, kUnsignedByte, {9, 9, 9}, {0, 1, 2, 3, 9, 9, 9}},
        {"indices over a view, short indices", indices, BytesOf<uint16_t>({0, 1, 2, 3}), kUnsignedShort,
         TINYGLTF_TYPE_SCALAR, 4, false, {0, 3}, kUnsignedShort, BytesOf<uint16_t>({7, 8}), {7, 1, 2, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        // View index -1 means no base data, so elements that no sparse index names must read as
        // zero. The normalized flag is still passed, because it governs the sparse values as well.
        const int accessor = row.base.empty()
                                 ? builder.AddAccessor(-1, row.componentType, row.type, row.count, 0, row.normalized)
                                 : builder.AddData(row.base, row.componentType, row.type, row.count, row.normalized);
        MakeSparse(builder, accessor, row.indices, row.indexType, row.values);
        TranslationContext context(builder.model);
        std::vector<double> values;
        EXPECT_TRUE(row.read(context, accessor, values));
        EXPECT_EQ(values, row.expected);
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        EXPECT_EQ(context.m_firstError, 0);
    }
}

// One valid sparse POSITION accessor over a view (3 vertices, 2
// substitutions), broken one way per row.
TEST_F(SparseAccessorTest, RefusesBrokenSparseDataWithItsOwnMessage) {
    // breakIt changes the finished model, so a row can spoil one field and leave the rest
    // consistent. A fault in the base view gives kResultInvalidData, the other rows
    // kResultUnsupported.
    struct Row {
        const char* name;
        std::function<void(tinygltf::Model&)> breakIt;
        const char* message;
        int32_t code;
    };
    // Out-of-range messages name the last byte needed, counted from the start of the buffer.
    // Buffer 1 holds the filler and indices 0 and 2, so 1 (view) + 1 (offset) + 2 - 1 = 3 lies
    // outside its 3 bytes. Buffer 2 holds the filler and 24 value bytes, so 1 + 4 + 24 - 1 = 28
    // lies outside 25. In buffers[1].data, positions 1 and 2 are entries 0 and 1.
    const std::vector<Row> rows = {
        {"count 0", [](tinygltf::Model& m) { m.accessors[0].sparse.count = 0; },
         "invalid oAccessor.sparse.count in accessor 0: 0 when 1 to 3 expected\n", kResultUnsupported},
        {"more entries than the accessor", [](tinygltf::Model& m) { m.accessors[0].sparse.count = 4; },
         "invalid oAccessor.sparse.count in accessor 0: 4 when 1 to 3 expected\n", kResultUnsupported},
        {"index component type", [](tinygltf::Model& m) { m.accessors[0].sparse.indices.componentType = kFloat; },
         "invalid oAccessor.sparse.indices.componentType in accessor 0: 5126\n", kResultUnsupported},
        {"indices view out of the list", [](tinygltf::Model& m) { m.accessors[0].sparse.indices.bufferView = 9; },
         "invalid oAccessor.sparse.indices.bufferView in accessor 0: 9\n", kResultUnsupported},
        {"indices past their buffer", [](tinygltf::Model& m) { m.accessors[0].sparse.indices.byteOffset = 1; },
         "invalid oAccessor.sparse.indices in accessor 0: byte 3 outside buffer 1 of 3 bytes\n", kResultUnsupported},
        {"negative indices offset", [](tinygltf::Model& m) { m.accessors[0].sparse.indices.byteOffset = -1; },
         "invalid oAccessor.sparse.indices in accessor 0: byte 2147483647 outside buffer 1 of 3 bytes\n",
         kResultUnsupported},
        {"values view's buffer out of the list", [](tinygltf::Model& m) { m.bufferViews[2].buffer = 7; },
         "invalid oAccessor.sparse.values.bufferView in accessor 0: 2\n", kResultUnsupported},
        {"values past their buffer", [](tinygltf::Model& m) { m.accessors[0].sparse.values.byteOffset = 4; },
         "invalid oAccessor.sparse.values in accessor 0: byte 28 outside buffer 2 of 25 bytes\n", kResultUnsupported},
        {"index beyond the count", [](tinygltf::Model& m) { m.buffers[1].data[2] = 3; },
         "invalid oAccessor.sparse.indices in accessor 0: 3 at entry 1 not below the count 3\n", kResultUnsupported},
        {"indices not increasing", [](tinygltf::Model& m) { m.buffers[1].data[2] = 0; },
         "invalid oAccessor.sparse.indices in accessor 0: 0 at entry 1 not above the entry before (0)\n",
         kResultUnsupported},
        {"repeated index", [](tinygltf::Model& m) { m.buffers[1].data[1] = 2; },
         "invalid oAccessor.sparse.indices in accessor 0: 2 at entry 1 not above the entry before (2)\n",
         kResultUnsupported},
        {"base view out of bounds", [](tinygltf::Model& m) { m.accessors[0].byteOffset = 8; },
         "invalid oBuffer.data index 44\n", kResultInvalidData},
        // Elements without a view cost memory but no bytes of the file: an
        // absurd count is refused before anything is allocated.
        {"10^9 zero elements", [](tinygltf::Model& m) {
             // With a view, a count this large would run past the buffer and be refused for that;
             // without one, no buffer size limits it, so it needs a limit of its own.
             m.accessors[0].bufferView = -1;
             m.accessors[0].count = 1000000000;
         },
         "invalid oAccessor.count in accessor 0: 1000000000 elements without a buffer view when at most 1398101 "
         "expected\n",
         kResultUnsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        const int accessor = builder.AddPositions({1, 2, 3, 4, 5, 6, 7, 8, 9});
        // Two entries need 2 * 3 floats. Their values do not matter, since no row gets as far as
        // returning data.
        MakeSparse(builder, accessor, {0, 2}, kUnsignedByte, BytesOf<float>({0, 0, 0, 0, 0, 0}));
        row.breakIt(builder.model);
        TranslationContext context(builder.model);
        KxTArray<float> target;
        EXPECT_FALSE(ReadVec3Accessor(context, accessor, target));
        EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
        EXPECT_EQ(context.m_firstError, row.code);
        // The index faults sit at entry 1, after a usable entry 0, so this also rules out a half
        // substituted target.
        EXPECT_TRUE(target.IsEmpty());
    }
}

// A primitive whose POSITION is sparse arrives with the substituted
// coordinates, and the rest of the mesh with it.
TEST_F(SparseAccessorTest, SparsePositionsReachTheTessellation) {
    const int positions = m_builder.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Vertex 1 changes from (1, 0, 0) to (5, 0, 0); vertices 0 and 2 must come through from the
    // view.
    MakeSparse(m_builder, positions, {1}, kUnsignedByte, BytesOf<float>({5, 0, 0}));
    m_builder.AddMesh({MakePrimitive({{"POSITION", positions}})});
    KxRef<KxRepresentationItem> item = TranslatePrimitive(Context(), m_builder.model.meshes[0].primitives[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(ToVector(item->m_tessellation->m_coordinates), (std::vector<float>{0, 0, 0, 5, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(Errors().empty());
}

// The validator corpus's sparse file: its third accessor overrides two of
// four UNSIGNED_INT elements of its view.
TEST_F(SparseAccessorTest, ReadsTheCorpusSparseFile) {
    const std::filesystem::path file =
        std::filesystem::path(ORVEL_SHARED_DIR) / "corpus/gltf-validator/base/accessor_data/get_elements_sparse.gltf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " needs ../shared";
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    // A failed load ends the test here with the loader's text, since the read below needs the
    // file's accessors.
    ASSERT_TRUE(loader.LoadASCIIFromFile(&m_builder.model, &error, &warning, file.string())) << error;
    KxTArray<uint32_t> target;
    EXPECT_TRUE(ReadIndexAccessor(Context(), 2, target));
    // Three of these values exceed 65535, so a reader that narrowed elements to 16 bits would
    // fail: 70000 would become 4464.
    EXPECT_EQ(ToVector(target), (std::vector<uint32_t>{70000, 100001, 54321, 200002}));
    EXPECT_TRUE(Errors().empty());
}

}  // namespace
