// The framing of a binary glTF container: the 12-byte header, the JSON chunk
// and the BIN chunk, read once with one rule for every part of the loader
// that looks inside a main file before the parser does.
//
// The rule: a file is a container when it holds the 20 bytes of the header
// and the first chunk's header and starts with "glTF"; its JSON text is the
// first chunk as declared, clipped to the bytes at hand. `framed` says
// whether the parser accepts the framing: exactly the checks tinygltf makes
// before it reads the JSON (the JSON chunk inside the file and inside the
// container's declared length, not empty, of type JSON; a BIN chunk, when
// the container declares more than the JSON, of at least 4 bytes, a multiple
// of 4, of type BIN, inside the declared length). A file that is not framed
// is refused by the parser before its JSON is read, so nothing done to its
// JSON beforehand can be seen; only the nesting pre-scan, which refuses with
// a message of its own, reads the clipped text of such a file.
#pragma once

#include <cstddef>
#include <cstdint>

struct GlbChunks {
    static constexpr size_t kHeaderBytes = 12;
    static constexpr size_t kChunkHeaderBytes = 8;

    bool container = false;
    bool framed = false;
    uint32_t declaredLength = 0;  // the header's length of the whole container
    // The JSON text: its offset in the file, its declared length and the
    // bytes of it at hand.
    size_t jsonOffset = kHeaderBytes + kChunkHeaderBytes;
    uint32_t jsonDeclared = 0;
    size_t jsonAtHand = 0;
    // A framed container's BIN chunk: the payload's offset in the file and
    // its declared length (0 when the container has none).
    uint64_t binOffset = 0;
    uint32_t binLength = 0;

    // Where the JSON chunk ends: the header, the chunk's header and its
    // declared length (64 bits: the sum may pass 2^32).
    uint64_t JsonEnd() const noexcept { return uint64_t(jsonOffset) + jsonDeclared; }

    // The parser takes the BIN chunk's length against the declared length
    // from the chunk's header on, without that header's 8 bytes, and then
    // copies the payload: a framed chunk may end up to 8 bytes past a
    // container as long as the file. Such a container is refused before the
    // parser sees it, with the parser's words for that fault.
    bool BinChunkRunsPast(uint64_t fileSize) const noexcept {
        return framed && binLength > 0 && binOffset + binLength > fileSize;
    }
    static constexpr const char* kBinChunkPastTheFile = "BIN Chunk data length exceeds the GLB size.";
};

// Reads the framing from the first atHand bytes of a file of fileSize bytes
// (atHand <= fileSize). The BIN chunk's header is read when it lies within
// the bytes at hand; when it does not, `framed` stays false.
GlbChunks ReadGlbChunks(const unsigned char* file, size_t atHand, uint64_t fileSize) noexcept;

// Writes a container's length and its JSON chunk's length (both below
// 2^32) into its first 20 bytes, after the JSON chunk was rewritten.
void WriteGlbLengths(unsigned char* container, uint32_t length, uint32_t jsonLength) noexcept;

// How many bytes from the start of the file ReadGlbChunks needs to see the
// BIN chunk's header of a container whose first 20 bytes are at hand.
uint64_t GlbBytesToFraming(const GlbChunks& header) noexcept;
