// WebP and AVIF images made with the libraries' own encoders, the GLB that
// shows one as a texture through EXT_texture_webp or EXT_texture_avif, and
// the edits that turn a sound image into a hostile one. Shared by the image
// format tests and the fuzzer's seed writer.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/common/GltfBuilders.h"

enum class Format { kWebpLossless, kWebpLossy, kAvif };

const char* ExtensionOf(Format format);
const char* MimeOf(Format format);

// Encodes width x height RGBA pixels; empty when the encoder fails.
Bytes Encode(Format format, const std::vector<uint8_t>& rgba, int width, int height);

// A GLB drawing one triangle with one material whose base colour texture
// shows the extension's image (image 1) and names image 0, the PNG, as its
// source, unless withFallback is false (then the extension is required).
Bytes ExtensionGlb(Format format, const Bytes& encoded, const Bytes& png, bool withFallback);

// Ways to break an image of a format: truncated, bit-flipped, or declaring
// a huge size over a body of a few bytes.
struct HostileImageEdit {
    const char* name;
    Format format;
    void (*edit)(Bytes&);
};
extern const std::vector<HostileImageEdit> kHostileImageEdits;
