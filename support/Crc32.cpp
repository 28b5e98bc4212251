/*
 * Computes a CRC-32 from eight lookup tables built at compile time. Whole groups of eight bytes
 * are folded into the running value with one lookup per byte, and the bytes left over go one at a
 * time through the first table.
 */
#include "support/Crc32.h"

namespace {

// table[k][byte] is the CRC of byte followed by k zero bytes.
struct CrcTables {
    uint32_t table[8][256];
    constexpr CrcTables() : table() {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            table[0][byte] = crc;
        }
        // Appending a zero byte shifts the low byte out and folds it back through table[0], which
        // therefore has to be complete first.
        for (uint32_t byte = 0; byte < 256; ++byte)
            for (int k = 1; k < 8; ++k) table[k][byte] = table[k - 1][byte] >> 8 ^ table[0][table[k - 1][byte] & 0xFF];
    }
};
constexpr CrcTables kTables;

}  // namespace

uint32_t Crc32(const unsigned char* bytes, size_t length) noexcept {
    const auto& table = kTables.table;
    uint32_t crc = ~0u;
    for (; length >= 8; length -= 8, bytes += 8) {
        // Shifts assemble the word low byte first on every host. Its first byte has seven more
        // after it in the group, hence table[7].
        const uint32_t low = crc ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
        crc = table[7][low & 0xFF] ^ table[6][low >> 8 & 0xFF] ^ table[5][low >> 16 & 0xFF] ^ table[4][low >> 24] ^
              table[3][bytes[4]] ^ table[2][bytes[5]] ^ table[1][bytes[6]] ^ table[0][bytes[7]];
    }
    for (; length > 0; --length) crc = crc >> 8 ^ table[0][(crc ^ *bytes++) & 0xFF];
    // Empty input gives 0, the complement of the untouched start value.
    return ~crc;
}
