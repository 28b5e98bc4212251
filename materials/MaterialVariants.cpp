// Material variants (KHR_materials_variants): the document's variant names as
// attributes on the model, and on a primitive's representation item one
// attribute per variant a mapping names, holding the graphics style of the
// mapping's material. Each such material is translated through the style
// cache like any other, so its style is in the tables.
//
// Both arrays are read from the file's JSON text: tinygltf's values drop an
// entry written as {} (a variant without a name), and every later variant
// would then answer to the index before their own.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "materials/Materials.h"
#include "support/TString.h"

namespace {

constexpr const char* kVariants = "KHR_materials_variants";

// The member `name` of an extension object when it is an array, else null.
const nlohmann::json* ArrayMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

// A JSON number as an index: truncated and saturated as the other indices
// of a material are; -1 for anything that is not a number.
int32_t IndexOf(const nlohmann::json& value) {
    return value.is_number() ? TruncateToInt32(value.get<double>()) : -1;
}

// The variant names in the document's order (Materials.h says how a
// nameless one is named).
std::vector<std::string> VariantNames(const tinygltf::Model& model) {
    std::vector<std::string> names;
    const nlohmann::json extension = RawExtension(model.extensions_json_string, kVariants);
    const nlohmann::json* variants = ArrayMember(extension, "variants");
    if (variants == nullptr) return names;
    names.reserve(variants->size());
    for (const nlohmann::json& variant : *variants) {
        const auto name = variant.is_object() ? variant.find("name") : variant.end();
        names.push_back(variant.is_object() && name != variant.end() && name->is_string() &&
                                !name->get_ref<const std::string&>().empty()
                            ? name->get<std::string>()
                            : "variant " + std::to_string(names.size()));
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

std::vector<VariantMapping> VariantMappings(const tinygltf::Primitive& primitive) {
    std::vector<VariantMapping> result;
    if (FindExtension(primitive.extensions, kVariants) == nullptr) return result;
    const nlohmann::json extension = RawExtension(primitive.extensions_json_string, kVariants);
    const nlohmann::json* mappings = ArrayMember(extension, "mappings");
    if (mappings == nullptr) return result;
    result.resize(mappings->size());
    for (size_t mappingIndex = 0; mappingIndex < mappings->size(); ++mappingIndex) {
        const nlohmann::json& mapping = (*mappings)[mappingIndex];
        const nlohmann::json* variants = ArrayMember(mapping, "variants");
        const auto material = mapping.is_object() ? mapping.find("material") : mapping.end();
        if (variants == nullptr || material == mapping.end() || !material->is_number()) continue;
        VariantMapping& read = result[mappingIndex];
        read.valid = true;
        read.material = IndexOf(*material);
        for (const nlohmann::json& variant : *variants) read.variants.push_back(IndexOf(variant));
    }
    return result;
}

void TranslationContext::AddMaterialVariants(const tinygltf::Primitive& primitive, KxPRCAllBase& item) {
    const std::vector<VariantMapping> mappings = VariantMappings(primitive);
    if (mappings.empty()) return;
    if (!m_materials.variantNames) m_materials.variantNames = VariantNames(m_oModel);
    const std::vector<std::string>& names = *m_materials.variantNames;
    for (size_t mappingIndex = 0; mappingIndex < mappings.size(); ++mappingIndex) {
        const VariantMapping& mapping = mappings[mappingIndex];
        if (!mapping.valid) {
            IoAndProgress().warning(nullptr, u"material variant mapping %d has no material or no variants\n",
                                    static_cast<int>(mappingIndex));
            continue;
        }
        // The variant's style is the host's, not the primitive's: the face
        // record the material would list it in is a scratch one.
        KxFaceRecord scratch{};
        const uint16_t style = TranslateMaterial(mapping.material, scratch);
        for (const int32_t variant : mapping.variants) {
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
