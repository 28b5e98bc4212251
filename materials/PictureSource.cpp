// The PNG bytes of an image's pictures: encoded from the image's pixels, or,
// for an image the document loader kept encoded (boundary/GuardedLoading.h),
// from pixels decoded here exactly as tinygltf's default image loader
// decodes them (4 channels, 16-bit samples kept as 16 bits), freed as soon
// as the PNG is made. Safe on worker threads: nothing here touches the host or global
// state.
//
// stb's decoder is compiled here, its functions static to this file, so that
// its allocations go through the read's pool of big blocks (BlockPool.h): it
// is the header of the library tinygltf decodes with, and its settings stay
// stb's defaults, as tinygltf leaves them.
#include <climits>
#include <cstdlib>
#include <memory>

#include "materials/Materials.h"
#include "support/BlockPool.h"

#define STBI_MALLOC PooledAllocate
#define STBI_REALLOC PooledReallocate
#define STBI_FREE PooledFree
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>

bool KeptEncodedBytes(const tinygltf::Model& model, const tinygltf::Image& image, const unsigned char*& data,
                      size_t& size) noexcept {
    data = image.image.data();
    size = image.image.size();
    if (image.bufferView >= 0) {
        // The loader checked the view against its buffer; a model built in
        // code may not have been checked.
        if (static_cast<size_t>(image.bufferView) >= model.bufferViews.size()) return false;
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image.bufferView)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) return false;
        const std::vector<unsigned char>& buffer = model.buffers[static_cast<size_t>(view.buffer)].data;
        if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) return false;
        data = buffer.data() + view.byteOffset;
        size = view.byteLength;
    }
    return size > 0 && size <= static_cast<size_t>(INT_MAX);
}

DecodedPixels::Buffer MallocPixels(size_t bytes) {
    return DecodedPixels::Buffer(static_cast<unsigned char*>(std::malloc(bytes)),
                                 DecodedPixels::Free{[](void* pixels) { std::free(pixels); }});
}

PixelView EightBitRgbaView(const unsigned char* pixels, int width, int height) noexcept {
    PixelView view;
    view.data = pixels;
    view.size = size_t(width) * size_t(height) * 4;
    view.width = width;
    view.height = height;
    view.component = 4;
    return view;
}

bool DecodeKeptPixels(const tinygltf::Model& model, int32_t imageIndex, DecodedPixels& decoded) {
    const tinygltf::Image& image = model.images[static_cast<size_t>(imageIndex)];
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!KeptEncodedBytes(model, image, data, size)) return false;
    if (HasWebpSignature(data, size)) return DecodeWebpPixels(data, size, decoded);
    if (HasAvifSignature(data, size)) return DecodeAvifPixels(data, size, decoded);
    // tinygltf's decoding with its defaults, call for call: 16-bit samples
    // where stb has them, else 8 bits, always 4 channels. The pixels stay in
    // stb's buffer (tinygltf copies them into the image, which would double
    // the memory of each image in flight).
    const int length = static_cast<int>(size);
    constexpr int kChannels = 4;
    int width = 0, height = 0, channels = 0, bits = 8;
    const auto stbBuffer = [](void* pixels) {
        return DecodedPixels::Buffer(static_cast<unsigned char*>(pixels),
                                     DecodedPixels::Free{[](void* block) { stbi_image_free(block); }});
    };
    decoded.buffer.reset();
    if (stbi_is_16_bit_from_memory(data, length)) {
        decoded.buffer = stbBuffer(stbi_load_16_from_memory(data, length, &width, &height, &channels, kChannels));
        if (decoded.buffer) bits = 16;
    }
    if (!decoded.buffer) decoded.buffer = stbBuffer(stbi_load_from_memory(data, length, &width, &height, &channels, kChannels));
    if (!decoded.buffer || width < 1 || height < 1) return false;

    PixelView& view = decoded.view;
    view.data = decoded.buffer.get();
    view.size = size_t(width) * size_t(height) * kChannels * size_t(bits / 8);
    view.width = width;
    view.height = height;
    view.component = kChannels;
    view.bits = bits;
    view.pixelType = bits == 16 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    return true;
}

PictureBytes EncodePicture(const tinygltf::Model& model, int32_t imageIndex) {
    const tinygltf::Image& image = model.images[static_cast<size_t>(imageIndex)];
    PictureBytes picture;
    if (!image.as_is) {
        if (!EncodePng(image, picture.png)) picture.png.clear();
        return picture;
    }
    DecodedPixels decoded;
    if (!DecodeKeptPixels(model, imageIndex, decoded)) {
        picture.undecodable = true;
        return picture;
    }
    if (!HasCompletePixels(decoded.view) || !EncodePng(decoded.view, picture.png)) picture.png.clear();
    return picture;  // the pixels go here, before the next image is decoded
}
