#include "cli/ModelWalk.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

ModelWalk::ModelWalk(const KxModelFile& model) {
    for (const KxRef<KxProductOccurrence>& root : model.m_roots) m_roots.push_back(root.Get());
    for (const KxRef<KxRootWrapper>& wrapper : model.m_rootWrappers)
        if (wrapper) m_roots.push_back(wrapper->m_occurrence.Get());
    for (const KxProductOccurrence* root : m_roots) VisitOccurrence(root);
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

namespace {

// Face flags of strips and fans, without and with texture coordinates.
bool StripOrFan(uint16_t faceFlags) { return faceFlags == 8 || faceFlags == 2048 || faceFlags == 4 || faceFlags == 1024; }

}  // namespace

uint64_t TriangleCount(const Kx3DTessData& tessellation) {
    // The faces lay their corner tuples (2 + texture sets indices each) one
    // after the other; a list face takes 3 corners per triangle, and a strip
    // or fan the corners the list faces leave (the plug-in writes one face
    // per tessellation).
    uint64_t triangles = 0, listCorners = 0, stripsOrFans = 0;
    uint32_t tupleLength = 2;
    for (const KxFaceRecord* face : tessellation.m_faces) {
        if (face == nullptr) continue;
        tupleLength = 2u + face->textureSetCount;
        uint64_t entries = 0;
        for (uint32_t count : face->triangleCounts) entries += count;
        if (StripOrFan(face->faceFlags)) {
            ++stripsOrFans;
        } else {
            triangles += entries;
            listCorners += 3 * entries;
        }
    }
    if (stripsOrFans == 1) {
        const uint64_t corners = tessellation.m_indices.Size() / tupleLength;
        if (corners >= listCorners + 3) triangles += corners - listCorners - 2;
    } else if (stripsOrFans > 1) {
        // Their corners cannot be told apart: their entries stand.
        for (const KxFaceRecord* face : tessellation.m_faces)
            if (face != nullptr && StripOrFan(face->faceFlags))
                for (uint32_t count : face->triangleCounts) triangles += count;
    }
    return triangles;
}

uint64_t TriangleCount(const KxPartDefinition& part) {
    uint64_t triangles = 0;
    for (const KxRef<KxRepresentationItem>& item : part.m_items)
        if (item && item->m_tessellation) triangles += TriangleCount(*item->m_tessellation);
    return triangles;
}

uint64_t VertexCount(const Kx3DTessData& tessellation) { return tessellation.m_coordinates.Size() / 3; }

uint64_t VertexCount(const KxPartDefinition& part) {
    uint64_t vertices = 0;
    for (const KxRef<KxRepresentationItem>& item : part.m_items)
        if (item && item->m_tessellation) vertices += VertexCount(*item->m_tessellation);
    return vertices;
}

void Box::Add(const double point[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        const double value = point[axis];
        if (std::isnan(value)) continue;
        if (std::isnan(min[axis]) || value < min[axis]) min[axis] = value;
        if (std::isnan(max[axis]) || value > max[axis]) max[axis] = value;
    }
    empty = false;
}

namespace {

// Column-major 4x4 matrices, translation in elements 12 to 14.
struct Matrix {
    double m[16];
};
constexpr Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

Matrix Product(const Matrix& left, const Matrix& right) {
    Matrix out{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) out.m[column * 4 + row] += left.m[k * 4 + row] * right.m[column * 4 + k];
    return out;
}

Matrix Placed(const Matrix& parent, const KxProductOccurrence& occurrence) {
    if (!occurrence.m_location) return parent;
    Matrix local;
    std::copy(occurrence.m_location->m_matrix.m, occurrence.m_location->m_matrix.m + 16, local.m);
    return Product(parent, local);
}

// The lowest and highest value of each axis over vertices, as Box::Add
// would widen them without its branches: a number widens its axis (a
// comparison with NaN is false, so NaN widens nothing), and of equal
// values (0 and -0) the first stays.
struct Extent {
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    void Widen(const double lowValue, const double highValue, int axis) {
        low[axis] = lowValue < low[axis] ? lowValue : low[axis];
        high[axis] = highValue > high[axis] ? highValue : high[axis];
    }
    // The walk keeps its values in a local copy: widened in place, they
    // would go through memory for every vertex (and share a cache line
    // with the next task's).
    void Widen(const float* values, size_t first, size_t last) {
        Extent local = *this;
        const size_t rest = WidenFourAtATime(values, first, last, local);
        for (size_t i = 3 * rest; i < 3 * last; i += 3)
            for (int axis = 0; axis < 3; ++axis) local.Widen(values[i + axis], values[i + axis], axis);
        *this = local;
    }

private:
    // Widens extent by the vertices from first on, four at a time, and
    // returns where the rest begins. SSE's minimum and maximum of a value
    // and a bound keep the bound for NaN and for an equal value, as Widen
    // does; only which zero comes first is lost across the lanes, and is
    // looked up.
    static size_t WidenFourAtATime(const float* values, size_t first, size_t last, Extent& extent) {
#if defined(__SSE2__)
        if (last - first < 8) return first;
        // Four vertices are three groups of four values, whose lanes hold
        // the axes x y z x, y z x y and z x y z.
        constexpr int kAxis[3][4] = {{0, 1, 2, 0}, {1, 2, 0, 1}, {2, 0, 1, 2}};
        __m128 low[3], high[3];
        for (int group = 0; group < 3; ++group) {
            low[group] = _mm_set1_ps(HUGE_VALF);
            high[group] = _mm_set1_ps(-HUGE_VALF);
        }
        const size_t end = first + (last - first) / 4 * 4;
        for (const float* p = values + 3 * first; p < values + 3 * end; p += 12)
            for (int group = 0; group < 3; ++group) {
                const __m128 value = _mm_loadu_ps(p + 4 * group);
                low[group] = _mm_min_ps(value, low[group]);
                high[group] = _mm_max_ps(value, high[group]);
            }
        float lows[3][4], highs[3][4];
        for (int group = 0; group < 3; ++group) {
            _mm_storeu_ps(lows[group], low[group]);
            _mm_storeu_ps(highs[group], high[group]);
        }
        for (int axis = 0; axis < 3; ++axis) {
            float least = HUGE_VALF, most = -HUGE_VALF;
            for (int group = 0; group < 3; ++group)
                for (int lane = 0; lane < 4; ++lane) {
                    if (kAxis[group][lane] != axis) continue;
                    least = std::min(least, lows[group][lane]);
                    most = std::max(most, highs[group][lane]);
                }
            if (least < extent.low[axis]) extent.low[axis] = least == 0 ? FirstZero(values, first, axis) : least;
            if (most > extent.high[axis]) extent.high[axis] = most == 0 ? FirstZero(values, first, axis) : most;
        }
        return end;
#else
        (void)values, (void)last, (void)extent;
        return first;
#endif
    }
    // The first zero of the axis from vertex first on (one is there).
    static double FirstZero(const float* values, size_t first, int axis) {
        const float* value = values + 3 * first + axis;
        while (*value != 0) value += 3;
        return *value;
    }
};

// Vertices per task when the walk is spread.
constexpr size_t kVerticesPerTask = 1 << 14;

// Box::Add over every vertex, in one pass; an axis that met no number keeps
// NaN bounds, as Add leaves it. Spread, each task widens its own extent and
// they are taken in the vertices' order, so that of equal values (0 and -0)
// the first still stays.
Box PartBox(const KxPartDefinition& part, const TaskSpread& spread) {
    Extent extent;
    bool any = false;
    for (const KxRef<KxRepresentationItem>& item : part.m_items) {
        if (!item || !item->m_tessellation) continue;
        const float* values = item->m_tessellation->m_coordinates.Data();
        const size_t vertices = item->m_tessellation->m_coordinates.Size() / 3;
        any = any || vertices > 0;
        const size_t tasks = (vertices + kVerticesPerTask - 1) / kVerticesPerTask;
        if (!spread || tasks < 2) {
            extent.Widen(values, 0, vertices);
            continue;
        }
        std::vector<Extent> parts(tasks);
        spread(tasks, [&](size_t task) {
            parts[task].Widen(values, task * kVerticesPerTask, std::min(vertices, (task + 1) * kVerticesPerTask));
        });
        for (const Extent& next : parts)
            for (int axis = 0; axis < 3; ++axis) extent.Widen(next.low[axis], next.high[axis], axis);
    }
    Box box;
    box.empty = !any;
    for (int axis = 0; axis < 3 && any; ++axis)
        if (extent.low[axis] <= extent.high[axis]) box.min[axis] = extent.low[axis], box.max[axis] = extent.high[axis];
    return box;
}

void AddPlacedBox(Box& world, const Box& local, const double* m) {
    if (local.empty) return;
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? local.max[0] : local.min[0], (corner & 2) ? local.max[1] : local.min[1],
                             (corner & 4) ? local.max[2] : local.min[2]};
        // A zero coefficient takes nothing from its axis, also when that
        // axis is infinite (0 x inf would make every axis NaN).
        auto term = [&](int column, int row) {
            const double coefficient = m[column * 4 + row];
            return coefficient == 0 && !std::isfinite(p[column]) ? 0.0 : coefficient * p[column];
        };
        const double placed[3] = {term(0, 0) + term(1, 0) + term(2, 0) + m[12],
                                  term(0, 1) + term(1, 1) + term(2, 1) + m[13],
                                  term(0, 2) + term(1, 2) + term(2, 2) + m[14]};
        world.Add(placed);
    }
}

}  // namespace

void ForEachPlacedPart(const KxModelFile& model, const PlacedPartVisitor& visit) {
    // Every path from a root, with a work stack of its own so that a deep
    // tree cannot exhaust the call stack; a graph that leads back to an
    // ancestor is not followed round again.
    struct Step {
        const KxProductOccurrence* occurrence;
        Matrix placement;  // the parent's world placement
        bool leaving;
    };
    std::unordered_set<const KxProductOccurrence*> path;
    std::vector<Step> pending;
    for (const KxRef<KxProductOccurrence>& root : model.m_roots)
        if (root) pending.push_back({root.Get(), kIdentity, false});
    while (!pending.empty()) {
        Step step = pending.back();
        pending.pop_back();
        const KxProductOccurrence& occurrence = *step.occurrence;
        if (step.leaving) {
            path.erase(&occurrence);
            continue;
        }
        if (!path.insert(&occurrence).second) continue;
        pending.push_back({&occurrence, step.placement, true});
        const Matrix placement = Placed(step.placement, occurrence);
        if (const KxPartDefinition* part = occurrence.m_partDefinition.Get()) visit(*part, placement.m);
        for (const KxRef<KxProductOccurrence>& child : occurrence.m_children)
            if (child) pending.push_back({child.Get(), placement, false});
        for (const KxSharedOccurrence& shared : occurrence.m_shared)
            if (shared.occurrence) pending.push_back({shared.occurrence.Get(), placement, false});
    }
}

Box WorldBoundingBox(const KxModelFile& model, const TaskSpread& spread) {
    Box world;
    std::unordered_map<const KxPartDefinition*, Box> partBoxes;
    ForEachPlacedPart(model, [&](const KxPartDefinition& part, const double* placement) {
        auto found = partBoxes.find(&part);
        if (found == partBoxes.end()) found = partBoxes.emplace(&part, PartBox(part, spread)).first;
        AddPlacedBox(world, found->second, placement);
    });
    return world;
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
    const std::unordered_set<const KxProductOccurrence*> roots(walk.Roots().begin(), walk.Roots().end());
    for (const KxProductOccurrence* occurrence : walk.Occurrences()) {
        if (roots.count(occurrence) != 0 || !occurrence->m_graphics) continue;
        for (const KxRef<KxProductOccurrence>& child : occurrence->m_children)
            if (child && child->m_graphics &&
                child->m_graphics->physics.sourceIndex == occurrence->m_graphics->physics.sourceIndex)
                ++counts.instances;
    }
    for (const Kx3DTessData* tessellation : walk.Tessellations()) {
        counts.triangles += TriangleCount(*tessellation);
        counts.vertices += VertexCount(*tessellation);
    }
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
