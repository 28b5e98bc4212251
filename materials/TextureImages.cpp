// The images a texture shows: the WebP or AVIF image its EXT_texture_webp or
// EXT_texture_avif names ("source"), the texture's own source being the
// fallback for readers without that format; whether an image makes a PNG;
// and the signatures of those formats, which need no decoder.
#include <cstring>

#include "materials/Materials.h"

TextureImages ImagesOfTexture(const tinygltf::Model& model, const tinygltf::Texture& texture) noexcept {
    TextureImages images;
    images.source = texture.source;
    for (const char* name : {"EXT_texture_webp", "EXT_texture_avif"}) {
        const tinygltf::Value* extension = FindExtension(texture.extensions, name);
        const tinygltf::Value* source = extension != nullptr ? ObjectMember(*extension, "source") : nullptr;
        double number = 0.0;
        if (source == nullptr || !NumberOf(*source, number)) continue;
        const int32_t imageIndex = TruncateToInt32(number);
        if (imageIndex < 0 || static_cast<size_t>(imageIndex) >= model.images.size()) continue;
        images.format = name;
        images.preferred = imageIndex;
        break;
    }
    return images;
}

bool EncodesImage(const tinygltf::Image& image) noexcept {
    return (image.component == 3 || image.component == 4) && (image.as_is || HasCompletePixels(image));
}

bool HasWebpSignature(const unsigned char* data, size_t size) noexcept {
    return data != nullptr && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

bool HasAvifSignature(const unsigned char* data, size_t size) noexcept {
    // The first box is "ftyp": its major brand and then its compatible
    // brands, four bytes each; one of them is "avif" or "avis".
    if (data == nullptr || size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const size_t boxSize = size_t(data[0]) << 24 | size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3];
    const size_t end = boxSize < size ? boxSize : size;
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version
        if (std::memcmp(data + at, "avif", 4) == 0 || std::memcmp(data + at, "avis", 4) == 0) return true;
    }
    return false;
}
