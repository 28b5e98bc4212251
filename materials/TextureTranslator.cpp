// TranslateTexture: one texture reference of a material becomes a picture, a
// texture definition and a texture application linked into the material's
// chain. Nothing is shared between references except the PNG bytes of an
// image, which are encoded once per read (most of them on workers while the
// scenes are translated: StartReachedPictures).
#include "materials/Materials.h"
#include "support/TString.h"

namespace {

// The sampler of a texture that names none, or one beyond the sampler list:
// tinygltf's defaults (no name, REPEAT both ways). Made on first use and kept
// until the library unloads.
const tinygltf::Sampler& DefaultSampler() {
    static const tinygltf::Sampler sampler;
    return sampler;
}

// The image's PNG bytes, made on the first reference to the image in this
// read (or, when the workers make them, taken once they are) and kept in the
// context, so that textures and materials sharing an image cost one encode.
PictureBytes& CachedPng(TranslationContext& context, int32_t imageIndex) {
    MaterialState& state = context.m_materials;
    std::optional<PictureBytes>& entry = state.pictures[static_cast<size_t>(imageIndex)];
    if (!entry && !TakeReachedPicture(state, imageIndex)) {
        ++state.encodes;
        entry = EncodePicture(context.m_oModel, imageIndex);
    }
    return *entry;
}

// True when the image gives a PNG: the read makes one and it came out.
bool ImageDecodes(TranslationContext& context, int32_t imageIndex) {
    return EncodesImage(context.m_oModel.images[static_cast<size_t>(imageIndex)]) &&
           CachedPng(context, imageIndex).HasPng();
}

// Reports a reference that yields no texture application, records its code
// as the read's first error, and gives the failure value.
template <class... Arguments>
int32_t Fail(TranslationContext& context, int32_t code, const char16_t* format, Arguments... arguments) {
    Report(context, code, format, arguments...);
    return -1;
}

}  // namespace

int32_t TranslationContext::TranslateTexturePicture(int32_t textureIndex, const tinygltf::Sampler*& samplerOut) {
    if (textureIndex < 0 || static_cast<size_t>(textureIndex) >= m_oModel.textures.size())
        return Fail(*this, kResultInvalidData, u"invalid m_oModel.textures index %d\n", textureIndex);
    const tinygltf::Texture& texture = m_oModel.textures[static_cast<size_t>(textureIndex)];

    // The source is only a fallback: used, with a warning, when the
    // extension's image does not decode.
    const TextureImages images = ImagesOfTexture(m_oModel, texture);
    bool fellBack = false;
    const int32_t imageIndex = ShownImage(
        m_oModel, images, [this](int32_t preferred) { return ImageDecodes(*this, preferred); }, fellBack);
    if (fellBack)
        IoAndProgress().warning(nullptr, u"texture %d: its %s image %d does not decode; fallback image %d used\n",
                                textureIndex, TString(images.format).WideText(), images.preferred, imageIndex);
    if (imageIndex < 0 || static_cast<size_t>(imageIndex) >= m_oModel.images.size())
        return Fail(*this, kResultInvalidData, u"invalid m_oModel.images index %d\n", imageIndex);
    const tinygltf::Image& image = m_oModel.images[static_cast<size_t>(imageIndex)];

    // An image the loader did not decode has component -1 and ends here too.
    if (image.component != 3 && image.component != 4)
        return Fail(*this, kResultUnsupported, u"invalid oImage.component in texture %d: %d\n", textureIndex,
                    image.component);

    // An out-of-range sampler index falls back silently, as a missing one.
    const bool hasSampler = texture.sampler >= 0 && static_cast<size_t>(texture.sampler) < m_oModel.samplers.size();
    const tinygltf::Sampler& sampler =
        hasSampler ? m_oModel.samplers[static_cast<size_t>(texture.sampler)] : DefaultSampler();

    // Pixels that do not cover the image (a model built in code, or a custom
    // image loader) would make the encoder read past them: the texture is
    // skipped as one whose picture was not made, with its own message.
    // An image the loader kept encoded has no pixels yet.
    if (!image.as_is && !HasCompletePixels(image))
        return Fail(*this, kResultHostRefused, u"invalid oImage.image size in texture %d: %zu\n", textureIndex,
                    image.image.size());

    PictureBytes& bytes = CachedPng(*this, imageIndex);
    // A body whose header was sound but whose data is not: only the
    // pictures of this image are lost.
    if (bytes.undecodable)
        return Fail(*this, kResultUnsupported, u"invalid image data in texture %d: image %d does not decode\n",
                    textureIndex, imageIndex);
    const int32_t uiImage = CreatePicture({image, imageIndex, texture, textureIndex, m_xmpPackets}, bytes);
    if (uiImage == -1) return Fail(*this, kResultHostRefused, u"invalid uiImage in texture %d: %d\n", textureIndex, -1);
    samplerOut = &sampler;
    return uiImage;
}

int32_t TranslationContext::TranslateTexture(int32_t textureIndex, uint32_t baseMaterial, uint16_t slotMask,
                                             int32_t textureSet, int32_t& running) {
    const tinygltf::Sampler* found = nullptr;
    const int32_t uiImage = TranslateTexturePicture(textureIndex, found);
    if (uiImage == -1) return -1;
    const tinygltf::Sampler& sampler = *found;
    // From here on a failure leaves the objects already made in the host's
    // tables: they are entered and cannot be taken back.
    const int32_t uiTexIndex = CreateTextureDefinition(uiImage, sampler, slotMask);
    if (uiTexIndex == -1)
        return Fail(*this, kResultHostRefused, u"invalid uiTexIndex in texture %d: %d\n", textureIndex, -1);
    const int32_t uiTexMat = CreateTextureApplication(baseMaterial, uiTexIndex, textureSet, running);
    if (uiTexMat == -1) return Fail(*this, kResultHostRefused, u"invalid uiTexMat in texture %d: %d\n", textureIndex, -1);
    return uiTexMat;
}
