// AVIF images (EXT_texture_avif) through libavif: the header for the loader,
// read from the container without decoding the AV1 payload, and the pixels
// for the picture, converted to 8-bit RGBA in a buffer of the size the
// header declared.
#include <memory>

#include <avif/avif.h>

#include "materials/Materials.h"

namespace {

struct DecoderDelete {
    void operator()(avifDecoder* decoder) const noexcept { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDelete>;

// A decoder over the bytes with its container parsed: one image, nothing
// but the pixels, one thread (the read's workers already run one image
// each), strict checks on.
Decoder ParsedDecoder(const unsigned char* data, size_t size) {
    if (data == nullptr || size == 0) return {};
    Decoder decoder(avifDecoderCreate());
    if (!decoder) return {};
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    decoder->strictFlags = AVIF_STRICT_ENABLED;
    if (avifDecoderSetIOMemory(decoder.get(), data, size) != AVIF_RESULT_OK) return {};
    if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) return {};
    const avifImage* image = decoder->image;
    if (image == nullptr || image->width < 1 || image->height < 1 || image->width > 0x7FFFFFFFu ||
        image->height > 0x7FFFFFFFu)
        return {};
    return decoder;
}

}  // namespace

bool ReadAvifHeader(const unsigned char* data, size_t size, int& width, int& height) noexcept {
    if (!HasAvifSignature(data, size)) return false;
    const Decoder decoder = ParsedDecoder(data, size);
    if (!decoder) return false;
    width = static_cast<int>(decoder->image->width);
    height = static_cast<int>(decoder->image->height);
    return true;
}

bool DecodeAvifPixels(const unsigned char* data, size_t size, DecodedPixels& decoded) {
    const Decoder decoder = ParsedDecoder(data, size);
    if (!decoder) return false;
    const uint32_t width = decoder->image->width, height = decoder->image->height;
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) return false;
    // The payload may disagree with the container; the budget was the
    // container's size.
    const avifImage* image = decoder->image;
    if (image->width != width || image->height != height) return false;

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.rowBytes = width * 4;
    const size_t bytes = size_t(rgb.rowBytes) * height;
    decoded.buffer = MallocPixels(bytes);
    if (!decoded.buffer) return false;
    rgb.pixels = decoded.buffer.get();
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK) {
        decoded.buffer.reset();
        return false;
    }
    decoded.view = EightBitRgbaView(decoded.buffer.get(), static_cast<int>(width), static_cast<int>(height));
    return true;
}
