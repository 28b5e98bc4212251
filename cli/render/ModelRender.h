// A picture of the host model as the plug-in built it: every tessellation
// through the locations of the occurrences that use it, coloured by its
// graphics style's material (the base colour texture, where the style's
// material chain has one) times its corners' colours, lit from the viewer,
// nearest surface in front, single-sided styles seen from the front only,
// styles with a transparency blended over what lies behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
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

struct DrawingMemory;

// The threads and the memory of a drawing. A host that knows it will draw
// makes this before it reads the model: the threads are made while the
// model is read and wait, costing the read nothing, and a thread of its own
// makes and clears a picture of the size given and the working memory of
// the drawing and its PNG encode (the first touch of each page costs a
// fault, and threads faulting at once make each several times dearer). The memory is released when this is
// destroyed, after the PNG is handed over and the threads are joined:
// blocks unmapped while the threads live have their pages flushed from
// every processor the threads ran on, which cost the drawing of a large
// mesh more than a millisecond.
class Drawing {
public:
    // For a picture of width x height pixels.
    Drawing(int width, int height);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // The drawing of the model as the bytes of a PNG file: "" and the bytes
    // (none when they cannot be encoded), or ChooseCamera's sentence.
    std::string ToPng(const KxModelFile& model, const RenderOptions& options, std::vector<uint8_t>& png);

private:
    std::unique_ptr<DrawingMemory> m_memory;  // declared first: released after the threads are joined
    std::thread m_preparer;                   // of the blank picture, joined before it is used
    DrawingThreads m_threads;
};
