// PNG encoding of decoded images for the host's pictures. The host takes
// 8-bit RGB or RGBA; deeper images (16-bit PNGs decode with two bytes per
// sample) are reduced to 8 bits first.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "materials/Materials.h"
#include "materials/PngCompressor.h"
#include "materials/PngWriter.h"
#include "support/Saturating.h"

namespace {

bool MultiplyChecked(uint64_t a, uint64_t b, uint64_t& product) noexcept {
    if (b != 0 && a > UINT64_MAX / b) return false;
    product = a * b;
    return true;
}

// The most significant byte of a sample of `bytes` bytes in host order.
uint8_t HighByte(const uint8_t* sample, uint32_t bytes) noexcept {
    if (bytes == 2) {
        uint16_t value;
        std::memcpy(&value, sample, sizeof(value));
        return static_cast<uint8_t>(value >> 8);
    }
    if (bytes == 4) {
        uint32_t value;
        std::memcpy(&value, sample, sizeof(value));
        return static_cast<uint8_t>(value >> 24);
    }
    return std::endian::native == std::endian::little ? sample[bytes - 1] : sample[0];
}

uint8_t FloatSample(const uint8_t* sample) noexcept {
    float value;
    std::memcpy(&value, sample, sizeof(value));
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// stb hands over the whole file in one call. The buffer is replaced, not
// appended to. An exception must not unwind through the C encoder, so a
// failed allocation is noted and rethrown once the encoder has returned.
struct PngSink {
    std::vector<uint8_t>* png;
    bool outOfMemory = false;
};

void WriteToSink(void* context, void* data, int size) {
    auto* sink = static_cast<PngSink*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        sink->png->assign(bytes, bytes + (size > 0 ? size : 0));
    } catch (...) {
        sink->outOfMemory = true;
    }
}

}  // namespace

uint32_t BytesPerSample(const PixelView& image) noexcept {
    if (image.bits <= 8) return 1;
    return (static_cast<uint32_t>(image.bits) + 7) / 8;
}

bool HasCompletePixels(const PixelView& image) noexcept {
    if (image.width <= 0 || image.height <= 0 || image.component <= 0) return false;
    const uint64_t width = static_cast<uint64_t>(image.width);
    const uint64_t height = static_cast<uint64_t>(image.height);
    const uint64_t component = static_cast<uint64_t>(image.component);
    uint64_t samples = 0, required = 0;
    if (!MultiplyChecked(width * height, component, samples)) return false;
    if (!MultiplyChecked(samples, BytesPerSample(image), required)) return false;
    if (image.size < required) return false;
    // stb's PNG writer sizes its filter buffer as (width × component + 1) ×
    // height in int arithmetic; beyond that it would overflow.
    return (width * component + 1) * height <= static_cast<uint64_t>(INT_MAX);
}

std::vector<uint8_t> EightBitPixels(const PixelView& image) {
    const size_t samples = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                           static_cast<size_t>(image.component);
    const uint32_t bytes = BytesPerSample(image);
    std::vector<uint8_t> pixels(samples);
    const uint8_t* source = image.data;
    if (bytes == 1) {
        std::memcpy(pixels.data(), source, samples);
    } else if (bytes == 4 && image.pixelType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        for (size_t sample = 0; sample < samples; ++sample) pixels[sample] = FloatSample(source + sample * 4);
    } else {
        for (size_t sample = 0; sample < samples; ++sample) pixels[sample] = HighByte(source + sample * bytes, bytes);
    }
    return pixels;
}

bool EncodesFromEightBitCopy(const PixelView& image) noexcept {
    return BytesPerSample(image) != 1 || image.pixelType == TINYGLTF_COMPONENT_TYPE_FLOAT;
}

uint64_t PngEncoderHeldBytes(uint64_t width, uint64_t height, uint64_t component) noexcept {
    // stb filters every row into one buffer (a filter byte before each) with
    // one row of scratch, and compresses that buffer whole, at level 8.
    const uint64_t row = SaturatingMultiply(width, component);
    const uint64_t filtered = SaturatingMultiply(SaturatingAdd(row, 1), height);
    return SaturatingAdd(SaturatingAdd(filtered, row), CompressorBytesHeld(filtered, 8));
}

uint64_t PictureWorkBytes(const tinygltf::Image& image) noexcept {
    if (image.width <= 0 || image.height <= 0 || image.component <= 0) return 0;
    const uint64_t width = uint64_t(image.width), height = uint64_t(image.height), component = uint64_t(image.component);
    const uint64_t samples = SaturatingMultiply(SaturatingMultiply(width, height), component);
    const uint64_t pixels = SaturatingMultiply(samples, BytesPerSample(image));
    const uint64_t copy = EncodesFromEightBitCopy(image) ? samples : 0;
    return SaturatingAdd(SaturatingAdd(pixels, copy), PngEncoderHeldBytes(width, height, component));
}

std::vector<size_t> PictureBlocksAhead(const tinygltf::Model& model, int32_t imageIndex) {
    const tinygltf::Image& image = model.images[static_cast<size_t>(imageIndex)];
    if (!EncodesImage(image)) return {};
    const uint64_t width = uint64_t(image.width), height = uint64_t(image.height), component = uint64_t(image.component);
    const uint64_t rows = SaturatingMultiply(SaturatingAdd(SaturatingMultiply(width, component), 1), height);
    // WebP and AVIF pixels come from their own libraries' buffers.
    const unsigned char* data = nullptr;
    size_t size = 0;
    const bool stbDecodes = image.as_is && KeptEncodedBytes(model, image, data, size) &&
                            !HasWebpSignature(data, size) && !HasAvifSignature(data, size);
    const uint64_t pixels =
        SaturatingMultiply(SaturatingMultiply(width, height), SaturatingMultiply(component, BytesPerSample(image)));
    std::vector<uint64_t> blocks;
    if (stbDecodes) blocks.push_back(std::max(pixels, rows));
    blocks.push_back(rows);
    std::vector<size_t> sizes;
    for (const uint64_t bytes : blocks)
        if (bytes <= SIZE_MAX) sizes.push_back(static_cast<size_t>(bytes));
    return sizes;
}

bool EncodePng(const PixelView& image, std::vector<uint8_t>& png) {
    // 8-bit pixels are encoded in place; deeper ones through an 8-bit copy.
    std::vector<uint8_t> reduced;
    const uint8_t* pixels = image.data;
    if (EncodesFromEightBitCopy(image)) {
        reduced = EightBitPixels(image);
        pixels = reduced.data();
    }
    PngSink sink{&png};
    png.clear();
    const int written = WritePngToFunction(WriteToSink, &sink, image.width, image.height, image.component, pixels,
                                            image.width * image.component);
    if (sink.outOfMemory) throw std::bad_alloc();
    return written != 0 && !png.empty();
}
