// Counts the calls of tinygltf's base64 decoder in this test executable: it
// defines tinygltf::base64_decode itself and exports it, so that the
// library's calls (through its procedure linkage table) bind here first; each
// counts and forwards to the library's own.
#pragma once

#include <cstddef>

size_t TinygltfBase64Calls() noexcept;
// False where the probe cannot stand between tinygltf and its decoder: the
// Windows build links tinygltf statically, with no interposition
// (Base64ProbeUnavailable.cpp); the count then stays 0.
bool TinygltfBase64CallsCounted() noexcept;
