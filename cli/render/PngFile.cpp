// stb's PNG writer compiled here with its compressor replaced, its functions
// static to this file, so that the system's copy of stb keeps its own.
#include "cli/render/PngFile.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>

#include "cli/render/ZlibStream.h"
#include "platform/Platform.h"
#include "support/Crc32.h"

namespace {

// The threads of the encode running on this thread: stb's writer hands its
// compressor no context of the caller's.
thread_local DrawingThreads* t_threads = nullptr;
thread_local Scratch* t_scratch = nullptr;

unsigned char* Compress(unsigned char* data, int length, int* compressedLength, int /*quality*/) {
    return ZlibCompress(data, static_cast<size_t>(length), *t_threads, *t_scratch, compressedLength);
}

// stb's writer's blocks, from the scratch: a block it has freed is given
// again to a later request it holds, so that the file, asked for after the
// rows are freed, takes their block and the scratch needs no room of its
// own for it. All return at once when the next encode resets the scratch.
struct StbBlock {
    void* at;
    size_t size;
    bool free;
};
constexpr int kStbBlocks = 8;  // stb's PNG writer asks for four
thread_local StbBlock t_blocks[kStbBlocks];
thread_local int t_blockCount = 0;

void* Take(size_t size) {
    for (int index = 0; index < t_blockCount; ++index)
        if (t_blocks[index].free && t_blocks[index].size >= size) {
            t_blocks[index].free = false;
            return t_blocks[index].at;
        }
    void* taken = nullptr;
    try {
        taken = t_scratch->Take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (t_blockCount < kStbBlocks) t_blocks[t_blockCount++] = {taken, size, false};
    return taken;
}

// (The zlib stream was not taken here, and is not given again.)
void Give(void* block) {
    for (int index = 0; index < t_blockCount; ++index)
        if (t_blocks[index].at == block) t_blocks[index].free = true;
}

// The rows stb copies a picture of width x height into, 3 bytes a pixel,
// each after its filter byte.
size_t RowBytes(int width, int height) { return (static_cast<size_t>(width) * 3 + 1) * static_cast<size_t>(height); }

}  // namespace

#define STBIW_MALLOC(size) Take(size)
// (Its PNG writer grows no block: only the compressor replaced here does.)
#define STBIW_REALLOC_SIZED(block, oldSize, newSize) static_cast<void*>(nullptr)
#define STBIW_FREE(block) Give(block)
// The chunks' CRC eight bytes a step (stb's takes one).
#define STBIW_CRC32(buffer, length) Crc32(buffer, static_cast<size_t>(length))
#define STBIW_ZLIB_COMPRESS Compress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

ScratchNeed PngScratchNeed(int width, int height, size_t threads) {
    // The rows, one row, and the compression's. (The file, its signature
    // and chunks around the stream, takes the rows' block where it fits.)
    const size_t rows = RowBytes(width, height);
    const size_t before = Scratch::Rounded(rows) + Scratch::Rounded(static_cast<size_t>(width) * 3);
    const ScratchNeed zlib = ZlibScratchNeed(rows, threads);
    return {before + zlib.bytes, before + zlib.touched};
}

std::vector<uint8_t> EncodePng(const Picture& picture, DrawingThreads& threads, Scratch& scratch) {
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
    scratch.Reset();
    t_blockCount = 0;
    t_threads = &threads;
    t_scratch = &scratch;
    const int written = stbi_write_png_to_func(append, &png, picture.width, picture.height, 3, picture.rgb.get(), picture.width * 3);
    t_threads = nullptr;
    t_scratch = nullptr;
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
