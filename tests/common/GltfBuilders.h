// Building glTF inputs in code, for every test folder: the binary container
// and base64 for data uris (documents from JSON text: GltfModels.h). Needs no
// library, so that programs linking Debian's static Draco (which carries a
// tinygltf of its own) can use it without tinygltf.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Standard base64 (RFC 4648 alphabet) with '=' padding.
std::string Base64(const Bytes& bytes);

// A binary container: the header, the JSON chunk padded with blanks to 4
// bytes, and, when `bin` is not empty, a BIN chunk padded with zeros.
std::string Glb(std::string json, Bytes bin = {});
