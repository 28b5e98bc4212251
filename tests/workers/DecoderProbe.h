// Counts the image decoder calls made through libstb in this test executable
// (the plug-in's reads decode with a copy of stb's decoder of their own): it
// defines stb's two decoding entry points itself and exports them, so that
// tinygltf's calls bind here first; each counts and forwards to libstb.
#pragma once

#include <cstddef>

size_t ImageDecoderCalls() noexcept;
