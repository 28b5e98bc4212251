// How a primitive's vertex data is laid out in the host's tessellation.
#include <algorithm>
#include <cassert>

#include "geometry/ArrayRanges.h"
#include "geometry/Geometry.h"

void FlipTexCoordV(KxTArray<float>& texCoords) noexcept {
    float* values = texCoords.Data();
    for (uint32_t i = 1; i < texCoords.Size(); i += 2) values[i] = 1.0f - values[i];
}

void InterleaveTexCoordSets(const KxTArray<float>& set0, const KxTArray<float>& set1, KxTArray<float>& target) {
    assert(set0.Size() == set1.Size());
    const uint32_t vertexCount = set0.Size() / 2;
    KxTArray<float> interleaved;
    interleaved.ResizeForOverwrite(static_cast<size_t>(vertexCount) * 4);
    float* out = interleaved.Data();
    const float* first = set0.Data();
    const float* second = set1.Data();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        *out++ = first[2 * i];
        *out++ = first[2 * i + 1];
        *out++ = second[2 * i];
        *out++ = second[2 * i + 1];
    }
    target.Swap(interleaved);
}

namespace {

// The tuple of vertex k for a fixed number of texture sets.
template <uint32_t TextureSets>
inline void WriteCornerTuple(uint32_t* out, uint32_t k) noexcept {
    out[0] = 3 * k;
    if constexpr (TextureSets == 1) {
        out[1] = 2 * k;
    } else if constexpr (TextureSets == 2) {
        out[1] = 4 * k;
        out[2] = 4 * k + 2;
    }
    out[CornerTupleLength(TextureSets) - 1] = 3 * k;
}

// Tuples from the first cornerCount items of the same storage. Corner c's
// tuple covers items [c x L, c x L + L) of tuple length L, which hold the
// indices of later corners: going from the last corner back, a tuple only
// covers indices already expanded. A run of corners [low, high) with
// low x L >= high reads none of the items the run writes, so once every
// corner from high on is expanded its tuples are written side by side on
// the workers; the first few corners go back one by one.
template <uint32_t TextureSets>
void ExpandTuplesInPlace(uint32_t* items, uint32_t cornerCount, [[maybe_unused]] uint32_t vertexCount) {
    constexpr uint32_t kLength = CornerTupleLength(TextureSets);
    auto expand = [=](size_t corner) {
        const uint32_t k = items[corner];
        assert(k < vertexCount);
        WriteCornerTuple<TextureSets>(items + corner * kLength, k);
    };
    size_t high = cornerCount;
    constexpr size_t kTupleBytes = kLength * sizeof(uint32_t);
    while (high * kTupleBytes >= 2 * kBytesPerRange) {
        const size_t low = (high + kLength - 1) / kLength;
        ForEachArrayRange(high - low, kTupleBytes, [&](size_t begin, size_t end) {
            for (size_t corner = low + begin; corner < low + end; ++corner) expand(corner);
        });
        high = low;
    }
    for (size_t corner = high; corner-- > 0;) expand(corner);
}

template <uint32_t TextureSets>
void LayOut(KxTArray<uint32_t>& indices, uint32_t vertexCount) {
    const bool indexed = !indices.IsEmpty();
    const uint32_t cornerCount = indexed ? indices.Size() : vertexCount;
    const size_t tupleItems = static_cast<size_t>(cornerCount) * CornerTupleLength(TextureSets);
    if (indexed && indices.Capacity() >= tupleItems) {
        indices.ResizeForOverwrite(tupleItems);  // the indices stay in the first items
        ExpandTuplesInPlace<TextureSets>(indices.Data(), cornerCount, vertexCount);
        return;
    }
    KxTArray<uint32_t> tuples;
    tuples.ResizeForOverwrite(tupleItems);  // every item is written below
    uint32_t* out = tuples.Data();
    const uint32_t* vertices = indices.Data();
    ForEachArrayRange(cornerCount, CornerTupleLength(TextureSets) * sizeof(uint32_t), [&](size_t begin, size_t end) {
        for (size_t corner = begin; corner < end; ++corner) {
            const uint32_t k = indexed ? vertices[corner] : static_cast<uint32_t>(corner);
            assert(k < vertexCount);
            WriteCornerTuple<TextureSets>(out + corner * CornerTupleLength(TextureSets), k);
        }
    });
    indices.Swap(tuples);
}

}  // namespace

// One loop per texture-set count (0, 1 or 2), so that the tuple's shape is
// fixed inside it.
void LayOutCornerTuples(KxTArray<uint32_t>& indices, uint32_t vertexCount, uint32_t textureSets) {
    assert(textureSets <= 2);
    switch (textureSets) {
        case 0: LayOut<0>(indices, vertexCount); break;
        case 1: LayOut<1>(indices, vertexCount); break;
        default: LayOut<2>(indices, vertexCount); break;
    }
}

void ExpandCornerColors(KxTArray<uint8_t>& colours, const KxTArray<uint32_t>& cornerTuples, uint32_t textureSets) {
    if (colours.IsEmpty()) return;
    const uint8_t hasAlpha = colours.Data()[0];
    const uint32_t bytesPerColour = hasAlpha == 1 ? 4 : 3;
    const uint32_t tupleLength = CornerTupleLength(textureSets);
    const uint32_t cornerCount = cornerTuples.Size() / tupleLength;
    KxTArray<uint8_t> perCorner;
    perCorner.ResizeForOverwrite(1 + static_cast<size_t>(cornerCount) * bytesPerColour);
    uint8_t* out = perCorner.Data() + 1;
    perCorner.Data()[0] = hasAlpha;
    const uint8_t* perVertex = colours.Data() + 1;
    const uint32_t* tuples = cornerTuples.Data();
    ForEachArrayRange(cornerCount, bytesPerColour, [&](size_t begin, size_t end) {
        for (size_t corner = begin; corner < end; ++corner) {
            const uint32_t vertex = tuples[corner * tupleLength] / 3;  // the normal offset is 3k
            assert(1 + (static_cast<size_t>(vertex) + 1) * bytesPerColour <= colours.Size());
            const uint8_t* colour = perVertex + static_cast<size_t>(vertex) * bytesPerColour;
            std::copy(colour, colour + bytesPerColour, out + corner * bytesPerColour);
        }
    });
    colours.Swap(perCorner);
}

uint16_t FaceFlagsForMode(int mode, bool textured) noexcept {
    switch (mode) {
        case TINYGLTF_MODE_TRIANGLES: return textured ? 512 : 2;
        case TINYGLTF_MODE_TRIANGLE_STRIP: return textured ? 2048 : 8;
        case TINYGLTF_MODE_TRIANGLE_FAN: return textured ? 1024 : 4;
        default: return 0;
    }
}
