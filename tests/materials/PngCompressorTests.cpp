// The plug-in's zlib compressor against stb's own (libstb's
// stbi_zlib_compress, the library's PNG writer with its built-in
// compressor): the same bytes on inputs made to reach every rule of the
// algorithm (window edges, chain cuts, ties, the lazy rule, stored blocks),
// on whole PNGs of generated images, and on every picture file of the
// corpora.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "materials/Materials.h"
#include "materials/PngCompressor.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compressed(unsigned char* (*compress)(unsigned char*, int, int*, int), Bytes input, int quality) {
    int length = 0;
    unsigned char* out = compress(input.data(), static_cast<int>(input.size()), &length, quality);
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {};
    Bytes bytes(out, out + length);
    std::free(out);
    return bytes;
}

// A deterministic stream of 32-bit values.
struct Noise {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// n bytes of a period-long random pattern repeated: matches at exactly that
// distance, so periods around 32 KiB test the window's edges. Bytes of a
// few values (mask) give short matches everywhere as well.
Bytes Periodic(size_t n, size_t period, uint32_t seed, uint8_t mask = 0xFF) {
    Noise noise{seed};
    Bytes pattern(period);
    for (uint8_t& byte : pattern) byte = static_cast<uint8_t>(noise.Next() & mask);
    Bytes bytes(n);
    for (size_t at = 0; at < n; ++at) bytes[at] = pattern[at % period];
    return bytes;
}

struct InputShape {
    const char* name;
    std::function<Bytes(size_t n)> make;
};

const std::vector<InputShape>& InputShapes() {
    static const std::vector<InputShape> shapes = {
        // Incompressible: the stored blocks, one and several.
        {"random", [](size_t n) { Noise noise{static_cast<uint32_t>(n * 7 + 1)}; Bytes b(n); for (uint8_t& x : b) x = uint8_t(noise.Next()); return b; }},
        // Runs of 258 bytes and longer, ties between equally long matches.
        {"constant", [](size_t n) { return Bytes(n, 0xA5); }},
        {"gradient", [](size_t n) { Bytes b(n); for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 3 + i / 256); return b; }},
        // Few symbols: many hash collisions, chains that fill and are cut.
        {"four symbols", [](size_t n) { Noise noise{99}; Bytes b(n); for (uint8_t& x : b) x = uint8_t(noise.Next() & 3); return b; }},
        // Random run lengths of random bytes: matches that a longer one one
        // byte later overrides (the lazy rule).
        {"runs", [](size_t n) {
             Noise noise{5};
             Bytes b;
             while (b.size() < n) b.insert(b.end(), std::min<size_t>(n - b.size(), noise.Next() % 9 + 1), uint8_t(noise.Next() % 5));
             return b;
         }},
        {"period 3", [](size_t n) { return Periodic(n, 3, 11); }},
        {"period 259", [](size_t n) { return Periodic(n, 259, 12); }},
        {"period 32766", [](size_t n) { return Periodic(n, 32766, 13); }},
        {"period 32767", [](size_t n) { return Periodic(n, 32767, 14); }},
        {"period 32768", [](size_t n) { return Periodic(n, 32768, 15); }},
        {"period 32769", [](size_t n) { return Periodic(n, 32769, 16); }},
        // A short match at each position and a long one a window away from
        // the next: the lazy rule's window ends one byte earlier.
        {"sixteen symbols, period 32767", [](size_t n) { return Periodic(n, 32767, 17, 15); }},
        {"sixteen symbols, period 32768", [](size_t n) { return Periodic(n, 32768, 18, 15); }},
        // Filtered rows as the PNG writer makes them: a filter byte, then
        // small differences.
        {"rows", [](size_t n) {
             Noise noise{77};
             Bytes b(n);
             for (size_t i = 0; i < n; ++i) b[i] = i % 97 == 0 ? uint8_t(i / 97 % 5) : uint8_t(noise.Next() % 7);
             return b;
         }},
    };
    return shapes;
}

TEST(PngCompressor, MakesStbsBytesOnEveryShapeSizeAndLevel) {
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 8, 9, 31, 258, 259, 1000, 32767, 32768, 65535, 65536, 100003, 300000};
    // 8 is the PNG writer's level; others change the chains' length.
    const int qualities[] = {8, 0, 5, 13};
    for (const InputShape& shape : InputShapes()) {
        for (const size_t size : sizes) {
            const Bytes input = shape.make(size);
            for (const int quality : qualities) {
                const Bytes ours = Compressed(CompressLikeStb, input, quality);
                const Bytes stbs = Compressed(stbi_zlib_compress, input, quality);
                ASSERT_EQ(ours, stbs) << shape.name << ", " << size << " bytes, level " << quality;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Whole PNGs: the plug-in's encoder against libstb's writer.

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes StbPng(const Bytes& pixels, int width, int height, int components) {
    Bytes png;
    EXPECT_NE(stbi_write_png_to_func(Append, &png, width, height, components, pixels.data(), width * components), 0);
    return png;
}

Bytes OurPng(const Bytes& pixels, int width, int height, int components) {
    PixelView view;
    view.width = width;
    view.height = height;
    view.component = components;
    view.bits = 8;
    view.pixelType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    view.data = pixels.data();
    view.size = pixels.size();
    Bytes png;
    EXPECT_TRUE(EncodePng(view, png));
    return png;
}

TEST(PngCompressor, WholePngsOfGeneratedImagesAreStbs) {
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {2, 3}, {17, 5}, {64, 64}, {255, 3}, {3, 700}, {513, 200}, {1024, 1024}};
    struct Pattern {
        const char* name;
        uint8_t (*value)(int x, int y, int channel, Noise& noise);
    } patterns[] = {
        {"random", [](int, int, int, Noise& noise) { return uint8_t(noise.Next()); }},
        {"constant", [](int, int, int channel, Noise&) { return uint8_t(40 + channel); }},
        {"gradient", [](int x, int y, int channel, Noise&) { return uint8_t(x * (channel + 1) + y); }},
        {"gradient and noise", [](int x, int y, int channel, Noise& noise) { return uint8_t(x + 2 * y + channel + (noise.Next() & 3)); }},
    };
    for (const Size& size : sizes) {
        for (const Pattern& pattern : patterns) {
            for (const int components : {3, 4}) {
                Noise noise{uint32_t(size.width * 31 + size.height)};
                Bytes pixels(size_t(size.width) * size.height * components);
                for (size_t at = 0; at < pixels.size(); ++at) {
                    const int pixel = static_cast<int>(at / components);
                    pixels[at] = pattern.value(pixel % size.width, pixel / size.width, static_cast<int>(at % components), noise);
                }
                EXPECT_EQ(OurPng(pixels, size.width, size.height, components), StbPng(pixels, size.width, size.height, components))
                    << pattern.name << " " << size.width << " x " << size.height << " x " << components;
            }
        }
    }
}

// Every picture file of the corpora, decoded as the read decodes images
// (four channels, as tinygltf asks).
TEST(PngCompressor, EveryCorpusPictureEncodesToStbsBytes) {
    std::vector<std::string> folders = {"/usr/share/assimp/models", std::string(ORVEL_SHARED_DIR) + "/corpus"};
    size_t pictures = 0;
    for (const std::string& folder : folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".png" && extension != ".jpg" && extension != ".jpeg")) continue;
            int width = 0, height = 0, channels = 0;
            stbi_uc* decoded = stbi_load(entry.path().string().c_str(), &width, &height, &channels, 4);
            if (decoded == nullptr) continue;  // not a picture stb reads, as for the read
            const Bytes pixels(decoded, decoded + size_t(width) * height * 4);
            stbi_image_free(decoded);
            EXPECT_EQ(OurPng(pixels, width, height, 4), StbPng(pixels, width, height, 4)) << entry.path();
            ++pictures;
        }
    }
    if (pictures == 0) GTEST_SKIP() << "no corpus with pictures here (assimp-testmodels, ../shared/corpus)";
}

}  // namespace
