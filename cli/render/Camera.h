// The camera of a picture of the host model: an orthographic view along one
// of the named directions, fitted so that the model's box fills the picture
// with a margin, or the camera of one of the file's views, perspective or
// orthographic, its frame fitted into the picture.
#pragma once

#include <string>

#include "cli/ModelWalk.h"

struct Camera {
    double right[3], up[3], forward[3];  // unit axes; forward points into the picture
    double eye[3];                       // camera space's origin in the world
    bool perspective = false;
    // Pixels per unit of camera-space x and y (orthographic), or per unit of
    // x / depth and y / depth (perspective).
    double scale = 1;
    // Nothing nearer than this depth is drawn; minus infinity for the fitted
    // views, which see the whole box whatever lies behind their centre.
    double nearPlane = 0;
    int width = 0, height = 0;
};

// True for iso, front, back, left, right, top and bottom.
bool IsViewName(const std::string& name);

// The camera looking at the box along the named view: the box's eight
// corners, taken onto the picture plane, span 90% of the picture's width or
// height, whichever is tighter, and sit in its middle. The model's up is +Y,
// as in glTF; front looks along -Z, iso from (+1, +1, +1) down to the centre.
Camera FittedCamera(const Box& box, const std::string& view, int width, int height);

// The camera of a host camera entity (world space: position, target, up),
// or false when its axes or its projection cannot make a picture. The
// camera's frame (its vertical field of view and aspect ratio, or its
// orthographic half extents) fits the picture where it is tighter and is
// centred, so that the picture shows at least what the view frames; pixels
// are square. A camera without an aspect ratio takes the picture's. Depth
// is cut at the near plane; the far plane is not applied.
bool FileCamera(const KxCamera& entity, int width, int height, Camera& camera);

// A world point in camera space: x to the right, y up, z (depth) forward.
void ToCameraSpace(const Camera& camera, const double world[3], double out[3]);

// Picture position of a camera-space point in front of the camera: x to the
// right and y down, in pixels from the picture's top left corner; depth
// grows away from the viewer and is affine across the picture (the depth
// itself when orthographic, -1 / depth when perspective), and perspective
// is 1 / depth (1 when orthographic): what attributes are weighted by so
// that they interpolate as on the surface.
struct ScreenPoint {
    double x, y, depth, perspective;
};
inline ScreenPoint Project(const Camera& camera, const double c[3]) {
    const double perspective = camera.perspective ? 1 / c[2] : 1;
    return {camera.width / 2.0 + c[0] * perspective * camera.scale, camera.height / 2.0 - c[1] * perspective * camera.scale,
            camera.perspective ? -perspective : c[2], perspective};
}
