// A primitive's positions and normals in the pose a node shows them: the
// base shape plus the weighted morph targets, then moved by the weighted
// skinning matrices of the joints each vertex is bound to.
#include <cmath>

#include "geometry/BufferElementReader.h"
#include "geometry/Geometry.h"

namespace {

constexpr FloatAccessorRule kWeightsRule{TINYGLTF_TYPE_VEC4, false, true};

int32_t AttributeAccessor(const std::map<std::string, int>& attributes, const char* name) {
    const auto found = attributes.find(name);
    return found != attributes.end() ? found->second : -1;
}

// Adds weight x the target's values to values; a target of another length
// is reported and left out.
void AddMorphTarget(TranslationContext& context, int32_t accessor, const char16_t* attribute, Vec3Attribute use,
                    double weight, KxTArray<float>& values) {
    KxTArray<float> deltas;
    if (!ReadVec3Accessor(context, accessor, deltas, use)) return;
    if (deltas.Size() != values.Size()) {
        ReportVertexCount(context, attribute, accessor, deltas.Size() / 3, values.Size() / 3);
        return;
    }
    float* out = values.Data();
    const float* delta = deltas.Data();
    for (uint32_t i = 0; i < values.Size(); ++i) out[i] = static_cast<float>(out[i] + weight * delta[i]);
}

// Scales each normal to unit length: a weighted sum of normal deltas is not
// one. A normal of length 0 (or not finite) is left as it is.
void Renormalise(KxTArray<float>& normals) {
    float* n = normals.Data();
    for (uint32_t i = 0; i + 3 <= normals.Size(); i += 3) {
        const double length = std::sqrt(double{n[i]} * n[i] + double{n[i + 1]} * n[i + 1] + double{n[i + 2]} * n[i + 2]);
        if (!(length > 0.0) || !std::isfinite(length)) continue;
        for (uint32_t k = i; k < i + 3; ++k) n[k] = static_cast<float>(n[k] / length);
    }
}

void MorphPrimitive(TranslationContext& context, const tinygltf::Primitive& primitive,
                    const std::vector<double>& weights, KxTArray<float>& coordinates, KxTArray<float>& normals) {
    // glTF pairs weight i with target i; a target without a weight counts
    // as weight 0, a weight without a target has nothing to move
    // (CheckMorphWeights warns about both).
    const size_t targets = std::min(weights.size(), primitive.targets.size());
    bool normalsMoved = false;
    for (size_t targetIndex = 0; targetIndex < targets; ++targetIndex) {
        const double weight = weights[targetIndex];
        if (weight == 0.0) continue;
        const auto& target = primitive.targets[targetIndex];
        const int32_t position = AttributeAccessor(target, "POSITION");
        if (position >= 0)
            AddMorphTarget(context, position, u"POSITION target", Vec3Attribute::kPosition, weight, coordinates);
        const int32_t normal = AttributeAccessor(target, "NORMAL");
        if (normal >= 0 && !normals.IsEmpty()) {
            AddMorphTarget(context, normal, u"NORMAL target", Vec3Attribute::kNormal, weight, normals);
            normalsMoved = true;
        }
    }
    if (normalsMoved) Renormalise(normals);
}

// The morph targets of a mesh: its primitives must have the same number,
// the largest is taken when they do not.
size_t MorphTargetCount(const tinygltf::Mesh& mesh) {
    size_t targets = 0;
    for (const tinygltf::Primitive& primitive : mesh.primitives) targets = std::max(targets, primitive.targets.size());
    return targets;
}

// One set of four joints and weights per vertex.
struct InfluenceSet {
    KxTArray<uint32_t> joints;
    KxTArray<float> weights;
};

// Reads JOINTS_n and WEIGHTS_n; false, after reporting, when either breaks
// a rule, has another count than the positions or names a joint the skin
// does not have. A set that is absent altogether reads as empty.
bool ReadInfluenceSet(TranslationContext& context, const tinygltf::Primitive& primitive, int set,
                      uint32_t vertexCount, size_t jointCount, InfluenceSet& influences) {
    const std::string suffix = std::to_string(set);
    const int32_t joints = AttributeAccessor(primitive.attributes, ("JOINTS_" + suffix).c_str());
    const int32_t weights = AttributeAccessor(primitive.attributes, ("WEIGHTS_" + suffix).c_str());
    if (joints < 0 && weights < 0) return true;
    if (joints < 0 || weights < 0) {
        Report(context, kResultInvalidData, u"invalid skinned primitive: JOINTS_%d and WEIGHTS_%d come in pairs\n", set,
                              set);
        return false;
    }
    if (!ReadJointsAccessor(context, joints, influences.joints)) return false;
    if (!ReadFloatAccessor(context, weights, influences.weights, kWeightsRule)) return false;
    const char16_t* names[2][2] = {{u"JOINTS_0", u"WEIGHTS_0"}, {u"JOINTS_1", u"WEIGHTS_1"}};
    if (influences.joints.Size() != 4 * vertexCount) {
        ReportVertexCount(context, names[set][0], joints, influences.joints.Size() / 4, vertexCount);
        return false;
    }
    if (influences.weights.Size() != 4 * vertexCount) {
        ReportVertexCount(context, names[set][1], weights, influences.weights.Size() / 4, vertexCount);
        return false;
    }
    for (uint32_t i = 0; i < influences.joints.Size(); ++i) {
        if (influences.joints.Data()[i] >= jointCount && influences.weights.Data()[i] != 0.0f) {
            Report(context, kResultInvalidData, u"invalid joint in accessor %d: %d not below the joint count %d\n",
                                  joints, MessageInt(influences.joints.Data()[i]), MessageInt(jointCount));
            return false;
        }
    }
    return true;
}

// The cofactors of the matrix's linear part: normals transform with them
// (the inverse transpose up to a factor, which the normalisation removes).
std::array<double, 9> NormalMatrix(const Matrix4& m) noexcept {
    return {m[5] * m[10] - m[6] * m[9], m[6] * m[8] - m[4] * m[10], m[4] * m[9] - m[5] * m[8],
            m[9] * m[2] - m[10] * m[1], m[10] * m[0] - m[8] * m[2], m[8] * m[1] - m[9] * m[0],
            m[1] * m[6] - m[2] * m[5],  m[2] * m[4] - m[0] * m[6],  m[0] * m[5] - m[1] * m[4]};
}

void SkinPrimitive(TranslationContext& context, const tinygltf::Primitive& primitive,
                   const std::vector<Matrix4>& jointMatrices, KxTArray<float>& coordinates, KxTArray<float>& normals) {
    const uint32_t vertexCount = coordinates.Size() / 3;
    InfluenceSet sets[2];
    if (AttributeAccessor(primitive.attributes, "JOINTS_0") < 0) {
        Report(context, kResultInvalidData, u"invalid skinned primitive: no JOINTS_0 and WEIGHTS_0\n");
        return;
    }
    for (int set = 0; set < 2; ++set)
        if (!ReadInfluenceSet(context, primitive, set, vertexCount, jointMatrices.size(), sets[set])) return;

    float* position = coordinates.Data();
    float* normal = normals.IsEmpty() ? nullptr : normals.Data();
    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex) {
        Matrix4 blend{};
        for (const InfluenceSet& set : sets) {
            if (set.joints.IsEmpty()) continue;
            for (uint32_t k = 4 * vertex; k < 4 * vertex + 4; ++k) {
                const double weight = set.weights.Data()[k];
                if (weight == 0.0) continue;
                const Matrix4& joint = jointMatrices[set.joints.Data()[k]];
                for (int i = 0; i < 16; ++i) blend[i] += weight * joint[i];
            }
        }
        float* p = position + 3 * vertex;
        const double x = p[0], y = p[1], z = p[2];
        for (int row = 0; row < 3; ++row)
            p[row] = static_cast<float>(blend[row] * x + blend[4 + row] * y + blend[8 + row] * z + blend[12 + row]);
        if (normal == nullptr) continue;
        const std::array<double, 9> cofactors = NormalMatrix(blend);
        float* n = normal + 3 * vertex;
        double moved[3];
        for (int row = 0; row < 3; ++row)
            moved[row] = cofactors[row] * n[0] + cofactors[3 + row] * n[1] + cofactors[6 + row] * n[2];
        const double length = std::sqrt(moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2]);
        if (!(length > 0.0)) continue;  // a vertex without influence keeps its normal
        for (int row = 0; row < 3; ++row) n[row] = static_cast<float>(moved[row] / length);
    }
}

}  // namespace

void CheckMorphWeights(const tinygltf::Model& model) {
    const auto count = [](size_t value) { return static_cast<int>(std::min<size_t>(value, 0x7FFFFFFF)); };
    for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex) {
        const tinygltf::Mesh& mesh = model.meshes[meshIndex];
        const size_t targets = MorphTargetCount(mesh);
        if (!mesh.weights.empty() && mesh.weights.size() != targets)
            IoAndProgress().warning(nullptr,
                                    u"mesh %d: %d morph weights for %d morph targets; a target without a weight "
                                    u"stays at 0, a weight without a target is left out\n",
                                    count(meshIndex), count(mesh.weights.size()), count(targets));
    }
    for (size_t nodeIndex = 0; nodeIndex < model.nodes.size(); ++nodeIndex) {
        const tinygltf::Node& node = model.nodes[nodeIndex];
        if (node.weights.empty() || node.mesh < 0 || static_cast<size_t>(node.mesh) >= model.meshes.size()) continue;
        const size_t targets = MorphTargetCount(model.meshes[static_cast<size_t>(node.mesh)]);
        if (node.weights.size() != targets)
            IoAndProgress().warning(nullptr,
                                    u"node %d: %d morph weights for the %d morph targets of mesh %d; a target "
                                    u"without a weight stays at 0, a weight without a target is left out\n",
                                    count(nodeIndex), count(node.weights.size()), count(targets), node.mesh);
    }
}

MeshPose DefaultMeshPose(const tinygltf::Mesh& mesh) {
    MeshPose pose;
    if (std::any_of(mesh.weights.begin(), mesh.weights.end(), [](double weight) { return weight != 0.0; }))
        pose.weights = mesh.weights;
    return pose;
}

void PosePrimitive(TranslationContext& context, const tinygltf::Primitive& primitive, const MeshPose& pose,
                   KxTArray<float>& coordinates, KxTArray<float>& normals) {
    if (!pose.weights.empty()) MorphPrimitive(context, primitive, pose.weights, coordinates, normals);
    if (!pose.jointMatrices.empty()) SkinPrimitive(context, primitive, pose.jointMatrices, coordinates, normals);
}
