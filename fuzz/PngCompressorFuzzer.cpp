// libFuzzer target: the plug-in's PNG encode against stb's own on arbitrary
// bytes; any difference in the output aborts. Two comparisons per input:
//  - the zlib compressor alone: the first byte picks the level (5 to 12; the
//    PNG writer uses 8), the rest is the input;
//  - the whole PNG (the rows' filter choice, then the compressor at level
//    8): the first byte picks the components (1 to 4), the second the width
//    (1 to 256), the rest are the pixels, as many whole rows as there are.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "materials/PngCompressor.h"
#include "materials/PngWriter.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);

namespace {

bool Same(const unsigned char* ours, int oursLength, const unsigned char* stbs, int stbsLength) {
    return ours != nullptr && stbs != nullptr && oursLength == stbsLength &&
           std::memcmp(ours, stbs, size_t(oursLength)) == 0;
}

void CompareCompressors(const uint8_t* data, size_t size) {
    const int quality = 5 + data[0] % 8;
    std::vector<unsigned char> input(data + 1, data + size);
    int oursLength = 0;
    int stbsLength = 0;
    unsigned char* ours = CompressLikeStb(input.data(), static_cast<int>(input.size()), &oursLength, quality);
    unsigned char* stbs = stbi_zlib_compress(input.data(), static_cast<int>(input.size()), &stbsLength, quality);
    if (!Same(ours, oursLength, stbs, stbsLength)) std::abort();
    std::free(ours);
    std::free(stbs);
}

void Keep(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    out->assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

void ComparePngs(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const int components = 1 + data[0] % 4;
    const int width = 1 + data[1];
    const size_t rowBytes = size_t(width) * size_t(components);
    const int height = static_cast<int>((size - 2) / rowBytes);
    if (height == 0) return;
    const std::vector<unsigned char> pixels(data + 2, data + 2 + rowBytes * size_t(height));
    std::vector<unsigned char> ours;
    if (WritePngToFunction(Keep, &ours, width, height, components, pixels.data(), int(rowBytes)) == 0) std::abort();
    int stbsLength = 0;
    unsigned char* stbs = stbi_write_png_to_mem(pixels.data(), int(rowBytes), width, height, components, &stbsLength);
    if (!Same(ours.data(), int(ours.size()), stbs, stbsLength)) std::abort();
    std::free(stbs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 24)) return 0;
    CompareCompressors(data, size);
    ComparePngs(data, size);
    return 0;
}
