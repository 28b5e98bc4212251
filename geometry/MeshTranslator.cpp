// A glTF mesh to one product occurrence holding one part definition, with a
// representation item per primitive. Each mesh is translated once per read;
// the context's mesh cache hands the same occurrence to every node using it.
#include <string>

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

KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex) {
    const auto& meshes = context.m_oModel.meshes;
    if (meshIndex < 0 || static_cast<size_t>(meshIndex) >= meshes.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.meshes index %d\n", meshIndex);
        return {};
    }
    const size_t slot = static_cast<size_t>(meshIndex);
    if (context.m_meshCache.empty()) context.m_meshCache.resize(meshes.size());
    if (context.m_meshCache[slot]) return context.m_meshCache[slot];

    // Inside the scope a first error of 0 means this mesh has failed nowhere
    // so far; an earlier first error is put back when the scope closes.
    ErrorScope scope(context);
    const tinygltf::Mesh& mesh = meshes[slot];
    const std::string name = ElementName(mesh.name, "mesh", meshIndex);
    KxRef<KxPartDefinition> part = NewPartDefinition(name, static_cast<uint32_t>(meshIndex));
    KxRef<KxProductOccurrence> occurrence = NewNamedOccurrence(name, static_cast<uint32_t>(meshIndex));
    SetOccurrencePartDefinition(*occurrence, part.Get());
    occurrence->m_productFlags |= kMeshProductFlag;
    context.WarnExtras(mesh.extras);

    // Items are named after their position in the primitive list, so the
    // names keep gaps where a primitive failed. Morph targets and weights are
    // not read.
    for (size_t primitiveIndex = 0; primitiveIndex < mesh.primitives.size(); ++primitiveIndex) {
        KxRef<KxRepresentationItem> item = TranslatePrimitive(context, mesh.primitives[primitiveIndex]);
        if (!item) continue;
        const std::string itemName = "primitive " + std::to_string(primitiveIndex);
        item->SetName(SharedWideString::FromAnsi(itemName.c_str()));
        part->AddRepresentationItem(item.Get(), 0);
    }

    if (!scope.Failed()) FinalizeOccurrence(*occurrence);
    context.m_meshCache[slot] = occurrence;
    return occurrence;
}
