// The plug-in's zlib compressor against stb's own (libstb's
// stbi_zlib_compress, the library's PNG writer with its built-in
// compressor): the same bytes on inputs made to reach every rule of the
// algorithm (window edges, chain cuts, ties, the lazy rule, stored blocks),
// on whole PNGs of generated images (the rows' filter choice as well), and on
// every picture file of the corpora.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "materials/Materials.h"
#include "materials/PngCompressor.h"
#include "materials/PngRowFilters.h"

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

// An input written only as far as the compressor asks, each time exactly
// that far: the slowest input there can be. Until a byte is asked for it
// holds another value, so a read past what was asked codes that value;
// from failFrom on the input fails instead.
class WrittenOnRequest final : public GrowingInput {
public:
    WrittenOnRequest(const Bytes& input, int failFrom) : m_input(input), m_failFrom(failFrom), m_bytes(input) {
        for (uint8_t& byte : m_bytes) byte = uint8_t(~byte * 37 + 11);
    }
    unsigned char* Data() { return m_bytes.data(); }
    int WaitUntilFinal(int needed) override {
        EXPECT_GT(needed, m_final) << "a wait for bytes final already";
        EXPECT_LE(needed, int(m_input.size()));
        if (needed > m_failFrom) return 0;
        std::copy(m_input.begin() + m_final, m_input.begin() + needed, m_bytes.begin() + m_final);
        m_final = needed;
        return needed;
    }

private:
    const Bytes& m_input;
    const int m_failFrom;
    Bytes m_bytes;
    int m_final = 0;
};

TEST(PngCompressor, ReadsOnlyTheBytesItWaitedForOnAGrowingInput) {
    const size_t sizes[] = {1, 4, 261, 262, 263, 1000, 65536, 300000};
    for (const InputShape& shape : InputShapes()) {
        for (const size_t size : sizes) {
            const Bytes input = shape.make(size);
            WrittenOnRequest growing(input, INT_MAX);
            int length = 0;
            unsigned char* out = CompressLikeStb(growing.Data(), int(size), &length, 8, growing);
            ASSERT_NE(out, nullptr) << shape.name << ", " << size << " bytes";
            const Bytes ours(out, out + length);
            std::free(out);
            ASSERT_EQ(ours, Compressed(stbi_zlib_compress, input, 8)) << shape.name << ", " << size << " bytes";
        }
    }
}

TEST(PngCompressor, AGrowingInputThatFailsGivesNoStream) {
    const Bytes input = InputShapes()[2].make(100000);  // gradient
    // At the first wait, in the middle, and for the last byte (the one the
    // tail's literals and Adler-32 wait for).
    for (const int failFrom : {0, 50000, 99999}) {
        WrittenOnRequest growing(input, failFrom);
        int length = -1;
        EXPECT_EQ(CompressLikeStb(growing.Data(), int(input.size()), &length, 8, growing), nullptr) << failFrom;
        EXPECT_EQ(length, -1) << failFrom;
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

// The filtered rows inside a PNG of stb's writer (one IDAT chunk after the
// 33 bytes of signature and header), inflated; empty if it is not one.
Bytes FilteredRows(const Bytes& png) {
    if (png.size() < 41) return {};
    const uint32_t length = uint32_t(png[33]) << 24 | uint32_t(png[34]) << 16 | uint32_t(png[35]) << 8 | png[36];
    if (length > png.size() - 41) return {};
    int inflatedLength = 0;
    char* inflated = stbi_zlib_decode_malloc(reinterpret_cast<const char*>(png.data() + 41), int(length), &inflatedLength);
    if (inflated == nullptr) return {};
    Bytes rows(inflated, inflated + inflatedLength);
    stbi_image_free(inflated);
    return rows;
}

// Our PNG against libstb's, byte for byte; where they differ, the first row
// whose filter or bytes differ says which rule of the filter choice broke.
void ExpectStbsPng(const Bytes& pixels, int width, int height, int components, const std::string& what) {
    const Bytes ours = OurPng(pixels, width, height, components);
    const Bytes stbs = StbPng(pixels, width, height, components);
    if (ours == stbs) return;
    const Bytes ourRows = FilteredRows(ours);
    const Bytes stbRows = FilteredRows(stbs);
    const size_t pitch = size_t(width) * components + 1;
    ASSERT_EQ(ourRows.size(), stbRows.size()) << what;
    for (size_t row = 0; row * pitch < ourRows.size(); ++row) {
        ASSERT_EQ(int(ourRows[row * pitch]), int(stbRows[row * pitch])) << what << ": the filter of row " << row;
        ASSERT_TRUE(std::equal(ourRows.begin() + row * pitch, ourRows.begin() + (row + 1) * pitch, stbRows.begin() + row * pitch))
            << what << ": the filtered bytes of row " << row;
    }
    ADD_FAILURE() << what << ": the same rows, compressed differently";
}

// The rows' bands as the compressor reads them: whatever WaitUntilFinal
// says is final is stb's filtered rows at once, while the later bands are
// still being filtered (a thread sanitizer run sees any read that is not
// ordered after its band's writes).
TEST(PngCompressor, RowBandsAreStbsRowsOnceFinal) {
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {7, 127}, {7, 128}, {513, 200}, {1024, 1024}, {3, 5000}};
    for (const Size& size : sizes) {
        Noise noise{uint32_t(size.width + size.height)};
        const size_t bytes = size_t(size.width) * 4;
        Bytes pixels(bytes * size.height);
        for (size_t at = 0; at < pixels.size(); ++at) pixels[at] = uint8_t(at / 4 % 251 + (noise.Next() & 7));
        const Bytes stbRows = FilteredRows(StbPng(pixels, size.width, size.height, 4));
        Bytes rows;
        for (int row = 0; row < size.height; ++row) {
            rows.push_back(0);
            rows.insert(rows.end(), pixels.begin() + row * bytes, pixels.begin() + (row + 1) * bytes);
        }
        ASSERT_EQ(rows.size(), stbRows.size());
        const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height);
        RowFiltering filtering(rows.data(), size.width, size.height, 4);
        for (int final = 0; final < int(rows.size());) {
            const int now = filtering.WaitUntilFinal(final + 1);
            ASSERT_GT(now, final) << what;
            ASSERT_EQ(now % int(bytes + 1), 0) << what << ": whole rows";
            ASSERT_TRUE(std::equal(rows.begin() + final, rows.begin() + now, stbRows.begin() + final))
                << what << ": the rows before byte " << now;
            final = now;
        }
    }
}

struct ImagePattern {
    const char* name;
    uint8_t (*value)(int x, int y, int channel, Noise& noise);
};

const ImagePattern kImagePatterns[] = {
    {"random", [](int, int, int, Noise& noise) { return uint8_t(noise.Next()); }},
    // Every filter sums to the same on the rows below the first (none
    // first among equals).
    {"zero", [](int, int, int, Noise&) { return uint8_t(0); }},
    {"constant", [](int, int, int channel, Noise&) { return uint8_t(40 + channel); }},
    {"gradient", [](int x, int y, int channel, Noise&) { return uint8_t(x * (channel + 1) + y); }},
    {"gradient and noise", [](int x, int y, int channel, Noise& noise) { return uint8_t(x + 2 * y + channel + (noise.Next() & 3)); }},
    // Equal rows: up and Paeth both leave zeros (up first among equals).
    {"columns", [](int x, int, int channel, Noise&) { return uint8_t(x * 7 + channel * 50); }},
    // Halving along the row: on the first row the average with the row of
    // zeros above wins, and below it average and Paeth tie.
    {"halving", [](int x, int, int, Noise&) { return uint8_t(200 >> (x % 8)); }},
    // Signed magnitudes: bytes at and around 128, where a sum of unsigned
    // bytes or a wrong sign would choose another filter.
    {"near 128", [](int x, int y, int, Noise& noise) { return uint8_t(128 + (x + y) % 3 - 1 + (noise.Next() % 5 == 0 ? 127 : 0)); }},
    // A new pattern every few rows: the filter changes from row to row.
    {"stripes", [](int x, int y, int channel, Noise& noise) {
         switch (y % 5) {
             case 0: return uint8_t(noise.Next());
             case 1: return uint8_t(x * 3 + channel);
             case 2: return uint8_t(y * 5);
             case 3: return uint8_t(200 >> (x % 8));
             default: return uint8_t(x * y + channel);
         }
     }},
};

TEST(PngCompressor, WholePngsOfGeneratedImagesAreStbs) {
    // One pixel, one row, one column, odd widths, and heights that make
    // several bands of rows, evenly split or not.
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {17, 5}, {1, 300}, {300, 1}, {64, 64}, {255, 3},
                 {3, 700}, {31, 128}, {7, 129}, {513, 200}, {101, 1031}, {1024, 1024}};
    for (const Size& size : sizes) {
        for (const ImagePattern& pattern : kImagePatterns) {
            for (int components = 1; components <= 4; ++components) {
                // The largest only where the compressor, not the filter
                // choice, is what it adds.
                if (size.width == 1024 && components != 3) continue;
                Noise noise{uint32_t(size.width * 31 + size.height)};
                Bytes pixels(size_t(size.width) * size.height * components);
                for (size_t at = 0; at < pixels.size(); ++at) {
                    const int pixel = static_cast<int>(at / components);
                    pixels[at] = pattern.value(pixel % size.width, pixel / size.width, static_cast<int>(at % components), noise);
                }
                ExpectStbsPng(pixels, size.width, size.height, components,
                              std::string(pattern.name) + " " + std::to_string(size.width) + " x " +
                                  std::to_string(size.height) + " x " + std::to_string(components));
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
            ExpectStbsPng(pixels, width, height, 4, entry.path().string());
            ++pictures;
        }
    }
    if (pictures == 0) GTEST_SKIP() << "no corpus with pictures here (assimp-testmodels, ../shared/corpus)";
}

}  // namespace
