#include "cli/ModelWalk.h"

ModelWalk::ModelWalk(const KxModelFile& model) {
    for (const KxRef<KxProductOccurrence>& root : model.m_roots) VisitOccurrence(root.Get());
    for (const KxRef<KxRootWrapper>& wrapper : model.m_rootWrappers)
        if (wrapper) VisitOccurrence(wrapper->m_occurrence.Get());
}

std::string ModelWalk::Id(const void* object) const {
    auto found = m_ids.find(object);
    return found == m_ids.end() ? std::string() : found->second;
}

bool ModelWalk::Enter(const void* object, const char* kind, size_t number) {
    if (object == nullptr || m_ids.count(object) != 0) return false;
    m_ids.emplace(object, std::string(kind) + ":" + std::to_string(number));
    return true;
}

void ModelWalk::VisitOccurrence(const KxProductOccurrence* root) {
    // Depth first in the order shared occurrences, then children, with a
    // work stack of its own so that a deep tree cannot exhaust the call
    // stack. Entering before the descent also stops a graph that leads back
    // to an ancestor.
    std::vector<const KxProductOccurrence*> pending{root};
    while (!pending.empty()) {
        const KxProductOccurrence* occurrence = pending.back();
        pending.pop_back();
        if (!Enter(occurrence, "occurrence", m_occurrences.size())) continue;
        m_occurrences.push_back(occurrence);
        VisitPart(occurrence->m_partDefinition.Get());
        for (const KxRef<KxView>& view : occurrence->m_views) VisitView(view.Get());
        for (const KxRef<KxCamera>& camera : occurrence->m_cameras) VisitCamera(camera.Get());
        for (uint32_t i = occurrence->m_children.Size(); i-- > 0;)
            pending.push_back(occurrence->m_children[i].Get());
        for (uint32_t i = occurrence->m_shared.Size(); i-- > 0;)
            pending.push_back(occurrence->m_shared[i].occurrence.Get());
    }
}

void ModelWalk::VisitPart(const KxPartDefinition* part) {
    if (!Enter(part, "part", m_parts.size())) return;
    m_parts.push_back(part);
    for (const KxRef<KxRepresentationItem>& item : part->m_items) {
        if (!Enter(item.Get(), "item", m_items.size())) continue;
        m_items.push_back(item.Get());
        const Kx3DTessData* tessellation = item->m_tessellation.Get();
        if (Enter(tessellation, "tessellation", m_tessellations.size()))
            m_tessellations.push_back(tessellation);
    }
}

void ModelWalk::VisitView(const KxView* view) {
    if (!Enter(view, "view", m_views.size())) return;
    m_views.push_back(view);
    VisitCamera(ViewCamera(*view));
}

void ModelWalk::VisitCamera(const KxCamera* camera) {
    if (Enter(camera, "camera", m_cameras.size())) m_cameras.push_back(camera);
}

uint64_t TriangleCount(const Kx3DTessData& tessellation) {
    uint64_t triangles = 0;
    for (const KxFaceRecord* face : tessellation.m_faces)
        if (face != nullptr)
            for (uint32_t count : face->triangleCounts) triangles += count;
    return triangles;
}

uint64_t TriangleCount(const KxPartDefinition& part) {
    uint64_t triangles = 0;
    for (const KxRef<KxRepresentationItem>& item : part.m_items)
        if (item && item->m_tessellation) triangles += TriangleCount(*item->m_tessellation);
    return triangles;
}

const KxCamera* ViewCamera(const KxView& view) {
    const KxSceneDisplayParameters* parameters = view.m_parameters.Get();
    return parameters ? parameters->m_camera.Get() : nullptr;
}

const GlobalGraphicsData* GraphicsTables() { return g_kxGlobalGraphicsData; }

ModelCounts CountModel(const ModelWalk& walk) {
    ModelCounts counts;
    counts.occurrences = walk.Occurrences().size();
    counts.parts = walk.Parts().size();
    counts.items = walk.Items().size();
    counts.tessellations = walk.Tessellations().size();
    counts.views = walk.Views().size();
    for (const Kx3DTessData* tessellation : walk.Tessellations()) counts.triangles += TriangleCount(*tessellation);
    if (const GlobalGraphicsData* tables = GraphicsTables()) {
        counts.materials = tables->materials.Size();
        for (const KxRef<KxMaterialEntry>& entry : tables->materials) {
            if (!entry) continue;
            if (entry->m_kind == KxMaterialEntry::kGenericMaterial) ++counts.genericMaterials;
            if (entry->m_kind == KxMaterialEntry::kTextureApplication) ++counts.textureApplications;
        }
        counts.styles = tables->styles.Size();
        counts.pictures = tables->pictures.Size();
        counts.textureDefinitions = tables->textureDefinitions.Size();
    }
    return counts;
}
