// The objects of a model file's product tree, each once, with stable ids.
//
// The tree is a graph: the occurrence of a mesh is attached to every node
// that uses it. ModelWalk visits the roots depth first (an occurrence, its
// part definition with its items and their tessellations, its views and
// their cameras, its shared occurrences, then its children) and numbers each
// kind of object in the order it is first met: "occurrence:0", "part:0",
// "item:0", "tessellation:0", "view:0", "camera:0". The summary and the JSON
// dump both name objects by these ids, so a shared object is one id.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/KxHost.h"

class ModelWalk {
public:
    explicit ModelWalk(const KxModelFile& model);

    // Ids of the objects met, in visit order, per kind.
    const std::vector<const KxProductOccurrence*>& Occurrences() const { return m_occurrences; }
    // The roots (of the model file and of its root wrappers), as given.
    const std::vector<const KxProductOccurrence*>& Roots() const { return m_roots; }
    const std::vector<const KxPartDefinition*>& Parts() const { return m_parts; }
    const std::vector<const KxRepresentationItem*>& Items() const { return m_items; }
    const std::vector<const Kx3DTessData*>& Tessellations() const { return m_tessellations; }
    const std::vector<const KxView*>& Views() const { return m_views; }
    const std::vector<const KxCamera*>& Cameras() const { return m_cameras; }

    // The id of an object met by the walk, or "" (null or not met).
    std::string Id(const void* object) const;

private:
    void VisitOccurrence(const KxProductOccurrence* occurrence);
    void VisitPart(const KxPartDefinition* part);
    void VisitView(const KxView* view);
    void VisitCamera(const KxCamera* camera);
    // True the first time the object is met; gives it the next id of kind.
    bool Enter(const void* object, const char* kind, size_t number);

    std::unordered_map<const void*, std::string> m_ids;
    std::vector<const KxProductOccurrence*> m_roots;
    std::vector<const KxProductOccurrence*> m_occurrences;
    std::vector<const KxPartDefinition*> m_parts;
    std::vector<const KxRepresentationItem*> m_items;
    std::vector<const Kx3DTessData*> m_tessellations;
    std::vector<const KxView*> m_views;
    std::vector<const KxCamera*> m_cameras;
};

// The triangles of a tessellation. A face record of a triangle list counts
// its triangles in its triangle-count entries; one of a strip or a fan
// holds the same entry (corners / 3) though its corners make corners - 2
// triangles, so those are counted from its corners.
uint64_t TriangleCount(const Kx3DTessData& tessellation);
// Sum over the part's items' tessellations.
uint64_t TriangleCount(const KxPartDefinition& part);

// Vertices: coordinate triples of a tessellation, summed over a part's items.
uint64_t VertexCount(const Kx3DTessData& tessellation);
uint64_t VertexCount(const KxPartDefinition& part);

// An axis-aligned box; empty until a point is added. Each axis has its own
// bounds: a coordinate that is not a number widens none, so that a vertex
// with one infinite or undefined coordinate leaves the other axes known. An
// axis that never met a number keeps NaN bounds.
struct Box {
    double min[3] = {NAN, NAN, NAN};
    double max[3] = {NAN, NAN, NAN};
    bool empty = true;
    void Add(const double point[3]);
};
// Visits every place a part is used: each path from a root occurrence down
// to an occurrence with a part, with the product of the locations along it
// (a column-major 4x4 matrix, translation in elements 12 to 14). A graph
// that leads back to an ancestor is not followed round again.
using PlacedPartVisitor = std::function<void(const KxPartDefinition& part, const double* placement)>;
void ForEachPlacedPart(const KxModelFile& model, const PlacedPartVisitor& visit);

// The model's box in world space: each part's box of vertices, its eight
// corners taken through the locations from the root occurrence down to every
// place the part is used. Cheap for a part used many times, and the box of
// the transformed part boxes, as a viewer fitting the model would take it.
// Empty when no part has vertices. With spread, the vertices of a large
// part are walked in tasks on the caller's threads; the box is the same.
using TaskSpread = std::function<void(size_t count, const std::function<void(size_t)>& task)>;
Box WorldBoundingBox(const KxModelFile& model, const TaskSpread& spread = {});

// The camera of a view (through its scene display parameters), or null.
const KxCamera* ViewCamera(const KxView& view);

struct ModelCounts {
    uint64_t occurrences = 0, parts = 0, items = 0, tessellations = 0, triangles = 0, vertices = 0, views = 0;
    // Occurrences of EXT_mesh_gpu_instancing instances: the children of a
    // node's occurrence that carry the node's own source index (a child node
    // never can: a node is not its own descendant). A scene's root is left
    // out, since its source index is the scene's.
    uint64_t instances = 0;
    uint64_t materials = 0, genericMaterials = 0, textureApplications = 0;
    uint64_t styles = 0, pictures = 0, textureDefinitions = 0;
};
// Objects of the walk, each counted once (a shared part's triangles once),
// and the sizes of the host's graphics tables.
ModelCounts CountModel(const ModelWalk& walk);

// The host's graphics tables, or null when the kernel has none.
const GlobalGraphicsData* GraphicsTables();
