#include "cli/render/Raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

Picture::Picture(int w, int h)
    : width(w), height(h), rgb(new uint8_t[static_cast<size_t>(w) * h * 3]), depth(new double[static_cast<size_t>(w) * h]) {}

void Picture::Clear(Rows rows, uint8_t background) {
    const size_t first = static_cast<size_t>(rows.first) * width, end = static_cast<size_t>(rows.last + 1) * width;
    std::fill(rgb.get() + 3 * first, rgb.get() + 3 * end, background);
    std::fill(depth.get() + first, depth.get() + end, std::numeric_limits<double>::infinity());
}

namespace {

// An edge owns the pixel centres exactly on it when it is a top or a left
// edge, so that two triangles sharing it do not both draw them.
bool OwnsItsLine(const RasterCorner& a, const RasterCorner& b) { return (a.y == b.y && b.x < a.x) || b.y > a.y; }

}  // namespace

bool SetUpCoverage(const RasterCorner corners[3], bool cullBack, TriangleSetup& t) {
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

bool SetUpEdges(const RasterCorner corners[3], bool cullBack, TriangleSetup& t) {
    if (!SetUpCoverage(corners, cullBack, t)) return false;
    const RasterCorner* p = t.corner;
    t.inverseArea = 1.0 / static_cast<double>(Edge(p[0], p[1], p[2].x, p[2].y));
    t.perspective = !(p[0].perspective == p[1].perspective && p[1].perspective == p[2].perspective);
    return true;
}
