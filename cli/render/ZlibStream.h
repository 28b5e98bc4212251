// A fast zlib stream for the drawings' PNG files: greedy LZ77 matches found
// through one remembered position per hash of four bytes, coded with
// DEFLATE's fixed Huffman codes, a block per piece of 64 KB, the pieces
// compressed on the drawing's threads. A drawing is mostly runs of one
// colour and smooth shades, which this takes at a few hundred MB/s a thread;
// the general compressor of stb_image_write, five to ten times slower, took
// more time than drawing a million triangles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/render/DrawingThreads.h"
#include "cli/render/Scratch.h"

// The zlib stream of the bytes, in memory taken from the scratch, its
// length in *length; null when it would not fit an int or the memory for it
// cannot be had.
unsigned char* ZlibCompress(const unsigned char* data, size_t size, DrawingThreads& threads, Scratch& scratch, int* length);

// What ZlibCompress takes of a scratch for size bytes on the threads (their
// Count), the room for the stream at its worst last: a drawing's stream
// fills a small part of it.
ScratchNeed ZlibScratchNeed(size_t size, size_t threads);
