// Material variants (KHR_materials_variants): the document's variant names as
// attributes on the model, and on a primitive's representation item one
// attribute per variant a mapping names, holding the graphics style of the
// mapping's material. Each such material is translated through the style
// cache like any other, so its style is in the tables.
#include <string>
#include <vector>

#include "materials/Materials.h"
#include "support/TString.h"

namespace {

constexpr const char* kVariants = "KHR_materials_variants";

// The variant names in the document's order; a variant without a name gets
// its index, so that every title names one variant.
std::vector<std::string> VariantNames(const tinygltf::Model& model) {
    std::vector<std::string> names;
    const tinygltf::Value* extension = FindExtension(model.extensions, kVariants);
    const tinygltf::Value* variants = extension != nullptr ? ObjectMember(*extension, "variants") : nullptr;
    if (variants == nullptr || !variants->IsArray()) return names;
    for (size_t variant = 0; variant < variants->ArrayLen(); ++variant) {
        const tinygltf::Value* name = ObjectMember(variants->Get(static_cast<int>(variant)), "name");
        names.push_back(name != nullptr && name->IsString() && !name->Get<std::string>().empty()
                            ? name->Get<std::string>()
                            : std::to_string(variant));
    }
    return names;
}

}  // namespace

void AddVariantNames(const tinygltf::Model& model, KxPRCAllBase& target) {
    const std::vector<std::string> names = VariantNames(model);
    for (size_t variant = 0; variant < names.size(); ++variant)
        AddTextAttribute(target, ("variants/" + std::to_string(variant)).c_str(),
                         SharedWideString::FromTString(TString(names[variant].c_str())));
}

const tinygltf::Value* VariantMappings(const tinygltf::Primitive& primitive) {
    const tinygltf::Value* extension = FindExtension(primitive.extensions, kVariants);
    const tinygltf::Value* mappings = extension != nullptr ? ObjectMember(*extension, "mappings") : nullptr;
    return mappings != nullptr && mappings->IsArray() ? mappings : nullptr;
}

bool ReadVariantMapping(const tinygltf::Value& mapping, int32_t& material, const tinygltf::Value*& variants) {
    const tinygltf::Value* member = ObjectMember(mapping, "material");
    variants = ObjectMember(mapping, "variants");
    double number = 0.0;
    if (member == nullptr || !NumberOf(*member, number) || variants == nullptr || !variants->IsArray()) return false;
    material = TruncateToInt32(number);
    return true;
}

void TranslationContext::AddMaterialVariants(const tinygltf::Primitive& primitive, KxPRCAllBase& item) {
    const tinygltf::Value* mappings = VariantMappings(primitive);
    if (mappings == nullptr) return;
    const std::vector<std::string> names = VariantNames(m_oModel);
    for (size_t mappingIndex = 0; mappingIndex < mappings->ArrayLen(); ++mappingIndex) {
        int32_t material = -1;
        const tinygltf::Value* variants = nullptr;
        if (!ReadVariantMapping(mappings->Get(static_cast<int>(mappingIndex)), material, variants)) {
            IoAndProgress().warning(nullptr, u"material variant mapping %d has no material or no variants\n",
                                    static_cast<int>(mappingIndex));
            continue;
        }
        // The variant's style is the host's, not the primitive's: the face
        // record the material would list it in is a scratch one.
        KxFaceRecord scratch{};
        const uint16_t style = TranslateMaterial(material, scratch);
        for (size_t entry = 0; entry < variants->ArrayLen(); ++entry) {
            double variantNumber = -1.0;
            NumberOf(variants->Get(static_cast<int>(entry)), variantNumber);
            const int32_t variant = TruncateToInt32(variantNumber);
            if (variant < 0 || static_cast<size_t>(variant) >= names.size()) {
                IoAndProgress().warning(nullptr, u"material variant mapping %d names variant %d, which the document "
                                        u"does not have\n",
                                        static_cast<int>(mappingIndex), variant);
                continue;
            }
            AddIntegerAttribute(item, ("variant/" + names[static_cast<size_t>(variant)]).c_str(),
                                style == kNoStyle ? -1 : style);
        }
    }
}
