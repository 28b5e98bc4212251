// The binary container's framing, read with one rule (see the header).
#include "boundary/GlbContainer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON", little-endian
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

uint32_t LoadUint32(const unsigned char* bytes) noexcept {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreUint32(unsigned char* bytes, uint32_t value) noexcept {
    for (int shift = 0; shift < 32; shift += 8) *bytes++ = static_cast<unsigned char>(value >> shift);
}

}  // namespace

GlbChunks ReadGlbChunks(const unsigned char* file, size_t atHand, uint64_t fileSize) noexcept {
    GlbChunks chunks;
    const size_t headers = GlbChunks::kHeaderBytes + GlbChunks::kChunkHeaderBytes;
    if (atHand < headers || std::memcmp(file, "glTF", 4) != 0) return chunks;
    chunks.container = true;
    chunks.declaredLength = LoadUint32(file + 8);
    chunks.jsonDeclared = LoadUint32(file + 12);
    chunks.jsonAtHand = std::min<size_t>(chunks.jsonDeclared, atHand - headers);

    const uint64_t jsonEnd = chunks.JsonEnd();
    const uint64_t length = chunks.declaredLength;
    if (jsonEnd > fileSize || chunks.jsonDeclared < 1 || length > fileSize || jsonEnd > length ||
        LoadUint32(file + 16) != kJsonChunk)
        return chunks;
    if (jsonEnd == length) {
        chunks.framed = true;  // no BIN chunk
        return chunks;
    }
    // The parser wants room for a chunk header and 4 bytes of payload, and
    // takes the payload's length against the declared length from the
    // chunk's header on (it does not count the 8 bytes of that header).
    if (jsonEnd + 12 > length || jsonEnd + GlbChunks::kChunkHeaderBytes > atHand) return chunks;
    const uint32_t binLength = LoadUint32(file + jsonEnd);
    if (binLength < 4 || binLength % 4 != 0 || uint64_t(binLength) + jsonEnd > length ||
        LoadUint32(file + jsonEnd + 4) != kBinChunk)
        return chunks;
    chunks.framed = true;
    chunks.binOffset = jsonEnd + GlbChunks::kChunkHeaderBytes;
    chunks.binLength = binLength;
    return chunks;
}

uint64_t GlbBytesToFraming(const GlbChunks& header) noexcept {
    return header.JsonEnd() + GlbChunks::kChunkHeaderBytes;
}

void WriteGlbLengths(unsigned char* container, uint32_t length, uint32_t jsonLength) noexcept {
    StoreUint32(container + 8, length);
    StoreUint32(container + 12, jsonLength);
}
