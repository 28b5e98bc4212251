// How a graphics style of the host paints a surface: its material's diffuse
// colour, the texture of its chain that feeds the diffuse colour, its
// sidedness and its transparency, read once per style from the host's
// graphics tables.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// A picture of the host's picture table, decoded once, with its texture
// definition's wrapping.
struct Texture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a texel
    int32_t wrapS = 1, wrapT = 1;
};

// The texel at the texture coordinates, each channel 0 to 1: the nearest,
// wrapped as the definition says (repeat, clamp to the edge, mirrored
// repeat). v runs up from the picture's bottom row, as the host's texture
// coordinates do. Coordinates that are not numbers read as 0.
void SampleTexture(const Texture& texture, double u, double v, double rgba[4]);

struct Paint {
    double colour[3] = {0.8, 0.8, 0.8};  // unstyled geometry is light grey
    const Texture* texture = nullptr;
    uint32_t textureSet = 0;  // the coordinate set the texture reads
    bool singleSided = false;
    // A style whose transparency is below 255 is see-through: its surfaces
    // are blended over what lies behind them at this opacity (times the
    // alpha of their corners' colours and of the texture).
    bool blended = false;
    double opacity = 1;
};

class Painter {
public:
    // The paint of a style index (0xFFFF: none); stays valid while the
    // painter lives.
    const Paint& ForStyle(uint16_t styleIndex);

private:
    Paint Resolve(uint16_t styleIndex);
    const Texture* TextureOf(uint32_t definitionIndex);

    std::unordered_map<uint16_t, Paint> m_paints;
    std::unordered_map<uint32_t, std::unique_ptr<Texture>> m_textures;
};
