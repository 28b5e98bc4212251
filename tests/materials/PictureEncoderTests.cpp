// The PNG in a host picture, decoded independently, against the image's
// pixels; images deeper than 8 bits; pixel data that does not cover the image.
#include <algorithm>
#include <cstring>

#include <stb_image.h>

#include "tests/materials/MaterialFixtures.h"

namespace {

// Sends patterned images through the translation and decodes the PNG it stores with stb_image, so
// the expected pixels do not depend on the encoder. Each translation follows one order: parse the
// document, add the image and its texture, translate, then inspect the tables and recorded
// messages. The remaining tests check the reduction to 8 bits directly, and that an image whose
// size and pixel bytes disagree is reported and leaves no picture.
struct DecodedPng {
    int width = 0, height = 0, component = 0;
    std::vector<uint8_t> pixels;
};

DecodedPng Decode(const KxTArray<uint8_t>& png) {
    DecodedPng decoded;
    // The final 0 asks stb for the channels stored in the PNG; forcing a count would hide a PNG
    // written with the wrong one.
    stbi_uc* pixels = stbi_load_from_memory(png.Data(), static_cast<int>(png.Size()), &decoded.width,
                                            &decoded.height, &decoded.component, 0);
    // ASSERT_NE needs a function returning void, so a failure is recorded here and the early
    // return leaves the pixels empty.
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    if (pixels == nullptr) return decoded;
    // The cast comes first so that the whole product is computed in size_t, not int.
    decoded.pixels.assign(pixels, pixels + static_cast<size_t>(decoded.width) * decoded.height * decoded.component);
    stbi_image_free(pixels);
    return decoded;
}

struct RoundTripRow {
    const char* name;
    int width, height, component, bits;
};

std::ostream& operator<<(std::ostream& out, const RoundTripRow& row) { return out << row.name; }

class PictureRoundTripTest : public MaterialTest, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(PictureRoundTripTest, PictureDecodesToTheImagesPixelsTopRowFirst) {
    const RoundTripRow& row = GetParam();
    Parse(R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])");
    AddTexture(AddImage(PatternImage(row.width, row.height, row.component, row.bits)));
    ASSERT_NE(Translate(0), kNoStyle);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());

    // Fatal, because the next line indexes the first picture.
    ASSERT_EQ(Tables().pictures.Size(), 1u);
    const KxPicture& picture = *Tables().pictures[0];
    EXPECT_EQ(picture.m_format, 2);
    const DecodedPng decoded = Decode(picture.m_data);
    EXPECT_EQ(decoded.width, row.width);
    EXPECT_EQ(decoded.height, row.height);
    EXPECT_EQ(decoded.component, row.component);
    // The expected pixels take no bit depth: Rgba16 must also come back as 4 × 3 × 4 = 48 single
    // bytes.
    EXPECT_EQ(decoded.pixels, PatternPixels(row.width, row.height, row.component));
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureRoundTripTest,
                         ::testing::Values(RoundTripRow{"Rgb8", 5, 3, 3, 8}, RoundTripRow{"Rgba8", 3, 4, 4, 8},
                                           // 16-bit samples keep their high byte.
                                           RoundTripRow{"Rgba16", 4, 3, 4, 16}, RoundTripRow{"Rgb16", 2, 5, 3, 16},
                                           // Rows whose byte length is not a multiple of 4.
                                           RoundTripRow{"Rgb8OddWidth", 7, 2, 3, 8}),
                         RowName());

TEST(EightBitPixels, KeepsTheHighByteOfEach16BitSample) {
    tinygltf::Image image;
    image.width = 1;
    image.height = 1;
    image.component = 3;
    image.bits = 16;
    image.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    // The low bytes differ from the high ones, so taking the wrong half fails; 0x00FF must give
    // 0x00, which rules out rounding up.
    const uint16_t samples[] = {0xFF00, 0x00FF, 0x8001};
    image.image.resize(sizeof(samples));
    std::memcpy(image.image.data(), samples, sizeof(samples));
    EXPECT_EQ(EightBitPixels(image), (std::vector<uint8_t>{0xFF, 0x00, 0x80}));
}

// Pixels that do not cover width × height × component samples never reach
// the encoder (under AddressSanitizer a short buffer would be over-read).
TEST_F(MaterialTest, ImageWhosePixelsDoNotCoverItIsReportedAndMakesNoPicture) {
    struct Row {
        const char* name;
        int width, height, bits;
        // For example, 2 × 2 × 3 samples of 16 bits take 24 bytes; removing 12 leaves what 8-bit
        // samples would need.
        int missingBytes;  // taken off the end of complete pixels
    };
    const Row rows[] = {
        {"short by one byte", 3, 2, 8, 1},
        {"16-bit image holding 8-bit pixels", 2, 2, 16, 12},
        {"16-bit image short by one byte", 2, 2, 16, 1},
        {"zero width", 0, 2, 8, 0},
        {"negative height", 2, -3, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parse(R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])");
        // The pattern is built with sides of at least 1, then the row's size is written over it.
        // Zero width thus keeps 6 bytes for a product of 0, so a check for too few bytes alone
        // would accept it.
        tinygltf::Image image = PatternImage(std::max(row.width, 1), std::max(row.height, 1), 3, row.bits);
        image.width = row.width;
        image.height = row.height;
        image.image.resize(image.image.size() - static_cast<size_t>(row.missingBytes));
        // Read before the image is moved away, since the expected message quotes it.
        const size_t bytes = image.image.size();
        AddTexture(AddImage(std::move(image)));

        const uint16_t style = Translate(0);
        // A refused image does not fail its material: the style is still made, only without the
        // picture.
        ASSERT_NE(style, kNoStyle);
        EXPECT_EQ(RecordingCallbacks::Errors(),
                  std::vector<std::string>{"invalid oImage.image size in texture 0: " + std::to_string(bytes) + "\n"});
        EXPECT_EQ(FirstError(), kResultHostRefused);
        EXPECT_TRUE(Tables().pictures.IsEmpty());
        EXPECT_EQ(Context().m_materials.encodes, 0u);
        EXPECT_EQ(Style(style).m_materialIndex, 0u);
        // The next row again expects exactly one error and no pictures, so nothing may carry over.
        Restart();
    }
}

TEST(HasCompletePixels, RefusesSizesWhoseProductOverflows) {
    tinygltf::Image image;
    // 2^30 × 2^30 × 4 samples of 2 bytes make 2^63 bytes, one past the signed 64-bit maximum; in
    // 32 bits the product wraps to 0, which the 16 bytes would cover.
    image.width = 1 << 30;
    image.height = 1 << 30;
    image.component = 4;
    image.bits = 16;
    image.image.resize(16);
    EXPECT_FALSE(HasCompletePixels(image));
}

}  // namespace
