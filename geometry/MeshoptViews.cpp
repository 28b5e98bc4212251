// Buffer views compressed with EXT_meshopt_compression, decoded with
// meshoptimizer into buffers of their own (see CompressedGeometry.h).
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "geometry/BufferElementReader.h"
#include "geometry/CompressedGeometry.h"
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

// The reason is UTF-8 (names from the file's JSON): the whole line is
// converted as one text.
void ReportViewError(TranslationContext& context, size_t viewIndex, const std::string& reason) {
    const TString text =
        TString::Format("invalid EXT_meshopt_compression in buffer view %zu: %s\n", viewIndex, reason.c_str());
    const char16_t* wide = text.WideText();
    Report(context, kResultInvalidData, u"%s", wide != nullptr ? wide : u"");
}

bool ReadMember(const nlohmann::json& object, const char* name, bool required, uint64_t& out, std::string& reason) {
    if (ReadUnsignedMember(object, name, required, out)) return true;
    return (reason = std::string("no valid ") + name), false;
}

// A mode or filter name; a member that is not a string is refused, not
// taken for its default.
bool ReadName(const nlohmann::json& object, const char* member, const char* absent, std::string& name,
              std::string& reason) {
    const auto found = object.find(member);
    if (found == object.end()) return (name = absent), true;
    if (!found->is_string()) return (reason = std::string(member) + " " + found->dump() + " is not a name"), false;
    name = found->get<std::string>();
    return true;
}

bool ReadView(const nlohmann::json& extension, CompressedView& view, std::string& reason) {
    if (!extension.is_object()) return (reason = "the extension is not an object"), false;
    uint64_t buffer = 0;
    if (!ReadMember(extension, "buffer", true, buffer, reason) ||
        !ReadMember(extension, "byteOffset", false, view.byteOffset, reason) ||
        !ReadMember(extension, "byteLength", true, view.byteLength, reason) ||
        !ReadMember(extension, "byteStride", true, view.byteStride, reason) ||
        !ReadMember(extension, "count", true, view.count, reason))
        return false;
    if (buffer > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return (reason = "buffer " + std::to_string(buffer) + " outside the list"), false;
    view.buffer = static_cast<int>(buffer);
    std::string modeName;
    if (!ReadName(extension, "mode", "", modeName, reason)) return false;
    if (modeName == "ATTRIBUTES") view.mode = Mode::kAttributes;
    else if (modeName == "TRIANGLES") view.mode = Mode::kTriangles;
    else if (modeName == "INDICES") view.mode = Mode::kIndices;
    else return (reason = "unknown mode \"" + modeName + "\""), false;
    std::string filterName;
    if (!ReadName(extension, "filter", "NONE", filterName, reason)) return false;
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

// The fewest encoded bytes that count elements of the view's mode take:
// a header byte and a tail, then for indices one byte per triangle (or per
// index of a sequence), for attributes a 2-bit header per group of 16 bytes
// of each byte position (at least one byte per 64 elements and position).
// A stream shorter than that cannot decode, so the output is refused before
// it is allocated; this bounds it by what the stream's real bytes can hold.
uint64_t FewestStreamBytes(const CompressedView& view) {
    switch (view.mode) {
        case Mode::kTriangles:
            return SaturatingAdd(view.count / 3, 1 + 16);
        case Mode::kIndices:
            return SaturatingAdd(view.count, 1 + 4);
        case Mode::kAttributes:
            break;
    }
    const uint64_t tail = std::max<uint64_t>(32, view.byteStride);
    const uint64_t groupHeaders = view.count / 64 + (view.count % 64 != 0 ? 1 : 0);
    return SaturatingAdd(SaturatingMultiply(view.byteStride, groupHeaders), 1 + tail);
}

bool DecodeView(const tinygltf::Model& model, const tinygltf::BufferView& target, const CompressedView& view,
                std::vector<unsigned char>& out, std::string& reason) {
    if (!CheckShape(view, reason)) return false;
    // The accessors over the view read it with its own byteStride: one that
    // disagrees with the stream's would scramble every element.
    if (target.byteStride != 0 && target.byteStride != view.byteStride)
        return (reason = "byteStride " + std::to_string(view.byteStride) + " where the view has " +
                         std::to_string(target.byteStride)),
               false;
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        return (reason = "buffer " + std::to_string(view.buffer) + " outside the list"), false;
    const std::vector<unsigned char>& source = model.buffers[static_cast<size_t>(view.buffer)].data;
    if (view.byteOffset > source.size() || view.byteLength > source.size() - view.byteOffset)
        return (reason = "its bytes lie outside buffer " + std::to_string(view.buffer)), false;
    // The output may not exceed what the view declares, count x byteStride
    // against its byteLength, nor what the stream's bytes can encode.
    if (view.count > target.byteLength / view.byteStride)
        return (reason = std::to_string(view.count) + " elements of " + std::to_string(view.byteStride) +
                         " bytes exceed the view's byteLength " + std::to_string(target.byteLength)),
               false;
    if (FewestStreamBytes(view) > view.byteLength)
        return (reason = std::to_string(view.count) + " elements of " + std::to_string(view.byteStride) +
                         " bytes cannot come from a stream of " + std::to_string(view.byteLength) + " bytes"),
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

void DecodeMeshoptViews(TranslationContext& context, tinygltf::Model& model) {
    // Views are decoded in place of their data, once each, however many
    // accessors read them.
    const size_t viewCount = model.bufferViews.size();
    for (size_t viewIndex = 0; viewIndex < viewCount; ++viewIndex) {
        const tinygltf::BufferView& parent = model.bufferViews[viewIndex];
        if (parent.extensions.find(kMeshoptExtension) == parent.extensions.end()) continue;
        CompressedView view;
        std::string reason;
        std::vector<unsigned char> decoded;
        if (!ReadView(RawExtension(parent.extensions_json_string, kMeshoptExtension), view, reason) ||
            !DecodeView(model, model.bufferViews[viewIndex], view, decoded, reason)) {
            ReportViewError(context, viewIndex, reason);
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
