// Placeholder until materials are translated: the index is checked and no
// style is given.
#include "boundary/TranslationContext.h"

uint16_t TranslationContext::TranslateMaterial(int32_t materialIndex, KxFaceRecord&) {
    if (materialIndex < 0 || static_cast<size_t>(materialIndex) >= m_oModel.materials.size()) {
        IoAndProgress().error(nullptr, u"invalid m_oModel.materials index %d\n", materialIndex);
        SetFirstError(kResultInvalidIndex);
    }
    return kNoStyle;
}
