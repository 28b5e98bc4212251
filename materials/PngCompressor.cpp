// stb's zlib compressor, the same bytes faster (see the header for what is
// kept and what differs).
#include "materials/PngCompressor.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "materials/PngRowFilters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kHashBuckets = 16384;
constexpr int kWindow = 32768;
constexpr int kLongestMatch = 258;

// deflate's length and distance codes: the first length or distance of
// each code and its extra bits, as stb lists them.
constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint32_t Reversed(uint32_t code, int bits) {
    uint32_t result = 0;
    for (int bit = 0; bit < bits; ++bit) result = result << 1 | (code >> bit & 1);
    return result;
}

// A code as it enters the bit stream (first bit lowest) and its length.
struct Code {
    uint32_t bits;
    uint32_t length;
};

// The fixed Huffman code of a literal or length symbol.
Code FixedCode(uint32_t symbol) {
    if (symbol <= 143) return {Reversed(0x30 + symbol, 8), 8};
    if (symbol <= 255) return {Reversed(0x190 + symbol - 144, 9), 9};
    if (symbol <= 279) return {Reversed(symbol - 256, 7), 7};
    return {Reversed(0xC0 + symbol - 280, 8), 8};
}

// Every literal, every match length (its symbol with the extra bits) and
// every distance code, computed once.
struct CodeTables {
    Code literal[256];
    Code length[kLongestMatch + 1];  // indexed by the length, 3 to 258
    // The distance code of distance d: distanceCode[d - 1] below 256, else
    // distanceCode[256 + ((d - 1) >> 7)], since from distance 257 on every
    // code spans whole multiples of 128.
    uint8_t distanceCode[512];
    Code distance[30];  // a distance code, before its extra bits

    CodeTables() {
        for (uint32_t byte = 0; byte < 256; ++byte) literal[byte] = FixedCode(byte);
        for (int matchLength = 3; matchLength <= kLongestMatch; ++matchLength) {
            int code = 0;
            while (code + 1 < 29 && matchLength >= kLengthBase[code + 1]) ++code;
            const Code symbol = FixedCode(257 + static_cast<uint32_t>(code));
            length[matchLength] = {symbol.bits | uint32_t(matchLength - kLengthBase[code]) << symbol.length,
                                   symbol.length + kLengthExtra[code]};
        }
        for (uint32_t code = 0; code < 30; ++code) distance[code] = {Reversed(code, 5), 5u + kDistanceExtra[code]};
        // One distance of each entry decides its code (the entries 256 and
        // 257 stand for no distance: those above 256 start at 258).
        for (int entry = 0; entry < 512; ++entry) {
            const int back = entry < 256 ? entry + 1 : ((entry - 256) << 7) + 1;
            uint8_t code = 0;
            while (code + 1 < 30 && back >= kDistanceBase[code + 1]) ++code;
            distanceCode[entry] = code;
        }
    }
};

const CodeTables& Tables() {
    static const CodeTables tables;
    return tables;
}

// stb's hash of the three bytes at data, to its bucket; inlined, since the
// next search waits for it.
[[gnu::always_inline]] inline uint32_t Bucket(const unsigned char* data) {
    uint32_t hash = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash & (kHashBuckets - 1);
}

uint64_t Load64(const unsigned char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// The bytes that agree before the first set bit of a XOR of two words.
int AgreeingBytes(uint64_t differ) {
    return (std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ)) / 8;
}

// How many of the first limit bytes of a and b agree, eight at a time.
int MatchLength(const unsigned char* a, const unsigned char* b, int limit) {
    int length = 0;
    while (length + 8 <= limit) {
        if (const uint64_t differ = Load64(a + length) ^ Load64(b + length); differ != 0)
            return length + AgreeingBytes(differ);
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// The match of candidate against here (limit bytes at most) when it is longer
// than best, else 0. Most candidates differ within their first eight bytes:
// one word comparison answers for those. hereWord is here's first eight
// bytes, read when limit is at least 8.
inline int LongerMatch(const unsigned char* candidate, const unsigned char* here, uint64_t hereWord, int limit,
                       int best) {
    if (limit >= 8) {
        if (const uint64_t differ = Load64(candidate) ^ hereWord; differ != 0) {
            const int agreeing = AgreeingBytes(differ);
            return agreeing > best ? agreeing : 0;
        }
        // Longer than best only if it agrees up to best's next byte.
        if (best >= 8 && candidate[best] != here[best]) return 0;
        const int matched = 8 + MatchLength(candidate + 8, here + 8, limit - 8);
        return matched > best ? matched : 0;
    }
    if (candidate[best] != here[best]) return 0;
    const int matched = MatchLength(candidate, here, limit);
    return matched > best ? matched : 0;
}

// Bits into the output, first bit lowest. Each code ends in an 8-byte store
// of the buffer, of which the whole bytes count: no branch on whether a
// word is full. The output keeps kBitSlack bytes beyond its last byte for it.
constexpr uint64_t kBitSlack = 8;

class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : m_out(out) {}

    // count at most 32 (a code and its extra bits are at most 31).
    void Put(uint32_t bits, uint32_t count) {
        m_buffer |= uint64_t(bits) << m_count;
        m_count += count;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_out, &m_buffer, sizeof(m_buffer));
        } else {
            for (int byte = 0; byte < 8; ++byte) m_out[byte] = static_cast<unsigned char>(m_buffer >> (8 * byte));
        }
        m_out += m_count >> 3;
        m_buffer >>= m_count & ~7u;
        m_count &= 7;
    }
    void Put(const Code& code) { Put(code.bits, code.length); }

    // The last bits, padded with zeros to a whole byte; returns the end.
    unsigned char* Finish() {
        if (m_count > 0) *m_out++ = static_cast<unsigned char>(m_buffer);
        return m_out;
    }

private:
    unsigned char* m_out;
    uint64_t m_buffer = 0;
    uint32_t m_count = 0;
};

// The newest entries of one bucket, oldest first: at most 2 × quality, cut
// to the newer quality when full, as stb's stretchy arrays are. At level 8 a
// bucket is 16 positions, one cache line.
class Chains {
public:
    explicit Chains(int quality)
        : m_capacity(2 * static_cast<uint32_t>(quality)),
          m_positions(static_cast<uint32_t*>(::operator new[](size_t(kHashBuckets) * m_capacity * sizeof(uint32_t),
                                                              std::align_val_t{64}, std::nothrow))),
          m_counts(new (std::nothrow) uint16_t[kHashBuckets]()) {}
    bool Usable() const { return m_positions != nullptr && m_counts != nullptr; }

    const uint32_t* Entries(uint32_t bucket) const { return m_positions.get() + size_t(bucket) * m_capacity; }
    void Prefetch(uint32_t bucket) const { __builtin_prefetch(Entries(bucket)); }
    uint32_t Count(uint32_t bucket) const { return m_counts[bucket]; }

    void Add(uint32_t bucket, uint32_t position) {
        uint32_t* entries = m_positions.get() + size_t(bucket) * m_capacity;
        uint16_t& count = m_counts[bucket];
        if (count == m_capacity) {
            const uint32_t kept = m_capacity / 2;
            std::memmove(entries, entries + kept, kept * sizeof(uint32_t));
            count = static_cast<uint16_t>(kept);
        }
        entries[count++] = position;
    }

private:
    struct AlignedDelete {
        void operator()(uint32_t* positions) const { ::operator delete[](positions, std::align_val_t{64}); }
    };
    uint32_t m_capacity;
    std::unique_ptr<uint32_t[], AlignedDelete> m_positions;
    std::unique_ptr<uint16_t[]> m_counts;
};

uint64_t StoredBlocks(uint64_t length) { return (length + 32766) / 32767; }

// Bytes of the output at most: the zlib header, the block with every byte a
// 9-bit literal (no match costs more than 9 bits a byte), the end code,
// Adler-32 and the bit writer's slack; or stb's stored blocks, whichever is
// larger.
uint64_t OutputCapacity(uint64_t length) {
    const uint64_t coded = 2 + (3 + 9 * length + 7 + 7) / 8 + 4 + kBitSlack;
    const uint64_t stored = 2 + length + 5 * StoredBlocks(length) + 4;
    return std::max(coded, stored);
}

uint32_t Adler32(const unsigned char* data, size_t length) {
    uint32_t s1 = 1;
    uint32_t s2 = 0;
    while (length > 0) {
        // 5552 bytes at most before s2 could pass 2^32.
        size_t block = std::min<size_t>(length, 5552);
        length -= block;
#if defined(__SSE2__)
        // Sixteen bytes a step: s1 gains their sum, and s2 sixteen times s1
        // before them plus their sum weighted 16 down to 1.
        if (const size_t wide = block & ~size_t(15); wide > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero;          // the bytes' sum so far, in two 64-bit lanes
            __m128i sumsBefore = zero;    // the sums before each step, added up
            __m128i weighted = zero;      // in four 32-bit lanes
            for (size_t at = 0; at < wide; at += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
                sumsBefore = _mm_add_epi64(sumsBefore, sums);
                sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
            }
            uint64_t lanes[2];
            uint32_t weightLanes[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
            const uint64_t sum = lanes[0] + lanes[1];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sumsBefore);
            const uint64_t before = lanes[0] + lanes[1];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(weightLanes), weighted);
            const uint64_t weights = uint64_t(weightLanes[0]) + weightLanes[1] + weightLanes[2] + weightLanes[3];
            s2 = uint32_t((s2 + 16 * (wide / 16 * s1 + before) + weights) % 65521);
            s1 = uint32_t((s1 + sum) % 65521);
            data += wide;
            block -= wide;
        }
#endif
        for (; block >= 4; block -= 4, data += 4) {
            s1 += data[0];
            s2 += s1;
            s1 += data[1];
            s2 += s1;
            s1 += data[2];
            s2 += s1;
            s1 += data[3];
            s2 += s1;
        }
        for (; block > 0; --block) {
            s1 += *data++;
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    return s2 << 16 | s1;
}

// The longest match of the bytes at position among the chain's entries
// (oldest first), the nearest of equally long ones: searched nearest first
// so that a later candidate must be strictly longer (stb's forward search
// keeps the last of equally long ones), and the first entry outside the
// window ends the search. At least 3 bytes, else at is -1.
struct Match {
    int length = 2;
    int at = -1;
};

// The match a best key (length above entry index) stands for, none if it is
// no longer than beat.
Match Decoded(uint32_t bestKey, int beat, const uint32_t* entries) {
    if (int(bestKey >> 16) <= beat) return {};
    return {int(bestKey >> 16), static_cast<int>(entries[bestKey & 0xFFFF])};
}

// LongestMatch's search once its best is 8 bytes or longer, over the entries
// below entry: a candidate is longer only if it agrees on the first 8 bytes
// and on the 8 that end at the best's next byte, both compared as words, so
// that most candidates of a smooth picture's long matches cost no branch the
// data decides. Kept out of line, so that the search of short matches keeps
// its registers.
[[gnu::noinline]] Match LongerThanEight(const unsigned char* data, const unsigned char* here, uint64_t hereWord, int limit,
                                        int beforeWindow, const uint32_t* entries, uint32_t entry, uint32_t bestKey,
                                        int beat) {
    // The best length kept beside its key and the entries walked by a
    // pointer: this loop's instructions are much of a long match's cost.
    int best = int(bestKey >> 16);
    size_t endAt = size_t(best - 7);
    uint64_t hereEnd = Load64(here + endAt);
    for (const uint32_t* at = entries + entry; at != entries;) {
        const int candidate = static_cast<int>(*--at);
        if (candidate <= beforeWindow) break;
        const unsigned char* bytes = data + candidate;
        if (((Load64(bytes) ^ hereWord) | (Load64(bytes + endAt) ^ hereEnd)) != 0) [[likely]]
            continue;
        if (const int matched = LongerMatch(bytes, here, hereWord, limit, best); matched != 0) {
            best = matched;
            bestKey = uint32_t(matched) << 16 | uint32_t(at - entries);
            if (matched == limit) break;
            endAt = size_t(matched - 7);
            hereEnd = Load64(here + endAt);
        }
    }
    return Decoded(bestKey, beat, entries);
}

// Only a match longer than beat counts (at least 2, below limit): the lazy
// rule needs the next position's match only when it is longer than this
// position's, and a search that knows it skips the candidates too short.
Match LongestMatch(const unsigned char* data, int length, int position, const uint32_t* entries, uint32_t count,
                   int beat = 2) {
    const unsigned char* here = data + position;
    const int limit = std::min(kLongestMatch, length - position);
    const int beforeWindow = position - kWindow;
    Match best{beat, -1};
    if (limit < 8) {
        // The input's last bytes: no word to compare.
        for (const uint32_t* entry = entries + count; entry != entries;) {
            const int candidate = static_cast<int>(*--entry);
            if (candidate <= beforeWindow) break;
            if (const int matched = LongerMatch(data + candidate, here, 0, limit, best.length); matched != 0) {
                best = {matched, candidate};
                // None longer can follow (and best must stay below limit).
                if (matched == limit) break;
            }
        }
        return best;
    }
    // The best so far as one number, its length above its entry's index:
    // the larger of two is the longer match or, as long, the later entry
    // (the nearer, which is visited first), so a maximum keeps it without a
    // branch that the data decides.
    const uint64_t hereWord = Load64(here);
    uint32_t bestKey = uint32_t(beat) << 16;
    if (beat >= 8) return LongerThanEight(data, here, hereWord, limit, beforeWindow, entries, count, bestKey, beat);
    for (uint32_t entry = count; entry-- > 0;) {
        const int candidate = static_cast<int>(entries[entry]);
        if (candidate <= beforeWindow) break;
        if (const uint64_t differ = Load64(data + candidate) ^ hereWord; differ != 0) [[likely]] {
            bestKey = std::max(bestKey, uint32_t(AgreeingBytes(differ)) << 16 | entry);
            continue;
        }
        if (const int matched = LongerMatch(data + candidate, here, hereWord, limit, int(bestKey >> 16)); matched != 0) {
            bestKey = uint32_t(matched) << 16 | entry;
            if (matched == limit) break;
            // 8 bytes or more: the rest of the chain goes the long way.
            return LongerThanEight(data, here, hereWord, limit, beforeWindow, entries, entry, bestKey, beat);
        }
    }
    return Decoded(bestKey, beat, entries);
}

}  // namespace

uint64_t CompressorBytesHeld(uint64_t inputBytes, int quality) noexcept {
    const uint64_t level = uint64_t(std::clamp(quality, 5, 32767));
    const uint64_t chains = uint64_t(kHashBuckets) * (2 * level * sizeof(uint32_t) + sizeof(uint16_t));
    // Saturating: OutputCapacity is about 9/8 of its input.
    if (inputBytes > (UINT64_MAX - chains) / 2) return UINT64_MAX;
    return chains + OutputCapacity(inputBytes) + RowFilterBytesHeld(inputBytes);
}

namespace {

// The bytes after a position that coding it may read: the lazy rule's
// search at the next position (a match of kLongestMatch at most, compared
// within it) and the hash of the three bytes after the longest match's
// next position, which the search after the match starts from.
constexpr int kReadAhead = kLongestMatch + 4;

// Waits until coding at position reads only final bytes of the input's
// length; returns the last position that may then be coded (INT_MAX once
// every byte is final), -1 when the input failed.
int WaitToCode(GrowingInput& input, int position, int length) {
    const int needed = position < length - kReadAhead ? position + kReadAhead : length;
    const int final = input.WaitUntilFinal(needed);
    if (final < needed) return -1;
    return final >= length ? INT_MAX : final - kReadAhead;
}

unsigned char* Compress(unsigned char* data, int data_len, int* out_len, int quality, GrowingInput* growing) {
    // Two entries a level must fit the 16-bit counts.
    quality = std::clamp(quality, 5, 32767);
    const int length = std::max(data_len, 0);
    Chains chains(quality);
    if (!chains.Usable()) return nullptr;
    const uint64_t capacity = OutputCapacity(uint64_t(length));
    std::unique_ptr<unsigned char, decltype(&std::free)> output(static_cast<unsigned char*>(std::malloc(capacity)),
                                                                 &std::free);
    if (output == nullptr) return nullptr;
    unsigned char* const out = output.get();
    // One comparison a position: whether its coding may read past the
    // final bytes. The first position's (and its hash, read below) before
    // any.
    int lastCodable = growing == nullptr || length == 0 ? INT_MAX : WaitToCode(*growing, 0, length);
    if (lastCodable < 0) return nullptr;
    const CodeTables& tables = Tables();

    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x5e;  // level 1 in the header, as stb writes it
    BitWriter bits(out + 2);
    bits.Put(1, 1);  // the final block
    bits.Put(1, 2);  // fixed Huffman codes

    // stb's lazy rule compares this position's match with the next
    // position's, searched in the chains as they are after this position
    // entered them, within a window that ends where the next position's own
    // search would: so that search is the next position's search, and when
    // it wins (this position becomes a literal) the next position takes its
    // result instead of searching again. It looks only for a match longer
    // than this position's: when there is one, the longest is the one the
    // next position's own search would find.
    //
    // The buckets of a position and the next are hashed once, before they
    // are needed, and their chains fetched into the cache meanwhile: when a
    // match is found, the buckets where the search goes on are known while
    // the lazy rule still searches.
    int at = 0;
    Match carried;
    bool carriedOver = false;
    uint32_t bucket = length > 3 ? Bucket(data) : 0;
    uint32_t nextBucket = length > 3 ? Bucket(data + 1) : 0;
    while (at < length - 3) {
        if (at > lastCodable) [[unlikely]] {
            lastCodable = WaitToCode(*growing, at, length);
            if (lastCodable < 0) return nullptr;
        }
        const unsigned char* here = data + at;
        Match match = carriedOver ? carried : LongestMatch(data, length, at, chains.Entries(bucket), chains.Count(bucket));
        carriedOver = false;
        chains.Add(bucket, static_cast<uint32_t>(at));
        // A position the loop reaches and the one after it have three bytes
        // each to hash.
        const bool goesOn = match.at >= 0 && at + match.length < length - 3;
        uint32_t afterMatch = 0;
        uint32_t afterMatchNext = 0;
        if (goesOn) {
            afterMatch = Bucket(here + match.length);
            afterMatchNext = Bucket(here + match.length + 1);
            chains.Prefetch(afterMatch);
            chains.Prefetch(afterMatchNext);
        }
        if (match.at >= 0 && match.length < std::min(kLongestMatch, length - at - 1)) {
            const Match next =
                LongestMatch(data, length, at + 1, chains.Entries(nextBucket), chains.Count(nextBucket), match.length);
            if (next.at >= 0) {
                carried = next;
                carriedOver = true;
                match.at = -1;
            }
        }

        if (match.at >= 0) {
            const int distance = at - match.at;
            bits.Put(tables.length[match.length]);
            const uint8_t code = tables.distanceCode[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
            bits.Put(tables.distance[code].bits | uint32_t(distance - kDistanceBase[code]) << 5, tables.distance[code].length);
            at += match.length;
            bucket = afterMatch;
            nextBucket = afterMatchNext;
        } else {
            bits.Put(tables.literal[*here]);
            ++at;
            bucket = nextBucket;
            if (at < length - 3) {
                nextBucket = Bucket(data + at + 1);
                chains.Prefetch(nextBucket);
            }
        }
    }
    // The last literals, stored blocks and Adler-32 read to the end.
    if (lastCodable != INT_MAX && WaitToCode(*growing, length, length) < 0) return nullptr;
    for (; at < length; ++at) bits.Put(tables.literal[data[at]]);
    bits.Put(0, 7);  // end of block
    size_t size = static_cast<size_t>(bits.Finish() - out);

    // Stored blocks instead when the code came out larger than they are.
    if (uint64_t(size) > uint64_t(length) + 2 + 5 * StoredBlocks(uint64_t(length))) {
        size = 2;
        for (int done = 0; done < length;) {
            const int block = std::min(length - done, 32767);
            out[size++] = length - done == block ? 1 : 0;  // final or not, no compression
            out[size++] = static_cast<unsigned char>(block);
            out[size++] = static_cast<unsigned char>(block >> 8);
            out[size++] = static_cast<unsigned char>(~block);
            out[size++] = static_cast<unsigned char>(~block >> 8);
            std::memcpy(out + size, data + done, static_cast<size_t>(block));
            size += static_cast<size_t>(block);
            done += block;
        }
    }

    const uint32_t adler = Adler32(data, static_cast<size_t>(length));
    for (int shift = 24; shift >= 0; shift -= 8) out[size++] = static_cast<unsigned char>(adler >> shift);
    *out_len = static_cast<int>(size);
    return output.release();
}

}  // namespace

unsigned char* CompressLikeStb(unsigned char* data, int data_len, int* out_len, int quality) {
    return Compress(data, data_len, out_len, quality, nullptr);
}

unsigned char* CompressLikeStb(unsigned char* data, int data_len, int* out_len, int quality, GrowingInput& input) {
    return Compress(data, data_len, out_len, quality, &input);
}
