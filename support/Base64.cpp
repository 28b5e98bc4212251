// Table-driven base64 decoding: four characters to three bytes per step.
#include "support/Base64.h"

#include <array>

namespace {

constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (uint8_t& entry : table) entry = kNotInAlphabet;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t value = 0; value < 64; ++value) table[static_cast<uint8_t>(alphabet[value])] = value;
    return table;
}

constexpr std::array<uint8_t, 256> kValues = MakeTable();

}  // namespace

size_t DecodeBase64(const char* text, size_t size, std::vector<uint8_t>& out) {
    const auto* input = reinterpret_cast<const unsigned char*>(text);
    out.resize(size / 4 * 3 + 2);
    uint8_t* output = out.data();
    size_t at = 0;
    // Whole groups while all four characters are in the alphabet.
    for (; at + 4 <= size; at += 4, output += 3) {
        const uint32_t a = kValues[input[at]], b = kValues[input[at + 1]], c = kValues[input[at + 2]],
                       d = kValues[input[at + 3]];
        if (((a | b | c | d) & 0x80) != 0) break;  // one is outside the alphabet
        const uint32_t bits = a << 18 | b << 12 | c << 6 | d;
        output[0] = static_cast<uint8_t>(bits >> 16);
        output[1] = static_cast<uint8_t>(bits >> 8);
        output[2] = static_cast<uint8_t>(bits);
    }
    // The last, partial group (fewer than four characters, or the group
    // the loop stopped in): up to the first character outside the alphabet
    // ('=' included).
    size_t rest = 0;
    uint32_t bits = 0;
    while (rest < 4 && at + rest < size && kValues[input[at + rest]] != kNotInAlphabet) {
        bits |= uint32_t(kValues[input[at + rest]]) << (18 - 6 * rest);
        ++rest;
    }
    if (rest > 1) *output++ = static_cast<uint8_t>(bits >> 16);
    if (rest > 2) *output++ = static_cast<uint8_t>(bits >> 8);
    out.resize(static_cast<size_t>(output - out.data()));
    return at + rest;
}
