// Counts the image decoder calls made anywhere in this test executable: it
// defines stb's two decoding entry points itself and exports them, so that
// tinygltf's calls bind here first; each counts and forwards to libstb.
#pragma once

#include <cstddef>

size_t ImageDecoderCalls() noexcept;
