// The base64 probe where tinygltf is linked in statically (Windows): no call
// can be counted (see the header).
#include "tests/boundary/Base64Probe.h"

size_t TinygltfBase64Calls() noexcept { return 0; }
bool TinygltfBase64CallsCounted() noexcept { return false; }
