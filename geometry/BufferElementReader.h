// Reading accessor elements out of a glTF buffer: the byte-range check and
// one templated element reader that the four accessor readers instantiate.
//
// The reader is parameterised by an element layout (component type, number
// of components, conversion, target element type). The thirteen layouts the
// accessor readers use are listed at the end of this header.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "boundary/TranslationContext.h"
#include "geometry/ArrayRanges.h"
#include "support/Saturating.h"

// --- byte ranges -----------------------------------------------------------

// An unsigned value (a byte index, an index value) for a "%d" placeholder:
// the messages take an int, so a value that does not fit is shown as
// INT32_MAX.
inline int MessageInt(uint64_t value) noexcept {
    return value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int>(value);
}

// Whether `count` elements of `elementSize` bytes, `stride` bytes apart and
// starting at byte `start`, lie inside a buffer of `bufferSize` bytes. The
// caller has checked start < bufferSize. Count 0 always fits. When they do
// not fit, lastByte receives the index of the last byte they would need,
// saturated at UINT64_MAX when it cannot be represented. Nothing here can
// overflow: the extent is compared with what remains after start, and the
// multiplication is guarded by a division.
bool ElementsFitInBuffer(uint64_t start, uint64_t count, uint64_t stride, uint64_t elementSize,
                         uint64_t bufferSize, uint64_t& lastByte) noexcept;

// Where an accessor's elements lie once the byte range has been checked.
struct ElementSpan {
    const uint8_t* first;  // the first byte of element 0; null when it is in the file
    uint64_t stride;
    size_t count;
    // A buffer read from the file (FileBuffers): element 0's byte in it.
    size_t fileBuffer = 0;
    uint64_t fileStart = 0;
};

// The bytes of n elements of a span in the file, fileStart + first x stride
// on, into out ((n - 1) x stride + elementSize bytes). False when the file
// no longer holds them; nothing is reported (workers call it).
bool ReadFileElements(const TranslationContext& context, const ElementSpan& span, size_t first, size_t n,
                      uint32_t elementSize, uint8_t* out);
// Reports that a span's bytes could not be read from the file.
void ReportUnreadFile(TranslationContext& context, const ElementSpan& span);
// The same bytes into slice, sized to hold them; false after reporting.
bool ReadFileSlice(TranslationContext& context, const ElementSpan& span, size_t first, size_t n,
                   uint32_t elementSize, std::vector<uint8_t>& slice);
// Elements per slice of a span in the file: about 1 MiB of it.
size_t FileSliceElements(const ElementSpan& span) noexcept;

// Checks the buffer view, the buffer and the byte range of an accessor's
// elements, in that order, reporting and recording the first problem
// (-1008), and gives the once-per-read extras warning for the view and the
// buffer. elementSize is also the stride of a view whose byteStride is 0.
std::optional<ElementSpan> LocateElements(TranslationContext& context, int32_t bufferView,
                                          uint64_t byteOffset, uint64_t count, uint32_t elementSize);

// --- element layouts -------------------------------------------------------

// Components are stored little-endian at any byte position.
template <class Component>
inline Component LoadLittleEndian(const uint8_t* bytes) noexcept {
    static_assert(std::is_trivially_copyable_v<Component>);
    if constexpr (std::endian::native == std::endian::little || sizeof(Component) == 1) {
        Component value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    } else {
        uint8_t swapped[sizeof(Component)];
        for (size_t i = 0; i < sizeof(Component); ++i) swapped[i] = bytes[sizeof(Component) - 1 - i];
        Component value;
        std::memcpy(&value, swapped, sizeof value);
        return value;
    }
}

struct KeepValue {
    template <class T>
    static T Apply(T value) noexcept { return value; }
};

// Normalised integers to floats, in single precision.
struct UnsignedByteToUnit {
    static float Apply(uint8_t value) noexcept { return static_cast<float>(value) / 255.0f; }
};
struct UnsignedShortToUnit {
    static float Apply(uint16_t value) noexcept { return static_cast<float>(value) / 65535.0f; }
};

// Normalised signed integers to -1..1, in single precision; the lowest
// value (-128, -32768) also maps to -1.
struct SignedByteToUnit {
    static float Apply(int8_t value) noexcept { return std::max(static_cast<float>(value) / 127.0f, -1.0f); }
};
struct SignedShortToUnit {
    static float Apply(int16_t value) noexcept { return std::max(static_cast<float>(value) / 32767.0f, -1.0f); }
};
// Plain (not normalised) integers of quantized attributes, taken as they are.
struct IntegerToFloat {
    template <class T>
    static float Apply(T value) noexcept { return static_cast<float>(value); }
};

// A float colour component to a byte: clamped to 0..1 first (NaN counts as
// 0), so an out-of-range value saturates instead of wrapping around in the
// low 8 bits; then value x 255 rounded half away from zero.
struct UnitFloatToByte {
    static uint8_t Apply(float value) noexcept {
        if (!(value > 0.0f)) return 0;
        if (value >= 1.0f) return 255;
        return static_cast<uint8_t>(std::round(value * 255.0f));
    }
};

// The high byte of a normalised 16-bit colour component.
struct HighByte {
    static uint8_t Apply(uint16_t value) noexcept { return static_cast<uint8_t>(value >> 8); }
};

// Index components of any width, taken as unsigned.
struct WidenToUnsigned {
    template <class T>
    static uint32_t Apply(T value) noexcept { return static_cast<uint32_t>(value); }
};

template <class ComponentType, uint32_t ComponentCount, class Conversion, class TargetType>
struct ElementLayout {
    using Component = ComponentType;
    using Target = TargetType;
    using Convert = Conversion;
    static constexpr uint32_t kComponents = ComponentCount;
    static constexpr uint32_t kElementSize = ComponentCount * sizeof(ComponentType);
};

// The thirteen layouts, one per accepted accessor shape.
using Vec3FloatElements = ElementLayout<float, 3, KeepValue, float>;                // POSITION, NORMAL
using TexCoordFloatElements = ElementLayout<float, 2, KeepValue, float>;
using TexCoordUnsignedByteElements = ElementLayout<uint8_t, 2, UnsignedByteToUnit, float>;
using TexCoordUnsignedShortElements = ElementLayout<uint16_t, 2, UnsignedShortToUnit, float>;
using Rgba8FromFloatElements = ElementLayout<float, 4, UnitFloatToByte, uint8_t>;
using Rgba8FromUnsignedByteElements = ElementLayout<uint8_t, 4, KeepValue, uint8_t>;
using Rgba8FromUnsignedShortElements = ElementLayout<uint16_t, 4, HighByte, uint8_t>;
using Rgb8FromFloatElements = ElementLayout<float, 3, UnitFloatToByte, uint8_t>;
using Rgb8FromUnsignedByteElements = ElementLayout<uint8_t, 3, KeepValue, uint8_t>;
using Rgb8FromUnsignedShortElements = ElementLayout<uint16_t, 3, HighByte, uint8_t>;
using Index8Elements = ElementLayout<uint8_t, 1, WidenToUnsigned, uint32_t>;
using Index16Elements = ElementLayout<uint16_t, 1, WidenToUnsigned, uint32_t>;
using Index32Elements = ElementLayout<uint32_t, 1, WidenToUnsigned, uint32_t>;

// Quantized positions, normals and texture coordinates: integer components
// converted to floats, normalised or as they are.
template <class Component, uint32_t ComponentCount>
using NormalizedToFloatElements =
    ElementLayout<Component, ComponentCount,
                  std::conditional_t<std::is_same_v<Component, int8_t>, SignedByteToUnit,
                  std::conditional_t<std::is_same_v<Component, int16_t>, SignedShortToUnit,
                  std::conditional_t<std::is_same_v<Component, uint8_t>, UnsignedByteToUnit, UnsignedShortToUnit>>>,
                  float>;
template <class Component, uint32_t ComponentCount>
using IntegerToFloatElements = ElementLayout<Component, ComponentCount, IntegerToFloat, float>;

// --- the element reader ----------------------------------------------------

// Converts the located elements into out, which has room for all of them.
template <class Layout>
void DecodeElements(const ElementSpan& span, typename Layout::Target* out) noexcept {
    using Component = typename Layout::Component;
    for (size_t i = 0; i < span.count; ++i) {
        const uint8_t* element = span.first + i * span.stride;
        for (uint32_t j = 0; j < Layout::kComponents; ++j)
            *out++ = Layout::Convert::Apply(LoadLittleEndian<Component>(element + j * sizeof(Component)));
    }
}

// Reads count elements of an accessor into the empty target: true on
// success, false after reporting and recording the problem, the target left
// untouched.
// The byte range is checked before the target is sized, so an absurd count
// over a small buffer is reported as out of range rather than asking the
// host for an array it cannot make. `leading`, when given, is stored in
// front of the elements (the colour reader's has-alpha byte).
//
// capacityPerItem > 1 asks for room for that many items per item read, once
// the range is known and when the total stays within the host's array limit
// (the index reader's room for corner tuples); the count is unchanged.
template <class Target>
void SizeElementTarget(KxTArray<Target>& target, size_t items, uint32_t capacityPerItem, bool zeroed) {
    if (capacityPerItem > 1 && items <= kKxArrayMaxItems / capacityPerItem) target.Reserve(items * capacityPerItem);
    if (zeroed)
        target.Resize(items);
    else
        target.ResizeForOverwrite(items);
}

// Whether a layout's elements, stored without gaps, are their targets'
// bytes as they are: then the file's bytes are read straight into the
// target.
template <class Layout>
constexpr bool kStoredAsTarget =
    std::endian::native == std::endian::little &&
    std::is_same_v<typename Layout::Component, typename Layout::Target> &&
    (std::is_same_v<typename Layout::Convert, KeepValue> || std::is_same_v<typename Layout::Convert, WidenToUnsigned>);

template <class Layout>
bool ReadBufferElements(TranslationContext& context, int32_t bufferView, uint64_t byteOffset, uint64_t count,
                        KxTArray<typename Layout::Target>& target,
                        std::optional<typename Layout::Target> leading = std::nullopt, uint32_t capacityPerItem = 1) {
    const std::optional<ElementSpan> span =
        LocateElements(context, bufferView, byteOffset, count, Layout::kElementSize);
    if (!span) return false;
    // The span lies inside the buffer and every element has at least one
    // byte, so this product stays far below 2^64; the host refuses what
    // exceeds its array limit.
    const size_t prefix = leading ? 1 : 0;
    // Every item is written below.
    SizeElementTarget(target, prefix + Layout::kComponents * span->count, capacityPerItem, false);
    typename Layout::Target* out = target.Data();
    if (leading) *out++ = *leading;
    // Ranges of elements side by side on the workers (geometry/ArrayRanges.h:
    // the target is host memory no host call has seen yet). Bytes in the
    // file are read a slice at a time, so that they are never all in memory
    // beside the target, or straight into the target where its bytes are
    // the file's.
    std::atomic<bool> unread{false};
    ForEachArrayRange(span->count, Layout::kComponents * sizeof(typename Layout::Target), [&](size_t begin, size_t end) {
        if (span->first != nullptr) {
            DecodeElements<Layout>(ElementSpan{span->first + begin * span->stride, span->stride, end - begin},
                                   out + begin * Layout::kComponents);
            return;
        }
        const bool straight = kStoredAsTarget<Layout> && span->stride == Layout::kElementSize;
        std::vector<uint8_t> slice;
        const size_t perSlice = FileSliceElements(*span);
        for (size_t first = begin; first < end; first += perSlice) {
            const size_t n = std::min(perSlice, end - first);
            uint8_t* bytes = reinterpret_cast<uint8_t*>(out + first * Layout::kComponents);
            if (!straight) {
                slice.resize((n - 1) * span->stride + Layout::kElementSize);
                bytes = slice.data();
            }
            if (!ReadFileElements(context, *span, first, n, Layout::kElementSize, bytes)) {
                unread = true;
                return;
            }
            if (!straight)
                DecodeElements<Layout>(ElementSpan{bytes, span->stride, n}, out + first * Layout::kComponents);
        }
    });
    if (unread) {
        ReportUnreadFile(context, *span);
        KxTArray<typename Layout::Target>().Swap(target);  // back to empty, its storage freed
        return false;
    }
    return true;
}

// --- sparse accessors ------------------------------------------------------

// The checked substitutions of a sparse accessor: `count` entries, entry k
// replacing element IndexAt(k) with the value element at values + k x
// valueSize. The indices rise strictly and stay below the accessor's count.
struct SparseSubstitutions {
    const uint8_t* indices;
    uint32_t indexSize;  // 1, 2 or 4 bytes
    const uint8_t* values;
    uint32_t valueSize;
    size_t count;
    // The parts' bytes when their buffer is read from the file.
    std::vector<uint8_t> indexBytes;
    std::vector<uint8_t> valueBytes;

    uint32_t IndexAt(size_t entry) const noexcept {
        const uint8_t* bytes = indices + entry * indexSize;
        if (indexSize == 1) return *bytes;
        if (indexSize == 2) return LoadLittleEndian<uint16_t>(bytes);
        return LoadLittleEndian<uint32_t>(bytes);
    }
};

// Checks a sparse accessor's substitutions: their count (1 to the accessor's
// count), the indices' component type, both views and their byte ranges, and
// every index. The first problem is reported naming the accessor and recorded
// as -1009; nothing is read from a part that failed.
std::optional<SparseSubstitutions> LocateSparseSubstitutions(TranslationContext& context, int32_t accessorIndex,
                                                             const tinygltf::Accessor& accessor,
                                                             uint32_t elementSize);

// Whether a sparse accessor without a buffer view may be made of zeros: its
// elements take no bytes of the file, so their number is bounded by the
// bytes the file's buffers hold (at least 16 MiB of elements), which any
// accessor a mesh can use stays within. Reported and recorded as -1009.
bool CheckZeroBase(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                   uint32_t elementSize);

// An accessor's elements into the empty target, as ReadBufferElements reads
// a plain one. A sparse accessor reads its buffer view (or, without one,
// zeros) and then puts each substitution's value in place of its element;
// the converted elements go straight into the target, with no dense copy of
// the accessor in between.
template <class Layout>
bool ReadAccessorElements(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                          KxTArray<typename Layout::Target>& target,
                          std::optional<typename Layout::Target> leading = std::nullopt,
                          uint32_t capacityPerItem = 1) {
    if (!accessor.sparse.isSparse)
        return ReadBufferElements<Layout>(context, accessor.bufferView, accessor.byteOffset, accessor.count, target,
                                          leading, capacityPerItem);
    const std::optional<SparseSubstitutions> substitutions =
        LocateSparseSubstitutions(context, accessorIndex, accessor, Layout::kElementSize);
    if (!substitutions) return false;
    const size_t prefix = leading ? 1 : 0;
    if (accessor.bufferView >= 0) {
        if (!ReadBufferElements<Layout>(context, accessor.bufferView, accessor.byteOffset, accessor.count, target,
                                        leading, capacityPerItem))
            return false;
    } else {
        if (!CheckZeroBase(context, accessorIndex, accessor, Layout::kElementSize)) return false;
        // Zero bytes convert to zero in every layout.
        SizeElementTarget(target, prefix + Layout::kComponents * accessor.count, capacityPerItem, true);
        if (leading) target.Data()[0] = *leading;
    }
    typename Layout::Target* out = target.Data() + prefix;
    for (size_t entry = 0; entry < substitutions->count; ++entry) {
        const ElementSpan value{substitutions->values + entry * substitutions->valueSize, substitutions->valueSize, 1};
        DecodeElements<Layout>(value, out + size_t{substitutions->IndexAt(entry)} * Layout::kComponents);
    }
    return true;
}
