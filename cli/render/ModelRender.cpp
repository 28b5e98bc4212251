#include "cli/render/ModelRender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include <stb_image.h>
#include <stb_image_write.h>

#include "cli/ModelWalk.h"
#include "platform/Platform.h"

namespace {

// A picture of the host's picture table, decoded once.
struct Texture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// How one style paints: a flat colour, or a texture (modulated by the
// colour), and whether back faces are hidden.
struct Paint {
    double colour[3] = {0.8, 0.8, 0.8};  // unstyled geometry is light grey
    const Texture* texture = nullptr;
    bool singleSided = false;
};

// Style flag bits 0 to 2 together mark a single-sided style.
constexpr uint8_t kSingleSidedFlags = 0x07;
constexpr uint16_t kNoStyle = 0xFFFF;

class Painter {
public:
    Paint ForStyle(uint16_t styleIndex) {
        auto found = m_paints.find(styleIndex);
        if (found != m_paints.end()) return found->second;
        Paint paint = Resolve(styleIndex);
        m_paints.emplace(styleIndex, paint);
        return paint;
    }

private:
    Paint Resolve(uint16_t styleIndex) {
        Paint paint;
        const GlobalGraphicsData* tables = GraphicsTables();
        if (tables == nullptr || styleIndex == kNoStyle || styleIndex >= tables->styles.Size()) return paint;
        const KxCategory1LineStyle* style = tables->styles[styleIndex].Get();
        if (style == nullptr) return paint;
        paint.singleSided = (style->m_flags & kSingleSidedFlags) == kSingleSidedFlags;
        // A texture application names its base material and its texture;
        // the first application of the chain carries the base colour.
        uint32_t materialIndex = style->m_materialIndex;
        if (const KxMaterialEntry* entry = Entry(materialIndex);
            entry != nullptr && entry->m_kind == KxMaterialEntry::kTextureApplication) {
            const auto& application = static_cast<const KxTextureApplication&>(*entry);
            paint.texture = TextureOf(application.m_textureDefinition);
            materialIndex = application.m_baseMaterial;
        }
        if (const KxMaterialEntry* entry = Entry(materialIndex);
            entry != nullptr && entry->m_kind == KxMaterialEntry::kGenericMaterial) {
            const KxRgbColor& diffuse = static_cast<const KxGenericMaterial&>(*entry).m_diffuse;
            paint.colour[0] = std::clamp<double>(diffuse.red, 0, 1);
            paint.colour[1] = std::clamp<double>(diffuse.green, 0, 1);
            paint.colour[2] = std::clamp<double>(diffuse.blue, 0, 1);
        }
        return paint;
    }

    static const KxMaterialEntry* Entry(uint32_t index) {
        const GlobalGraphicsData* tables = GraphicsTables();
        return index < tables->materials.Size() ? tables->materials[index].Get() : nullptr;
    }

    const Texture* TextureOf(uint32_t definitionIndex) {
        const GlobalGraphicsData* tables = GraphicsTables();
        if (definitionIndex >= tables->textureDefinitions.Size() || !tables->textureDefinitions[definitionIndex])
            return nullptr;
        const uint32_t pictureIndex = tables->textureDefinitions[definitionIndex]->m_picture;
        auto found = m_textures.find(pictureIndex);
        if (found != m_textures.end()) return found->second.get();
        std::unique_ptr<Texture> texture;
        const KxPicture* picture = pictureIndex < tables->pictures.Size() ? tables->pictures[pictureIndex].Get() : nullptr;
        int channels = 0, width = 0, height = 0;
        stbi_uc* pixels = picture == nullptr || picture->m_data.Size() > INT32_MAX
                              ? nullptr
                              : stbi_load_from_memory(picture->m_data.Data(), static_cast<int>(picture->m_data.Size()),
                                                      &width, &height, &channels, 3);
        if (pixels != nullptr) {
            texture = std::make_unique<Texture>();
            texture->width = width;
            texture->height = height;
            texture->rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
            stbi_image_free(pixels);
        }
        return m_textures.emplace(pictureIndex, std::move(texture)).first->second.get();
    }

    std::unordered_map<uint16_t, Paint> m_paints;
    std::unordered_map<uint32_t, std::unique_ptr<Texture>> m_textures;
};

// Face flags of the corner layouts: triangles, fans and strips, without and
// with texture coordinates.
enum class Layout { kTriangles, kFan, kStrip, kNone };
Layout LayoutOf(uint16_t flags) {
    if (flags == 2 || flags == 512) return Layout::kTriangles;
    if (flags == 4 || flags == 1024) return Layout::kFan;
    if (flags == 8 || flags == 2048) return Layout::kStrip;
    return Layout::kNone;
}

// The nearest texel, the picture repeating; v runs up from the picture's
// bottom row, as the host's texture coordinates do.
void Sample(const Texture& texture, double u, double v, uint8_t out[3]) {
    const double s = u - std::floor(u), t = 1 - (v - std::floor(v));
    const int x = std::min(texture.width - 1, static_cast<int>(s * texture.width));
    const int y = std::min(texture.height - 1, static_cast<int>(t * texture.height));
    const uint8_t* texel = &texture.rgb[(static_cast<size_t>(y) * texture.width + x) * 3];
    std::copy(texel, texel + 3, out);
}

uint8_t Channel(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

struct Tessellation {
    const Kx3DTessData& data;
    const double* placement;
    const Camera& camera;
};

void DrawFace(Picture& picture, const Tessellation& tess, const KxFaceRecord& face, uint32_t& tuple, const Paint& paint) {
    const Kx3DTessData& data = tess.data;
    const uint32_t sets = std::min<uint32_t>(face.textureSetCount, 2);
    const uint32_t tupleLength = 2 + sets;
    const Layout layout = LayoutOf(face.faceFlags);
    const float* coordinates = data.m_coordinates.Data();
    const uint32_t coordinateCount = data.m_coordinates.Size();
    const uint32_t* indices = data.m_indices.Data();
    const uint32_t indexCount = data.m_indices.Size();

    // Corner c of the face's run of tuples, placed and projected; false when
    // its offsets leave the tessellation's arrays.
    struct Corner {
        ScreenPoint screen;
        double world[3];
        double uv[2];
    };
    auto corner = [&](uint32_t c, Corner& out) {
        const uint64_t at = static_cast<uint64_t>(tuple) + static_cast<uint64_t>(c) * tupleLength;
        if (at + tupleLength > indexCount) return false;
        const uint32_t offset = indices[at + tupleLength - 1];
        if (offset > coordinateCount || coordinateCount - offset < 3) return false;
        const double p[3] = {coordinates[offset], coordinates[offset + 1], coordinates[offset + 2]};
        const double* m = tess.placement;
        for (int axis = 0; axis < 3; ++axis)
            out.world[axis] = m[axis] * p[0] + m[4 + axis] * p[1] + m[8 + axis] * p[2] + m[12 + axis];
        out.screen = Project(tess.camera, out.world);
        out.uv[0] = out.uv[1] = 0;
        if (sets > 0) {
            const uint32_t uvOffset = indices[at + 1];
            const uint32_t uvCount = data.m_textureCoordinates.Size();
            if (uvOffset < uvCount && uvCount - uvOffset >= 2) {
                out.uv[0] = data.m_textureCoordinates[uvOffset];
                out.uv[1] = data.m_textureCoordinates[uvOffset + 1];
            }
        }
        return true;
    };

    // One shader for the whole face, reading the triangle being filled, so
    // that no callable is built per triangle.
    struct Current {
        const Corner *a, *b, *c;
        double light;
    } now{};
    const Shader shade = [&](const double w[3], uint8_t rgb[3]) {
        double base[3] = {paint.colour[0], paint.colour[1], paint.colour[2]};
        if (paint.texture != nullptr) {
            uint8_t texel[3];
            Sample(*paint.texture, w[0] * now.a->uv[0] + w[1] * now.b->uv[0] + w[2] * now.c->uv[0],
                   w[0] * now.a->uv[1] + w[1] * now.b->uv[1] + w[2] * now.c->uv[1], texel);
            for (int k = 0; k < 3; ++k) base[k] *= texel[k] / 255.0;
        }
        for (int k = 0; k < 3; ++k) rgb[k] = Channel(base[k] * now.light);
    };
    auto draw = [&](const Corner& a, const Corner& b, const Corner& c) {
        // Lit from the viewer: a face square to the view shows its colour in
        // full, one seen edge-on a quarter of it.
        double u[3], v[3], n[3];
        for (int axis = 0; axis < 3; ++axis) {
            u[axis] = b.world[axis] - a.world[axis];
            v[axis] = c.world[axis] - a.world[axis];
        }
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double facing = length > 0 ? std::fabs(n[0] * tess.camera.forward[0] + n[1] * tess.camera.forward[1] +
                                                     n[2] * tess.camera.forward[2]) / length
                                         : 1;
        now = {&a, &b, &c, 0.25 + 0.75 * facing};
        const ScreenPoint screen[3] = {a.screen, b.screen, c.screen};
        FillTriangle(picture, screen, paint.singleSided, shade);
    };

    for (uint32_t count : face.triangleCounts) {
        const uint64_t corners = layout == Layout::kTriangles ? 3ull * count : count + 2ull;
        if (layout == Layout::kNone || count == 0) continue;
        // The corners of each triangle are read where they are needed, so a
        // run of a million triangles costs no array of its own.
        const uint64_t last = static_cast<uint64_t>(tuple) + corners * tupleLength;
        if (last <= indexCount) {
            for (uint32_t t = 0; t < count; ++t) {
                uint32_t c[3];
                if (layout == Layout::kTriangles) c[0] = 3 * t, c[1] = 3 * t + 1, c[2] = 3 * t + 2;
                else if (layout == Layout::kFan) c[0] = 0, c[1] = t + 1, c[2] = t + 2;
                else if (t % 2 == 0) c[0] = t, c[1] = t + 1, c[2] = t + 2;
                else c[0] = t + 1, c[1] = t, c[2] = t + 2;  // every other strip triangle turns back
                Corner a, b, d;
                if (corner(c[0], a) && corner(c[1], b) && corner(c[2], d)) draw(a, b, d);
            }
        }
        tuple = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, tuple + corners * tupleLength));
    }
}

}  // namespace

Picture RenderModel(const KxModelFile& model, const RenderOptions& options) {
    Picture picture(options.width, options.height, 255);
    const Camera camera = FittedCamera(WorldBoundingBox(model), options.view, options.width, options.height);
    Painter painter;
    ForEachPlacedPart(model, [&](const KxPartDefinition& part, const double* placement) {
        for (const KxRef<KxRepresentationItem>& item : part.m_items) {
            if (!item || !item->m_tessellation) continue;
            const uint16_t itemStyle = item->m_graphics != nullptr ? item->m_graphics->styleIndex : kNoStyle;
            const Tessellation tess{*item->m_tessellation, placement, camera};
            uint32_t tuple = 0;
            for (const KxFaceRecord* face : tess.data.m_faces) {
                if (face == nullptr) continue;
                const uint16_t style = face->styleIndices.IsEmpty() ? itemStyle : face->styleIndices[0];
                DrawFace(picture, tess, *face, tuple, painter.ForStyle(style));
            }
        }
    });
    return picture;
}

bool WritePng(const Picture& picture, const std::string& path) {
    // Encoded into memory first, then written through the platform's open,
    // which takes UTF-8 paths on every system.
    std::vector<uint8_t> png;
    auto append = [](void* target, void* data, int size) {
        auto* bytes = static_cast<const uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(target)->insert(static_cast<std::vector<uint8_t>*>(target)->end(), bytes,
                                                           bytes + size);
    };
    if (stbi_write_png_to_func(append, &png, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) == 0)
        return false;
    FILE* out = platform::OpenFile(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    return std::fclose(out) == 0 && written;
}

std::string RenderModelToPng(const KxModelFile& model, const RenderOptions& options, const std::string& path) {
    return WritePng(RenderModel(model, options), path) ? std::string() : "cannot write " + path;
}
