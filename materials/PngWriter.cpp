// The PNG file stb's writer makes, written here: its signature and chunks
// around the rows filtered as stb chooses (PngRowFilters.h) and compressed
// as stb compresses them (PngCompressor.h), at stb's level 8.
//
// stb's writer first copies every row into its own buffer unfiltered, a
// pass over fresh memory on one thread before the filters' bands start;
// here each band copies its own rows.
#include "materials/PngWriter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "materials/PngCompressor.h"
#include "materials/PngRowFilters.h"
#include "support/Crc32.h"

namespace {

// stb's compression level for PNG files.
constexpr int kCompressionLevel = 8;

struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

unsigned char* PutBigEndian(unsigned char* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<unsigned char>(value >> shift);
    return out;
}

// A chunk's length, its tag and dataLength bytes of data that the caller
// writes after the tag, then the CRC of tag and data: returns the chunk's
// end. The data must be at out + 8 when this is called.
unsigned char* FinishChunk(unsigned char* out, const char* tag, uint32_t dataLength) {
    out = PutBigEndian(out, dataLength);
    std::memcpy(out, tag, 4);
    return PutBigEndian(out + 4 + dataLength, Crc32(out, size_t(dataLength) + 4));
}

}  // namespace

int WritePngToFunction(void (*write)(void* context, void* data, int size), void* context, int width, int height,
                       int components, const void* pixels, int strideBytes) {
    // stb's colour types of 1 to 4 components.
    constexpr unsigned char kColourType[5] = {0, 0, 4, 2, 6};
    if (width <= 0 || height <= 0 || components < 1 || components > 4) return 0;
    if (strideBytes == 0) strideBytes = width * components;
    const size_t filteredBytes = (size_t(width) * size_t(components) + 1) * size_t(height);
    // A buffer that cannot be had fails the encode, as in stb's writer;
    // the compressor's memory (and a thread for a band) is memory
    // exhaustion.
    Block rows(static_cast<unsigned char*>(std::malloc(filteredBytes)));
    if (!rows) return 0;
    int compressedLength = 0;
    Block compressed;
    try {
        FilterRowsLikeStb(static_cast<const unsigned char*>(pixels), strideBytes, rows.get(), width, height, components);
        compressed.reset(CompressLikeStb(rows.get(), static_cast<int>(filteredBytes), &compressedLength, kCompressionLevel));
    } catch (...) {
    }
    if (!compressed) throw std::bad_alloc();
    rows.reset();

    constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const size_t fileBytes = 8 + 12 + 13 + 12 + size_t(compressedLength) + 12;
    Block file(static_cast<unsigned char*>(std::malloc(fileBytes)));
    if (!file) return 0;
    unsigned char* out = file.get();
    std::memcpy(out, kSignature, 8);
    out += 8;
    unsigned char* header = PutBigEndian(PutBigEndian(out + 8, uint32_t(width)), uint32_t(height));
    const unsigned char depthAndTypes[5] = {8, kColourType[components], 0, 0, 0};
    std::memcpy(header, depthAndTypes, 5);
    out = FinishChunk(out, "IHDR", 13);
    std::memcpy(out + 8, compressed.get(), size_t(compressedLength));
    compressed.reset();
    out = FinishChunk(out, "IDAT", uint32_t(compressedLength));
    out = FinishChunk(out, "IEND", 0);
    write(context, file.get(), static_cast<int>(out - file.get()));
    return 1;
}
