// What the encode of one picture holds on the heap, measured, against what
// the read's byte budget counts for it (PictureWorkBytes): an image counted
// short lets the workers hold far more than the budget at once.
#include <gtest/gtest.h>

#include <random>

#include "materials/Materials.h"
#include "tests/hostile/Fixtures.h"
#include "tests/materials/HeldBytes.h"

namespace {

struct HeldRow {
    const char* name;
    uint32_t width, height;
    uint8_t colorType;  // PNG: 2 RGB, 6 RGBA
    uint8_t bits;
    bool noise;  // a new value per sample, else one value throughout
    // Noise in every decoded channel, which no compressor shrinks: the
    // encode holds nearly all that is counted.
    bool incompressible;
};

std::ostream& operator<<(std::ostream& out, const HeldRow& row) { return out << row.name; }

// The image as the loader keeps it: the PNG file's bytes, to be decoded to
// four channels of 8 or 16 bits by the encode itself.
tinygltf::Model KeptImageModel(const HeldRow& row) {
    const uint32_t channels = row.colorType == 6 ? 4 : 3;
    const uint32_t sampleBytes = row.bits / 8;
    std::mt19937 random(row.width ^ row.height);
    Bytes raw;
    raw.reserve(size_t(row.height) * (1 + size_t(row.width) * channels * sampleBytes));
    for (uint32_t y = 0; y < row.height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t sample = 0; sample < row.width * channels * sampleBytes; ++sample)
            raw.push_back(row.noise ? static_cast<uint8_t>(random()) : 0x5A);
    }
    tinygltf::Model model;
    tinygltf::Image image;
    const Bytes png = MakePng(row.width, row.height, row.bits, row.colorType, raw);
    image.image.assign(png.begin(), png.end());
    image.as_is = true;
    image.width = int(row.width);
    image.height = int(row.height);
    image.component = 4;
    image.bits = row.bits;
    image.pixel_type = row.bits == 16 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    model.images.push_back(std::move(image));
    return model;
}

class PictureHeldBytes : public ::testing::TestWithParam<HeldRow> {};

TEST_P(PictureHeldBytes, TheBudgetCountsWhatTheEncodeHolds) {
    const HeldRow& row = GetParam();
    const tinygltf::Model model = KeptImageModel(row);
    PictureBytes picture;
    const uint64_t held = PeakHeldBytes([&] { picture = EncodePicture(model, 0); });
    ASSERT_FALSE(picture.png.empty());
    const uint64_t counted = PictureWorkBytes(model.images[0]);
    EXPECT_GE(counted, held);
    if (row.incompressible) {
        EXPECT_LE(counted, held + held / 4) << "counted far beyond what is held: fewer images in flight than fit";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureHeldBytes,
                         ::testing::Values(HeldRow{"NoiseRgba8", 1024, 1024, 6, 8, true, true},
                                           // Decoded to four channels, alpha opaque.
                                           HeldRow{"NoiseRgb8", 1024, 1024, 2, 8, true, false},
                                           // Decoded to 16 bits, then copied to 8 for the encoder.
                                           HeldRow{"NoiseRgba16", 512, 512, 6, 16, true, true},
                                           HeldRow{"NoiseWideRgba8", 2048, 96, 6, 8, true, true},
                                           HeldRow{"FlatRgba8", 1024, 1024, 6, 8, false, false}),
                         [](const ::testing::TestParamInfo<HeldRow>& row) { return std::string(row.param.name); });

}  // namespace
