/*
 * Turns a style index into the colour, texture and opacity a surface is drawn with, and reads
 * texels from the decoded textures. ForStyle answers from a cache; on a miss Resolve follows the
 * style into the host's material tables and asks TextureOf for the picture, which a second cache
 * owns. Both caches are filled without a lock, so calls that may miss must not overlap.
 */
#include "cli/render/Paint.h"

#include <algorithm>
#include <cmath>

#include <stb_image.h>

#include "cli/ModelWalk.h"
#include "host/KxHost.h"

namespace {

// Style flag bits 0 to 2 together mark a single-sided style.
constexpr uint8_t kSingleSidedFlags = 0x07;
constexpr uint16_t kNoStyle = 0xFFFF;
// The slot mask bit of a texture definition that feeds the diffuse colour.
constexpr uint16_t kDiffuseSlot = 0x0001;
// Texture definitions' wrap modes (anything else repeats).
constexpr int32_t kClampToEdge = 4;
constexpr int32_t kMirroredRepeat = 5;

// Null for an index past the table, so that a bad link ends the caller's walk.
const KxMaterialEntry* Entry(const GlobalGraphicsData& tables, uint32_t index) {
    return index < tables.materials.Size() ? tables.materials[index].Get() : nullptr;
}

// Where a coordinate falls in [0, 1] after the wrap.
double Wrap(double coordinate, int32_t mode) {
    // Infinities must stop here too: less their own floor they are not a number, which Texel
    // cannot convert to an int.
    if (!std::isfinite(coordinate)) return 0;
    if (mode == kClampToEdge) return std::clamp(coordinate, 0.0, 1.0);
    if (mode == kMirroredRepeat) {
        // The remainder lies in [0, 2) and its second half runs backwards: 1.25 gives 0.75, and
        // -0.25 becomes 1.75, then 0.25.
        const double period = coordinate - 2 * std::floor(coordinate / 2);
        return period > 1 ? 2 - period : period;
    }
    // Rounding down, not towards zero, keeps negatives in range: -0.25 gives 0.75.
    return coordinate - std::floor(coordinate);
}

// Clamped and mirrored coordinates can be exactly 1, which in 256 texels would be index 256; the
// clamp makes it 255.
int Texel(double at, int size) { return std::clamp(static_cast<int>(at * size), 0, size - 1); }

}  // namespace

void SampleTexture(const Texture& texture, double u, double v, double rgba[4]) {
    const int x = Texel(Wrap(u, texture.wrapS), texture.width);
    // v is turned over before it wraps, as the rows are stored from the top: in 8 rows, v = 0.25
    // reads row 6.
    const int y = Texel(Wrap(1 - v, texture.wrapT), texture.height);
    const uint8_t* texel = &texture.rgba[(static_cast<size_t>(y) * texture.width + x) * 4];
    for (int k = 0; k < 4; ++k) rgba[k] = texel[k] / 255.0;
}

const Paint& Painter::ForStyle(uint16_t styleIndex) {
    auto found = m_paints.find(styleIndex);
    // The map's elements stay in place when it grows, so references handed out earlier survive
    // this insertion.
    if (found == m_paints.end()) found = m_paints.emplace(styleIndex, Resolve(styleIndex)).first;
    return found->second;
}

Paint Painter::Resolve(uint16_t styleIndex) {
    Paint paint;
    const GlobalGraphicsData* tables = GraphicsTables();
    if (tables == nullptr || styleIndex == kNoStyle || styleIndex >= tables->styles.Size()) return paint;
    const KxCategory1LineStyle* style = tables->styles[styleIndex].Get();
    if (style == nullptr) return paint;
    paint.singleSided = (style->m_flags & kSingleSidedFlags) == kSingleSidedFlags;
    // The stored value rises towards opaque: 51 gives opacity 0.2, and 255 leaves the style
    // unblended.
    if (style->m_hasTransparency && style->m_transparency < 255) {
        paint.blended = true;
        paint.opacity = style->m_transparency / 255.0;
    }
    // A texture application names its base material, its texture and the
    // application before it. The base colour texture is applied last, so it
    // heads the chain; the first application that feeds the diffuse colour
    // is the one drawn (a chain of normal or emission textures only has
    // none). The walk is bounded by the table, whatever the links say.
    uint32_t materialIndex = style->m_materialIndex;
    const KxMaterialEntry* entry = Entry(*tables, materialIndex);
    if (entry != nullptr && entry->m_kind == KxMaterialEntry::kTextureApplication) {
        materialIndex = static_cast<const KxTextureApplication&>(*entry).m_baseMaterial;
        for (uint32_t step = 0; step < tables->materials.Size() && entry != nullptr && paint.texture == nullptr; ++step) {
            if (entry->m_kind != KxMaterialEntry::kTextureApplication) break;
            const auto& application = static_cast<const KxTextureApplication&>(*entry);
            const uint32_t definition = application.m_textureDefinition;
            // TextureOf indexes the definition unchecked and relies on this test.
            if (definition < tables->textureDefinitions.Size() && tables->textureDefinitions[definition] &&
                (tables->textureDefinitions[definition]->m_slotMask & kDiffuseSlot) != 0) {
                // Null when the picture does not decode; the walk then goes on to the next
                // application.
                paint.texture = TextureOf(definition);
                paint.textureSet = application.m_textureSet > 0 ? static_cast<uint32_t>(application.m_textureSet) : 0;
            }
            entry = application.m_next == kNoTextureApplication ? nullptr : Entry(*tables, application.m_next);
        }
    }
    // Looked up again, because the index now names the base material if the style began with an
    // application. An entry of another kind leaves the default grey.
    entry = Entry(*tables, materialIndex);
    if (entry != nullptr && entry->m_kind == KxMaterialEntry::kGenericMaterial) {
        const KxRgbColor& diffuse = static_cast<const KxGenericMaterial&>(*entry).m_diffuse;
        paint.colour[0] = std::clamp<double>(diffuse.red, 0, 1);
        paint.colour[1] = std::clamp<double>(diffuse.green, 0, 1);
        paint.colour[2] = std::clamp<double>(diffuse.blue, 0, 1);
    }
    return paint;
}

// Keyed by definition, not picture, since the wrap modes belong to the definition.
const Texture* Painter::TextureOf(uint32_t definitionIndex) {
    auto found = m_textures.find(definitionIndex);
    if (found != m_textures.end()) return found->second.get();
    const GlobalGraphicsData* tables = GraphicsTables();
    const KxTextureDefinition& definition = *tables->textureDefinitions[definitionIndex];
    const uint32_t pictureIndex = definition.m_picture;
    const KxPicture* picture = pictureIndex < tables->pictures.Size() ? tables->pictures[pictureIndex].Get() : nullptr;
    int channels = 0, width = 0, height = 0;
    // stb takes the length as an int. The final 4 asks for RGBA whatever the file holds, as
    // SampleTexture expects.
    stbi_uc* pixels = picture == nullptr || picture->m_data.Size() > INT32_MAX
                          ? nullptr
                          : stbi_load_from_memory(picture->m_data.Data(), static_cast<int>(picture->m_data.Size()),
                                                  &width, &height, &channels, 4);
    std::unique_ptr<Texture> texture;
    if (pixels != nullptr) {
        texture = std::make_unique<Texture>();
        texture->width = width;
        texture->height = height;
        texture->rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        texture->wrapS = definition.m_wrapS;
        texture->wrapT = definition.m_wrapT;
        stbi_image_free(pixels);
    }
    // A failure is stored as null, so it is not decoded again.
    return m_textures.emplace(definitionIndex, std::move(texture)).first->second.get();
}
