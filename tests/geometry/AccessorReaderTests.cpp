// Accessor readers: conversions, the order of their checks, and the byte
// range against the buffer.
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// Lets a row place an offset just below the point where 64-bit sums wrap to zero.
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

using FloatReader = bool (*)(TranslationContext&, int32_t, KxTArray<float>&);

class AccessorReaderTest : public GeometryTest {};

// Every element layout converts exactly as the host expects. Each accessor's
// data starts one byte into its buffer, so a reader that needs aligned
// components fails here (under the sanitizer) or reads garbage.
TEST_F(AccessorReaderTest, ConvertsEachComponentTypeExactly) {
    // The expected floats are compared for equality, without a tolerance, so a row has to state
    // the very value the reader computes, such as 32768.0f / 65535.0f rather than a rounded
    // decimal.
    struct FloatRow {
        const char* name;
        FloatReader reader;
        std::vector<uint8_t> bytes;
        int componentType, type;
        size_t count;
        bool normalized;
        std::vector<float> expected;
    };
    // Integer components are divided by the largest value of their type, so 255 and 65535 both
    // give 1.0. The last row sets normalized on FLOAT data to show that the flag then changes
    // nothing, even for 1e30.
    const std::vector<FloatRow> floatRows = {
        {"UNSIGNED_BYTE texture coordinates 255 and 0", ReadTexCoordAccessor, BytesOf<uint8_t>({255, 0}),
         kUnsignedByte, kVec2, 1, true, {1.0f, 0.0f}},
        {"UNSIGNED_SHORT texture coordinates 65535 and 32768", ReadTexCoordAccessor,
         BytesOf<uint16_t>({65535, 32768}), kUnsignedShort, kVec2, 1, true, {1.0f, 32768.0f / 65535.0f}},
        {"FLOAT texture coordinates", ReadTexCoordAccessor, BytesOf<float>({0.25f, -3.5f}), kFloat, kVec2, 1,
         false, {0.25f, -3.5f}},
        {"normalized FLOAT positions read as they are", ReadVec3Accessor, BytesOf<float>({1.5f, -2.0f, 1e30f}),
         kFloat, kVec3, 1, true, {1.5f, -2.0f, 1e30f}},
    };
    // A fresh builder, context and target for each row keep one row's accessor and first error out
    // of the next.
    for (const FloatRow& row : floatRows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        const int accessor = builder.AddData(row.bytes, row.componentType, row.type, row.count, row.normalized);
        TranslationContext context(builder.model);
        KxTArray<float> target;
        EXPECT_TRUE(row.reader(context, accessor, target));
        EXPECT_EQ(ToVector(target), row.expected);
        // Spare capacity would mean that the array grew while it was being filled or was sized for
        // something else.
        EXPECT_EQ(target.Capacity(), target.Size()) << "sized once for the whole accessor";
    }

    // The target holds a single has-alpha byte for the whole accessor, then the components of all
    // colours: 1 for VEC4 and 0 for VEC3. Two VEC4 colours therefore give 1 + 2 x 4 = 9 bytes, not
    // 10.
    struct ColourRow {
        const char* name;
        std::vector<uint8_t> bytes;
        int componentType, type;
        size_t count;
        std::vector<uint8_t> expected;  // has-alpha byte first
    };
    // Comparisons with NaN are false, so a plain clamp could let it through to the integer
    // conversion; the row below pins the result to 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // FLOAT is scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so 64.
    // UNSIGNED_SHORT is cut to its high byte instead: 32768 is 0x8000 and gives 128, while 255 is
    // 0x00FF and gives 0, where scaling with rounding would give 1.
    const std::vector<ColourRow> colourRows = {
        {"FLOAT halves go away from zero", BytesOf<float>({0.5f, 1.0f, 0.0f, 0.25f}), kFloat, kVec4, 1,
         {1, 128, 255, 0, 64}},
        {"FLOAT outside 0..1 is clamped, NaN is 0", BytesOf<float>({1.5f, -0.2f, nan}), kFloat, kVec3, 1,
         {0, 255, 0, 0}},
        {"UNSIGNED_SHORT keeps the high byte", BytesOf<uint16_t>({65535, 32768, 255}), kUnsignedShort, kVec3, 1,
         {0, 255, 128, 0}},
        {"two UNSIGNED_BYTE VEC4 colours give 9 bytes", BytesOf<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}), kUnsignedByte,
         kVec4, 2, {1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"UNSIGNED_SHORT VEC4", BytesOf<uint16_t>({0x1234, 0xFF00, 0x00FF, 0x8000}), kUnsignedShort, kVec4, 1,
         {1, 0x12, 0xFF, 0x00, 0x80}},
    };
    for (const ColourRow& row : colourRows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        const int accessor = builder.AddData(row.bytes, row.componentType, row.type, row.count, true);
        TranslationContext context(builder.model);
        KxTArray<uint8_t> target;
        EXPECT_TRUE(ReadColorAccessor(context, accessor, target));
        EXPECT_EQ(ToVector(target), row.expected);
        EXPECT_EQ(target.Capacity(), target.Size());
    }

    // Indices of every width widen to uint32_t, so one expected type serves all the rows.
    struct IndexRow {
        const char* name;
        std::vector<uint8_t> bytes;
        int componentType;
        std::vector<uint32_t> expected;
    };
    // Signed components are reinterpreted as unsigned at their own width and then widened. A BYTE
    // of -1 must give 255; sign extension straight to 32 bits would give 4294967295, which is
    // right for INT alone.
    const std::vector<IndexRow> indexRows = {
        {"BYTE taken as unsigned", BytesOf<int8_t>({-1, 7}), kByte, {255, 7}},
        {"UNSIGNED_BYTE", BytesOf<uint8_t>({200, 0}), kUnsignedByte, {200, 0}},
        {"SHORT -1 gives 65535", BytesOf<int16_t>({-1, 300}), kShort, {65535, 300}},
        {"UNSIGNED_SHORT", BytesOf<uint16_t>({65535, 1}), kUnsignedShort, {65535, 1}},
        {"INT -1 gives 4294967295", BytesOf<int32_t>({-1, 70000}), kInt, {4294967295u, 70000}},
        {"UNSIGNED_INT", BytesOf<uint32_t>({123456789, 2}), kUnsignedInt, {123456789, 2}},
    };
    for (const IndexRow& row : indexRows) {
        SCOPED_TRACE(row.name);
        ModelBuilder builder;
        const int accessor = builder.AddData(row.bytes, row.componentType, kScalar, 2);
        TranslationContext context(builder.model);
        KxTArray<uint32_t> target;
        EXPECT_TRUE(ReadIndexAccessor(context, accessor, target));
        EXPECT_EQ(ToVector(target), row.expected);
        EXPECT_EQ(target.Capacity(), target.Size());
    }
    // The loops above do not clear the recorded errors, so this one check covers the rows of all
    // three tables.
    EXPECT_TRUE(Errors().empty());
}

// Lets a table row name its reader as a value, since the colour and index readers fill other array
// types than the two float readers and cannot share FloatReader.
enum class Reader { kPositions, kTexCoords, kColours, kIndices };

// Runs one reader; returns its result and the size of its target.
bool Read(Reader reader, TranslationContext& context, int32_t accessor, uint32_t& targetSize) {
    // The branches differ in the target's element type. Each one sets targetSize whether or not
    // the read succeeds, which is how callers see what a failed read left behind. The size counts
    // array entries, not accessor elements.
    bool result = false;
    if (reader == Reader::kColours) {
        KxTArray<uint8_t> target;
        result = ReadColorAccessor(context, accessor, target);
        targetSize = target.Size();
    } else if (reader == Reader::kIndices) {
        KxTArray<uint32_t> target;
        result = ReadIndexAccessor(context, accessor, target);
        targetSize = target.Size();
    } else {
        KxTArray<float> target;
        result = (reader == Reader::kPositions ? static_cast<FloatReader>(ReadVec3Accessor) : ReadTexCoordAccessor)(
            context, accessor, target);
        targetSize = target.Size();
    }
    return result;
}

// Each row breaks one or more rules; the reader must report the first one in
// its own order, with its exact text and code, and leave the target empty.
// Rows that break several rules at once pin the order: a sparse accessor
// (here with no substitutions) is checked as sparse only after its type and
// component type pass.
TEST_F(AccessorReaderTest, RefusesAccessorsInTheOrderOfItsChecks) {
    // The type and component type are plain ints so that a row can hold a value outside the known
    // constants, such as 5130.
    struct Row {
        Reader reader;
        int type, componentType;
        bool normalized, sparse;
        const char* message;
        int32_t code;
    };
    // The first three rows repair one fault at a time. VEC2 SHORT sparse reports the type, VEC3
    // SHORT sparse the component type, and VEC3 FLOAT sparse at last the sparse count. That last
    // fault gives kResultUnsupported, while a wrong type, component type or normalized flag gives
    // kResultInvalidData.
    const std::vector<Row> rows = {
        {Reader::kPositions, kVec2, kShort, false, true,
         "invalid oAccessor.type in accessor 0: 2 when TINYGLTF_TYPE_VEC3 (3) expected\n", kResultInvalidData},
        {Reader::kPositions, kVec3, kShort, false, true,
         "invalid oAccessor.componentType in accessor 0: 5122 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n",
         kResultInvalidData},
        {Reader::kPositions, kVec3, kFloat, false, true,
         "invalid oAccessor.sparse.count in accessor 0: 0 when 1 to 1 expected\n", kResultUnsupported},
        {Reader::kTexCoords, kVec3, kShort, false, true,
         "invalid oAccessor.type in accessor 0: 3 when TINYGLTF_TYPE_VEC2 (2) expected\n", kResultInvalidData},
        {Reader::kTexCoords, kVec2, kShort, false, false, "invalid oAccessor.componentType in accessor 0: 5122\n",
         kResultInvalidData},
        {Reader::kTexCoords, kVec2, kUnsignedByte, false, false,
         "invalid oAccessor.normalized in accessor 0: 0 when true (1) expected\n", kResultInvalidData},
        {Reader::kColours, kScalar, kShort, false, true, "invalid oAccessor.type in accessor 0: 65\n",
         kResultInvalidData},
        {Reader::kColours, kVec4, kByte, true, false, "invalid oAccessor.componentType in accessor 0: 5120\n",
         kResultInvalidData},
        {Reader::kColours, kVec3, kUnsignedShort, false, false,
         "invalid oAccessor.normalized in accessor 0: 0 when true (1) expected\n", kResultInvalidData},
        {Reader::kIndices, kVec2, kFloat, false, true,
         "invalid oAccessor.type in accessor 0: 2 when TINYGLTF_TYPE_SCALAR (65) expected\n", kResultInvalidData},
        {Reader::kIndices, kScalar, kFloat, false, true, "invalid oAccessor.componentType in accessor 0: 5126\n",
         kResultInvalidData},
        {Reader::kIndices, kScalar, kUnsignedShort, false, true,
         "invalid oAccessor.sparse.count in accessor 0: 0 when 1 to 1 expected\n", kResultUnsupported},
        // A component type with no element layout is reported, not dropped silently.
        {Reader::kIndices, kScalar, 5130, false, false, "invalid oAccessor.componentType in accessor 0: 5130\n",
         kResultInvalidData},
    };
    for (size_t rowIndex = 0; rowIndex < rows.size(); ++rowIndex) {
        const Row& row = rows[rowIndex];
        // Several rows share a message, so the row number is what tells them apart in a failure.
        SCOPED_TRACE("row " + std::to_string(rowIndex) + ": " + row.message);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        // One element at offset 0 of a 64-byte buffer fits for every known layout in the table, so
        // the byte range cannot be what makes a row fail.
        const int accessor = builder.AddAccessor(builder.AddView(builder.AddBuffer(std::vector<uint8_t>(64))),
                                                 row.componentType, row.type, 1, 0, row.normalized);
        // The count is set to 0 in every row, and the flag alone decides whether the reader looks
        // at it. The 0 in the sparse messages is this value.
        builder.model.accessors[accessor].sparse.isSparse = row.sparse;
        builder.model.accessors[accessor].sparse.count = 0;
        TranslationContext context(builder.model);
        // A starting value no reader produces here, so the check for 0 below proves that Read
        // stored a size.
        uint32_t targetSize = 99;
        EXPECT_FALSE(Read(row.reader, context, accessor, targetSize));
        // Comparing the whole list also proves that the reader stops at its first fault: a second
        // message from a later check would fail the row.
        EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
        EXPECT_EQ(context.m_firstError, row.code);
        EXPECT_EQ(targetSize, 0u);
    }
}

TEST_F(AccessorReaderTest, RefusesAccessorIndicesOutsideTheList) {
    for (Reader reader : {Reader::kPositions, Reader::kTexCoords, Reader::kColours, Reader::kIndices}) {
        // The model has one accessor, so 0 is the valid index, and -1 and 1 are its nearest
        // neighbours on either side. An index equal to the list's size must be refused too.
        for (int32_t accessor : {-1, 1}) {
            RecordingCallbacks::Clear();
            ModelBuilder builder;
            builder.AddPositions({0, 0, 0});
            TranslationContext context(builder.model);
            uint32_t targetSize = 99;
            EXPECT_FALSE(Read(reader, context, accessor, targetSize));
            EXPECT_EQ(Errors(), std::vector<std::string>{"invalid m_oModel.accessors index " +
                                                         std::to_string(accessor) + "\n"});
            EXPECT_EQ(context.m_firstError, kResultInvalidData);
            EXPECT_EQ(targetSize, 0u);
        }
    }
}

// The element reader's checks: view, buffer, first byte, last byte. Rows
// near the limits of 64-bit arithmetic are the ones an unchecked
// offset + stride x (count - 1) would wrap back inside the buffer, and an
// absurd count would, if the target were sized before the range check, end
// the read at the host's array limit instead of failing one accessor.
TEST_F(AccessorReaderTest, ChecksTheByteRangeAgainstTheBuffer) {
    // Offsets, strides and counts are 64-bit so that rows can reach the wrapping sums. A
    // viewStride of 0 means tightly packed, which is 12 bytes for the FLOAT VEC3 read here.
    struct Row {
        const char* name;
        size_t bufferSize;
        int viewBuffer;
        uint64_t viewOffset, viewStride;
        int accessorView;
        uint64_t accessorOffset, count;
        const char* message;  // null: the read succeeds
    };
    // Above INT32_MAX but still within 32 unsigned bits, so a conversion to a signed 32-bit index
    // would turn it negative. The message must show the index capped at 2147483647.
    const uint64_t int32Beyond = 3'000'000'000ull;
    // The last byte is start + stride x (count - 1) + 11: with stride 24 and count 3 that is 59,
    // so 60 bytes suffice and 59 do not. With offset 12 and count 2^62 the unchecked sum wraps to
    // 11, and a view offset of kMax64 - 3 plus 8 wraps to 4, both inside 36 bytes. An empty
    // accessor still needs its start inside the buffer: 35 passes, 36 fails.
    const std::vector<Row> rows = {
        {"no buffer view", 36, 0, 0, 0, -1, 0, 1, "invalid m_oModel.bufferViews index -1\n"},
        {"view beyond the list", 36, 0, 0, 0, 1, 0, 1, "invalid m_oModel.bufferViews index 1\n"},
        {"buffer beyond the list", 36, 1, 0, 0, 0, 0, 1, "invalid m_oModel.buffers index 1\n"},
        {"start at the buffer size", 36, 0, 24, 0, 0, 12, 1, "invalid oBuffer.data index 36\n"},
        {"count 0 at the buffer size", 36, 0, 36, 0, 0, 0, 0, "invalid oBuffer.data index 36\n"},
        {"count 0 inside the buffer", 36, 0, 35, 0, 0, 0, 0, nullptr},
        {"last element ends at the buffer's end", 36, 0, 0, 0, 0, 0, 3, nullptr},
        {"last byte one past the end", 35, 0, 0, 0, 0, 0, 3, "invalid oBuffer.data index 35\n"},
        {"strided, ends at the end", 60, 0, 0, 24, 0, 0, 3, nullptr},
        {"strided, one past the end", 59, 0, 0, 24, 0, 0, 3, "invalid oBuffer.data index 59\n"},
        {"absurd count over a small buffer", 36, 0, 0, 0, 0, 0, 1ull << 40, "invalid oBuffer.data index 2147483647\n"},
        {"last byte beyond 64 bits", 36, 0, 0, 0, 0, 12, 1ull << 62, "invalid oBuffer.data index 2147483647\n"},
        {"start beyond 64 bits", 36, 0, kMax64 - 3, 0, 0, 8, 1, "invalid oBuffer.data index 2147483647\n"},
        {"start beyond INT32_MAX", 36, 0, int32Beyond, 0, 0, 0, 1, "invalid oBuffer.data index 2147483647\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        // The builder gets exactly one buffer and one view, so index 1 in a row is the first one
        // beyond either list.
        builder.AddBuffer(std::vector<uint8_t>(row.bufferSize));
        builder.AddView(row.viewBuffer, row.viewOffset, row.viewStride);
        const int accessor = builder.AddAccessor(row.accessorView, kFloat, kVec3, row.count, row.accessorOffset);
        TranslationContext context(builder.model);
        KxTArray<float> target;
        const bool result = ReadVec3Accessor(context, accessor, target);
        if (row.message == nullptr) {
            EXPECT_TRUE(result);
            EXPECT_TRUE(Errors().empty());
            // Three floats per element; for the row with count 0 this asks for a successful read
            // with an empty target.
            EXPECT_EQ(target.Size(), 3 * row.count);
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
            EXPECT_EQ(context.m_firstError, kResultInvalidData);
            EXPECT_EQ(target.Size(), 0u);
        }
    }
}

// Positions and normals interleaved in one view of stride 24 that ends at the
// buffer's last byte: the normals' last byte is 12 + 2 x 24 + 11 = 71.
TEST_F(AccessorReaderTest, ReadsInterleavedViewsEndingAtTheBuffersEnd) {
    // Each 24-byte record is a position followed by a normal, so the normals' accessor starts at
    // byte 12. Normals are the positions plus 10, which makes a mixed-up offset or stride visible
    // in the values.
    const std::vector<float> interleaved = {0, 1, 2, 10, 11, 12, 3, 4, 5, 13, 14, 15, 6, 7, 8, 16, 17, 18};
    // With 71 bytes just the last byte of the last normal is missing. The positions end at 2 x 24
    // + 11 = 59 and must still read, so the check has to follow the accessor's own bytes, not
    // whole strides.
    for (size_t bufferSize : {size_t{72}, size_t{71}}) {
        SCOPED_TRACE(bufferSize);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        std::vector<uint8_t> bytes(72);
        std::memcpy(bytes.data(), interleaved.data(), 72);
        // The bytes are copied at full size and cut afterwards, so the copy stays within the
        // vector for both sizes.
        bytes.resize(bufferSize);
        const int view = builder.AddView(builder.AddBuffer(bytes), 0, 24);
        const int positions = builder.AddAccessor(view, kFloat, kVec3, 3, 0);
        const int normals = builder.AddAccessor(view, kFloat, kVec3, 3, 12);
        TranslationContext context(builder.model);
        KxTArray<float> positionValues, normalValues;
        EXPECT_TRUE(ReadVec3Accessor(context, positions, positionValues));
        EXPECT_EQ(ToVector(positionValues), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        if (bufferSize == 72) {
            EXPECT_TRUE(ReadVec3Accessor(context, normals, normalValues));
            EXPECT_EQ(ToVector(normalValues), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
            EXPECT_TRUE(Errors().empty());
        } else {
            EXPECT_FALSE(ReadVec3Accessor(context, normals, normalValues));
            // A single message also shows that the read of the positions before it reported
            // nothing.
            EXPECT_EQ(Errors(), std::vector<std::string>{"invalid oBuffer.data index 71\n"});
        }
    }
}

// The colour reader knows its has-alpha byte before it reads the buffer and
// keeps it when the buffer read fails; every other failure leaves nothing.
TEST_F(AccessorReaderTest, ColourReaderKeepsOnlyItsHasAlphaByteWhenTheBufferReadFails) {
    // Three VEC4 colours of bytes need 12 bytes and the buffer has 8. The last byte wanted is 2 x
    // 4 + 3 = 11, the index in the message.
    const int accessor = m_builder.AddAccessor(m_builder.AddView(m_builder.AddBuffer(std::vector<uint8_t>(8))),
                                               kUnsignedByte, kVec4, 3, 0, true);
    KxTArray<uint8_t> target;
    EXPECT_FALSE(ReadColorAccessor(Context(), accessor, target));
    // The 1 stands for VEC4. No colour follows it, although the first two would have fitted: the
    // range is checked for the whole accessor before anything is copied.
    EXPECT_EQ(ToVector(target), std::vector<uint8_t>{1});
    EXPECT_EQ(Errors(), std::vector<std::string>{"invalid oBuffer.data index 11\n"});
}

// Extras on accessors, views and buffers share one once-per-read warning.
TEST_F(AccessorReaderTest, WarnsAboutExtrasOncePerRead) {
    const int first = m_builder.AddPositions({1, 2, 3});
    const int second = m_builder.AddPositions({4, 5, 6});
    // Extras are set after both accessors exist, so each of the two reads meets them on its
    // accessor, its view and its buffer.
    for (auto& accessor : m_builder.model.accessors) accessor.extras = SomeExtras();
    for (auto& view : m_builder.model.bufferViews) view.extras = SomeExtras();
    for (auto& buffer : m_builder.model.buffers) buffer.extras = SomeExtras();
    KxTArray<float> a, b;
    EXPECT_TRUE(ReadVec3Accessor(Context(), first, a));
    EXPECT_TRUE(ReadVec3Accessor(Context(), second, b));
    // The exact list shows one warning for both reads together, not one per accessor or per kind
    // of element. The extras do not make a read fail.
    EXPECT_EQ(Warnings(), std::vector<std::string>{"extras are not supported"});
}

}  // namespace
