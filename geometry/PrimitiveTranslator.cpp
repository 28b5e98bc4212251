// One glTF primitive to one host tessellation with one face record, carried
// by a new representation item.
//
// The steps run in a fixed order because the order decides which messages
// appear and which error code becomes the first. Every early return releases
// the tessellation and the temporary arrays through their owners.
#include <algorithm>
#include <mutex>

#include "construction/Construction.h"
#include "geometry/ArrayRanges.h"
#include "geometry/BufferElementReader.h"
#include "geometry/Geometry.h"
#include "support/TString.h"

namespace {

constexpr int32_t kTessellationItemKind = 1000030;

// Arrays read from a primitive's attributes that are not the tessellation's
// own, with the accessors they came from (for the messages).
struct AttributeData {
    int32_t normalAccessor = -1;
    int32_t texCoord0Accessor = -1;
    int32_t texCoord1Accessor = -1;
    int32_t colorAccessor = -1;
    KxTArray<float> texCoord0;
    KxTArray<float> texCoord1;
};

// An empty tessellation holding exactly one face record.
KxRef<Kx3DTessData> NewTessellation() {
    KxRef<Kx3DTessData> tessellation = ConstructOnHostBlock<Kx3DTessData>(
        [](void* block) {
            ConstructManageableBase(*static_cast<KxMemoryManageableObject*>(block));
            return ConstructTessMember(block);
        },
        "ConstructTessMember gave no tessellation");
    ConstructFaceRecord(*tessellation).further = 1;
    return tessellation;
}

KxRef<KxRepresentationItem> NewRepresentationItem() {
    return ConstructOnHostBlock<KxRepresentationItem>(ConstructRepresentationItem,
                                                      "ConstructRepresentationItem gave no item");
}

void WarnUnhandledAttribute(const std::string& name) {
    const TString wide(name.c_str());
    const char16_t* text = wide.WideText();
    IoAndProgress().warning(nullptr, u"unhandled primitive attribute of type %s\n", text != nullptr ? text : u"");
}

bool IsSkinAttribute(const std::string& name) {
    return name == "JOINTS_0" || name == "WEIGHTS_0" || name == "JOINTS_1" || name == "WEIGHTS_1";
}

// Visits the attributes in the map's order (ascending byte order of the
// names); names match exactly. A reader that fails has reported and recorded
// its error and left its target empty; the primitive goes on without it.
void ReadAttributes(TranslationContext& context, const tinygltf::Primitive& primitive, Kx3DTessData& tessellation,
                    KxFaceRecord& face, AttributeData& data, bool skinned) {
    for (const auto& [name, accessor] : primitive.attributes) {
        if (skinned && IsSkinAttribute(name)) {
            continue;  // read by the skinning
        } else if (name == "POSITION") {
            ReadVec3Accessor(context, accessor, tessellation.m_coordinates);
        } else if (name == "NORMAL") {
            data.normalAccessor = accessor;
            ReadVec3Accessor(context, accessor, tessellation.m_normals, Vec3Attribute::kNormal);
        } else if (name == "TEXCOORD_0") {
            data.texCoord0Accessor = accessor;
            ReadTexCoordAccessor(context, accessor, data.texCoord0);
        } else if (name == "TEXCOORD_1") {
            data.texCoord1Accessor = accessor;
            ReadTexCoordAccessor(context, accessor, data.texCoord1);
        } else if (name == "COLOR_0") {
            data.colorAccessor = accessor;
            // A failed buffer read leaves only the has-alpha byte, which no
            // corner could take its colour from: the colours are dropped.
            if (!ReadColorAccessor(context, accessor, face.colours)) face.colours.Clear();
        } else if (name == "TANGENT") {
            if (context.WarnOnce(kWarnTangent))
                IoAndProgress().warning(nullptr, u"TANGENT primitive attribute is not supported");
        } else if (name == "JOINTS_0") {
            if (context.WarnOnce(kWarnJoints))
                IoAndProgress().warning(nullptr, u"JOINTS_0 primitive attribute is not supported");
        } else if (name == "WEIGHTS_0") {
            if (context.WarnOnce(kWarnWeights))
                IoAndProgress().warning(nullptr, u"WEIGHTS_0 primitive attribute is not supported");
        } else {
            WarnUnhandledAttribute(name);
        }
    }
}

// glTF requires every attribute of a primitive to have POSITION's count. An
// array of another length would let a corner tuple point outside it, so it
// is reported and dropped (the geometry still arrives):
// - NORMAL of another length: dropped; the primitive counts as having no
//   normals (zero normals, normals-missing flag set);
// - TEXCOORD_0 of another length: no texture sets at all (TEXCOORD_1 goes
//   with it, as a lone TEXCOORD_1 would);
// - TEXCOORD_1 of another length than TEXCOORD_0: one texture set.
void DropMismatchedArrays(TranslationContext& context, Kx3DTessData& tessellation, AttributeData& data) {
    const uint32_t vertexCount = tessellation.m_coordinates.Size() / 3;
    if (!tessellation.m_normals.IsEmpty() && tessellation.m_normals.Size() != tessellation.m_coordinates.Size()) {
        ReportVertexCount(context, u"NORMAL", data.normalAccessor, tessellation.m_normals.Size() / 3, vertexCount);
        tessellation.m_normals.Clear();
    }
    if (!data.texCoord0.IsEmpty() && data.texCoord0.Size() / 2 != vertexCount) {
        ReportVertexCount(context, u"TEXCOORD_0", data.texCoord0Accessor, data.texCoord0.Size() / 2, vertexCount);
        data.texCoord0.Clear();
        data.texCoord1.Clear();
    }
    if (!data.texCoord0.IsEmpty() && !data.texCoord1.IsEmpty() && data.texCoord1.Size() != data.texCoord0.Size()) {
        ReportVertexCount(context, u"TEXCOORD_1", data.texCoord1Accessor, data.texCoord1.Size() / 2, vertexCount);
        data.texCoord1.Clear();
    }
}

// A triangle list whose index count is not a multiple of 3 ends in a
// partial triangle: it is left out, with a warning, and the whole triangles
// before it arrive.
void CutPartialTriangle(int32_t accessor, KxTArray<uint32_t>& indices, int mode) {
    const uint32_t partial = indices.Size() % 3;
    if (mode != TINYGLTF_MODE_TRIANGLES || partial == 0) return;
    IoAndProgress().warning(nullptr,
                            u"invalid oAccessor.count in accessor %d: %d when a multiple of 3 expected; the last %d "
                            u"indices are left out\n",
                            accessor, MessageInt(indices.Size()), static_cast<int>(partial));
    indices.Resize(indices.Size() - partial);
}

// Index values come from the file; one not below the vertex count would make
// the host read outside its arrays. The primitive is skipped, the first such
// value reported. On success usedVertices is one more than the highest
// vertex index. Ranges of the indices are checked side by side.
bool CheckIndexValues(TranslationContext& context, int32_t accessor, const KxTArray<uint32_t>& indices,
                      uint32_t vertexCount, uint32_t& usedVertices) {
    const uint32_t* values = indices.Data();
    std::mutex merge;
    uint32_t highest = 0;
    size_t firstBad = indices.Size();
    ForEachArrayRange(indices.Size(), sizeof(uint32_t), [&](size_t begin, size_t end) {
        uint32_t rangeHighest = 0;
        size_t bad = end;
        for (size_t i = begin; i < end; ++i) {
            if (values[i] >= vertexCount) {
                bad = i;
                break;
            }
            rangeHighest = std::max(rangeHighest, values[i]);
        }
        const std::lock_guard<std::mutex> lock(merge);
        highest = std::max(highest, rangeHighest);
        if (bad != end) firstBad = std::min(firstBad, bad);
    });
    if (firstBad != indices.Size()) {
        Report(context, kResultInvalidData, u"invalid index value in accessor %d: %d not below the vertex count %d\n",
               accessor, MessageInt(values[firstBad]), MessageInt(vertexCount));
        return false;
    }
    usedVertices = indices.IsEmpty() ? vertexCount : highest + 1;
    return true;
}

// Colours are per corner in the host: a COLOR_0 that covers fewer vertices
// than the corners use cannot give every corner one, so it is reported and
// dropped while the geometry goes on.
void DropShortColours(TranslationContext& context, KxFaceRecord& face, int32_t accessor, uint32_t usedVertices) {
    if (face.colours.IsEmpty()) return;
    const uint32_t bytesPerColour = face.colours.Data()[0] == 1 ? 4 : 3;
    const uint32_t colourCount = (face.colours.Size() - 1) / bytesPerColour;
    if (colourCount >= usedVertices) return;
    Report(context, kResultInvalidData, u"invalid vertex count of %s in accessor %d: %d when at least %d expected\n",
           u"COLOR_0", accessor, MessageInt(colourCount), MessageInt(usedVertices));
    face.colours.Clear();
}

}  // namespace

void ReportVertexCount(TranslationContext& context, const char16_t* attribute, int32_t accessor, uint32_t count,
                       uint32_t expected) {
    Report(context, kResultInvalidData, u"invalid vertex count of %s in accessor %d: %d when %d expected\n", attribute,
                          accessor, MessageInt(count), MessageInt(expected));
}

KxRef<KxRepresentationItem> TranslatePrimitive(TranslationContext& context, const tinygltf::Primitive& primitive,
                                               const MeshPose* pose) {
    const tinygltf::Model& model = context.m_oModel;

    KxRef<Kx3DTessData> tessellation = NewTessellation();
    KxFaceRecord& face = *tessellation->m_faces.Data()[0];
    AttributeData data;
    const bool skinned = pose != nullptr && !pose->jointMatrices.empty();
    ReadAttributes(context, primitive, *tessellation, face, data, skinned);

    if (tessellation->m_coordinates.IsEmpty()) {
        Report(context, kResultInvalidData, u"invalid afCoords.GetSize() in coordinates %d: %d\n", 0, 0);
        return {};
    }
    const uint32_t vertexCount = tessellation->m_coordinates.Size() / 3;
    DropMismatchedArrays(context, *tessellation, data);
    if (pose != nullptr) PosePrimitive(context, primitive, *pose, tessellation->m_coordinates, tessellation->m_normals);

    // The material's texture transforms go into the coordinates, in glTF's
    // orientation, before the host's flip.
    if (!model.materials.empty() && primitive.material >= 0)
        context.BakeTextureTransforms(primitive.material, data.texCoord0, data.texCoord1);
    FlipTexCoordV(data.texCoord0);
    FlipTexCoordV(data.texCoord1);
    uint32_t textureSets = 0;
    if (!data.texCoord0.IsEmpty() && !data.texCoord1.IsEmpty()) {
        textureSets = 2;
        InterleaveTexCoordSets(data.texCoord0, data.texCoord1, tessellation->m_textureCoordinates);
    } else if (!data.texCoord0.IsEmpty()) {
        textureSets = 1;
        tessellation->m_textureCoordinates.Swap(data.texCoord0);
    }
    if (textureSets != 0) face.textureSetCount = static_cast<uint16_t>(textureSets);

    // The material is translated even when the primitive fails later: it
    // stays in the material cache for the primitives that share it.
    uint16_t style = kNoStyle;
    if (!model.materials.empty() && primitive.material >= 0) style = context.TranslateMaterial(primitive.material, face);

    tessellation->m_normalsMissing = tessellation->m_normals.IsEmpty() ? 1 : 0;
    if (tessellation->m_normals.IsEmpty()) tessellation->m_normals.Resize(tessellation->m_coordinates.Size());

    // An indices number beyond the accessor list reads as non-indexed.
    uint32_t usedVertices = vertexCount;
    if (primitive.indices >= 0 && static_cast<size_t>(primitive.indices) < model.accessors.size()) {
        if (!ReadIndexAccessor(context, primitive.indices, tessellation->m_indices, CornerTupleLength(textureSets)))
            return {};
        CutPartialTriangle(primitive.indices, tessellation->m_indices, primitive.mode);
        if (!CheckIndexValues(context, primitive.indices, tessellation->m_indices, vertexCount, usedVertices))
            return {};
    }
    DropShortColours(context, face, data.colorAccessor, usedVertices);

    LayOutCornerTuples(tessellation->m_indices, vertexCount, textureSets);
    face.triangleCounts.Append(tessellation->m_indices.Size() / (3 * CornerTupleLength(textureSets)));
    ExpandCornerColors(face.colours, tessellation->m_indices, textureSets);

    const uint16_t faceFlags = FaceFlagsForMode(primitive.mode, textureSets >= 1);
    if (faceFlags == 0) {
        Report(context, kResultUnsupported, u"unsupported primitive type: %d\n", primitive.mode);
        return {};
    }
    face.faceFlags = faceFlags;

    KxRef<KxRepresentationItem> item = NewRepresentationItem();
    SetItemKind(*item, kTessellationItemKind);
    const int32_t status = item->SetTessellation(tessellation.Get());
    if (status != KE_NO_PROBLEM) {
        Report(context, kResultHostRefused,
               u"invalid eSetTessellation in tessellation %d: %d when KE_NO_PROBLEM (%d) expected\n", 0, status, 0);
        return {};
    }
    context.AddMaterialVariants(primitive, *item);
    if (style != kNoStyle) {
        KxGraphicsRecord& record = EnsureGraphicsRecord(*item);
        record.flags = 1;
        record.styleIndex = style;
    }
    return item;
}
