/*
 * Allocates and clears the picture's buffers, and adds to a triangle's integer coverage the values
 * its shading needs.
 */
#include "cli/render/Raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

Picture::Picture(int w, int h)
    : width(w), height(h), rgb(new uint8_t[static_cast<size_t>(w) * h * 3]), depth(new double[static_cast<size_t>(w) * h]) {}

void Picture::Clear(Rows rows, uint8_t background) {
    // The end is exclusive: rows 0 to 1 at width 4 stop before pixel 8.
    const size_t first = static_cast<size_t>(rows.first) * width, end = static_cast<size_t>(rows.last + 1) * width;
    std::fill(rgb.get() + 3 * first, rgb.get() + 3 * end, background);
    std::fill(depth.get() + first, depth.get() + end, std::numeric_limits<double>::infinity());
}

bool SetUpEdges(const RasterCorner corners[3], bool cullBack, TriangleSetup& t) {
    if (!SetUpCoverage(corners, cullBack, t)) return false;
    const RasterCorner* p = t.corner;
    // Never a division by zero: SetUpCoverage has refused empty areas.
    t.inverseArea = 1.0 / static_cast<double>(Edge(p[0], p[1], p[2].x, p[2].y));
    t.perspective = !(p[0].perspective == p[1].perspective && p[1].perspective == p[2].perspective);
    return true;
}
