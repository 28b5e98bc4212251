// The camera of a picture of the host model: an orthographic view along one
// of the named directions, fitted so that the model's box fills the picture
// with a margin, whatever its shape.
#pragma once

#include <string>

#include "cli/ModelWalk.h"

struct Camera {
    double right[3], up[3], forward[3];  // unit axes; forward points into the picture
    double centre[3];                    // world point at the middle of the picture
    double pixelsPerUnit = 1;
    int width = 0, height = 0;
};

// True for iso, front, back, left, right, top and bottom.
bool IsViewName(const std::string& name);

// The camera looking at the box along the named view: the box's eight
// corners, taken onto the picture plane, span 90% of the picture's width or
// height, whichever is tighter, and sit in its middle. The model's up is +Y,
// as in glTF; front looks along -Z, iso from (+1, +1, +1) down to the centre.
Camera FittedCamera(const Box& box, const std::string& view, int width, int height);

// Picture position of a world point: x to the right and y down, in pixels
// from the picture's top left corner, and its depth along forward.
struct ScreenPoint {
    double x, y, depth;
};
ScreenPoint Project(const Camera& camera, const double world[3]);
