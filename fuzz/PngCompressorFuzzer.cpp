// libFuzzer target: the plug-in's zlib compressor against stb's own on
// arbitrary bytes; any difference in the output aborts. The first byte picks
// the level (5 to 12; the PNG writer uses 8), the rest is the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "materials/PngCompressor.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 24)) return 0;
    const int quality = 5 + data[0] % 8;
    std::vector<unsigned char> input(data + 1, data + size);
    int oursLength = 0;
    int stbsLength = 0;
    unsigned char* ours = CompressLikeStb(input.data(), static_cast<int>(input.size()), &oursLength, quality);
    unsigned char* stbs = stbi_zlib_compress(input.data(), static_cast<int>(input.size()), &stbsLength, quality);
    if (ours == nullptr || stbs == nullptr || oursLength != stbsLength || std::memcmp(ours, stbs, size_t(oursLength)) != 0)
        std::abort();
    std::free(ours);
    std::free(stbs);
    return 0;
}
