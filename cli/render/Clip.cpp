#include "cli/render/Clip.h"

#include <algorithm>
#include <cmath>

#include "cli/render/Raster.h"

namespace {

// Half the guard band, so that a point cut onto a plane still snaps inside
// it whatever its rounding.
constexpr double kBand = kGuardBand / 2;

// The signed distance-like value of a point from plane k, >= 0 inside. The
// picture's x is W/2 + scale x / w and its y H/2 - scale y / w, with w the
// depth for a perspective camera and 1 otherwise, so each band edge is a
// plane in camera space (for a perspective camera in front of its eye,
// which the near plane, cut first, makes sure of).
double Inside(const Camera& camera, int plane, const double c[3]) {
    const double w = camera.perspective ? c[2] : 1;
    switch (plane) {
        case 0: return c[2] - camera.nearPlane;
        case 1: return (kBand - camera.width / 2.0) * w - camera.scale * c[0];
        case 2: return (kBand + camera.width / 2.0) * w + camera.scale * c[0];
        case 3: return (kBand - camera.height / 2.0) * w + camera.scale * c[1];
        default: return (kBand + camera.height / 2.0) * w - camera.scale * c[1];
    }
}

ClipCorner Between(const ClipCorner& a, const ClipCorner& b, double t) {
    ClipCorner out;
    for (int k = 0; k < 3; ++k) out.camera[k] = a.camera[k] + t * (b.camera[k] - a.camera[k]);
    for (int k = 0; k < 2; ++k) out.uv[k] = a.uv[k] + t * (b.uv[k] - a.uv[k]);
    for (int k = 0; k < 4; ++k) out.rgba[k] = a.rgba[k] + t * (b.rgba[k] - a.rgba[k]);
    return out;
}

}  // namespace

int ClipToView(const Camera& camera, const ClipCorner triangle[3], ClipCorner out[kMaxClipCorners]) {
    // A convex polygon gains at most one corner a plane; values beyond
    // double's range could make one that is not, which is then not drawn.
    // Room for two corners per corner keeps any such case inside the arrays.
    constexpr int kRoom = 2 * kMaxClipCorners;
    ClipCorner buffers[2][kRoom];
    std::copy(triangle, triangle + 3, buffers[0]);
    int count = 3, from = 0;
    // The fitted views have no near plane: their cut starts at the band.
    for (int plane = std::isfinite(camera.nearPlane) ? 0 : 1; plane < 5 && count > 0; ++plane) {
        const ClipCorner* in = buffers[from];
        ClipCorner* kept = buffers[1 - from];
        int keptCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipCorner& a = in[i];
            const ClipCorner& b = in[(i + 1) % count];
            const double da = Inside(camera, plane, a.camera), db = Inside(camera, plane, b.camera);
            if (da >= 0) kept[keptCount++] = a;
            if ((da >= 0) != (db >= 0)) kept[keptCount++] = Between(a, b, da / (da - db));
        }
        count = keptCount >= 3 && keptCount <= kMaxClipCorners ? keptCount : 0;
        from = 1 - from;
    }
    std::copy(buffers[from], buffers[from] + count, out);
    return count;
}
