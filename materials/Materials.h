// Materials to generic materials, attributes, texture chains and graphics
// styles; textures to pictures, texture definitions and texture applications.
//
// Stages, in the order a material uses them:
//   MaterialTranslator.cpp   TranslateMaterial: the style cache, colours and
//                            opacity, the fixed order of attributes and
//                            texture references; CreateGenericMaterial and
//                            the tests on a material's parameters
//   MaterialAttributes.cpp   the attributes of the core parameters a
//                            generic material has no place for
//   MaterialExtensions.cpp   the extensions read, one row per member: their
//                            attributes and their textures
//   MaterialVariants.cpp     material variants on the model and the items
//   TextureTransform.cpp     texture transforms and the plan of which one
//                            each texture-coordinate set receives
//   TextureReferences.cpp    a material's texture references and what each
//                            resolves to; ApplyTextureReference
//   TextureTranslator.cpp    TranslateTexture, the default sampler and the
//                            per-read PNG cache
//   PicturePrefetch.cpp      StartReachedPictures: the PNGs of the read,
//                            encoded on worker threads beside the scenes
//   PictureSource.cpp        the PNG of one image, decoding an image the
//                            loader kept encoded (the plug-in's copy of
//                            stb's decoder)
//   TextureImages.cpp        the images a texture shows (WebP or AVIF first)
//                            and whether an image makes a PNG
//   WebpImages.cpp           WebP headers and pixels (libwebp)
//   AvifImages.cpp           AVIF headers and pixels (libavif)
//   PictureEncoder.cpp       pixel checks, 8-bit samples and PNG encoding,
//                            and the bytes an encode holds
//   PngWriter.cpp            the plug-in's copy of stb's PNG writer
//                            (PngWriter.h) over PngCompressor.cpp, stb's
//                            compressor made faster (PngCompressor.h)
//   Picture.cpp              CreatePicture
//   TextureDefinition.cpp    MapWrapMode, CreateTextureDefinition
//   TextureApplication.cpp   CreateTextureApplication
//   GraphicsStyle.cpp        CreateGraphicsStyle
//
// TranslateMaterial, ApplyTextureReference and TranslateTexture are members
// of TranslationContext (declared there).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "attributes/Attributes.h"
#include "boundary/TranslationContext.h"

// ---------------------------------------------------------------------------
// Texture slot masks: the material channels a texture feeds. A mask travels
// with the texture into the host's texture definition.
enum TextureSlot : uint16_t {
    kSlotDiffuse = 0x0001,
    kSlotSpecular = 0x0040,
    kSlotEmissive = 0x0100,
    kSlotNormal = 0x0200,
    kSlotMetallic = 0x0400,
    kSlotRoughness = 0x0800,
    kSlotOcclusion = 0x1000,
    kSlotSpecularGlossiness = 0x2000,
    kSlotSpecularColour = 0x4000,
    kSlotClearcoat = 0x8000,
};

// The rows of the material extensions read (attributes and textures), in
// the order they are applied.
std::span<const ExtensionParameter> MaterialExtensionParameters() noexcept;
// True for an extension that has rows.
bool IsMaterialExtension(std::string_view name) noexcept;

// ---------------------------------------------------------------------------
// Colours and the generic material (MaterialTranslator.cpp)

// A glTF factor as a colour component: converted to float, then clamped to
// [0, 1].
float ColourComponent(double factor) noexcept;
// The opacity byte of an alpha: 255 from 1 up, 0 from 0 down, otherwise
// alpha × 255 + 0.5 truncated.
uint8_t OpacityByte(double alpha) noexcept;

// A new generic material (emissive and specular alpha 1.0), counted. A
// refused host allocation throws std::bad_alloc.
KxRef<KxGenericMaterial> CreateGenericMaterial(const KxRgbColor& ambient, const KxRgbColor& diffuse,
                                               const KxRgbColor& emissive, const KxRgbColor& specular,
                                               float shininess, float ambientAlpha, float diffuseAlpha);

// True when the map has no such key (a material without "doubleSided" counts
// as double-sided), else the parameter's bool_value.
bool IsDoubleSided(const tinygltf::ParameterMap& parameters, const char* key);
// True when `values` holds any of the pbrMetallicRoughness keys.
bool HasMetallicRoughnessValues(const tinygltf::ParameterMap& values);
// True when the metallic-roughness and occlusion references both carry an
// "index" and the two name the same texture.
bool HasPackedOcclusion(const tinygltf::Material& material);

// ---------------------------------------------------------------------------
// Graphics style (GraphicsStyle.cpp)

// Enters a style for the material-table index into the style table and
// returns its index (0xFFFF when the table refuses it). Single-sided styles
// set flag bits 0 to 2; a transparency below 255 is passed on; a non-empty
// material name names the style.
uint16_t CreateGraphicsStyle(uint32_t materialIndex, uint8_t transparency, bool doubleSided,
                             const tinygltf::Material& material);

// ---------------------------------------------------------------------------
// Attributes of the core parameters (MaterialAttributes.cpp), over the
// attribute layer. None reports anything: a missing or malformed source
// value falls back to the default.

// "alphaMode" of additionalValues, compared exactly: "OPAQUE" 1, "MASK" 2,
// "BLEND" 3, anything else (or no key) 1. Returns false only for "OPAQUE":
// whether the base colour's opacity applies to the style.
bool AddAlphaModeAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& additionalValues);
// One real: the parameter's number_value when the key is present.
void AddRealAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                      const char* key, double defaultValue);
// One real: the member ("scale", "strength") of the parameter's
// json_double_value when both exist.
void AddTextureFactorAttribute(KxPRCAllBase& target, const char* title, const tinygltf::ParameterMap& parameters,
                               const char* key, const char* member, double defaultValue);

// A double truncated toward zero, saturated to the int32 range (NaN gives
// -1), so that out-of-range file numbers become invalid indices rather than
// undefined conversions.
int32_t TruncateToInt32(double number) noexcept;

// ---------------------------------------------------------------------------
// Material variants (MaterialVariants.cpp)

// The document's material variant names as text attributes "variants/<i>"
// on target (the model file), in the document's order; a variant without a
// name (or with an empty one) is named "variant <i>" after its index.
// Nothing without KHR_materials_variants.
void AddVariantNames(const tinygltf::Model& model, KxPRCAllBase& target);
// One mapping of a primitive's KHR_materials_variants: its material and
// variant indices (truncated and saturated; perhaps outside their lists),
// not valid when it lacks a material or a variant list.
struct VariantMapping {
    bool valid = false;
    int32_t material = -1;
    std::vector<int32_t> variants;
};
// The primitive's mappings in the file's order, read from its JSON text (so
// that a mapping written as {} keeps its place); empty without the extension.
std::vector<VariantMapping> VariantMappings(const tinygltf::Primitive& primitive);

// ---------------------------------------------------------------------------
// Texture transforms (TextureTransform.cpp)

// The mapping of a texture reference's coordinates: offset, counter-clockwise
// rotation in radians and scale, with the texture-coordinate set that the
// transform names instead of the reference's own (-1 when it names none).
// A member that is missing or malformed keeps its default.
struct TextureTransform {
    double offset[2] = {0.0, 0.0};
    double rotation = 0.0;
    double scale[2] = {1.0, 1.0};
    int32_t texCoord = -1;
    bool present = false;  // the reference carries the extension
    // Offset, rotation and scale equal (the set override aside).
    bool SameMapping(const TextureTransform& other) const noexcept;
    bool IsIdentity() const noexcept;
};
// The transform of a reference of the material's own members (its typed
// extensions) or of a reference object held in a material extension.
TextureTransform ReadTextureTransform(const tinygltf::ExtensionMap& extensions);
TextureTransform ReadTextureTransform(const tinygltf::Value& reference);
// Maps every (u, v) pair, in glTF's orientation, through the transform.
void ApplyTextureTransform(const TextureTransform& transform, KxTArray<float>& texCoords) noexcept;

// One texture reference of a material with an index: its key (the member,
// "extension/member" inside an extension), the set it reads (the transform's
// override applied), its transform, and whether that transform is the one
// its set's coordinates receive.
struct PlannedReference {
    std::string key;
    int32_t textureSet = 0;
    TextureTransform transform;
    bool inCoordinates = true;
};
// Which transform each texture-coordinate set of the material's primitives
// receives: the one all textures reading the set share, else the base colour
// texture's (none when it reads another set). conflictingSets has bit n set
// when the textures of set n disagree. A material without transforms gets
// nothing baked.
struct TransformPlan {
    bool baked[2] = {false, false};
    TextureTransform transform[2];
    uint32_t conflictingSets = 0;
    std::vector<PlannedReference> references;
};
TransformPlan PlanTextureTransforms(const tinygltf::Material& material);

// ---------------------------------------------------------------------------
// What a read translates of its textures (TextureReferences.cpp,
// TextureImages.cpp, MaterialVariants.cpp): the rules the translators follow
// and the picture prefetch computes its images from.

// One texture reference of a material: a member of the material's own maps,
// or a member object of a material extension, with the slots it feeds (0:
// none on the host, the picture is named by an attribute `title`) and the
// set its texture transform names instead of its own (-1 for none).
struct TextureReference {
    const tinygltf::ParameterMap* parameters = nullptr;
    const tinygltf::Value* extension = nullptr;  // when parameters is null
    const char* key = nullptr;
    uint16_t slotMask = 0;
    const char* title = nullptr;
    int32_t setOverride = -1;
};
// The material's references in the order its texture chain applies them:
// the metallic-roughness texture (also feeding the occlusion slot when it is
// the occlusion texture too), the occlusion texture, the extensions' texture
// rows, the emissive, normal and base colour textures.
std::vector<TextureReference> MaterialTextureReferences(const tinygltf::Material& material,
                                                        const TransformPlan& plan);
// What a reference translates: a texture and the set it reads, when the
// reference names a texture ("index") for set 0 or 1. unsupportedSet asks
// for the once-only warning: a member of the maps checks its set before its
// index, an extension's member its index first.
struct ResolvedReference {
    bool translates = false;
    bool unsupportedSet = false;
    int32_t textureIndex = -1;
    int32_t textureSet = 0;
};
ResolvedReference ResolveTextureReference(const TextureReference& reference);

// The images a texture may show: the one its EXT_texture_webp or
// EXT_texture_avif names ("source", -1 without one or outside the list), with
// the extension's name, and its own source as the file gives it.
struct TextureImages {
    int32_t preferred = -1;
    const char* format = nullptr;
    int32_t source = -1;
};
TextureImages ImagesOfTexture(const tinygltf::Model& model, const tinygltf::Texture& texture) noexcept;
// The image the texture shows: the extension's image when there is no
// source image to fall back to or decodes(image) says it decodes (asked only
// then), else the source, with fellBack set.
template <class Decodes>
int32_t ShownImage(const tinygltf::Model& model, const TextureImages& images, Decodes&& decodes, bool& fellBack) {
    fellBack = false;
    if (images.preferred == -1) return images.source;
    const bool hasFallback = images.source >= 0 && static_cast<size_t>(images.source) < model.images.size();
    if (!hasFallback || decodes(images.preferred)) return images.preferred;
    fellBack = true;
    return images.source;
}
// Whether the read makes a PNG of the image: 3 or 4 components, and pixels
// that cover it or the file's bytes kept encoded.
bool EncodesImage(const tinygltf::Image& image) noexcept;

// ---------------------------------------------------------------------------
// Pixels and PNG (PictureEncoder.cpp)

// Pixels to encode, wherever they are held: a tinygltf image's own, or a
// decoder's buffer (DecodedPixels). An image converts implicitly, so that
// every check and the encoder take either.
struct PixelView {
    PixelView() = default;
    PixelView(const tinygltf::Image& image) noexcept
        : data(image.image.data()), size(image.image.size()), width(image.width), height(image.height),
          component(image.component), bits(image.bits), pixelType(image.pixel_type) {}
    const uint8_t* data = nullptr;
    size_t size = 0;
    int width = 0, height = 0, component = 0, bits = 8;
    int pixelType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
};

// The bytes one channel sample of the image takes: 1 up to 8 bits, else
// bits / 8 rounded up.
uint32_t BytesPerSample(const PixelView& image) noexcept;
// True when width and height are positive and the image holds at least
// width × height × component × BytesPerSample bytes, and the 8-bit picture
// stays within what the PNG encoder can address.
bool HasCompletePixels(const PixelView& image) noexcept;
// The image's pixels with 8 bits per sample: the most significant byte of
// each wider unsigned sample (16-bit PNGs decode little-endian), floats
// scaled from [0, 1]. Requires HasCompletePixels.
std::vector<uint8_t> EightBitPixels(const PixelView& image);
// Encodes the image as one PNG file (no vertical flip, the encoder's default
// compression and filter choice) into png, replacing what it held. Requires
// HasCompletePixels and a component of 3 or 4; false when the encoder fails.
// Touches no global state: safe on worker threads, several at once.
bool EncodePng(const PixelView& image, std::vector<uint8_t>& png);
// Whether EncodePng encodes from an 8-bit copy of the pixels (samples
// deeper than 8 bits, or floats) rather than from the pixels themselves.
bool EncodesFromEightBitCopy(const PixelView& image) noexcept;
// Bytes EncodePng holds at its peak beyond the pixels it reads, for an image
// of width x height pixels of `component` 8-bit samples (saturating): the
// filtered rows, a row of scratch, and the compressor's output buffer and
// tables while it runs. The PNG then written, and its copy, take less.
uint64_t PngEncoderHeldBytes(uint64_t width, uint64_t height, uint64_t component) noexcept;
// Bytes that making the image's PNG holds at its peak (saturating): its
// pixels as decoded (an image the loader did not keep encoded brings them
// along), their 8-bit copy for a deeper image, and what the encoder holds
// besides. Decoding them holds less. The read's byte budget counts this.
uint64_t PictureWorkBytes(const tinygltf::Image& image) noexcept;
// The big blocks that making the image's PNG asks for first, in that order:
// for an image stb decodes, a block its pixels fit, then the writer's rows
// (each row and its filter byte), which the pixels of 8 bits fit too.
std::vector<size_t> PictureBlocksAhead(const tinygltf::Model& model, int32_t imageIndex);

// ---------------------------------------------------------------------------
// Pictures of the read (PictureSource.cpp, PicturePrefetch.cpp)

// The file bytes of an image the loader kept encoded (`as_is`): in `image`,
// or in its buffer view. False when there are none or the view lies outside
// its buffer.
bool KeptEncodedBytes(const tinygltf::Model& model, const tinygltf::Image& image, const unsigned char*& data,
                      size_t& size) noexcept;
// Pixels decoded from a kept image, in the decoder's own buffer, freed with
// the object by the decoder's own release function.
struct DecodedPixels {
    struct Free {
        void (*release)(void*);  // null (value-initialised): nothing to free
        void operator()(unsigned char* pixels) const noexcept {
            if (release != nullptr) release(pixels);
        }
    };
    using Buffer = std::unique_ptr<unsigned char, Free>;
    Buffer buffer;
    PixelView view;
};
// A buffer of that many bytes from malloc, null when refused.
DecodedPixels::Buffer MallocPixels(size_t bytes);
// The view of 8-bit RGBA pixels, rows top first without padding.
PixelView EightBitRgbaView(const unsigned char* pixels, int width, int height) noexcept;
// Decodes a kept image as tinygltf's default image loader does (the same stb
// calls and settings): the pixels tinygltf's own load would have given; a
// WebP or AVIF image through its own library, as 8-bit RGBA. False when the
// body does not decode.
bool DecodeKeptPixels(const tinygltf::Model& model, int32_t imageIndex, DecodedPixels& decoded);

// Images in formats stb does not read (WebpImages.cpp, AvifImages.cpp). The
// signature checks look at the first bytes only. The header readers decode
// no pixel: the width and height of a WebP or AVIF file, false for bytes of
// another format or a header that does not parse. The decoders give 8-bit
// RGBA of exactly the header's size, false when the body does not decode.
// Safe on worker threads.
bool HasWebpSignature(const unsigned char* data, size_t size) noexcept;
bool HasAvifSignature(const unsigned char* data, size_t size) noexcept;
bool ReadWebpHeader(const unsigned char* data, size_t size, int& width, int& height) noexcept;
bool DecodeWebpPixels(const unsigned char* data, size_t size, DecodedPixels& decoded);
bool ReadAvifHeader(const unsigned char* data, size_t size, int& width, int& height) noexcept;
bool DecodeAvifPixels(const unsigned char* data, size_t size, DecodedPixels& decoded);

// The PNG of the image (empty when the encoder fails), decoding it first when
// the loader kept it encoded; `undecodable` when that decoding fails. Needs a
// component of 3 or 4, and HasCompletePixels for an image that is not kept
// encoded. Safe on worker threads.
PictureBytes EncodePicture(const tinygltf::Model& model, int32_t imageIndex);

// Bytes (PictureWorkBytes) that the workers of one read may hold at once:
// the one-image decoding limit of the loader. An image above it is made
// alone.
inline constexpr uint64_t kPictureBytesInFlight = 1ull << 30;
// Starts encoding, on worker threads, the PNG of every image that the
// texture translator would encode: the images shown by the textures that the
// references (MaterialTextureReferences) of the materials of primitives and
// their variants, of meshes of nodes reached from the scenes, translate; an
// extension's image whose decoding decides whether the texture's source is
// shown is encoded first, in a round of its own that is finished before the
// next. The same images as the serial read encodes, unless a primitive fails
// before its material (no positions) or the node limit cuts the walk. No
// host object, message or callback is touched; the workers go on while the
// calling thread translates, and the materials' state joins them when it
// goes (also when an exception ends the read).
void StartReachedPictures(TranslationContext& context);
// Whether the image's PNG is one of those being encoded: then, once it is,
// it is moved into state.pictures. Rethrows the failure of its encode, or
// the failure that kept it from starting.
bool TakeReachedPicture(MaterialState& state, int32_t imageIndex);
// Waits for every encode started, moves their PNGs into the materials'
// state and joins the workers; rethrows the first failure.
void FinishReachedPictures(TranslationContext& context);
// StartReachedPictures, then FinishReachedPictures: every PNG in the state.
void EncodeReachedPictures(TranslationContext& context);

// ---------------------------------------------------------------------------
// Host texture objects (Picture.cpp, TextureDefinition.cpp,
// TextureApplication.cpp)

// The glTF elements one picture stands for: the image, and the texture that
// shows it (each texture reference makes a picture of its own).
struct PictureElements {
    const tinygltf::Image& image;
    int32_t imageIndex;
    const tinygltf::Texture& texture;
    int32_t textureIndex;
    const nlohmann::json& xmpPackets;  // TranslationContext::m_xmpPackets
};
// Enters a picture (format 2) holding a copy of the image's PNG bytes
// (moved into bytes.hostPng by the image's first picture), named after the
// image, with attributes: "uri" when the image has a uri, the image's extras
// ("extras/...") and KHR_xmp_json_ld packet ("xmp/..."), and the texture's
// extras under a prefix of their own ("texture/extras/..."), so that the two
// elements' data never share a title. The picture index, or -1 when there
// are no bytes, more than a host array holds, or the host refuses.
int32_t CreatePicture(const PictureElements& elements, PictureBytes& bytes);

// The host's wrapping code: REPEAT 1, CLAMP_TO_EDGE 4, MIRRORED_REPEAT 5,
// anything else 0.
int32_t MapWrapMode(int wrap) noexcept;
// Enters a texture definition over the picture with the sampler's wrapping
// and the slot mask, named after the sampler. Its index, or -1 when the host
// refuses.
int32_t CreateTextureDefinition(int32_t uiImage, const tinygltf::Sampler& sampler, uint16_t slotMask);

// Enters a texture application of the texture definition to the base
// material for the texture-coordinate set, linked to the running index when
// that is not -1. Its material-table index, which also becomes the running
// index, or -1 when the host refuses.
int32_t CreateTextureApplication(uint32_t baseMaterial, int32_t uiTexIndex, int32_t textureSet, int32_t& running);
