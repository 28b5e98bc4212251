/*
 * Builds test input in memory: GLB containers, PNG images and deeply nested JSON arrays. Pixel
 * rows pass through MakePng, which wraps them in an uncompressed zlib stream and then in chunks
 * that carry their own length and CRC. The checksums match whatever bytes are given, while width,
 * height and format go into the header without being compared with the raw data, so a caller can
 * make an image whose header and content disagree.
 */
#include "tests/hostile/Fixtures.h"

#include <algorithm>

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

void PutU32BigEndian(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

uint32_t Crc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t Adler32(const Bytes& data) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& payload) {
    PutU32BigEndian(out, static_cast<uint32_t>(payload.size()));
    // The CRC covers type and payload but not the length, so the start is noted after the length
    // is written.
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    PutU32BigEndian(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

}  // namespace

Bytes MakeGlb(const std::string& json, const Bytes& bin, bool withBin) {
    return ToBytes(Glb(json, withBin ? bin : Bytes{}));
}

Bytes MakePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType, const Bytes& raw) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32BigEndian(header, width);
    PutU32BigEndian(header, height);
    header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
    PutPngChunk(out, "IHDR", header);
    // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
    Bytes zlib = {0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets its final block. With 70000 bytes,
    // the blocks hold 65535 and 4465, and only the second is marked last.
    do {
        size_t length = std::min<size_t>(raw.size() - at, 65535);
        bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(length));
        zlib.push_back(static_cast<unsigned char>(length >> 8));
        zlib.push_back(static_cast<unsigned char>(~length));
        zlib.push_back(static_cast<unsigned char>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    PutU32BigEndian(zlib, Adler32(raw));
    PutPngChunk(out, "IDAT", zlib);
    PutPngChunk(out, "IEND", {});
    return out;
}

Bytes MakeSmallPng(uint32_t width, uint32_t height) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x)
            raw.insert(raw.end(), {static_cast<unsigned char>(x * 40), static_cast<unsigned char>(y * 40), 200, 255});
    }
    return MakePng(width, height, 8, 6, raw);
}

std::string NestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
