// Quantized positions, normals and texture coordinates: read when the file
// names KHR_mesh_quantization, refused with today's messages when it does
// not.
#include <cstdint>
#include <functional>

#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// Picks the reader and, for VEC3 data, the attribute whose rules apply. Positions and normals
// share a reader but not a list of allowed shapes: normalized UNSIGNED_BYTE passes as a position
// and is refused as a normal.
enum class Use { kPosition, kNormal, kTexCoord };

// Hands back the reader's own result, so a row can expect success or refusal. The default branch
// serves kTexCoord; an enumerator added to Use without a case here would be read as texture
// coordinates.
bool ReadAs(Use use, TranslationContext& context, int32_t accessor, KxTArray<float>& target) {
    switch (use) {
        case Use::kPosition:
            return ReadVec3Accessor(context, accessor, target, Vec3Attribute::kPosition);
        case Use::kNormal:
            return ReadVec3Accessor(context, accessor, target, Vec3Attribute::kNormal);
        default:
            return ReadTexCoordAccessor(context, accessor, target);
    }
}

class QuantizedAccessorTest : public GeometryTest {};

// Each allowed shape converts as glTF defines it: normalised signed values
// as max(c / (2^(n-1) - 1), -1), unsigned as c / (2^n - 1), plain integers
// as they are. Data start one byte into the buffer (unaligned reads).
TEST_F(QuantizedAccessorTest, DequantizesEachAllowedComponentType) {
    // Each row is one accessor element: bytes holds its two or three components in the row's
    // component type, and expected holds the same number of floats.
    struct Row {
        const char* name;
        Use use;
        std::vector<uint8_t> bytes;
        int componentType, type;
        bool normalized;
        std::vector<float> expected;
    };
    // Expected quotients are written as float divisions because the comparison is exact.
    // UNSIGNED_BYTE 51 must give 51 / 255 = 0.2, and SHORT 16384 must give 16384 / 32767, slightly
    // above 0.5. In the normalized BYTE row, -128 / 127 is about -1.008 and needs the clamp, while
    // -127 / 127 is -1 without it.
    const std::vector<Row> rows = {
        {"plain BYTE positions", Use::kPosition, BytesOf<int8_t>({-128, 0, 127}), kByte, kVec3, false,
         {-128.0f, 0.0f, 127.0f}},
        {"normalized BYTE positions, -128 clamps to -1", Use::kPosition, BytesOf<int8_t>({-128, -127, 127}), kByte,
         kVec3, true, {-1.0f, -1.0f, 1.0f}},
        {"normalized UNSIGNED_BYTE positions", Use::kPosition, BytesOf<uint8_t>({255, 0, 51}), kUnsignedByte, kVec3,
         true, {1.0f, 0.0f, 51.0f / 255.0f}},
        {"normalized SHORT positions", Use::kPosition, BytesOf<int16_t>({-32768, 16384, 32767}), kShort, kVec3, true,
         {-1.0f, 16384.0f / 32767.0f, 1.0f}},
        {"plain UNSIGNED_SHORT positions", Use::kPosition, BytesOf<uint16_t>({65535, 1, 0}), kUnsignedShort, kVec3,
         false, {65535.0f, 1.0f, 0.0f}},
        {"normalized BYTE normals", Use::kNormal, BytesOf<int8_t>({127, -127, 0}), kByte, kVec3, true,
         {1.0f, -1.0f, 0.0f}},
        {"normalized SHORT normals", Use::kNormal, BytesOf<int16_t>({0, -32767, 100}), kShort, kVec3, true,
         {0.0f, -1.0f, 100.0f / 32767.0f}},
        {"plain BYTE texture coordinates", Use::kTexCoord, BytesOf<int8_t>({-3, 100}), kByte, kVec2, false,
         {-3.0f, 100.0f}},
        {"normalized SHORT texture coordinates", Use::kTexCoord, BytesOf<int16_t>({32767, -32767}), kShort, kVec2,
         true, {1.0f, -1.0f}},
        {"plain UNSIGNED_BYTE texture coordinates", Use::kTexCoord, BytesOf<uint8_t>({200, 7}), kUnsignedByte, kVec2,
         false, {200.0f, 7.0f}},
        {"plain UNSIGNED_SHORT texture coordinates", Use::kTexCoord, BytesOf<uint16_t>({4096, 65535}),
         kUnsignedShort, kVec2, false, {4096.0f, 65535.0f}},
        {"normalized UNSIGNED_SHORT texture coordinates as before", Use::kTexCoord,
         BytesOf<uint16_t>({65535, 0}), kUnsignedShort, kVec2, true, {1.0f, 0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        builder.model.extensionsUsed = {"KHR_mesh_quantization"};
        const int accessor = builder.AddData(row.bytes, row.componentType, row.type, 1, row.normalized);
        TranslationContext context(builder.model);
        KxTArray<float> target;
        EXPECT_TRUE(ReadAs(row.use, context, accessor, target));
        EXPECT_EQ(ToVector(target), row.expected);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

// Without the declaration every quantized shape keeps today's refusal; with
// it, shapes outside the extension's list are refused with the same texts.
TEST_F(QuantizedAccessorTest, RefusesWhatTheFileDoesNotAllow) {
    // message is the whole text with its newline, since it is compared for equality; declared
    // decides whether the model names the extension.
    struct Row {
        const char* name;
        bool declared;
        Use use;
        int componentType, type;
        bool normalized;
        const char* message;
    };
    // The text shows which rule was broken. Undeclared plain UNSIGNED_BYTE texture coordinates
    // have an acceptable component type, so the missing normalized flag is reported; declared
    // plain BYTE normals fail the same way. Component type refusals for VEC3 data name FLOAT as
    // expected even when the extension permits other types.
    const std::vector<Row> rows = {
        {"undeclared BYTE positions", false, Use::kPosition, kByte, kVec3, true,
         "invalid oAccessor.componentType in accessor 0: 5120 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n"},
        {"undeclared SHORT normals", false, Use::kNormal, kShort, kVec3, true,
         "invalid oAccessor.componentType in accessor 0: 5122 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n"},
        {"undeclared SHORT texture coordinates", false, Use::kTexCoord, kShort, kVec2, true,
         "invalid oAccessor.componentType in accessor 0: 5122\n"},
        {"undeclared plain UNSIGNED_BYTE texture coordinates", false, Use::kTexCoord, kUnsignedByte, kVec2, false,
         "invalid oAccessor.normalized in accessor 0: 0 when true (1) expected\n"},
        {"UNSIGNED_INT positions", true, Use::kPosition, kUnsignedInt, kVec3, false,
         "invalid oAccessor.componentType in accessor 0: 5125 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n"},
        {"UNSIGNED_BYTE normals", true, Use::kNormal, kUnsignedByte, kVec3, true,
         "invalid oAccessor.componentType in accessor 0: 5121 when TINYGLTF_COMPONENT_TYPE_FLOAT (5126) expected\n"},
        {"plain BYTE normals", true, Use::kNormal, kByte, kVec3, false,
         "invalid oAccessor.normalized in accessor 0: 0 when true (1) expected\n"},
        {"UNSIGNED_INT texture coordinates", true, Use::kTexCoord, kUnsignedInt, kVec2, false,
         "invalid oAccessor.componentType in accessor 0: 5125\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row here leaves an error behind, so without clearing, the second row would find two
        // messages and fail.
        RecordingCallbacks::Clear();
        ModelBuilder builder;
        if (row.declared) builder.model.extensionsUsed = {"KHR_mesh_quantization"};
        // 64 bytes are more than the largest element in the table needs, 12 bytes for three
        // UNSIGNED_INT components, so the shape causes the refusal and not the byte range.
        const int accessor = builder.AddAccessor(builder.AddView(builder.AddBuffer(std::vector<uint8_t>(64))),
                                                 row.componentType, row.type, 1, 0, row.normalized);
        TranslationContext context(builder.model);
        KxTArray<float> target;
        EXPECT_FALSE(ReadAs(row.use, context, accessor, target));
        EXPECT_EQ(Errors(), std::vector<std::string>{row.message});
        EXPECT_EQ(context.m_firstError, kResultInvalidData);
        // A refused read must leave no elements behind, or a caller could mistake them for data.
        EXPECT_EQ(target.Size(), 0u);
    }
}

// A quantized accessor still has its byte range checked before anything is
// sized: three BYTE components tightly packed need 3 bytes per element.
TEST_F(QuantizedAccessorTest, ChecksTheByteRangeOfItsOwnElementSize) {
    ModelBuilder builder;
    builder.model.extensionsUsed = {"KHR_mesh_quantization"};
    // Two elements of 3 bytes end exactly at byte 5, the last of this buffer; a check that assumed
    // 4-byte floats would demand 24 bytes and refuse it.
    const int fits = builder.AddAccessor(builder.AddView(builder.AddBuffer(std::vector<uint8_t>(6))), kByte, kVec3, 2);
    // The third element covers bytes 6 to 8 of a 6-byte buffer. The expected message names byte 8,
    // the last one needed, rather than the first one missing.
    const int beyond =
        builder.AddAccessor(builder.AddView(builder.AddBuffer(std::vector<uint8_t>(6))), kByte, kVec3, 3);
    TranslationContext context(builder.model);
    KxTArray<float> first;
    KxTArray<float> second;
    EXPECT_TRUE(ReadVec3Accessor(context, fits, first));
    EXPECT_EQ(first.Size(), 6u);
    EXPECT_FALSE(ReadVec3Accessor(context, beyond, second));
    // Both reads share one context, and the single message also shows that the read that fits
    // reported nothing.
    EXPECT_EQ(Errors(), std::vector<std::string>{"invalid oBuffer.data index 8\n"});
}

}  // namespace
