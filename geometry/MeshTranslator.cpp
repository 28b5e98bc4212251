// A glTF mesh to one product occurrence holding one part definition, with a
// representation item per primitive. Each mesh is translated once per read
// (per pose); the geometry state hands the same occurrence to every node
// using it.
#include <algorithm>
#include <string>
#include <vector>

#include "attributes/Attributes.h"
#include "construction/Construction.h"
#include "geometry/Geometry.h"
#include "support/SharedWideString.h"
#include "support/TString.h"

namespace {

constexpr uint32_t kMeshProductFlag = 2;

}  // namespace

KxRef<KxPartDefinition> NewPartDefinition(const std::string& name, uint32_t sourceIndex) {
    KxRef<KxPartDefinition> part =
        ConstructOnHostBlock<KxPartDefinition>(ConstructPartDefinition, "ConstructPartDefinition gave no part");
    if (!name.empty()) part->SetName(SharedWideString::FromTString(TString(name.c_str())));
    ReplaceGraphicsRecord(*part).physics.sourceIndex = sourceIndex;
    return part;
}

namespace {

// The pose's cache key: the weights' count, the weights, the matrices.
std::vector<double> PoseKey(const MeshPose& pose) {
    std::vector<double> key;
    key.reserve(1 + pose.weights.size() + 16 * pose.jointMatrices.size());
    key.push_back(static_cast<double>(pose.weights.size()));
    key.insert(key.end(), pose.weights.begin(), pose.weights.end());
    for (const Matrix4& matrix : pose.jointMatrices) key.insert(key.end(), matrix.begin(), matrix.end());
    return key;
}

bool IsDefaultPose(const MeshPose& pose, const tinygltf::Mesh& mesh) {
    return pose.jointMatrices.empty() && pose.weights == DefaultMeshPose(mesh).weights;
}

// The mesh's occurrence and part definition, its primitives in the pose
// (null: the base shape).
KxRef<KxProductOccurrence> BuildMesh(TranslationContext& context, int32_t meshIndex, const MeshPose* pose) {
    // Inside the scope a first error of 0 means this mesh has failed nowhere
    // so far; an earlier first error is put back when the scope closes.
    ErrorScope scope(context);
    const tinygltf::Mesh& mesh = context.m_oModel.meshes[static_cast<size_t>(meshIndex)];
    const std::string name = ElementName(mesh.name, "mesh", meshIndex);
    KxRef<KxPartDefinition> part = NewPartDefinition(name, static_cast<uint32_t>(meshIndex));
    KxRef<KxProductOccurrence> occurrence = NewNamedOccurrence(name, static_cast<uint32_t>(meshIndex));
    SetOccurrencePartDefinition(*occurrence, part.Get());
    occurrence->m_productFlags |= kMeshProductFlag;
    AddExtrasAttributes(*part, mesh.extras_json_string, "extras", u"mesh", meshIndex);
    AddXmpAttributes(*part, context.m_xmpPackets, mesh.extensions_json_string, u"mesh", meshIndex);

    // Items are named after their position in the primitive list, so the
    // names keep gaps where a primitive failed.
    for (size_t primitiveIndex = 0; primitiveIndex < mesh.primitives.size(); ++primitiveIndex) {
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, mesh.primitives[primitiveIndex], pose);
        if (!item) continue;
        const std::string itemName = "primitive " + std::to_string(primitiveIndex);
        item->SetName(SharedWideString::FromAnsi(itemName.c_str()));
        AddExtrasAttributes(*item, mesh.primitives[primitiveIndex].extras_json_string, "extras", u"primitive",
                            static_cast<int32_t>(primitiveIndex));
        part->AddRepresentationItem(item.Get(), 0);
    }

    if (!scope.Failed()) FinalizeOccurrence(*occurrence);
    return occurrence;
}

bool CheckMeshIndex(TranslationContext& context, int32_t meshIndex) {
    if (meshIndex >= 0 && static_cast<size_t>(meshIndex) < context.m_oModel.meshes.size()) return true;
    Report(context, kResultInvalidData, u"invalid m_oModel.meshes index %d\n", meshIndex);
    return false;
}

}  // namespace

KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex) {
    if (!CheckMeshIndex(context, meshIndex)) return {};
    const size_t slot = static_cast<size_t>(meshIndex);
    KxRef<KxProductOccurrence>& cached = context.m_geometry.meshes[slot];
    if (cached) return cached;
    // A mesh whose own weights are not all zero shows its morphed shape.
    const MeshPose pose = DefaultMeshPose(context.m_oModel.meshes[slot]);
    KxRef<KxProductOccurrence> occurrence = BuildMesh(context, meshIndex, pose.weights.empty() ? nullptr : &pose);
    cached = occurrence;
    return occurrence;
}

KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex, const MeshPose& pose) {
    if (!CheckMeshIndex(context, meshIndex)) return {};
    if (IsDefaultPose(pose, context.m_oModel.meshes[static_cast<size_t>(meshIndex)]))
        return TranslateMesh(context, meshIndex);
    std::vector<double> key = PoseKey(pose);
    auto& posed = context.m_geometry.posedMeshes[static_cast<size_t>(meshIndex)];
    for (const auto& [cachedKey, occurrence] : posed)
        if (cachedKey == key) return occurrence;
    KxRef<KxProductOccurrence> occurrence = BuildMesh(context, meshIndex, &pose);
    posed.emplace_back(std::move(key), occurrence);
    return occurrence;
}
