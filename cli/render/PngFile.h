// A drawing as a PNG file: stb_image_write's PNG writer over the fast zlib
// stream of ZlibStream.h, every row filtered by its difference to the pixel
// on its left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/render/Raster.h"

// The bytes of the PNG file; empty when it cannot be encoded.
std::vector<uint8_t> EncodePng(const Picture& picture);

// Writes the PNG file; false when it cannot be written.
bool WritePng(const Picture& picture, const std::string& path);
