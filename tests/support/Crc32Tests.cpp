// The eight-bytes-a-step CRC-32 against the definition computed bit by bit,
// on every length around the steps' edges.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/Crc32.h"

namespace {

// Bits leave at the low end, so 0xEDB88320 is the CRC-32 polynomial in reversed bit order. Length
// 0 skips the loop and gives ~~0u, which is 0, the value the next test expects for no bytes.
uint32_t BitwiseCrc32(const unsigned char* bytes, size_t length) {
    uint32_t crc = ~0u;
    for (size_t at = 0; at < length; ++at) {
        crc ^= bytes[at];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

TEST(Crc32, IsTheStandardCheckValue) {
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, sizeof(digits)), 0xCBF43926u);
    EXPECT_EQ(Crc32(digits, 0), 0u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionOnEveryLengthAndOffset) {
    std::vector<unsigned char> bytes(300);
    uint32_t state = 7;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    // Offsets 0 to 7 start the data at each position within an eight-byte step.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t length = 0; length + offset <= bytes.size(); ++length)
            ASSERT_EQ(Crc32(bytes.data() + offset, length), BitwiseCrc32(bytes.data() + offset, length))
                << length << " bytes from " << offset;
}

}  // namespace
