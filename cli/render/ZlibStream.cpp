#include "cli/render/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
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
constexpr uint32_t Reversed(uint32_t code, int length) {
    uint32_t out = 0;
    for (int bit = 0; bit < length; ++bit) out |= ((code >> bit) & 1u) << (length - 1 - bit);
    return out;
}

// The fixed literal/length code of a symbol (0 to 287), reversed, and its length.
struct Code {
    uint32_t bits;
    int length;
};
constexpr Code FixedCode(int symbol) {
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

// The codes, worked out while compiling and small: made by the first piece
// as it started, a table of every distance's code (256 KB) kept all the
// threads waiting while one made it and faulted its pages.
struct Tables {
    Code literal[288] = {};
    // Per match length (3 to 258): the symbol's code with its extra bits
    // already behind it.
    Code length[kMaxMatch + 1] = {};
    // The distance symbol of distance d: at d - 1 below 256, else at 256 +
    // (d - 1) / 128 (the symbols from 16 on start at multiples of 128, plus
    // 1); and each symbol's code, reversed.
    uint8_t distanceSymbol[512] = {};
    uint32_t distanceCode[30] = {};
    constexpr Tables() {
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
            distanceCode[code] = Reversed(static_cast<uint32_t>(code), 5);
            const int end = code + 1 < 30 ? kDistanceBase[code + 1] : static_cast<int>(kWindow) + 1;
            for (int value = kDistanceBase[code]; value < end; ++value) {
                const int d = value - 1;
                distanceSymbol[d < 256 ? d : 256 + (d >> 7)] = static_cast<uint8_t>(code);
            }
        }
    }
    // The code of a distance (1 to 32768) with its extra bits behind it.
    Code Distance(size_t distance) const {
        const size_t d = distance - 1;
        const int symbol = distanceSymbol[d < 256 ? d : 256 + (d >> 7)];
        return {distanceCode[symbol] | static_cast<uint32_t>(distance - kDistanceBase[symbol]) << 5,
                5 + kDistanceExtra[symbol]};
    }
};
constexpr Tables kTables;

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

// The Adler-32 of two runs of bytes from theirs, the second's length given.
uint32_t Adler32Joined(uint32_t first, uint32_t second, size_t secondLength) {
    constexpr uint64_t kBase = 65521;
    const uint64_t rest = secondLength % kBase;
    const uint64_t a = ((first & 0xFFFF) + (second & 0xFFFF) + kBase - 1) % kBase;
    const uint64_t b = (rest * (first & 0xFFFF) % kBase + (first >> 16) + (second >> 16) + kBase - rest) % kBase;
    return static_cast<uint32_t>(b << 16 | a);
}

// Pieces of this many bytes are compressed on their own, each on any of
// the threads: their matches reach back within the piece only, and each but
// the last ends its block and an empty stored block after it (as a flush
// does), which ends the piece on a byte, so that the pieces' bytes join into
// one stream. The size is fixed: the stream is the same whatever the
// threads. A picture of fewer bytes is one piece, the stream of one block.
constexpr size_t kPiece = size_t{1} << 16;

struct Piece {
    unsigned char* bytes;  // room for WorstPiece of the piece
    size_t length = 0;
    uint32_t adler = 1;
};

constexpr size_t kTableEntries = size_t{1} << kHashBits;

// At most 9 bits a byte, the block's 3 bits and end code, the header and
// the stored block after it.
size_t WorstPiece(size_t size) { return size / 8 * 9 + size % 8 * 2 + 16; }

// recent: the match table of the thread compressing the piece, kTableEntries.
void CompressPiece(const unsigned char* data, size_t first, size_t end, bool last, uint16_t* recent, Piece& piece) {
    BitWriter writer(piece.bytes);
    if (first == 0) {
        writer.Put(0x78, 8);  // deflate, 32 KB window
        writer.Put(0x01, 8);  // no dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
    }
    writer.Put(last ? 1 : 0, 1);  // the last block
    writer.Put(1, 2);             // fixed codes

    // Positions within the piece, which fit 16 bits: the table stays below
    // the size the allocator maps from the system (and unmaps again, which
    // stalls every thread). The last three positions are never entered, so
    // the highest value can mean none.
    constexpr uint16_t kNone = UINT16_MAX;
    static_assert(kPiece - 1 <= kNone, "a piece's positions fit 16 bits");
    std::fill(recent, recent + kTableEntries, kNone);
    size_t at = first;
    while (at < end) {
        size_t matched = 0, distance = 0;
        if (end - at >= kMinMatch) {
            const uint32_t hash = Hash(data + at);
            const uint16_t entered = recent[hash];
            recent[hash] = static_cast<uint16_t>(at - first);
            const size_t candidate = first + entered;
            if (entered != kNone && at - candidate <= kWindow) {
                const size_t most = std::min(kMaxMatch, end - at);
                while (matched < most && data[candidate + matched] == data[at + matched]) ++matched;
                distance = at - candidate;
            }
        }
        if (matched >= kMinMatch) {
            const Code& lengthCode = kTables.length[matched];
            const Code distanceCode = kTables.Distance(distance);
            writer.Put(lengthCode.bits, lengthCode.length);
            writer.Put(distanceCode.bits, distanceCode.length);
            at += matched;
        } else {
            const Code& literal = kTables.literal[data[at]];
            writer.Put(literal.bits, literal.length);
            ++at;
        }
    }
    const Code& endCode = kTables.literal[256];
    writer.Put(endCode.bits, endCode.length);
    if (!last) {
        writer.Put(0, 3);  // a stored block, not the last
        writer.Flush();
        for (unsigned char byte : {0x00, 0x00, 0xFF, 0xFF}) writer.Byte(byte);  // of no bytes
    }
    writer.Flush();
    piece.length = writer.Length();
    piece.adler = Adler32(data + first, end - first);
}

size_t PieceCount(size_t size) { return std::max<size_t>(1, (size + kPiece - 1) / kPiece); }

// The pieces' rooms side by side, each on cache lines of its own, and the
// checksum after them: the stream is made in place (a piece's worst holds
// the stream's header).
size_t PieceRoom() { return Scratch::Rounded(WorstPiece(kPiece)); }
size_t WorstStream(size_t size) { return PieceCount(size) * PieceRoom() + 4; }

}  // namespace

ScratchNeed ZlibScratchNeed(size_t size, size_t threads) {
    const size_t tables = threads * Scratch::Rounded(kTableEntries * sizeof(uint16_t));
    const size_t touched = tables + Scratch::Rounded(PieceCount(size) * sizeof(Piece));
    return {touched + Scratch::Rounded(WorstStream(size)), touched};
}

unsigned char* ZlibCompress(const unsigned char* data, size_t size, DrawingThreads& threads, Scratch& scratch, int* length) {
    const size_t pieceCount = PieceCount(size);
    if (pieceCount > (SIZE_MAX - 4) / PieceRoom() || WorstStream(size) > static_cast<size_t>(INT_MAX))
        return nullptr;
    unsigned char* out = nullptr;
    Piece* pieces = nullptr;
    try {
        // Taken here, on one thread, in the order ZlibScratchNeed counts.
        // A match table per thread, each on cache lines of its own.
        std::vector<uint16_t*> tables(threads.Count());
        for (uint16_t*& table : tables) table = static_cast<uint16_t*>(scratch.Take(kTableEntries * sizeof(uint16_t)));
        pieces = static_cast<Piece*>(scratch.Take(pieceCount * sizeof(Piece)));
        out = static_cast<unsigned char*>(scratch.Take(WorstStream(size)));
        for (size_t index = 0; index < pieceCount; ++index) new (&pieces[index]) Piece{out + index * PieceRoom()};
        threads.Run(pieceCount, [&](size_t index) {
            CompressPiece(data, index * kPiece, std::min(size, (index + 1) * kPiece), index + 1 == pieceCount,
                          tables[DrawingThreads::Worker()], pieces[index]);
        });
    } catch (const std::bad_alloc&) {
        return nullptr;  // stb's writer reports no picture
    }
    size_t written = 0;
    uint32_t checksum = 1;
    for (size_t index = 0; index < pieceCount; ++index) {
        std::memmove(out + written, pieces[index].bytes, pieces[index].length);  // down, behind the one before
        written += pieces[index].length;
        const size_t pieceSize = std::min(size, (index + 1) * kPiece) - index * kPiece;
        checksum = index == 0 ? pieces[0].adler : Adler32Joined(checksum, pieces[index].adler, pieceSize);
    }
    for (int shift = 24; shift >= 0; shift -= 8) out[written++] = static_cast<unsigned char>(checksum >> shift);
    *length = static_cast<int>(written);
    return out;
}
