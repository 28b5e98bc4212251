// The Windows build carries neither libwebp nor libavif (they are not among
// the libraries scripts/windows-deps.sh cross-builds): WebP and AVIF images
// are recognised by their signature, refused by name at load, and a texture
// that names one through its extension falls back to its source image.
#include "materials/Materials.h"

bool DecodesWebpAndAvif() noexcept { return false; }
bool ReadWebpHeader(const unsigned char*, size_t, int&, int&) noexcept { return false; }
bool DecodeWebpPixels(const unsigned char*, size_t, DecodedPixels&) { return false; }
bool ReadAvifHeader(const unsigned char*, size_t, int&, int&) noexcept { return false; }
bool DecodeAvifPixels(const unsigned char*, size_t, DecodedPixels&) { return false; }
