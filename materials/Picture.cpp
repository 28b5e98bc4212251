// CreatePicture: a host picture holding one PNG file, named after the image,
// with the image's uri, the image's and the texture's extras and the image's
// XMP metadata as attributes.
#include <cstring>

#include "materials/Materials.h"
#include "support/TString.h"

namespace {

// The host's code for PNG data.
constexpr int32_t kPictureFormatPng = 2;

}  // namespace

int32_t CreatePicture(const PictureElements& elements, const std::vector<uint8_t>& png) {
    const tinygltf::Image& image = elements.image;
    // No bytes: the encoder failed. More than a host array holds: refuse it
    // here rather than trip the host's size assertion.
    if (png.empty() || png.size() > kKxArrayMaxItems) return -1;

    // Each picture gets its own copy: the cached bytes stay with the read.
    KxTArray<uint8_t> buffer;
    buffer.Resize(png.size());
    std::memcpy(buffer.Data(), png.data(), png.size());

    int32_t index = -1;
    if (CreatePictureFromData(kPictureFormatPng, buffer, &index) != KE_NO_PROBLEM) return -1;

    // An index outside the table raises the host's assertion.
    KxRef<KxPicture> picture = (*g_kxGlobalGraphicsData).pictures[static_cast<uint32_t>(index)];
    if (picture) {
        picture->SetName(SharedWideString::FromTString(TString(image.name.c_str())));
        if (!image.uri.empty())
            AddTextAttribute(*picture, "uri", SharedWideString::FromTString(TString(image.uri.c_str())));
        AddExtrasAttributes(*picture, image.extras_json_string, "extras", u"image", elements.imageIndex);
        AddXmpAttributes(*picture, elements.xmpPackets, image.extensions_json_string, u"image", elements.imageIndex);
        AddExtrasAttributes(*picture, elements.texture.extras_json_string, "texture/extras", u"texture",
                            elements.textureIndex);
    }
    return index;
}
