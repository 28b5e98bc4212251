#include "cli/render/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 4;  // what the hash sees
constexpr size_t kMaxMatch = 258;
constexpr int kHashBits = 15;

// The bits of a DEFLATE stream, least significant first, into a block sized
// for the worst case beforehand.
class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : m_out(out) {}
    void Put(uint32_t value, int count) {
        m_bits |= static_cast<uint64_t>(value) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out[m_length++] = static_cast<unsigned char>(m_bits);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void Flush() {
        if (m_count > 0) Put(0, 8 - m_count);
    }
    void Byte(unsigned char byte) { m_out[m_length++] = byte; }  // after Flush
    size_t Length() const { return m_length; }

private:
    unsigned char* m_out;
    size_t m_length = 0;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// Huffman codes go out most significant bit first: reversed here.
uint32_t Reversed(uint32_t code, int length) {
    uint32_t out = 0;
    for (int bit = 0; bit < length; ++bit) out |= ((code >> bit) & 1u) << (length - 1 - bit);
    return out;
}

// The fixed literal/length code of a symbol (0 to 287), reversed, and its length.
struct Code {
    uint32_t bits;
    int length;
};
Code FixedCode(int symbol) {
    if (symbol <= 143) return {Reversed(0x30 + symbol, 8), 8};
    if (symbol <= 255) return {Reversed(0x190 + symbol - 144, 9), 9};
    if (symbol <= 279) return {Reversed(symbol - 256, 7), 7};
    return {Reversed(0xC0 + symbol - 280, 8), 8};
}

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Tables {
    Code literal[288];
    // Per match length (3 to 258) and distance (1 to 32768): the symbol's
    // code with its extra bits already behind it.
    Code length[kMaxMatch + 1];
    Code distance[kWindow + 1];
    Tables() {
        for (int symbol = 0; symbol < 288; ++symbol) literal[symbol] = FixedCode(symbol);
        for (int code = 0; code < 29; ++code) {
            const int end = code + 1 < 29 ? kLengthBase[code + 1] : kMaxMatch + 1;
            for (int value = kLengthBase[code]; value < end && value <= static_cast<int>(kMaxMatch); ++value) {
                const Code symbol = literal[257 + code];
                length[value] = {symbol.bits | static_cast<uint32_t>(value - kLengthBase[code]) << symbol.length,
                                 symbol.length + kLengthExtra[code]};
            }
        }
        for (int code = 0; code < 30; ++code) {
            const int end = code + 1 < 30 ? kDistanceBase[code + 1] : static_cast<int>(kWindow) + 1;
            for (int value = kDistanceBase[code]; value < end; ++value)
                distance[value] = {Reversed(static_cast<uint32_t>(code), 5) | static_cast<uint32_t>(value - kDistanceBase[code]) << 5,
                                   5 + kDistanceExtra[code]};
        }
    }
};

uint32_t Adler32(const unsigned char* data, size_t size) {
    uint32_t a = 1, b = 0;
    while (size > 0) {
        const size_t run = std::min<size_t>(size, 5552);  // the sums cannot overflow before the modulo
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += run;
        size -= run;
    }
    return (b << 16) | a;
}

uint32_t Hash(const unsigned char* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return (word * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

unsigned char* ZlibCompress(const unsigned char* data, size_t size, int* length) {
    static const Tables tables;
    // At most 9 bits a byte, the block's 3 bits and end code, the header
    // and the checksum.
    const size_t worst = size / 8 * 9 + size % 8 * 2 + 16;
    if (worst > static_cast<size_t>(INT_MAX)) return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(worst));
    if (out == nullptr) return nullptr;
    BitWriter writer(out);
    writer.Put(0x78, 8);  // deflate, 32 KB window
    writer.Put(0x01, 8);  // no dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
    writer.Put(1, 1);     // the last block
    writer.Put(1, 2);     // fixed codes

    std::vector<uint32_t> recent(size_t{1} << kHashBits, UINT32_MAX);
    size_t at = 0;
    while (at < size) {
        size_t matched = 0, distance = 0;
        if (size - at >= kMinMatch) {
            const uint32_t hash = Hash(data + at);
            const uint32_t candidate = recent[hash];
            recent[hash] = static_cast<uint32_t>(at);
            if (candidate != UINT32_MAX && at - candidate <= kWindow) {
                const size_t most = std::min(kMaxMatch, size - at);
                while (matched < most && data[candidate + matched] == data[at + matched]) ++matched;
                distance = at - candidate;
            }
        }
        if (matched >= kMinMatch) {
            const Code& lengthCode = tables.length[matched];
            const Code& distanceCode = tables.distance[distance];
            writer.Put(lengthCode.bits, lengthCode.length);
            writer.Put(distanceCode.bits, distanceCode.length);
            at += matched;
        } else {
            const Code& literal = tables.literal[data[at]];
            writer.Put(literal.bits, literal.length);
            ++at;
        }
    }
    const Code& end = tables.literal[256];
    writer.Put(end.bits, end.length);
    writer.Flush();
    const uint32_t checksum = Adler32(data, size);
    for (int shift = 24; shift >= 0; shift -= 8) writer.Byte(static_cast<unsigned char>(checksum >> shift));
    *length = static_cast<int>(writer.Length());
    return out;
}
