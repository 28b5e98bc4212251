/*
 * Encodes bytes as Base64 text and packs JSON with an optional binary chunk into a GLB container,
 * both in memory.
 */
#include "tests/common/GltfBuilders.h"

#include <cstdint>

std::string Base64(const Bytes& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        // Missing bytes count as zero and their digits become '=': the single byte 0x4D gives
        // "TQ==".
        const uint32_t chunk = uint32_t(bytes[at]) << 16 | (at + 1 < bytes.size() ? uint32_t(bytes[at + 1]) << 8 : 0) |
                               (at + 2 < bytes.size() ? uint32_t(bytes[at + 2]) : 0);
        text += kDigits[chunk >> 18 & 63];
        text += kDigits[chunk >> 12 & 63];
        text += at + 1 < bytes.size() ? kDigits[chunk >> 6 & 63] : '=';
        text += at + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
    }
    return text;
}

std::string Glb(std::string json, Bytes bin) {
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin.push_back(0);
    std::string glb;
    auto word = [&glb](size_t value) {
        // Lowest byte first, whatever the host's byte order.
        for (int shift = 0; shift < 32; shift += 8) glb += static_cast<char>((value >> shift) & 0xFF);
    };
    glb += "glTF";
    word(2);
    // Lengths are taken after padding: two bytes of JSON grow to four, and without bin the total
    // is 12 + 8 + 4 = 24.
    word(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size()));
    word(json.size());
    glb += "JSON" + json;
    if (!bin.empty()) {
        word(bin.size());
        // The explicit length keeps the terminating zero byte, which is part of the chunk type.
        glb += std::string("BIN\0", 4);
        glb.append(bin.begin(), bin.end());
    }
    return glb;
}
