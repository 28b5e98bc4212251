// Product information, default and named occurrences, element names.
#include <string>

#include "construction/Construction.h"
#include "support/TString.h"

namespace {

// The graphics record's flag word: bit 0 set, bit 2 clear on every
// occurrence the plug-in makes.
constexpr uint16_t kOccurrenceFlagSet = 0x1;
constexpr uint16_t kOccurrenceFlagClear = 0x4;
constexpr int32_t kOccurrenceModellerType = 49;

}  // namespace

KxRef<KxProductInformationGeneric> NewGenericProductInformation() {
    // operator new of the host base gives a zeroed host block (or throws);
    // the host's constructor builds the base part.
    KxRef<KxProductInformationGeneric> info(new KxProductInformationGeneric);
    info->m_modellerType = 0;
    info->m_defaults[0] = ProductDefaultValue1();
    info->m_defaults[1] = ProductDefaultValue2();
    info->m_defaults[2] = ProductDefaultValue3();
    info->m_defaults[3] = ProductDefaultValue4();
    info->m_defaults[4] = ProductDefaultValue5();
    info->m_defaults[5] = ProductDefaultValue6();
    info->m_defaults[6] = ProductDefaultValue7();
    info->m_text = SharedWideString();
    info->m_final = 0;
    return info;
}

KxRef<KxProductOccurrence> NewDefaultOccurrence() {
    KxRef<KxProductInformationGeneric> info = NewGenericProductInformation();
    info->m_modellerType = kOccurrenceModellerType;

    KxRef<KxProductOccurrence> occurrence = ConstructOnHostBlock<KxProductOccurrence>(
        [&](void* block) { return ConstructOccurrence(block, info.Get(), 0, 0); },
        "ConstructOccurrence gave no occurrence");

    KxGraphicsRecord& record = EnsureGraphicsRecord(*occurrence);
    record.flags = static_cast<uint16_t>((record.flags | kOccurrenceFlagSet) & ~kOccurrenceFlagClear);
    return occurrence;  // the occurrence keeps its own reference to info
}

KxRef<KxProductOccurrence> NewNamedOccurrence(const std::string& name, uint32_t sourceIndex) {
    KxRef<KxProductOccurrence> occurrence = NewDefaultOccurrence();
    if (!name.empty()) {
        // glTF names are meant to be UTF-8; the detecting constructor keeps a
        // Latin-1 or Shift-JIS name readable as well.
        const TString text(name.c_str());
        occurrence->SetName(SharedWideString::FromTString(text));
    }
    EnsureGraphicsRecord(*occurrence).physics.sourceIndex = sourceIndex;
    return occurrence;
}

std::string ElementName(const std::string& name, const char* prefix, int32_t index) {
    if (!name.empty()) return name;
    std::string result(prefix);
    result += ' ';
    result += std::to_string(index);
    return result;
}
