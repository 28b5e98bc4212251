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

// False when the vector has no direction (zero, infinite or not a number).
bool Normalize(double v[3]) {
    const double length = std::sqrt(Dot(v, v));
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (int axis = 0; axis < 3; ++axis) v[axis] /= length;
    return true;
}

// Forward as given, up made square to it, right from the two; false when
// they span no plane.
bool SetAxes(Camera& camera, const double forward[3], const double up[3]) {
    std::copy(forward, forward + 3, camera.forward);
    if (!Normalize(camera.forward)) return false;
    Cross(camera.forward, up, camera.right);
    if (!Normalize(camera.right)) return false;
    Cross(camera.right, camera.forward, camera.up);
    return Normalize(camera.up);
}

// tan(x) for 0 < x < pi / 2 from Lambert's continued fraction, in plain
// arithmetic: the C libraries of Linux and Windows may differ in the last
// bit of their tan, and the pixels must not.
double Tangent(double x) {
    const double square = x * x;
    double tail = 0;
    for (int k = 40; k >= 1; --k) tail = square / ((2 * k + 1) - tail);
    return x / (1 - tail);
}

constexpr double kPi = 3.14159265358979323846;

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
    camera.nearPlane = -HUGE_VAL;
    SetAxes(camera, axes->forward, axes->up);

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
    for (int axis = 0; axis < 3; ++axis) camera.eye[axis] = box.empty ? 0 : (box.min[axis] + box.max[axis]) / 2;
    // The box's middle on the picture plane is the middle of its projection.
    const double middle[2] = {(low[0] + high[0]) / 2 - Dot(camera.eye, camera.right),
                              (low[1] + high[1]) / 2 - Dot(camera.eye, camera.up)};
    for (int axis = 0; axis < 3; ++axis)
        camera.eye[axis] += middle[0] * camera.right[axis] + middle[1] * camera.up[axis];
    const double spanX = high[0] - low[0], spanY = high[1] - low[1];
    const double scaleX = spanX > 0 ? 0.9 * width / spanX : HUGE_VAL;
    const double scaleY = spanY > 0 ? 0.9 * height / spanY : HUGE_VAL;
    camera.scale = std::min(scaleX, scaleY);
    if (!std::isfinite(camera.scale)) camera.scale = 1;  // a point or no geometry
    return camera;
}

bool FileCamera(const KxCamera& entity, int width, int height, Camera& camera) {
    camera = Camera();
    camera.width = width;
    camera.height = height;
    const double eye[3] = {entity.m_position.x, entity.m_position.y, entity.m_position.z};
    const double forward[3] = {entity.m_target.x - eye[0], entity.m_target.y - eye[1], entity.m_target.z - eye[2]};
    const double up[3] = {entity.m_up.x, entity.m_up.y, entity.m_up.z};
    if (!std::isfinite(Dot(eye, eye)) || !SetAxes(camera, forward, up)) return false;
    std::copy(eye, eye + 3, camera.eye);
    camera.perspective = !entity.m_orthographic;
    // The frame's half width and half height: in units of x / depth for a
    // perspective, in world units for an orthographic camera.
    double halfWidth = 0, halfHeight = 0;
    if (camera.perspective) {
        const double fieldOfView = entity.m_values[1], aspectRatio = entity.m_values[2];
        if (!(fieldOfView > 0 && fieldOfView < kPi)) return false;
        halfHeight = Tangent(fieldOfView / 2);
        halfWidth = halfHeight * (aspectRatio > 0 && std::isfinite(aspectRatio)
                                      ? aspectRatio
                                      : static_cast<double>(width) / height);
    } else {
        halfWidth = entity.m_values[0];
        halfHeight = entity.m_values[1];
    }
    camera.scale = std::min(width / (2 * halfWidth), height / (2 * halfHeight));
    if (!(camera.scale > 0) || !std::isfinite(camera.scale)) return false;
    const double nearPlane = entity.m_values[3];
    camera.nearPlane = std::isfinite(nearPlane) ? nearPlane : -HUGE_VAL;
    if (camera.perspective && !(camera.nearPlane > 0)) return false;  // it would see its own eye
    return true;
}

void ToCameraSpace(const Camera& camera, const double world[3], double out[3]) {
    const double d[3] = {world[0] - camera.eye[0], world[1] - camera.eye[1], world[2] - camera.eye[2]};
    out[0] = Dot(d, camera.right);
    out[1] = Dot(d, camera.up);
    out[2] = Dot(d, camera.forward);
}
