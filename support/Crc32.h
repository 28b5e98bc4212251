// The CRC-32 of zlib and PNG chunks (polynomial 0xEDB88320, initial and final
// complement), eight bytes a step: the same values as the byte-wise loop of
// stb's PNG writer, several times faster on a large picture's chunk.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const unsigned char* bytes, size_t length) noexcept;
