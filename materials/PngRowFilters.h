// The rows' filter choice of stb's PNG writer, made faster.
//
// stb tries the five PNG filters on every row and keeps the first whose
// bytes, read as signed, have the smallest sum of magnitudes; on the first
// row "up" counts as none, "average" averages with a zero row and Paeth
// becomes "sub", while the filter byte stays the tried index. The writer is
// told to leave every row unfiltered (filter byte 0, then the row), and this
// makes stb's choice on that buffer in place: one pass sums the five
// filters, a second writes the chosen one, and bands of rows run on worker
// threads. The bytes are stb's, row for row.
#pragma once

#include <cstdint>

// Filters the height rows of rows in place: each row is its filter byte (0)
// followed by width × components raw bytes, as stb's writer lays them out
// unfiltered.
void FilterRowsLikeStb(unsigned char* rows, int width, int height, int components);

// Bytes FilterRowsLikeStb holds beside rows at its peak, for rows of
// filteredBytes in all: the raw rows kept where bands meet.
uint64_t RowFilterBytesHeld(uint64_t filteredBytes) noexcept;
