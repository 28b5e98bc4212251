#include "geometry/BufferElementReader.h"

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
    const uint64_t size = buffer.data.size();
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
    return ElementSpan{buffer.data.data() + start, stride, static_cast<size_t>(count)};
}
