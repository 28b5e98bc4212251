// glTF nodes become product occurrences below their parents, with locations
// from their local transforms, their meshes and their cameras.
//
// The walk is the depth-first recursion "occurrence, scope, mesh, location,
// push matrix, camera, extras, children in order, finalise, pop, close scope;
// the parent adds the child after it completes", unrolled onto a stack of
// frames on the heap: a valid file may chain nodes a hundred thousand levels
// deep, and the host's thread may have a small stack.
#include <algorithm>
#include <vector>

#include "attributes/Attributes.h"
#include "geometry/Geometry.h"
#include "product/Product.h"

namespace {

// A node whose occurrence is built and whose children are being walked.
struct NodeFrame {
    int32_t nodeIndex;
    KxRef<KxProductOccurrence> occurrence;
    int32_t savedFirstError;  // of the node's error scope
    size_t nextChild;         // index into the node's children
};

class NodeWalk {
public:
    explicit NodeWalk(TranslationContext& context)
        : m_context(context), m_state(context.m_product), m_nodes(context.m_oModel.nodes) {}
    NodeWalk(const NodeWalk&) = delete;
    NodeWalk& operator=(const NodeWalk&) = delete;
    // An exception leaves the walk here: the path flags go back to clear so
    // the context stays usable; the frames release their occurrences.
    ~NodeWalk() {
        for (const NodeFrame& frame : m_frames) m_state.nodeOnPath[static_cast<size_t>(frame.nodeIndex)] = 0;
    }

    KxRef<KxProductOccurrence> Run(int32_t rootIndex) {
        if (!Enter(rootIndex)) return {};
        while (true) {
            NodeFrame& top = m_frames.back();
            const std::vector<int>& children = m_nodes[static_cast<size_t>(top.nodeIndex)].children;
            if (top.nextChild < children.size()) {
                const int childIndex = children[top.nextChild++];
                Enter(childIndex);  // `top` may dangle from here on
                continue;
            }
            KxRef<KxProductOccurrence> completed = Leave();
            if (m_frames.empty()) return completed;
            m_frames.back().occurrence->AddChild(completed.Get());
        }
    }

private:
    // Checks the index, builds the node's occurrence up to its children and
    // pushes its frame. False, after reporting, when the node is skipped.
    bool Enter(int32_t nodeIndex) {
        if (nodeIndex < 0 || static_cast<size_t>(nodeIndex) >= m_nodes.size()) {
            // Skip the child; its parent goes on with its other children.
            Report(m_context, kResultInvalidData, u"invalid m_oModel.nodes index %d\n", nodeIndex);
            return false;
        }
        const size_t node = static_cast<size_t>(nodeIndex);
        if (m_state.nodeOnPath[node] != 0) {
            // glTF forbids a node graph that leads back to an ancestor; following
            // it would never end. Skip the edge that closes the cycle.
            Report(m_context, kResultInvalidData, u"invalid node cycle at m_oModel.nodes index %d\n", nodeIndex);
            return false;
        }
        // Shared children can multiply the paths exponentially: past the
        // limit no node occurrence is made; what was made so far still
        // reaches the host.
        if (!TakeNodeOccurrences(m_context, nodeIndex, 1)) return false;

        const tinygltf::Node& gltfNode = m_nodes[node];
        KxRef<KxProductOccurrence> occurrence =
            NewNamedOccurrence(ElementName(gltfNode.name, "node", nodeIndex), static_cast<uint32_t>(nodeIndex));
        m_frames.push_back(NodeFrame{nodeIndex, occurrence, m_context.OpenErrorScope(), 0});
        m_state.nodeOnPath[node] = 1;

        if (gltfNode.mesh >= 0) {
            // The same mesh occurrence comes back for every node that shows
            // the mesh in the same pose.
            KxRef<KxProductOccurrence> mesh = TranslateMesh(m_context, gltfNode.mesh, NodeMeshPose(m_context, gltfNode));
            // Instances place the mesh in the node's stead; where they fail
            // the node's own placement remains.
            if (mesh && (!HasInstances(gltfNode) || !AttachInstances(m_context, nodeIndex, gltfNode, *occurrence,
                                                                     mesh.Get())))
                AttachSharedOccurrence(*occurrence, mesh.Get(), 0, true);
        }

        const KxMatrix local = LocalMatrix(gltfNode);
        if (!local.IsIdentity()) {
            // The occurrence keeps a copy of its own.
            KxRef<KxTransformation> location(NewTransformation(local));
            occurrence->m_location.Take(location.Get());
        }
        const KxMatrix accumulated = MultiplyMatrices(TopOfMatrixStack(m_context), local);
        m_state.matrixStack.push_back(accumulated);

        if (gltfNode.camera >= 0) {
            KxRef<KxView> view = TranslateCamera(m_context, gltfNode.camera);
            if (view) AddView(*occurrence, view.Get());
        }
        AddExtrasAttributes(*occurrence, gltfNode.extras_json_string, "extras", u"node", nodeIndex);
        AddXmpAttributes(*occurrence, m_context.m_xmpPackets, gltfNode.extensions_json_string, u"node", nodeIndex);
        AddNodeExtensionAttributes(m_context, gltfNode, *occurrence);
        return true;
    }

    // Finishes the top node after its children and pops its frame.
    KxRef<KxProductOccurrence> Leave() {
        NodeFrame& frame = m_frames.back();
        if (m_context.m_firstError == 0) FinalizeOccurrence(*frame.occurrence);
        m_state.matrixStack.pop_back();
        m_context.CloseErrorScope(frame.savedFirstError);
        m_state.nodeOnPath[static_cast<size_t>(frame.nodeIndex)] = 0;
        KxRef<KxProductOccurrence> occurrence = std::move(frame.occurrence);
        m_frames.pop_back();
        return occurrence;
    }

    TranslationContext& m_context;
    ProductState& m_state;
    const std::vector<tinygltf::Node>& m_nodes;
    std::vector<NodeFrame> m_frames;
};

}  // namespace

// glTF's local matrix: the 16 numbers of `matrix` when there are exactly 16,
// else translation x rotation x scale from the members that have exactly
// their length. Other lengths are ignored: tinygltf accepts any length, and
// the identity is the meaning glTF gives to a missing member.
KxMatrix LocalMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) return MatrixFromValues(node.matrix.data());
    KxMatrix matrix;
    if (node.translation.size() == 3)
        SetMatrixTranslation(matrix, node.translation[0], node.translation[1], node.translation[2]);
    if (node.rotation.size() == 4)  // stored x, y, z, w; the host takes w first
        SetMatrixRotation(matrix, node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
    if (node.scale.size() == 3) SetMatrixScale(matrix, node.scale[0], node.scale[1], node.scale[2]);
    return matrix;
}

bool TakeNodeOccurrences(TranslationContext& context, int32_t nodeIndex, uint64_t count) {
    ProductState& state = context.m_product;
    if (count <= state.nodeOccurrenceLimit - std::min(state.nodeOccurrences, state.nodeOccurrenceLimit)) {
        state.nodeOccurrences += count;
        return true;
    }
    if (!state.nodeLimitReported) {
        IoAndProgress().error(nullptr, u"node limit reached at m_oModel.nodes index %d\n", nodeIndex);
        state.nodeLimitReported = true;
    }
    context.SetFirstError(kResultInvalidData);
    return false;
}

KxRef<KxProductOccurrence> TranslateNode(TranslationContext& context, int32_t nodeIndex) {
    NodeWalk walk(context);
    return walk.Run(nodeIndex);
}

const KxMatrix& TopOfMatrixStack(const TranslationContext& context) noexcept {
    static const KxMatrix identity;
    const std::vector<KxMatrix>& stack = context.m_product.matrixStack;
    return stack.empty() ? identity : stack.back();
}
