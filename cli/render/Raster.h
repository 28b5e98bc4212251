// A colour picture with a depth buffer, and the triangle fill that draws
// into it. Corners are snapped to a 1/256 pixel grid and the coverage is
// decided in integers, so that two triangles sharing an edge draw each pixel
// on it once and the picture is the same wherever it is made; depth and the
// shading weights are plain double arithmetic, with no contraction into
// fused operations (see the build file).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cli/render/Camera.h"

// Rows of the picture, first to last: the whole picture, or the band a
// thread fills. A pixel's colour does not depend on the band it is filled in.
struct Rows {
    int first, last;
};

struct Picture {
    int width = 0, height = 0;
    std::unique_ptr<uint8_t[]> rgb;   // rows from the top, 3 bytes a pixel
    std::unique_ptr<double[]> depth;  // nearest depth drawn so far per pixel
    Picture() = default;
    // Room for the pixels, not set: Clear sets them, rows at a time, so that
    // the threads that fill a large picture's bands each clear theirs (and
    // take the first touch of its memory) on their own.
    Picture(int w, int h);
    // The rows become the background colour, at an infinite depth.
    void Clear(Rows rows, uint8_t background);
};

// The grid corners are snapped to: 1/256 pixel.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixels = int64_t{1} << kSubpixelBits;

// A corner on the picture grid: x and y in 1/256 pixels, depth and
// perspective as the projection gave them (ScreenPoint).
struct RasterCorner {
    int32_t x, y;
    double depth, perspective;
};

// Snaps a projected point onto the grid; false when it lies more than
// kGuardBand pixels off the picture's origin (or is not a number), where
// the integer coverage would overflow: such triangles are cut first.
constexpr double kGuardBand = 1 << 20;

// std::floor of a number well within int32_t, inline: without SSE4.1 the
// compiler calls the C library's, which costs more than the rest of the
// projection of a vertex.
inline int32_t Floor(double value) {
    const int32_t truncated = static_cast<int32_t>(value);
    return truncated - (value < truncated ? 1 : 0);
}
inline bool Snap(const ScreenPoint& point, RasterCorner& corner) {
    if (!(std::fabs(point.x) <= kGuardBand && std::fabs(point.y) <= kGuardBand)) return false;
    corner.x = Floor(point.x * kSubpixels + 0.5);
    corner.y = Floor(point.y * kSubpixels + 0.5);
    corner.depth = point.depth;
    corner.perspective = point.perspective;
    return true;
}

// What the fill of one triangle needs, made once: its edges, the pixels
// of its box on the picture and its area.
struct TriangleSetup {
    RasterCorner corner[3];  // counter-clockwise on the picture
    bool swapped;            // the caller's corners 1 and 2 exchanged to get there
    bool perspective;        // its corners' weights differ: attributes need them
    double inverseArea;      // of twice the area, in 1/256 pixel squared
    // Edge k lies opposite corner k. Its value at the first pixel centre
    // (x0, y0), less its bias (1 when the edge does not own the centres on
    // it, else 0), so that a centre is inside when all three are >= 0; and
    // its steps to the next pixel and the next row.
    int64_t start[3], bias[3], stepX[3], stepY[3];
    int x0, x1, y0, y1;  // pixels whose centres may be inside
};

// The pixels whose centres (256 i + 128 on the grid) the box of the corners
// holds within the picture's width and the rows; false when there are none
// (the box lies between pixel centres, or off the picture): the test most
// triangles of a large mesh meet first, so it is always inlined.
// (Corners are anything with x and y on the grid.)
template <class Corner>
[[gnu::always_inline]] inline bool BoxOfCentres(const Corner& a, const Corner& b, const Corner& c, int width, Rows rows,
                                                int& x0, int& x1, int& y0, int& y1) {
    auto first = [](int64_t low) { return static_cast<int>(-((kSubpixels / 2 - low) >> kSubpixelBits)); };
    auto last = [](int64_t high) { return static_cast<int>((high - kSubpixels / 2) >> kSubpixelBits); };
    x0 = std::max(0, first(std::min({a.x, b.x, c.x})));
    x1 = std::min(width - 1, last(std::max({a.x, b.x, c.x})));
    if (x0 > x1) return false;
    y0 = std::max(rows.first, first(std::min({a.y, b.y, c.y})));
    y1 = std::min(rows.last, last(std::max({a.y, b.y, c.y})));
    return y0 <= y1;
}

// Twice the signed area of (a, b, p) on the grid; positive when they run
// counter-clockwise as seen by the viewer (y grows downwards on the
// picture). Corners within the guard band keep every product below 2^59.
// (Corners are anything with x and y on the grid.)
template <class Corner>
[[gnu::always_inline]] inline int64_t Edge(const Corner& a, const Corner& b, int64_t x, int64_t y) {
    return (int64_t{b.x} - a.x) * (a.y - y) - (int64_t{b.y} - a.y) * (a.x - x);
}

// An edge owns the pixel centres exactly on it when it is a top or a left
// edge, so that two triangles sharing it do not both draw them.
template <class Corner>
inline bool OwnsItsLine(const Corner& a, const Corner& b) { return (a.y == b.y && b.x < a.x) || b.y > a.y; }

// The corners' order and the integer edges of a triangle whose box (in
// setup) holds pixel centres: all the coverage needs. False when it has no
// area or, with cullBack, its back faces the viewer. Inlined: the sorting
// out of a large mesh asks it of most triangles and needs little of what it
// sets.
[[gnu::always_inline]] inline bool SetUpCoverage(const RasterCorner corners[3], bool cullBack, TriangleSetup& t) {
    const int64_t area = Edge(corners[0], corners[1], corners[2].x, corners[2].y);
    if (area == 0) return false;
    t.swapped = area < 0;
    if (t.swapped && cullBack) return false;
    RasterCorner* p = t.corner;
    p[0] = corners[0];
    p[1] = corners[t.swapped ? 2 : 1];
    p[2] = corners[t.swapped ? 1 : 2];

    const int64_t x = t.x0 * kSubpixels + kSubpixels / 2, y = t.y0 * kSubpixels + kSubpixels / 2;
    const RasterCorner* from[3] = {&p[1], &p[2], &p[0]};
    const RasterCorner* to[3] = {&p[2], &p[0], &p[1]};
    for (int k = 0; k < 3; ++k) {
        t.bias[k] = OwnsItsLine(*from[k], *to[k]) ? 0 : 1;
        t.start[k] = Edge(*from[k], *to[k], x, y) - t.bias[k];
        t.stepX[k] = (int64_t{to[k]->y} - from[k]->y) * kSubpixels;
        t.stepY[k] = (int64_t{from[k]->x} - to[k]->x) * kSubpixels;
    }
    return true;
}

// SetUpCoverage, and what the shading weights need.
bool SetUpEdges(const RasterCorner corners[3], bool cullBack, TriangleSetup& setup);

// False when the triangle may draw no pixel of the rows (its box holds no
// centre there, it has no area or, with cullBack, shows its back), else
// what its fill needs.
inline bool SetUpTriangle(const RasterCorner corners[3], int width, Rows rows, bool cullBack, TriangleSetup& t) {
    return BoxOfCentres(corners[0], corners[1], corners[2], width, rows, t.x0, t.x1, t.y0, t.y1) &&
           SetUpEdges(corners, cullBack, t);
}

// Calls covered(x, y, pixel, e) for each pixel centre of the set-up box that
// lies inside: an edge owns the centres on it when it is a top or left
// edge. e holds the edges' values there, less their biases.
template <class Covered>
[[gnu::always_inline]] inline void ForEachCoveredCentre(const TriangleSetup& t, int width, Covered&& covered) {
    int64_t row[3] = {t.start[0], t.start[1], t.start[2]};
    for (int y = t.y0; y <= t.y1; ++y) {
        int64_t e[3] = {row[0], row[1], row[2]};
        size_t pixel = static_cast<size_t>(y) * width + t.x0;
        for (int x = t.x0; x <= t.x1; ++x, ++pixel, e[0] += t.stepX[0], e[1] += t.stepX[1], e[2] += t.stepX[2]) {
            if ((e[0] | e[1] | e[2]) < 0) continue;
            if (!covered(pixel, e)) return;
        }
        for (int k = 0; k < 3; ++k) row[k] += t.stepY[k];
    }
}

// Whether the triangle of corners a, b and c covers a centre of the pixels
// x0 to x1, y0 to y1, as its fill would decide it (SetUpCoverage's edges,
// ForEachCoveredCentre's test): false too when it has no area or, with
// cullBack, shows its back. Most triangles of a large mesh are smaller than
// a pixel and cover none; their boxes hold a centre or two, each tested on
// its own in the edges' exact integers, with nothing else set up.
template <class Corner>
[[gnu::always_inline]] inline bool CoversACentre(const Corner& a, const Corner& b, const Corner& c, bool cullBack, int x0,
                                                 int x1, int y0, int y1) {
    const int64_t area = Edge(a, b, c.x, c.y);
    if (area == 0 || (area < 0 && cullBack)) return false;
    const Corner* p[3] = {&a, area < 0 ? &c : &b, area < 0 ? &b : &c};  // counter-clockwise
    const Corner* from[3] = {p[1], p[2], p[0]};
    const Corner* to[3] = {p[2], p[0], p[1]};
    int64_t bias[3];
    for (int k = 0; k < 3; ++k) bias[k] = OwnsItsLine(*from[k], *to[k]) ? 0 : 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t cx = x * kSubpixels + kSubpixels / 2, cy = y * kSubpixels + kSubpixels / 2;
            if (((Edge(*from[0], *to[0], cx, cy) - bias[0]) | (Edge(*from[1], *to[1], cx, cy) - bias[1]) |
                 (Edge(*from[2], *to[2], cx, cy) - bias[2])) >= 0)
                return true;
        }
    return false;
}

// Fills the pixels whose centres lie inside (ForEachCoveredCentre) and
// nearer than what is drawn there: shade(weights, pixel) colours them,
// weights being the caller's three corners' shares at the pixel, summing to
// 1 and weighted by perspective so that attributes interpolate as on the
// surface (orthographic corners all weigh 1, and their shares are taken as
// they are). writeDepth false leaves the depth as it was (see-through
// surfaces).
template <class Shade>
void FillTriangle(Picture& picture, const TriangleSetup& t, bool writeDepth, Shade&& shade) {
    const RasterCorner* c = t.corner;
    ForEachCoveredCentre(t, picture.width, [&](size_t pixel, const int64_t* e) {
        double w[3];
        for (int k = 0; k < 3; ++k) w[k] = static_cast<double>(e[k] + t.bias[k]) * t.inverseArea;
        const double depth = w[0] * c[0].depth + w[1] * c[1].depth + w[2] * c[2].depth;
        if (!(depth < picture.depth[pixel])) return true;
        if (writeDepth) picture.depth[pixel] = depth;
        if (t.perspective) {
            for (int k = 0; k < 3; ++k) w[k] *= c[k].perspective;
            const double sum = w[0] + w[1] + w[2];
            for (int k = 0; k < 3; ++k) w[k] /= sum;
        }
        if (t.swapped) std::swap(w[1], w[2]);  // back to the caller's corner order
        shade(w, pixel);
        return true;
    });
}
