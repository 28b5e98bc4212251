// A picture of the host model as the plug-in built it: every tessellation
// through the locations of the occurrences that use it, coloured by its
// graphics style's material (the base colour texture, where the style's
// material is a texture application), lit from the viewer, nearest surface
// in front, single-sided styles seen from the front only.
#pragma once

#include <string>

#include "cli/render/Camera.h"
#include "cli/render/Raster.h"
#include "host/KxHost.h"

struct RenderOptions {
    int width = 512, height = 512;
    std::string view = "iso";  // a name IsViewName takes
};

Picture RenderModel(const KxModelFile& model, const RenderOptions& options);

// Writes the picture as a PNG file; false when it cannot be written.
bool WritePng(const Picture& picture, const std::string& path);

// The drawing of the model written to a PNG file, the one call a host of the
// renderer needs: "" when it is written, else what stopped it, a sentence
// for the user ("cannot write PATH").
std::string RenderModelToPng(const KxModelFile& model, const RenderOptions& options, const std::string& path);
