// A picture of the host model as the plug-in built it: every tessellation
// through the locations of the occurrences that use it, coloured by its
// graphics style's material (the base colour texture, where the style's
// material chain has one) times its corners' colours, lit from the viewer,
// nearest surface in front, single-sided styles seen from the front only,
// styles with a transparency blended over what lies behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/render/Camera.h"
#include "cli/render/DrawingThreads.h"
#include "cli/render/PngFile.h"
#include "cli/render/Raster.h"
#include "host/KxHost.h"

struct RenderOptions {
    int width = 512, height = 512;
    // "": the model's first view (view:0 of the dump) when it has one, else
    // iso; a name IsViewName takes; or the decimal number N of view:N.
    std::string view;
};

// True for a text RenderOptions::view may hold, before the model is known.
bool IsViewOption(const std::string& view);

// The camera the options ask for: "" and the camera, or why the model
// cannot be seen that way (a view number it does not have, a view whose
// camera makes no picture). The threads walk a large model's vertices for
// the fitted views' box.
std::string ChooseCamera(const KxModelFile& model, const RenderOptions& options, DrawingThreads& threads, Camera& camera);

Picture RenderModel(const KxModelFile& model, const Camera& camera, DrawingThreads& threads);

// The drawing of the model as the bytes of a PNG file, on threads made for
// it, the one call a host of the renderer needs: "" and the bytes (none
// when they cannot be encoded), or ChooseCamera's sentence.
std::string RenderModelToPng(const KxModelFile& model, const RenderOptions& options, std::vector<uint8_t>& png);
