// stb's PNG writer compiled into the plug-in with STBIW_ZLIB_COMPRESS and
// STBIW_CRC32, its functions static to this file, its big blocks (the rows,
// the file) from the pool of the thread's encodes (BlockPool.h).
#include "materials/PngWriter.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "materials/PngCompressor.h"
#include "materials/PngRowFilters.h"
#include "support/BlockPool.h"
#include "support/Crc32.h"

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
// own filter choice on them and compresses the rows filtered so far while
// the rest are filtered.
unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int quality) {
    unsigned char* compressed = nullptr;
    try {
        RowFiltering rows(data, t_picture.width, t_picture.height, t_picture.components);
        compressed = CompressLikeStb(data, length, compressedLength, quality, rows);
    } catch (...) {
    }
    if (compressed == nullptr) t_compressorOutOfMemory = true;
    return compressed;
}

// The chunks' CRC-32 for stb (the IDAT chunk is the whole compressed
// picture; stb's own loop takes a byte a step).
unsigned int ChunkCrc(const unsigned char* bytes, int length) { return Crc32(bytes, size_t(std::max(length, 0))); }

}  // namespace

#define STBIW_MALLOC PooledAllocate
#define STBIW_REALLOC PooledReallocate
#define STBIW_FREE PooledFree
#define STBIW_ZLIB_COMPRESS Compress
#define STBIW_CRC32 ChunkCrc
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
