// A glTF scene becomes a root product occurrence over its root nodes.
#include "attributes/Attributes.h"
#include "product/Product.h"

KxRef<KxProductOccurrence> TranslateScene(TranslationContext& context, int32_t sceneIndex) {
    const std::vector<tinygltf::Scene>& scenes = context.m_oModel.scenes;
    if (sceneIndex < 0 || static_cast<size_t>(sceneIndex) >= scenes.size()) {
        // Skip the element: nothing is created for it.
        Report(context, kResultInvalidData, u"invalid m_oModel.scenes index %d\n", sceneIndex);
        return {};
    }
    const tinygltf::Scene& scene = scenes[static_cast<size_t>(sceneIndex)];

    KxRef<KxProductOccurrence> occurrence =
        NewNamedOccurrence(ElementName(scene.name, "scene", sceneIndex), static_cast<uint32_t>(sceneIndex));
    context.m_product.matrixStack.push_back(KxMatrix());  // the scene's root nodes start from the identity
    ErrorScope scope(context);

    for (int nodeIndex : scene.nodes) {
        KxRef<KxProductOccurrence> child = TranslateNode(context, nodeIndex);
        if (child) occurrence->AddChild(child.Get());
    }
    AddExtrasAttributes(*occurrence, scene.extras_json_string, "extras", u"scene", sceneIndex);
    AddXmpAttributes(*occurrence, context.m_xmpPackets, scene.extensions_json_string, u"scene", sceneIndex);
    if (!scope.Failed()) FinalizeOccurrence(*occurrence);

    context.m_product.matrixStack.clear();
    scope.Close();
    return occurrence;
}
