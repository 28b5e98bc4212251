// stb's PNG writer with the compressor of PngCompressor.h: a private copy in
// the plug-in, so that its global settings (level 8, no vertical flip, the
// filter chosen per row) are stb's defaults and nothing outside can change
// them, and no other module's copy of stb takes its calls.
#pragma once

// stbi_write_png_to_func of that copy: the whole PNG file in one call of
// write; 0 when the encoder fails. Throws std::bad_alloc when the
// compressor's memory cannot be had (stb's own would fail an assertion).
int WritePngToFunction(void (*write)(void* context, void* data, int size), void* context, int width, int height,
                       int components, const void* pixels, int strideBytes);
