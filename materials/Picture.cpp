// CreatePicture: a host picture holding one PNG file, named after the image,
// with the image's uri, the image's and the texture's extras and the image's
// XMP metadata as attributes.
#include <cstring>

#include "materials/Materials.h"
#include "support/TString.h"

namespace {

// The host's code for PNG data.
constexpr int32_t kPictureFormatPng = 2;

// The image's PNG in the host's array: moved there from the encoder's bytes
// by the image's first picture (one copy, without zeroing the array first),
// the encoder's buffer released. Empty when there are no bytes, or more than
// a host array holds (refused here rather than trip the host's size
// assertion).
const KxTArray<uint8_t>& HostPng(PictureBytes& bytes) {
    if (bytes.hostPng.IsEmpty() && !bytes.png.empty() && bytes.png.size() <= kKxArrayMaxItems) {
        bytes.hostPng.ResizeForOverwrite(bytes.png.size());
        std::memcpy(bytes.hostPng.Data(), bytes.png.data(), bytes.png.size());
        std::vector<uint8_t>().swap(bytes.png);
    }
    return bytes.hostPng;
}

}  // namespace

int32_t CreatePicture(const PictureElements& elements, PictureBytes& bytes) {
    const tinygltf::Image& image = elements.image;
    // No bytes: the encoder failed, or they do not fit a host array.
    const KxTArray<uint8_t>& png = HostPng(bytes);
    if (png.IsEmpty()) return -1;

    int32_t index = -1;
    if (CreatePictureFromData(kPictureFormatPng, png, &index) != KE_NO_PROBLEM) return -1;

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
