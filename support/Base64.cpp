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
    // The characters that decode: up to the first one outside the alphabet
    // ('=' included).
    size_t length = 0;
    while (length < size && kValues[input[length]] != kNotInAlphabet) ++length;

    const size_t groups = length / 4;
    const size_t rest = length % 4;
    out.resize(groups * 3 + (rest > 1 ? rest - 1 : 0));
    uint8_t* output = out.data();
    for (size_t group = 0; group < groups; ++group, input += 4, output += 3) {
        const uint32_t bits = uint32_t(kValues[input[0]]) << 18 | uint32_t(kValues[input[1]]) << 12 |
                              uint32_t(kValues[input[2]]) << 6 | uint32_t(kValues[input[3]]);
        output[0] = static_cast<uint8_t>(bits >> 16);
        output[1] = static_cast<uint8_t>(bits >> 8);
        output[2] = static_cast<uint8_t>(bits);
    }
    if (rest > 1) {
        uint32_t bits = 0;
        for (size_t at = 0; at < rest; ++at) bits |= uint32_t(kValues[input[at]]) << (18 - 6 * at);
        output[0] = static_cast<uint8_t>(bits >> 16);
        if (rest == 3) output[1] = static_cast<uint8_t>(bits >> 8);
    }
    return length;
}
