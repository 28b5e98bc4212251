// The PNG files of stb's PNG writer at its defaults (level 8, no vertical
// flip, the filter chosen per row), made by the plug-in's own code so that
// no setting of a copy of stb elsewhere in the process changes them.
#pragma once

// stbi_write_png_to_func's bytes: the whole PNG file in one call of write;
// 0 when the encoder fails. Throws std::bad_alloc when the compressor's
// memory cannot be had (stb's own would fail an assertion).
int WritePngToFunction(void (*write)(void* context, void* data, int size), void* context, int width, int height,
                       int components, const void* pixels, int strideBytes);
