// stb's PNG writer compiled into the plug-in with STBIW_ZLIB_COMPRESS, its
// functions static to this file.
#include "materials/PngWriter.h"

#include <new>

#include "materials/PngCompressor.h"

namespace {

// Set when the compressor had no memory: stb then fails the encode, and the
// failure must reach the entry point as memory exhaustion, not as a picture
// that would not encode. An exception must not unwind through stb, which
// would leak its filtered rows.
thread_local bool t_compressorOutOfMemory = false;

unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int quality) {
    unsigned char* compressed = CompressLikeStb(data, length, compressedLength, quality);
    if (compressed == nullptr) t_compressorOutOfMemory = true;
    return compressed;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS Compress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

int WritePngToFunction(void (*write)(void* context, void* data, int size), void* context, int width, int height,
                       int components, const void* pixels, int strideBytes) {
    t_compressorOutOfMemory = false;
    const int written = stbi_write_png_to_func(write, context, width, height, components, pixels, strideBytes);
    if (t_compressorOutOfMemory) throw std::bad_alloc();
    return written;
}
