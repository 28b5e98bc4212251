// stb's PNG writer compiled into the plug-in with STBIW_ZLIB_COMPRESS and
// STBIW_CRC32, its functions static to this file.
#include "materials/PngWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "materials/PngCompressor.h"
#include "materials/PngRowFilters.h"

namespace {

// The picture being written on this thread, for the compressor hook: stb
// hands it only the rows.
struct PictureShape {
    int width = 0;
    int height = 0;
    int components = 0;
};
thread_local PictureShape t_picture;

// Set when the hook had no memory (or no thread for a band of rows): stb
// then fails the encode, and the failure must reach the entry point as
// memory exhaustion, not as a picture that would not encode. An exception
// must not unwind through stb, which would leak its rows.
thread_local bool t_compressorOutOfMemory = false;

// stb's writer leaves every row unfiltered (see below); the hook makes stb's
// own filter choice on them, then compresses.
unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int quality) {
    unsigned char* compressed = nullptr;
    try {
        FilterRowsLikeStb(data, t_picture.width, t_picture.height, t_picture.components);
        compressed = CompressLikeStb(data, length, compressedLength, quality);
    } catch (...) {
    }
    if (compressed == nullptr) t_compressorOutOfMemory = true;
    return compressed;
}

// CRC-32 tables for eight bytes at a time: table[k][byte] is the CRC of byte
// followed by k zero bytes.
struct CrcTables {
    uint32_t table[8][256];
    constexpr CrcTables() : table() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            table[0][byte] = crc;
        }
        for (uint32_t byte = 0; byte < 256; ++byte)
            for (int k = 1; k < 8; ++k) table[k][byte] = table[k - 1][byte] >> 8 ^ table[0][table[k - 1][byte] & 0xFF];
    }
};
constexpr CrcTables kCrc;

// The chunks' CRC-32, as stb's byte-wise loop computes it, eight bytes a
// step (the IDAT chunk is the whole compressed picture).
unsigned int Crc32(const unsigned char* bytes, int length) {
    uint32_t crc = ~0u;
    size_t left = size_t(std::max(length, 0));
    for (; left >= 8; left -= 8, bytes += 8) {
        const uint32_t low = crc ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
        crc = kCrc.table[7][low & 0xFF] ^ kCrc.table[6][low >> 8 & 0xFF] ^ kCrc.table[5][low >> 16 & 0xFF] ^
              kCrc.table[4][low >> 24] ^ kCrc.table[3][bytes[4]] ^ kCrc.table[2][bytes[5]] ^ kCrc.table[1][bytes[6]] ^
              kCrc.table[0][bytes[7]];
    }
    for (; left > 0; --left) crc = crc >> 8 ^ kCrc.table[0][(crc ^ *bytes++) & 0xFF];
    return ~crc;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS Compress
#define STBIW_CRC32 Crc32
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

// Filter 0 for every row: stb copies the rows as they are, and the hook
// chooses the filters. Set once before any picture is written; never changed
// afterwards, since worker threads write pictures at once.
struct RowsLeftUnfiltered {
    RowsLeftUnfiltered() { stbi_write_force_png_filter = 0; }
} const g_rowsLeftUnfiltered;

}  // namespace

int WritePngToFunction(void (*write)(void* context, void* data, int size), void* context, int width, int height,
                       int components, const void* pixels, int strideBytes) {
    t_compressorOutOfMemory = false;
    t_picture = {width, height, components};
    const int written = stbi_write_png_to_func(write, context, width, height, components, pixels, strideBytes);
    t_picture = {};
    if (t_compressorOutOfMemory) throw std::bad_alloc();
    return written;
}
