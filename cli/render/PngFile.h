// A drawing as a PNG file: stb_image_write's PNG writer over the fast zlib
// stream of ZlibStream.h, its rows unfiltered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/render/DrawingThreads.h"
#include "cli/render/Raster.h"
#include "cli/render/Scratch.h"

// What EncodePng takes of a scratch for a picture of width x height on the
// threads (their Count).
ScratchNeed PngScratchNeed(int width, int height, size_t threads);

// The bytes of the PNG file, a large picture's compressed on the threads,
// its working memory taken from the scratch (which it resets first); empty
// when it cannot be encoded.
std::vector<uint8_t> EncodePng(const Picture& picture, DrawingThreads& threads, Scratch& scratch);

// Writes the bytes of a PNG file; false when there are none or they cannot
// be written.
bool WritePng(const std::vector<uint8_t>& png, const std::string& path);
