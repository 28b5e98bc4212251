#include "cli/render/Raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

Picture::Picture(int w, int h, uint8_t background)
    : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, background),
      depth(static_cast<size_t>(w) * h, std::numeric_limits<double>::infinity()) {}

namespace {

// Twice the signed area of (a, b, p); positive when they run counter-clockwise
// as seen by the viewer (y grows downwards on the picture).
double Edge(const ScreenPoint& a, const ScreenPoint& b, double x, double y) {
    return (b.x - a.x) * (a.y - y) - (b.y - a.y) * (a.x - x);
}

// An edge owns the pixel centres exactly on it when it is a top or a left
// edge, so that two triangles sharing it do not both draw them.
bool OwnsItsLine(const ScreenPoint& a, const ScreenPoint& b) {
    return (a.y == b.y && b.x < a.x) || b.y > a.y;
}

}  // namespace

void FillTriangle(Picture& picture, const ScreenPoint corners[3], bool cullBack, const Shader& shade) {
    ScreenPoint p[3] = {corners[0], corners[1], corners[2]};
    double area = Edge(p[0], p[1], p[2].x, p[2].y);
    if (!(std::fabs(area) > 0) || !std::isfinite(area)) return;  // degenerate, or not a number
    const bool swapped = area < 0;
    if (swapped) {
        if (cullBack) return;
        std::swap(p[1], p[2]);
        area = -area;
    }
    const double minX = std::max(0.0, std::floor(std::min({p[0].x, p[1].x, p[2].x})));
    const double maxX = std::min(picture.width - 1.0, std::ceil(std::max({p[0].x, p[1].x, p[2].x})));
    const double minY = std::max(0.0, std::floor(std::min({p[0].y, p[1].y, p[2].y})));
    const double maxY = std::min(picture.height - 1.0, std::ceil(std::max({p[0].y, p[1].y, p[2].y})));
    const bool owns[3] = {OwnsItsLine(p[1], p[2]), OwnsItsLine(p[2], p[0]), OwnsItsLine(p[0], p[1])};
    for (int y = static_cast<int>(minY); y <= static_cast<int>(maxY) && minY <= maxY; ++y) {
        for (int x = static_cast<int>(minX); x <= static_cast<int>(maxX) && minX <= maxX; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double e[3] = {Edge(p[1], p[2], cx, cy), Edge(p[2], p[0], cx, cy), Edge(p[0], p[1], cx, cy)};
            bool inside = true;
            for (int k = 0; k < 3; ++k) inside = inside && (e[k] > 0 || (e[k] == 0 && owns[k]));
            if (!inside) continue;
            double weights[3] = {e[0] / area, e[1] / area, e[2] / area};
            const double depth = weights[0] * p[0].depth + weights[1] * p[1].depth + weights[2] * p[2].depth;
            const size_t pixel = static_cast<size_t>(y) * picture.width + x;
            if (!(depth < picture.depth[pixel])) continue;
            picture.depth[pixel] = depth;
            if (swapped) std::swap(weights[1], weights[2]);  // back to the caller's corner order
            shade(weights, &picture.rgb[pixel * 3]);
        }
    }
}
