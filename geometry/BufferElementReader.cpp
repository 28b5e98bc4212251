/*
 * Finds where an accessor's elements lie in a glTF buffer and fetches their bytes when the buffer
 * stays in the file. LocateElements has to come first: the range it checks is what lets the file
 * helpers compute offsets without overflow tests. Its span either points into the model's memory
 * or has a null pointer and a file position, and only the second kind goes to the file helpers.
 * ReadFileElements stays silent; ReadFileSlice also reports a failure.
 */
#include "geometry/BufferElementReader.h"

// With start 10, count 3, stride and elementSize 12 and 46 bytes, 36 remain and the last element
// starts 24 on, so it just fits. With 45 bytes it does not, and lastByte is 10 + 24 + 11 = 45.
bool ElementsFitInBuffer(uint64_t start, uint64_t count, uint64_t stride, uint64_t elementSize,
                         uint64_t bufferSize, uint64_t& lastByte) noexcept {
    if (count == 0) return true;
    const uint64_t remaining = bufferSize - start;
    const uint64_t steps = count - 1;
    if (stride == 0 || steps <= remaining / stride) {
        const uint64_t lastElementStart = steps * stride;  // <= remaining, cannot overflow
        if (elementSize <= remaining - lastElementStart) return true;
    }
    lastByte = SaturatingAdd(start, SaturatingAdd(SaturatingMultiply(steps, stride), elementSize - 1));
    return false;
}

std::optional<ElementSpan> LocateElements(TranslationContext& context, int32_t bufferView,
                                          uint64_t byteOffset, uint64_t count, uint32_t elementSize) {
    const tinygltf::Model& model = context.m_oModel;
    if (bufferView < 0 || static_cast<size_t>(bufferView) >= model.bufferViews.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.bufferViews index %d\n", bufferView);
        return std::nullopt;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(bufferView)];
    context.WarnExtras(view.extras);

    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.buffers index %d\n", view.buffer);
        return std::nullopt;
    }
    const tinygltf::Buffer& buffer = model.buffers[static_cast<size_t>(view.buffer)];
    context.WarnExtras(buffer.extras);

    // Reads are bounded by the buffer's bytes, not by the view's byteLength.
    const uint64_t size = context.BufferSize(static_cast<size_t>(view.buffer));
    // A sum past 2^64 saturates and is refused below, where a wrapped one could look like a valid
    // small offset.
    const uint64_t start = SaturatingAdd(view.byteOffset, byteOffset);
    if (start >= size) {
        Report(context, kResultInvalidData, u"invalid oBuffer.data index %d\n", MessageInt(start));
        return std::nullopt;
    }
    const uint64_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
    uint64_t lastByte = 0;
    if (!ElementsFitInBuffer(start, count, stride, elementSize, size, lastByte)) {
        Report(context, kResultInvalidData, u"invalid oBuffer.data index %d\n", MessageInt(lastByte));
        return std::nullopt;
    }
    // The model holds no byte of a buffer read from the file.
    if (size != buffer.data.size())
        return ElementSpan{nullptr, stride, static_cast<size_t>(count), static_cast<size_t>(view.buffer), start};
    return ElementSpan{buffer.data.data() + start, stride, static_cast<size_t>(count)};
}

namespace {

constexpr uint64_t kFileSliceBytes = 1 << 20;

}  // namespace

size_t FileSliceElements(const ElementSpan& span) noexcept {
    // At least one element, or a stride above 1 MiB would give 0 and a slice loop would never
    // advance.
    return static_cast<size_t>(std::max<uint64_t>(1, kFileSliceBytes / span.stride));
}

bool ReadFileElements(const TranslationContext& context, const ElementSpan& span, size_t first, size_t n,
                      uint32_t elementSize, uint8_t* out) {
    // Inside the checked range: no product here can overflow.
    return context.m_fileBuffers->Read(span.fileBuffer, span.fileStart + first * span.stride, out,
                                       (n - 1) * span.stride + elementSize);
}

void ReportUnreadFile(TranslationContext& context, const ElementSpan& span) {
    Report(context, kResultInvalidData, u"buffer %d: its bytes could not be read from the file\n",
           MessageInt(span.fileBuffer));
}

bool ReadFileSlice(TranslationContext& context, const ElementSpan& span, size_t first, size_t n,
                   uint32_t elementSize, std::vector<uint8_t>& slice) {
    // n must be at least 1. The last element adds its own size, not a whole stride: 3 elements of
    // 12 bytes, 16 apart, take 44 bytes.
    slice.resize((n - 1) * span.stride + elementSize);
    if (ReadFileElements(context, span, first, n, elementSize, slice.data())) return true;
    ReportUnreadFile(context, span);
    return false;
}
