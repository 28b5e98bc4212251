// EXT_mesh_gpu_instancing: a node that places its mesh many times gets one
// occurrence per instance, each holding the mesh's occurrence and located by
// the instance's translation x rotation x scale.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "geometry/BufferElementReader.h"
#include "geometry/CompressedGeometry.h"
#include "geometry/Geometry.h"
#include "product/Product.h"

namespace {

struct InstanceAttribute {
    const char* name;
    const char16_t* wideName;
    FloatAccessorRule rule;
    uint32_t components;
};

// The attributes and the accessors the extension allows for them.
constexpr InstanceAttribute kTranslation{"TRANSLATION", u"TRANSLATION", {TINYGLTF_TYPE_VEC3, false, false}, 3};
constexpr InstanceAttribute kRotation{"ROTATION", u"ROTATION", {TINYGLTF_TYPE_VEC4, true, false}, 4};
constexpr InstanceAttribute kScale{"SCALE", u"SCALE", {TINYGLTF_TYPE_VEC3, false, false}, 3};

bool RefuseInstances(TranslationContext& context, const char16_t* format, int32_t nodeIndex) {
    Report(context, kResultInvalidData, format, nodeIndex);
    return false;
}

// Reads one attribute when the extension names it: false after reporting
// when its accessor is not an index (an int; read from the file's text, so
// that 4294967296 is not taken for 0) or breaks the readers' rules.
bool ReadInstanceAttribute(TranslationContext& context, int32_t nodeIndex, const nlohmann::json& attributes,
                           const InstanceAttribute& attribute, KxTArray<float>& values, bool& present) {
    const auto found = attributes.find(attribute.name);
    present = found != attributes.end();
    if (!present) return true;
    if (!found->is_number_unsigned() || found->get<uint64_t>() > 0x7FFFFFFF)
        return RefuseInstances(context, u"invalid EXT_mesh_gpu_instancing in node %d: an accessor index expected\n",
                               nodeIndex);
    return ReadFloatAccessor(context, found->get<int32_t>(), values, attribute.rule);
}

// Instance i's location, as a node's: translation, then the rotation (made
// unit, since normalised integers only approximate one), then the scale.
KxMatrix InstanceMatrix(const KxTArray<float>& translations, const KxTArray<float>& rotations,
                        const KxTArray<float>& scales, size_t i) {
    KxMatrix matrix;
    if (!translations.IsEmpty()) {
        const float* t = translations.Data() + 3 * i;
        SetMatrixTranslation(matrix, t[0], t[1], t[2]);
    }
    if (!rotations.IsEmpty()) {
        const float* r = rotations.Data() + 4 * i;
        const double length = std::sqrt(double{r[0]} * r[0] + double{r[1]} * r[1] + double{r[2]} * r[2] +
                                        double{r[3]} * r[3]);
        if (length > 0.0 && std::isfinite(length))
            SetMatrixRotation(matrix, r[3] / length, r[0] / length, r[1] / length, r[2] / length);
    }
    if (!scales.IsEmpty()) {
        const float* s = scales.Data() + 3 * i;
        SetMatrixScale(matrix, s[0], s[1], s[2]);
    }
    return matrix;
}

}  // namespace

bool HasInstances(const tinygltf::Node& node) {
    return node.extensions.find(kInstancingExtension) != node.extensions.end();
}

bool AttachInstances(TranslationContext& context, int32_t nodeIndex, const tinygltf::Node& node,
                     KxProductOccurrence& occurrence, KxProductOccurrence* mesh) {
    const nlohmann::json extension = RawExtension(node.extensions_json_string, kInstancingExtension);
    const auto attributes = extension.is_object() ? extension.find("attributes") : extension.end();
    if (attributes == extension.end() || !attributes->is_object())
        return RefuseInstances(context, u"invalid EXT_mesh_gpu_instancing in node %d: no attributes\n", nodeIndex);

    const InstanceAttribute* kinds[3] = {&kTranslation, &kRotation, &kScale};
    KxTArray<float> values[3];
    size_t count = 0;
    const InstanceAttribute* counted = nullptr;
    for (int kind = 0; kind < 3; ++kind) {
        bool present = false;
        if (!ReadInstanceAttribute(context, nodeIndex, *attributes, *kinds[kind], values[kind], present)) return false;
        if (!present) continue;
        const size_t instances = values[kind].Size() / kinds[kind]->components;
        if (counted != nullptr && instances != count) {
            Report(context, kResultInvalidData,
                   u"invalid EXT_mesh_gpu_instancing in node %d: %d instances of %s when %s has %d\n", nodeIndex,
                   MessageInt(instances), kinds[kind]->wideName, counted->wideName, MessageInt(count));
            return false;
        }
        count = instances;
        counted = kinds[kind];
    }
    if (counted == nullptr)
        return RefuseInstances(context,
                               u"invalid EXT_mesh_gpu_instancing in node %d: no TRANSLATION, ROTATION or SCALE\n",
                               nodeIndex);
    // Instances are occurrences like nodes': they count against the read's
    // occurrence limit before any is made.
    if (!TakeNodeOccurrences(context, nodeIndex, count)) return false;

    for (size_t i = 0; i < count; ++i) {
        KxRef<KxProductOccurrence> instance =
            NewNamedOccurrence("instance " + std::to_string(i), static_cast<uint32_t>(nodeIndex));
        const KxMatrix matrix = InstanceMatrix(values[0], values[1], values[2], i);
        if (!matrix.IsIdentity()) {
            KxRef<KxTransformation> location(NewTransformation(matrix));
            instance->m_location.Take(location.Get());
        }
        AttachSharedOccurrence(*instance, mesh, 0, true);
        FinalizeOccurrence(*instance);
        occurrence.AddChild(instance.Get());
    }
    return true;
}
