// WebP images (EXT_texture_webp) through libwebp: the header for the loader,
// which decodes nothing, and the pixels for the picture, decoded as RGBA
// into a buffer of the size the header declared.
#include <webp/decode.h>

#include "materials/Materials.h"

bool ReadWebpHeader(const unsigned char* data, size_t size, int& width, int& height) noexcept {
    WebPBitstreamFeatures features;
    if (!HasWebpSignature(data, size) || WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return false;
    if (features.width < 1 || features.height < 1) return false;
    width = features.width;
    height = features.height;
    return true;
}

bool DecodeWebpPixels(const unsigned char* data, size_t size, DecodedPixels& decoded) {
    int width = 0, height = 0;
    if (!ReadWebpHeader(data, size, width, height)) return false;
    // The loader checked width × height × 4 against its decoding limit.
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    decoded.buffer = MallocPixels(bytes);
    if (!decoded.buffer) return false;
    // Decodes into the given buffer only, and fails on a body that does not
    // fill the declared size.
    if (WebPDecodeRGBAInto(data, size, decoded.buffer.get(), bytes, static_cast<int>(stride)) == nullptr) {
        decoded.buffer.reset();
        return false;
    }
    decoded.view = EightBitRgbaView(decoded.buffer.get(), width, height);
    return true;
}
