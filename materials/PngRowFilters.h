// The rows' filter choice of stb's PNG writer, made faster.
//
// stb tries the five PNG filters on every row and keeps the first whose
// bytes, read as signed, have the smallest sum of magnitudes; on the first
// row "up" counts as none, "average" averages with a zero row and Paeth
// becomes "sub", while the filter byte stays the tried index. Bands of rows
// run on worker threads; each copies its rows from the pixels and makes
// stb's choice on them in place: one pass sums the five filters, a second
// writes the chosen one. The bytes are stb's, row for row.
#pragma once

#include <cstdint>

// Writes the height rows of pixels (strideBytes apart) into rows as stb's
// writer lays out the filtered rows: each its filter byte, then width ×
// components bytes filtered; rows holds (width × components + 1) × height.
void FilterRowsLikeStb(const unsigned char* pixels, int strideBytes, unsigned char* rows, int width, int height,
                       int components);
