// stb's PNG writer compiled here with its compressor replaced, its functions
// static to this file, so that the system's copy of stb keeps its own.
#include "cli/render/PngFile.h"

#include <cstdio>

#include "cli/render/ZlibStream.h"
#include "platform/Platform.h"

namespace {

unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int /*quality*/) {
    return ZlibCompress(data, static_cast<size_t>(length), compressedLength);
}

}  // namespace

#define STBIW_ZLIB_COMPRESS Compress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

std::vector<uint8_t> EncodePng(const Picture& picture) {
    // One filter for every row: stb's choice per row tries all five and
    // costs more than the compression.
    static const bool filterChosen = (stbi_write_force_png_filter = 1, true);
    (void)filterChosen;
    std::vector<uint8_t> png;
    auto append = [](void* target, void* data, int size) {
        auto* bytes = static_cast<const uint8_t*>(data);
        auto* out = static_cast<std::vector<uint8_t>*>(target);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (stbi_write_png_to_func(append, &png, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) == 0)
        png.clear();
    return png;
}

bool WritePng(const Picture& picture, const std::string& path) {
    // Encoded into memory first, then written through the platform's open,
    // which takes UTF-8 paths on every system.
    const std::vector<uint8_t> png = EncodePng(picture);
    FILE* out = png.empty() ? nullptr : platform::OpenFile(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    return std::fclose(out) == 0 && written;
}
