// A colour picture with a depth buffer, and the triangle fill that draws
// into it. Plain double maths at pixel centres, with no contraction into
// fused operations (see the build file), so that a picture has the same
// pixels wherever it is made.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/render/Camera.h"

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;    // rows from the top, 3 bytes a pixel
    std::vector<double> depth;   // nearest depth drawn so far per pixel
    Picture(int w, int h, uint8_t background);
};

// The weights of the three corners at one pixel, summing to 1, and the
// pixel's colour for them.
using Shader = std::function<void(const double weights[3], uint8_t rgb[3])>;

// Fills the pixels whose centres lie inside the triangle (edges included on
// one side only, so neighbours sharing an edge draw it once) and are nearer
// than what is drawn there. cullBack: skip a triangle whose corners run
// clockwise on the picture (its back faces the viewer).
void FillTriangle(Picture& picture, const ScreenPoint corners[3], bool cullBack, const Shader& shade);
