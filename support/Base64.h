// Base64 decoding at memory speed, with the leniency of the decoder that
// glTF data uris have always met in tinygltf: decoding stops at the first
// '=' or at the first character outside the alphabet (A-Z a-z 0-9 + /),
// whatever follows; a final group of n < 4 characters gives n - 1 bytes (none
// for a single character), and the unused low bits of a group are ignored.
// For every input the bytes are those of tinygltf's base64_decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The decoded bytes of text[0, size), replacing what out held. Returns the
// number of characters decoded (where decoding stopped).
size_t DecodeBase64(const char* text, size_t size, std::vector<uint8_t>& out);
