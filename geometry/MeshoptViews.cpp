// Buffer views compressed with EXT_meshopt_compression, decoded with
// meshoptimizer into buffers of their own (see CompressedGeometry.h).
#include <meshoptimizer.h>

#include <cstdint>
#include <limits>
#include <string>

#include "geometry/CompressedGeometry.h"
#include "support/IoAndProgress.h"
#include "support/TString.h"

namespace {

enum class Mode { kAttributes, kTriangles, kIndices };
enum class Filter { kNone, kOctahedral, kQuaternion, kExponential };

// What one view's extension object says.
struct CompressedView {
    int buffer = -1;
    uint64_t byteOffset = 0;
    uint64_t byteLength = 0;
    uint64_t byteStride = 0;
    uint64_t count = 0;
    Mode mode = Mode::kAttributes;
    Filter filter = Filter::kNone;
};

void ReportViewError(size_t viewIndex, const std::string& reason) {
    const TString text =
        TString::Format("invalid EXT_meshopt_compression in buffer view %zu: %s\n", viewIndex, reason.c_str());
    const char16_t* wide = text.WideText();
    IoAndProgress().error(nullptr, u"%s", wide != nullptr ? wide : u"");
}

bool ReadNumber(const tinygltf::Value& object, const char* name, bool required, uint64_t& out, std::string& reason) {
    const tinygltf::Value& value = object.Get(name);
    if (!value.IsNumber()) {
        if (required || value.Type() != tinygltf::NULL_TYPE) return (reason = std::string("no valid ") + name), false;
        return true;
    }
    const double number = value.GetNumberAsDouble();
    if (!(number >= 0.0 && number <= 9007199254740992.0) || number != static_cast<double>(static_cast<uint64_t>(number)))
        return (reason = std::string("no valid ") + name), false;
    out = static_cast<uint64_t>(number);
    return true;
}

bool ReadView(const tinygltf::Value& extension, CompressedView& view, std::string& reason) {
    if (!extension.IsObject()) return (reason = "the extension is not an object"), false;
    uint64_t buffer = 0;
    if (!ReadNumber(extension, "buffer", true, buffer, reason) ||
        !ReadNumber(extension, "byteOffset", false, view.byteOffset, reason) ||
        !ReadNumber(extension, "byteLength", true, view.byteLength, reason) ||
        !ReadNumber(extension, "byteStride", true, view.byteStride, reason) ||
        !ReadNumber(extension, "count", true, view.count, reason))
        return false;
    if (buffer > static_cast<uint64_t>(std::numeric_limits<int>::max())) return (reason = "no valid buffer"), false;
    view.buffer = static_cast<int>(buffer);
    const tinygltf::Value& mode = extension.Get("mode");
    const std::string modeName = mode.IsString() ? mode.Get<std::string>() : std::string();
    if (modeName == "ATTRIBUTES") view.mode = Mode::kAttributes;
    else if (modeName == "TRIANGLES") view.mode = Mode::kTriangles;
    else if (modeName == "INDICES") view.mode = Mode::kIndices;
    else return (reason = "unknown mode \"" + modeName + "\""), false;
    const tinygltf::Value& filter = extension.Get("filter");
    const std::string filterName = filter.IsString() ? filter.Get<std::string>() : std::string("NONE");
    if (filterName == "NONE") view.filter = Filter::kNone;
    else if (filterName == "OCTAHEDRAL") view.filter = Filter::kOctahedral;
    else if (filterName == "QUATERNION") view.filter = Filter::kQuaternion;
    else if (filterName == "EXPONENTIAL") view.filter = Filter::kExponential;
    else return (reason = "unknown filter \"" + filterName + "\""), false;
    return true;
}

// The decoders' own preconditions, checked here: they assert on them.
bool CheckShape(const CompressedView& view, std::string& reason) {
    const uint64_t stride = view.byteStride;
    switch (view.mode) {
        case Mode::kAttributes:
            if (stride == 0 || stride > 256 || stride % 4 != 0)
                return (reason = "byteStride " + std::to_string(stride) + " for ATTRIBUTES (a multiple of 4 up to 256)"),
                       false;
            break;
        case Mode::kTriangles:
        case Mode::kIndices:
            if (stride != 2 && stride != 4)
                return (reason = "byteStride " + std::to_string(stride) + " for indices (2 or 4)"), false;
            if (view.mode == Mode::kTriangles && view.count % 3 != 0)
                return (reason = "count " + std::to_string(view.count) + " for TRIANGLES (a multiple of 3)"), false;
            if (view.filter != Filter::kNone) return (reason = "a filter on indices"), false;
            break;
    }
    if ((view.filter == Filter::kOctahedral && stride != 4 && stride != 8) ||
        (view.filter == Filter::kQuaternion && stride != 8) ||
        (view.filter == Filter::kExponential && stride % 4 != 0))
        return (reason = "byteStride " + std::to_string(stride) + " for its filter"), false;
    return true;
}

bool DecodeView(const tinygltf::Model& model, tinygltf::BufferView& target, const CompressedView& view,
                std::vector<unsigned char>& out, std::string& reason) {
    if (!CheckShape(view, reason)) return false;
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        return (reason = "buffer " + std::to_string(view.buffer) + " outside the list"), false;
    const std::vector<unsigned char>& source = model.buffers[static_cast<size_t>(view.buffer)].data;
    if (view.byteOffset > source.size() || view.byteLength > source.size() - view.byteOffset)
        return (reason = "its bytes lie outside buffer " + std::to_string(view.buffer)), false;
    // The output may not exceed what the view declares: count x byteStride,
    // checked against the view's byteLength before anything is allocated.
    if (view.count > target.byteLength / view.byteStride)
        return (reason = std::to_string(view.count) + " elements of " + std::to_string(view.byteStride) +
                         " bytes exceed the view's byteLength " + std::to_string(target.byteLength)),
               false;
    const size_t count = static_cast<size_t>(view.count);
    const size_t stride = static_cast<size_t>(view.byteStride);
    out.assign(count * stride, 0);
    const unsigned char* bytes = source.data() + view.byteOffset;
    const size_t size = static_cast<size_t>(view.byteLength);
    int status = 0;
    switch (view.mode) {
        case Mode::kAttributes:
            status = meshopt_decodeVertexBuffer(out.data(), count, stride, bytes, size);
            break;
        case Mode::kTriangles:
            status = meshopt_decodeIndexBuffer(out.data(), count, stride, bytes, size);
            break;
        case Mode::kIndices:
            status = meshopt_decodeIndexSequence(out.data(), count, stride, bytes, size);
            break;
    }
    if (status != 0) return (reason = "the stream does not decode (" + std::to_string(status) + ")"), false;
    switch (view.filter) {
        case Filter::kNone:
            break;
        case Filter::kOctahedral:
            meshopt_decodeFilterOct(out.data(), count, stride);
            break;
        case Filter::kQuaternion:
            meshopt_decodeFilterQuat(out.data(), count, stride);
            break;
        case Filter::kExponential:
            meshopt_decodeFilterExp(out.data(), count, stride);
            break;
    }
    return true;
}

}  // namespace

void DecodeMeshoptViews(tinygltf::Model& model) {
    // Views are decoded in place of their data, once each, however many
    // accessors read them.
    const size_t viewCount = model.bufferViews.size();
    for (size_t viewIndex = 0; viewIndex < viewCount; ++viewIndex) {
        const auto extension = model.bufferViews[viewIndex].extensions.find(kMeshoptExtension);
        if (extension == model.bufferViews[viewIndex].extensions.end()) continue;
        CompressedView view;
        std::string reason;
        std::vector<unsigned char> decoded;
        if (!ReadView(extension->second, view, reason) ||
            !DecodeView(model, model.bufferViews[viewIndex], view, decoded, reason)) {
            ReportViewError(viewIndex, reason);
            continue;
        }
        tinygltf::Buffer buffer;
        buffer.data = std::move(decoded);
        model.buffers.push_back(std::move(buffer));
        tinygltf::BufferView& target = model.bufferViews[viewIndex];
        target.buffer = static_cast<int>(model.buffers.size() - 1);
        target.byteOffset = 0;
        target.byteLength = model.buffers.back().data.size();
    }
}
