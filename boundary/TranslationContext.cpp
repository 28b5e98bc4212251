#include "boundary/TranslationContext.h"

#include <stdexcept>

bool TranslationContext::WarnOnce(size_t bit) {
    if (bit >= m_onceOnlyWarnings.size()) throw std::out_of_range("invalid bitset position");
    if (m_onceOnlyWarnings.test(bit)) return false;
    m_onceOnlyWarnings.set(bit);
    return true;
}

void TranslationContext::WarnExtras(const tinygltf::Value& extras) {
    if (extras.Type() != tinygltf::NULL_TYPE && WarnOnce(kWarnExtras))
        IoAndProgress().warning(nullptr, u"extras are not supported");
}
