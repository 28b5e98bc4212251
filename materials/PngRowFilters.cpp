// stb's filter choice per row, in place on the unfiltered rows (see the
// header). The loops are branch-free over a row so that the compiler
// vectorises them; the first pixel of a row, which has no left neighbour,
// and the first row, which has no row above, are their own cases.
#include "materials/PngRowFilters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/Workers.h"

namespace {

// The least rows of a band: fewer would cost more in threads than they
// save, and it keeps the rows held where bands meet to 1/64 of the picture.
constexpr int kBandRows = 64;

// Bytes of a row written back at once, right to left.
constexpr int kChunk = 1024;

enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

inline uint8_t PaethPredictor(int left, int up, int upperLeft) {
    const int toLeft = std::abs(up - upperLeft);
    const int toUp = std::abs(left - upperLeft);
    const int toUpperLeft = std::abs(left + up - 2 * upperLeft);
    return static_cast<uint8_t>(toLeft <= toUp && toLeft <= toUpperLeft ? left : toUp <= toUpperLeft ? up : upperLeft);
}

// The filtered byte of x from its left, up and upper-left neighbours.
template <int kFilter>
inline uint8_t Residual(int x, int left, int up, int upperLeft) {
    if constexpr (kFilter == kNone) return static_cast<uint8_t>(x);
    if constexpr (kFilter == kSub) return static_cast<uint8_t>(x - left);
    if constexpr (kFilter == kUp) return static_cast<uint8_t>(x - up);
    if constexpr (kFilter == kAverage) return static_cast<uint8_t>(x - ((left + up) >> 1));
    return static_cast<uint8_t>(x - PaethPredictor(left, up, upperLeft));
}

// A filtered byte's cost in stb's estimate: its magnitude as a signed byte.
inline uint32_t Magnitude(uint8_t residual) {
    return static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<int8_t>(residual))));
}

// The pixels' bytes of a row and the row above (none on the first row,
// where every neighbour above counts as 0).
template <bool kFirstRow>
struct RowPair {
    const uint8_t* row;
    const uint8_t* above;
    int bytes;
    int components;

    int Up(int at) const { return kFirstRow ? 0 : above[at]; }
    int UpperLeft(int at) const { return kFirstRow ? 0 : above[at - components]; }
};

// stb's choice for one row: the first filter with the least sum.
template <bool kFirstRow>
int ChosenFilter(const RowPair<kFirstRow>& rows) {
    uint32_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    const int first = std::min(rows.components, rows.bytes);
    for (int at = 0; at < first; ++at) {
        const int x = rows.row[at];
        const int above = rows.Up(at);
        none += Magnitude(Residual<kNone>(x, 0, above, 0));
        sub += Magnitude(Residual<kSub>(x, 0, above, 0));
        up += Magnitude(Residual<kUp>(x, 0, above, 0));
        average += Magnitude(Residual<kAverage>(x, 0, above, 0));
        paeth += Magnitude(Residual<kPaeth>(x, 0, above, 0));
    }
    for (int at = first; at < rows.bytes; ++at) {
        const int x = rows.row[at];
        const int left = rows.row[at - rows.components];
        const int above = rows.Up(at);
        const int upperLeft = rows.UpperLeft(at);
        none += Magnitude(Residual<kNone>(x, left, above, upperLeft));
        sub += Magnitude(Residual<kSub>(x, left, above, upperLeft));
        up += Magnitude(Residual<kUp>(x, left, above, upperLeft));
        average += Magnitude(Residual<kAverage>(x, left, above, upperLeft));
        paeth += Magnitude(Residual<kPaeth>(x, left, above, upperLeft));
    }
    const uint32_t sums[kFilters] = {none, sub, up, average, paeth};
    int chosen = kNone;
    for (int filter = kSub; filter < kFilters; ++filter)
        if (sums[filter] < sums[chosen]) chosen = filter;
    return chosen;
}

// Writes the filter over the row, right to left a chunk at a time, so that
// every byte a chunk reads (its own and those to its left) is still raw.
template <int kFilter, bool kFirstRow>
void ApplyFilter(uint8_t* row, const RowPair<kFirstRow>& rows) {
    uint8_t chunk[kChunk];
    for (int end = rows.bytes; end > 0;) {
        const int begin = std::max(end - kChunk, 0);
        const int withLeft = std::max(begin, rows.components);
        for (int at = begin; at < std::min(withLeft, end); ++at)
            chunk[at - begin] = Residual<kFilter>(row[at], 0, rows.Up(at), 0);
        for (int at = withLeft; at < end; ++at)
            chunk[at - begin] = Residual<kFilter>(row[at], row[at - rows.components], rows.Up(at), rows.UpperLeft(at));
        std::memcpy(row + begin, chunk, size_t(end - begin));
        end = begin;
    }
}

// One row in place: its filter byte, then its bytes filtered.
template <bool kFirstRow>
void FilterRow(uint8_t* filterByte, const uint8_t* above, int bytes, int components) {
    uint8_t* row = filterByte + 1;
    const RowPair<kFirstRow> rows{row, above, bytes, components};
    const int filter = ChosenFilter(rows);
    *filterByte = static_cast<uint8_t>(filter);
    switch (filter) {
        case kSub: ApplyFilter<kSub>(row, rows); break;
        case kUp: ApplyFilter<kUp>(row, rows); break;
        case kAverage: ApplyFilter<kAverage>(row, rows); break;
        case kPaeth: ApplyFilter<kPaeth>(row, rows); break;
        default: break;  // none: the row stays as it is
    }
}

// Rows [first, end), last first, so that each row's row above is still raw
// when it is filtered; aboveFirst is the raw row above the first (null for
// the picture's first row).
void FilterBand(uint8_t* rows, int first, int end, const uint8_t* aboveFirst, int bytes, int components) {
    const size_t pitch = size_t(bytes) + 1;
    for (int rowIndex = end - 1; rowIndex >= first; --rowIndex) {
        uint8_t* filterByte = rows + size_t(rowIndex) * pitch;
        if (rowIndex == 0)
            FilterRow<true>(filterByte, nullptr, bytes, components);
        else
            FilterRow<false>(filterByte, rowIndex == first ? aboveFirst : filterByte - pitch + 1, bytes, components);
    }
}

}  // namespace

uint64_t RowFilterBytesHeld(uint64_t filteredBytes) noexcept { return filteredBytes / kBandRows; }

RowFiltering::RowFiltering(unsigned char* rows, int width, int height, int components)
    : m_rows(rows), m_height(std::max(height, 0)), m_bytes(std::max(width, 0) * std::max(components, 0)),
      m_components(components),
      // Bands of kBandRows at least, many more than threads: the first is
      // filtered before the compressor starts, and the next ones are
      // filtered, in order, faster than it codes them.
      m_bands(m_bytes > 0 && m_height >= 2 * kBandRows ? size_t(m_height / kBandRows) : 1),
      m_above((m_bands - 1) * size_t(m_bytes)), m_done(std::make_unique<std::atomic<bool>[]>(m_bands)), m_final(1) {
    if (m_bytes == 0 || m_height == 0) return;
    const size_t pitch = size_t(m_bytes) + 1;
    for (size_t band = 1; band < m_bands; ++band)
        std::memcpy(m_above.data() + (band - 1) * size_t(m_bytes), m_rows + (BandStart(band) - 1) * pitch + 1,
                    size_t(m_bytes));
    if (m_bands > 1) {
        // As many bands at once as the processors the calling thread, busy
        // with the compressor, leaves free; the bands hold nothing of their
        // own, so each costs one of that budget.
        const uint64_t atOnce = std::max<size_t>(WorkerCount(m_bands), 2) - 1;
        m_run = std::make_unique<WorkerRun>(std::vector<uint64_t>(m_bands - 1, 1), atOnce,
                                            [this](size_t item) { Filter(item + 1); });
    }
    Filter(0);
}

RowFiltering::~RowFiltering() = default;

size_t RowFiltering::BandStart(size_t band) const { return size_t(uint64_t(m_height) * band / m_bands); }

void RowFiltering::Filter(size_t band) {
    FilterBand(m_rows, static_cast<int>(BandStart(band)), static_cast<int>(BandStart(band + 1)),
               band == 0 ? nullptr : m_above.data() + (band - 1) * size_t(m_bytes), m_bytes, m_components);
    m_done[band].store(true, std::memory_order_release);
}

int RowFiltering::WaitUntilFinal(int needed) {
    const size_t pitch = size_t(m_bytes) + 1;
    while (m_final < m_bands && BandStart(m_final) * pitch < size_t(std::max(needed, 0))) {
        if (!m_done[m_final].load(std::memory_order_acquire)) {
            try {
                m_run->Wait(m_final - 1);
            } catch (...) {
                return 0;
            }
        }
        ++m_final;
    }
    return static_cast<int>(BandStart(m_final) * pitch);
}
