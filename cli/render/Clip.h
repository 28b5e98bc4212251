// The cut of a triangle to the part of space a camera can draw: in front of
// its near plane and within the guard band around the picture, where the
// fill's integer coverage holds. Only triangles that reach out of it pay
// for the cut.
#pragma once

#include "cli/render/Camera.h"

// A corner in camera space with what the surface carries there; a cut
// corner's values are those of the point of the edge it lies on.
struct ClipCorner {
    double camera[3];
    double uv[2];
    double rgba[4];
};

// Five planes each add at most one corner to the three.
constexpr int kMaxClipCorners = 8;

// The convex polygon of the triangle that lies inside, in the triangle's
// turning order: its corner count (0, or 3 to kMaxClipCorners) in out.
int ClipToView(const Camera& camera, const ClipCorner triangle[3], ClipCorner out[kMaxClipCorners]);
