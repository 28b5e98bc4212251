// The rows' filter choice of stb's PNG writer, made faster.
//
// stb tries the five PNG filters on every row and keeps the first whose
// bytes, read as signed, have the smallest sum of magnitudes; on the first
// row "up" counts as none, "average" averages with a zero row and Paeth
// becomes "sub", while the filter byte stays the tried index. The writer is
// told to leave every row unfiltered (filter byte 0, then the row), and this
// makes stb's choice on that buffer in place: one pass sums the five
// filters, a second writes the chosen one. The rows go in bands: the
// calling thread filters the first and worker threads the others while the
// compressor codes what is final already. The bytes are stb's, row for row.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "materials/PngCompressor.h"
#include "support/Workers.h"

// Filters the height rows of rows in place: each row is its filter byte (0)
// followed by width × components raw bytes, as stb's writer lays them out
// unfiltered. The constructor filters the first band and starts the others;
// the destructor returns only when no band runs, whatever was waited for.
// Throws bad_alloc when the raw rows kept where bands meet find no memory.
class RowFiltering final : public GrowingInput {
public:
    RowFiltering(unsigned char* rows, int width, int height, int components);
    RowFiltering(const RowFiltering&) = delete;
    RowFiltering& operator=(const RowFiltering&) = delete;
    ~RowFiltering();

    // The bytes filtered from the start once the bands that hold the first
    // `needed` are; 0 when one of them failed (no thread for it).
    int WaitUntilFinal(int needed) override;

private:
    void Filter(size_t band);
    size_t BandStart(size_t band) const;

    unsigned char* const m_rows;
    const int m_height;
    const int m_bytes;  // of a row, after its filter byte
    const int m_components;
    const size_t m_bands;
    // The raw row above each band but the first, kept before the band above
    // overwrites it.
    std::vector<uint8_t> m_above;
    // Each band's completion, published by the thread that filtered it.
    std::unique_ptr<std::atomic<bool>[]> m_done;
    size_t m_final;  // the bands final from the start, as the waits saw them
    // Bands 1 on (null with one band); declared last so that it is joined
    // before what the bands use goes.
    std::unique_ptr<WorkerRun> m_run;
};

// Bytes RowFiltering holds beside rows at its peak, for rows of
// filteredBytes in all: the raw rows kept where bands meet.
uint64_t RowFilterBytesHeld(uint64_t filteredBytes) noexcept;
