// Placeholder until meshes are translated: the index is checked and nothing
// else is done with it.
#include "geometry/Geometry.h"

KxRef<KxProductOccurrence> TranslateMesh(TranslationContext& context, int32_t meshIndex) {
    if (meshIndex < 0 || static_cast<size_t>(meshIndex) >= context.m_oModel.meshes.size()) {
        IoAndProgress().error(nullptr, u"invalid m_oModel.meshes index %d\n", meshIndex);
        context.SetFirstError(kResultInvalidIndex);
    }
    return {};
}
