// stb's PNG writer compiled here with its compressor replaced, its functions
// static to this file, so that the system's copy of stb keeps its own.
#include "cli/render/PngFile.h"

#include <cstdio>

#include "cli/render/ZlibStream.h"
#include "platform/Platform.h"

namespace {

// The threads of the encode running on this thread: stb's writer hands its
// compressor no context of the caller's.
thread_local DrawingThreads* t_threads = nullptr;

unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int /*quality*/) {
    return ZlibCompress(data, static_cast<size_t>(length), *t_threads, compressedLength);
}

// The CRC-32 of PNG chunks, eight bytes a step (stb's takes one): the
// chunk of a large drawing's pixels is a few hundred kilobytes.
struct CrcTables {
    uint32_t table[8][256];
    CrcTables() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            table[0][byte] = crc;
        }
        for (uint32_t byte = 0; byte < 256; ++byte)
            for (int step = 1; step < 8; ++step)
                table[step][byte] = (table[step - 1][byte] >> 8) ^ table[0][table[step - 1][byte] & 0xFF];
    }
};

unsigned int Crc32(const unsigned char* data, int length) {
    static const CrcTables tables;
    const auto& t = tables.table;
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    const size_t size = static_cast<size_t>(length);
    for (; at + 8 <= size; at += 8) {
        const uint32_t low = crc ^ (data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][data[at + 4]] ^ t[2][data[at + 5]] ^ t[1][data[at + 6]] ^ t[0][data[at + 7]];
    }
    for (; at < size; ++at) crc = t[0][(crc ^ data[at]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace

#define STBIW_CRC32 Crc32
#define STBIW_ZLIB_COMPRESS Compress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

std::vector<uint8_t> EncodePng(const Picture& picture, DrawingThreads& threads) {
    // Rows as they are, unfiltered: stb's choice per row tries all five
    // filters and costs more than the compression, and even its one filter
    // costs stb a pass over the picture that the drawing's flat colours do
    // not repay (their runs compress as well as their differences).
    static const bool filterChosen = (stbi_write_force_png_filter = 0, true);
    (void)filterChosen;
    std::vector<uint8_t> png;
    auto append = [](void* target, void* data, int size) {
        auto* bytes = static_cast<const uint8_t*>(data);
        auto* out = static_cast<std::vector<uint8_t>*>(target);
        out->insert(out->end(), bytes, bytes + size);
    };
    t_threads = &threads;
    const int written = stbi_write_png_to_func(append, &png, picture.width, picture.height, 3, picture.rgb.get(), picture.width * 3);
    t_threads = nullptr;
    if (written == 0) png.clear();
    return png;
}

bool WritePng(const std::vector<uint8_t>& png, const std::string& path) {
    // Written through the platform's open, which takes UTF-8 paths on
    // every system.
    FILE* out = png.empty() ? nullptr : platform::OpenFile(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    return std::fclose(out) == 0 && written;
}
