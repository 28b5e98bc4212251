#include "cli/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

struct Axes {
    const char* name;
    double forward[3];
    double up[3];
};

// Forward and up of each view; right is forward x up, the viewer's right.
const Axes kViews[] = {
    {"front", {0, 0, -1}, {0, 1, 0}}, {"back", {0, 0, 1}, {0, 1, 0}},  {"left", {1, 0, 0}, {0, 1, 0}},
    {"right", {-1, 0, 0}, {0, 1, 0}}, {"top", {0, -1, 0}, {0, 0, -1}}, {"bottom", {0, 1, 0}, {0, 0, 1}},
    {"iso", {-1, -1, -1}, {0, 1, 0}},
};

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalize(double v[3]) {
    const double length = std::sqrt(Dot(v, v));
    for (int axis = 0; axis < 3; ++axis) v[axis] /= length;
}

}  // namespace

bool IsViewName(const std::string& name) {
    return std::any_of(std::begin(kViews), std::end(kViews), [&](const Axes& axes) { return name == axes.name; });
}

Camera FittedCamera(const Box& box, const std::string& view, int width, int height) {
    const Axes* axes = &kViews[6];
    for (const Axes& candidate : kViews)
        if (view == candidate.name) axes = &candidate;
    Camera camera;
    camera.width = width;
    camera.height = height;
    std::copy(axes->forward, axes->forward + 3, camera.forward);
    Normalize(camera.forward);
    // Up made square to forward (iso's up is tilted), right from the two.
    double up[3];
    std::copy(axes->up, axes->up + 3, up);
    const double along = Dot(up, camera.forward);
    for (int axis = 0; axis < 3; ++axis) up[axis] -= along * camera.forward[axis];
    Normalize(up);
    std::copy(up, up + 3, camera.up);
    Cross(camera.forward, camera.up, camera.right);
    Normalize(camera.right);

    double low[2] = {0, 0}, high[2] = {0, 0};
    for (int corner = 0; corner < 8 && !box.empty; ++corner) {
        const double p[3] = {(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                             (corner & 4) ? box.max[2] : box.min[2]};
        const double onPlane[2] = {Dot(p, camera.right), Dot(p, camera.up)};
        for (int k = 0; k < 2; ++k) {
            if (corner == 0 || onPlane[k] < low[k]) low[k] = onPlane[k];
            if (corner == 0 || onPlane[k] > high[k]) high[k] = onPlane[k];
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        camera.centre[axis] = box.empty ? 0 : (box.min[axis] + box.max[axis]) / 2;
    // The box's middle on the picture plane is the middle of its projection.
    const double middle[2] = {(low[0] + high[0]) / 2 - Dot(camera.centre, camera.right),
                              (low[1] + high[1]) / 2 - Dot(camera.centre, camera.up)};
    for (int axis = 0; axis < 3; ++axis)
        camera.centre[axis] += middle[0] * camera.right[axis] + middle[1] * camera.up[axis];
    const double spanX = high[0] - low[0], spanY = high[1] - low[1];
    const double scaleX = spanX > 0 ? 0.9 * width / spanX : HUGE_VAL;
    const double scaleY = spanY > 0 ? 0.9 * height / spanY : HUGE_VAL;
    camera.pixelsPerUnit = std::min(scaleX, scaleY);
    if (!std::isfinite(camera.pixelsPerUnit)) camera.pixelsPerUnit = 1;  // a point or no geometry
    return camera;
}

ScreenPoint Project(const Camera& camera, const double world[3]) {
    const double d[3] = {world[0] - camera.centre[0], world[1] - camera.centre[1], world[2] - camera.centre[2]};
    return {camera.width / 2.0 + Dot(d, camera.right) * camera.pixelsPerUnit,
            camera.height / 2.0 - Dot(d, camera.up) * camera.pixelsPerUnit, Dot(d, camera.forward)};
}
