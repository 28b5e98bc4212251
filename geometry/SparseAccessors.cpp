// The checks of sparse accessors: every part of the substitutions comes from
// the file, so each is checked before anything is read from it. Each check
// that fails gives its message and records -1009 where it finds the fault.
#include <algorithm>

#include "geometry/BufferElementReader.h"

namespace {

// 16 MiB (16,777,216 bytes), the least that CheckZeroBase allows however small the model's buffers
// are, so a file with little data can still hold a moderate accessor that has no buffer view.
constexpr uint64_t kZeroBaseFloorBytes = uint64_t{16} << 20;

// Zero marks a component type that cannot hold sparse indices, signed and float types included.
// The caller must refuse it before using the result as an element size.
uint32_t SparseIndexSize(int componentType) noexcept {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
        default: return 0;
    }
}

// The first byte of `count` tightly packed elements of one part ("indices"
// or "values") of the substitutions, or null after reporting why they do not
// lie inside their buffer. The bytes of a buffer read from the file are
// read into inFile.
const uint8_t* LocateSparsePart(TranslationContext& context, int32_t accessorIndex, const char16_t* part,
                                int bufferView, int byteOffset, uint64_t count, uint32_t elementSize,
                                std::vector<uint8_t>& inFile) {
    const tinygltf::Model& model = context.m_oModel;
    const bool viewFound = bufferView >= 0 && static_cast<size_t>(bufferView) < model.bufferViews.size();
    const tinygltf::BufferView* view = viewFound ? &model.bufferViews[static_cast<size_t>(bufferView)] : nullptr;
    // The null test comes first because the later ones dereference view. A missing view and a view
    // with a bad buffer number share one message, which names the view.
    if (view == nullptr || view->buffer < 0 || static_cast<size_t>(view->buffer) >= model.buffers.size()) {
        Report(context, kResultUnsupported, u"invalid oAccessor.sparse.%s.bufferView in accessor %d: %d\n", part,
               accessorIndex, bufferView);
        return nullptr;
    }
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view->buffer)].data;
    const uint64_t size = context.BufferSize(static_cast<size_t>(view->buffer));
    // A negative offset from the file is as far outside as one can be.
    const uint64_t offset = byteOffset < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(byteOffset);
    // The sum saturates, so the maximum that stands for a negative offset stays the maximum
    // whatever the view's offset is, and fails the start test below instead of wrapping to a small
    // position.
    const uint64_t start = SaturatingAdd(view->byteOffset, offset);
    // Preset because the start test can skip ElementsFitInBuffer, and the message then still names
    // a byte.
    uint64_t lastByte = start;
    if (start >= size || !ElementsFitInBuffer(start, count, elementSize, elementSize, size, lastByte)) {
        Report(context, kResultUnsupported,
               u"invalid oAccessor.sparse.%s in accessor %d: byte %d outside buffer %d of %d bytes\n", part,
               accessorIndex, MessageInt(lastByte), view->buffer, MessageInt(size));
        return nullptr;
    }
    // Equal sizes mean the whole buffer is in memory: the result points into the model's own data,
    // inFile stays untouched, and the pointer lasts only while that vector is not reallocated.
    // Otherwise the elements are read into inFile, which must outlive the pointer.
    if (size == data.size()) return data.data() + start;
    // Inside the checked range: the product cannot overflow.
    const ElementSpan span{nullptr, elementSize, static_cast<size_t>(count), static_cast<size_t>(view->buffer), start};
    return ReadFileSlice(context, span, 0, span.count, elementSize, inFile) ? inFile.data() : nullptr;
}

}  // namespace

// Gives either substitutions whose every index has been checked or nothing, so a caller can apply
// them without testing the indices again. The indices are located before the values, so a fault in
// both parts reports only the indices.
std::optional<SparseSubstitutions> LocateSparseSubstitutions(TranslationContext& context, int32_t accessorIndex,
                                                             const tinygltf::Accessor& accessor,
                                                             uint32_t elementSize) {
    const auto& sparse = accessor.sparse;
    // The test for less than 1 runs first, so a negative count never reaches the unsigned cast.
    // More entries than elements could not all have distinct indices.
    if (sparse.count < 1 || static_cast<uint64_t>(sparse.count) > accessor.count) {
        Report(context, kResultUnsupported,
               u"invalid oAccessor.sparse.count in accessor %d: %d when 1 to %d expected\n", accessorIndex,
               sparse.count, MessageInt(accessor.count));
        return std::nullopt;
    }
    const uint32_t indexSize = SparseIndexSize(sparse.indices.componentType);
    if (indexSize == 0) {
        Report(context, kResultUnsupported, u"invalid oAccessor.sparse.indices.componentType in accessor %d: %d\n",
               accessorIndex, sparse.indices.componentType);
        return std::nullopt;
    }
    const size_t count = static_cast<size_t>(sparse.count);
    SparseSubstitutions substitutions{nullptr, indexSize, nullptr, elementSize, count, {}, {}};
    substitutions.indices = LocateSparsePart(context, accessorIndex, u"indices", sparse.indices.bufferView,
                                             sparse.indices.byteOffset, count, indexSize, substitutions.indexBytes);
    if (substitutions.indices == nullptr) return std::nullopt;
    substitutions.values = LocateSparsePart(context, accessorIndex, u"values", sparse.values.bufferView,
                                            sparse.values.byteOffset, count, elementSize, substitutions.valueBytes);
    if (substitutions.values == nullptr) return std::nullopt;

    // Indices must lie below the element count and rise strictly, which also rules out duplicates.
    // With 10 elements, 2, 5, 5 stops at entry 2, because 5 is not above 5. Entry 0 has no
    // predecessor, hence the entry > 0 guard.
    for (size_t entry = 0; entry < count; ++entry) {
        const uint32_t index = substitutions.IndexAt(entry);
        if (index >= accessor.count) {
            Report(context, kResultUnsupported,
                   u"invalid oAccessor.sparse.indices in accessor %d: %d at entry %d not below the count %d\n",
                   accessorIndex, MessageInt(index), MessageInt(entry), MessageInt(accessor.count));
            return std::nullopt;
        }
        if (entry > 0 && index <= substitutions.IndexAt(entry - 1)) {
            Report(context, kResultUnsupported,
                   u"invalid oAccessor.sparse.indices in accessor %d: %d at entry %d not above the entry before (%d)\n",
                   accessorIndex, MessageInt(index), MessageInt(entry), MessageInt(substitutions.IndexAt(entry - 1)));
            return std::nullopt;
        }
    }
    // The two pointers may refer to indexBytes and valueBytes. Moving those vectors keeps their
    // storage and the pointers valid; a copy would still point into the source's storage.
    return substitutions;
}

// Without a buffer view, no stored bytes limit the element count, so it is bounded by the size of
// all the model's buffers together. elementSize must not be zero, as it divides.
bool CheckZeroBase(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                   uint32_t elementSize) {
    uint64_t bufferBytes = 0;
    for (size_t bufferIndex = 0; bufferIndex < context.m_oModel.buffers.size(); ++bufferIndex)
        bufferBytes = SaturatingAdd(bufferBytes, context.BufferSize(bufferIndex));
    // Dividing the budget avoids a count times size product that could overflow. With 12-byte
    // elements and 1,000 bytes of buffers the floor applies, allowing 1,398,101 elements; 48 MiB
    // of buffers allow 4,194,304.
    const uint64_t allowed = std::max(bufferBytes, kZeroBaseFloorBytes) / elementSize;
    if (accessor.count <= allowed) return true;
    Report(context, kResultUnsupported,
           u"invalid oAccessor.count in accessor %d: %d elements without a buffer view when at most %d expected\n",
           accessorIndex, MessageInt(accessor.count), MessageInt(allowed));
    return false;
}
