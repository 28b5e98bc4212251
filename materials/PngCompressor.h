// The zlib compressor of the PNG writer: the bytes of stb_image_write's own
// compressor (stbi_zlib_compress), made faster.
//
// stb's PNG writer calls its compressor through STBIW_ZLIB_COMPRESS
// (PngWriter.cpp hands it this one). A picture's PNG must stay the bytes
// stb's own compressor gives, so the algorithm is stb's, step for step: one
// fixed-Huffman block; a 3-byte hash into 16384 chains; at each position the
// longest match in the 32 KiB window, the nearest of equally long ones; the
// chain cut to its newer half when it reaches 2 × quality entries; only the
// positions where a literal or a match starts enter the chains; a match is
// dropped for a literal when the next position has a longer one (the lazy
// rule, with stb's window of 32767 for the next position); a stream larger
// than stored blocks of 32767 bytes becomes those blocks; Adler-32 last.
// What differs is only how: fixed-size chains (a cache line a bucket at
// level 8) instead of growing arrays, matches compared eight bytes at a
// time, the nearest candidate first (so the search stops at the longest
// possible match) and the best kept by a maximum rather than a branch (past
// 8 bytes, a candidate first compared on the word that ends at the best's
// next byte), the lazy rule's search of the next position only for a match
// longer than this position's and kept as that position's own search, the
// chains of the next searches fetched ahead, and table-driven codes through
// a 64-bit bit buffer stored a word at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// stb's contract: a malloc'd zlib stream of data_len bytes of data, its
// length in *out_len; null when memory cannot be had. quality is stb's
// compression level (below 5 counts as 5, above 32767 as 32767).
unsigned char* CompressLikeStb(unsigned char* data, int data_len, int* out_len, int quality);

// An input that other threads are still writing, front to back: the
// compressor starts on its first bytes and asks for more only as it goes.
class GrowingInput {
public:
    // Returns once at least the first `needed` bytes are final, with how
    // many are; 0 when the rest never will be (its writing failed).
    virtual int WaitUntilFinal(int needed) = 0;

protected:
    ~GrowingInput() = default;
};

// CompressLikeStb on an input whose bytes become final as `input` says:
// the same stream, or null also when the input fails. It asks for bytes
// before it reads them, a few hundred ahead of where it codes.
unsigned char* CompressLikeStb(unsigned char* data, int data_len, int* out_len, int quality, GrowingInput& input);

// Bytes the PNG writer's hook holds at its peak for an input of inputBytes,
// beside the input: the rows' filter choice (PngRowFilters.h) and then
// CompressLikeStb, the chains and the output buffer sized for the worst case.
uint64_t CompressorBytesHeld(uint64_t inputBytes, int quality) noexcept;
