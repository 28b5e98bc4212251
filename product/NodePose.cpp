// The pose in which a node shows its mesh: its morph weights, and for a
// skinned node the skinning matrices from its joints' world matrices.
#include <algorithm>

#include "geometry/BufferElementReader.h"
#include "geometry/Geometry.h"
#include "product/Product.h"

namespace {

constexpr FloatAccessorRule kInverseBindMatricesRule{TINYGLTF_TYPE_MAT4, false, false};

Matrix4 ToMatrix4(const KxMatrix& matrix) {
    Matrix4 result;
    std::copy(std::begin(matrix.m), std::end(matrix.m), result.begin());
    return result;
}

// Every node's world matrix through its parent (the first node that lists
// it as a child). Chains are followed with a stack of their own, so depth
// costs heap; a node met again on its own chain (a cycle, which glTF
// forbids) is taken as a root.
void ComputeNodeWorlds(TranslationContext& context) {
    const auto& nodes = context.m_oModel.nodes;
    std::vector<int32_t> parent(nodes.size(), -1);
    for (size_t nodeIndex = 0; nodeIndex < nodes.size(); ++nodeIndex)
        for (int child : nodes[nodeIndex].children)
            if (child >= 0 && static_cast<size_t>(child) < nodes.size() && parent[static_cast<size_t>(child)] < 0 &&
                static_cast<size_t>(child) != nodeIndex)
                parent[static_cast<size_t>(child)] = static_cast<int32_t>(nodeIndex);

    enum : uint8_t { kOpen, kOnChain, kDone };
    std::vector<uint8_t> state(nodes.size(), kOpen);
    std::vector<Matrix4>& world = context.m_product.nodeWorld;
    world.assign(nodes.size(), kIdentity4);
    std::vector<size_t> chain;
    for (size_t nodeIndex = 0; nodeIndex < nodes.size(); ++nodeIndex) {
        for (size_t at = nodeIndex; state[at] == kOpen;) {
            state[at] = kOnChain;
            chain.push_back(at);
            if (parent[at] < 0) break;
            at = static_cast<size_t>(parent[at]);
        }
        // From the topmost node of the chain down to nodeIndex.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const size_t at = *it;
            const Matrix4 local = ToMatrix4(LocalMatrix(nodes[at]));
            const int32_t up = parent[at];
            const bool rooted = up < 0 || state[static_cast<size_t>(up)] != kDone;
            world[at] = rooted ? local : Multiply4(world[static_cast<size_t>(up)], local);
            state[at] = kDone;
        }
        chain.clear();
    }
}

// The skinning matrices of skin skinIndex for a node placed by nodeWorld,
// or none after reporting why the skin cannot pose the mesh.
std::vector<Matrix4> SkinMatrices(TranslationContext& context, int32_t skinIndex, const KxMatrix& nodeWorld) {
    const tinygltf::Model& model = context.m_oModel;
    if (static_cast<size_t>(skinIndex) >= model.skins.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.skins index %d\n", skinIndex);
        return {};
    }
    const tinygltf::Skin& skin = model.skins[static_cast<size_t>(skinIndex)];
    if (skin.joints.empty()) {
        Report(context, kResultInvalidData, u"invalid skin %d: no joints\n", skinIndex);
        return {};
    }
    for (int joint : skin.joints) {
        if (joint < 0 || static_cast<size_t>(joint) >= model.nodes.size()) {
            Report(context, kResultInvalidData, u"invalid m_oModel.nodes index %d in skin %d\n", joint, skinIndex);
            return {};
        }
    }
    KxTArray<float> inverseBind;
    if (skin.inverseBindMatrices >= 0) {
        if (!ReadFloatAccessor(context, skin.inverseBindMatrices, inverseBind, kInverseBindMatricesRule))
            return {};
        if (inverseBind.Size() / 16 < skin.joints.size()) {
            Report(context, kResultInvalidData, u"invalid inverseBindMatrices of skin %d: %d when %d expected\n", skinIndex,
                                  MessageInt(inverseBind.Size() / 16), MessageInt(skin.joints.size()));
            return {};
        }
    }
    // Skinned vertices land where the joints are, whatever the node's own
    // placement: the node's inverse world matrix cancels the location its
    // occurrence puts on them.
    const std::optional<Matrix4> intoNode = Inverse4(ToMatrix4(nodeWorld));
    if (!intoNode) {
        Report(context, kResultInvalidData, u"invalid skin %d: the skinned node's world matrix is not invertible\n",
                              skinIndex);
        return {};
    }
    if (context.m_product.nodeWorld.empty()) ComputeNodeWorlds(context);

    std::vector<Matrix4> matrices;
    matrices.reserve(skin.joints.size());
    for (size_t jointIndex = 0; jointIndex < skin.joints.size(); ++jointIndex) {
        Matrix4 bind = kIdentity4;
        if (!inverseBind.IsEmpty()) std::copy_n(inverseBind.Data() + 16 * jointIndex, 16, bind.begin());
        const Matrix4& jointWorld = context.m_product.nodeWorld[static_cast<size_t>(skin.joints[jointIndex])];
        matrices.push_back(Multiply4(*intoNode, Multiply4(jointWorld, bind)));
    }
    return matrices;
}

}  // namespace

MeshPose NodeMeshPose(TranslationContext& context, const tinygltf::Node& node) {
    const auto& meshes = context.m_oModel.meshes;
    if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= meshes.size()) return {};
    MeshPose pose;
    if (node.weights.empty())
        pose = DefaultMeshPose(meshes[static_cast<size_t>(node.mesh)]);
    else if (std::any_of(node.weights.begin(), node.weights.end(), [](double weight) { return weight != 0.0; }))
        pose.weights = node.weights;
    if (node.skin >= 0)
        pose.jointMatrices = SkinMatrices(context, node.skin, MultiplyMatrices(TopOfMatrixStack(context), LocalMatrix(node)));
    return pose;
}
