/*
 * Sizes one read's per-node, per-mesh, per-material and per-image tables from the model's counts,
 * so that glTF indices address them directly, and limits repeated warnings.
 */
#include "boundary/TranslationContext.h"

#include <limits>
#include <stdexcept>

bool TranslationContext::WarnOnce(size_t bit) {
    if (bit >= m_onceOnlyWarnings.size()) throw std::out_of_range("invalid bitset position");
    if (m_onceOnlyWarnings.test(bit)) return false;
    m_onceOnlyWarnings.set(bit);
    return true;
}

void TranslationContext::WarnExtras(const tinygltf::Value& extras) {
    // The null test comes first, so that an absent value does not use up the one warning.
    if (extras.Type() != tinygltf::NULL_TYPE && WarnOnce(kWarnExtras))
        IoAndProgress().warning(nullptr, u"extras are not supported");
}

uint64_t NodeOccurrenceLimit(size_t nodeCount) noexcept {
    constexpr uint64_t kPerNode = 64;
    constexpr uint64_t kSlack = 100000;
    const uint64_t nodes = nodeCount;
    // Dividing the bound keeps this test itself from overflowing; 10 nodes pass it and give
    // 100,640.
    if (nodes > (std::numeric_limits<uint64_t>::max() - kSlack) / kPerNode)
        return std::numeric_limits<uint64_t>::max();
    return nodes * kPerNode + kSlack;
}

ProductState::ProductState(const tinygltf::Model& model)
    : nodeOnPath(model.nodes.size(), 0), nodeOccurrenceLimit(NodeOccurrenceLimit(model.nodes.size())) {}

GeometryState::GeometryState(const tinygltf::Model& model)
    : meshes(model.meshes.size()), posedMeshes(model.meshes.size()) {}

// Pictures start as empty optionals, which keeps "not encoded yet" distinct from an entry whose
// encoding failed.
MaterialState::MaterialState(const tinygltf::Model& model)
    : styles(model.materials.size(), kNoStyle), pictures(model.images.size()) {}
