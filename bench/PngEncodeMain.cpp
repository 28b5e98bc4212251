// orvel-bench-png: one picture's PNG encode, the plug-in's (stb's writer over
// the plug-in's filter choice and compressor) against libstb's (stb's writer
// as it is), on the benchmark's texture images, a random one and any picture
// files given (decoded to four channels, as the read decodes them).
//
//   orvel-bench-png [SIDE [REPS [PICTURE...]]]   (default 2048 pixels square, 5 runs)
//
// Prints per image the median times and their ratio, and exits 1 when the
// two encoders give different bytes. Times are wall-clock times: the
// plug-in's encode filters bands of rows on worker threads, so the calling
// thread's CPU time is not its cost. The two encoders take turns, one run
// each, so that a shared machine's load falls on both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "bench/Shapes.h"
#include "materials/PngWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writer = int (*)(void (*)(void*, void*, int), void*, int, int, int, const void*, int);

struct Image {
    std::string name;
    Bytes pixels;
    int components;
    int width;
    int height;
};

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// One encode's wall time in milliseconds, and its PNG.
double EncodeMs(Writer write, const Image& image, Bytes& png) {
    const auto start = std::chrono::steady_clock::now();
    if (write(Append, &png, image.width, image.height, image.components, image.pixels.data(),
              image.width * image.components) == 0) {
        std::fprintf(stderr, "orvel-bench-png: an encode failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    if (side < 1 || side > 8192 || reps < 1) {
        std::fprintf(stderr, "usage: orvel-bench-png [SIDE [REPS [PICTURE...]]]\n");
        return 2;
    }
    std::vector<Image> images;
    for (uint32_t index = 0; index < 4; ++index) {
        Image image{"texture " + std::to_string(index), {}, 0, side, side};
        image.pixels = bench::TexturePixels(index, uint32_t(side), image.components);
        images.push_back(std::move(image));
    }
    Image random{"random", Bytes(size_t(side) * side * 4), 4, side, side};
    uint32_t state = 1;
    for (uint8_t& byte : random.pixels) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
    images.push_back(std::move(random));
    for (int file = 3; file < argc; ++file) {
        Image picture{std::filesystem::path(argv[file]).filename().string(), {}, 4, 0, 0};
        stbi_uc* decoded = stbi_load(argv[file], &picture.width, &picture.height, nullptr, 4);
        if (decoded == nullptr) {
            std::fprintf(stderr, "orvel-bench-png: %s is not a picture stb reads\n", argv[file]);
            return 2;
        }
        picture.pixels.assign(decoded, decoded + size_t(picture.width) * picture.height * 4);
        stbi_image_free(decoded);
        images.push_back(std::move(picture));
    }

    std::printf("%-24s %4s %10s %10s %8s %12s\n", "image", "comp", "stb ms", "ours ms", "ratio", "png bytes");
    bool same = true;
    for (const Image& image : images) {
        Bytes stbPng;
        Bytes ourPng;
        std::vector<double> stbTimes;
        std::vector<double> ourTimes;
        for (int rep = 0; rep < reps; ++rep) {
            stbTimes.push_back(EncodeMs(stbi_write_png_to_func, image, stbPng));
            ourTimes.push_back(EncodeMs(WritePngToFunction, image, ourPng));
        }
        const double stbMs = Median(stbTimes);
        const double ourMs = Median(ourTimes);
        const bool identical = stbPng == ourPng;
        same = same && identical;
        std::printf("%-24s %4d %10.1f %10.1f %7.2fx %12zu%s\n", image.name.c_str(), image.components, stbMs, ourMs,
                    stbMs / ourMs, ourPng.size(), identical ? "" : "  DIFFERENT BYTES");
    }
    return same ? 0 : 1;
}
