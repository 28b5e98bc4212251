// Extension members described as rows: one generic reader per parameter
// type, so that an extension is added by listing its members.
#include <cstring>
#include <string>
#include <vector>

#include "attributes/Attributes.h"

const tinygltf::Value* ObjectMember(const tinygltf::Value& object, const char* key) {
    // Has comes first because tinygltf's Get answers an absent key with a shared null Value, which
    // would look like a member that is present. The pointer returned points into `object` and
    // lives no longer than it.
    if (!object.IsObject() || !object.Has(key)) return nullptr;
    return &object.Get(key);
}

// `number` is written only on success, so a caller must test the result before using it.
bool NumberOf(const tinygltf::Value& value, double& number) {
    if (value.IsReal()) {
        number = value.Get<double>();
        return true;
    }
    if (value.IsInt()) {
        number = static_cast<double>(value.Get<int>());
        return true;
    }
    return false;
}

const tinygltf::Value* FindExtension(const tinygltf::ExtensionMap& extensions, const char* name) {
    const auto found = extensions.find(name);
    return found != extensions.end() ? &found->second : nullptr;
}

namespace {

std::optional<double> RealMember(const tinygltf::Value& object, const char* key) {
    double number = 0.0;
    const tinygltf::Value* value = ObjectMember(object, key);
    // A missing member and one that is not a number both end as nullopt, which leaves the
    // attribute at its default alone.
    if (value == nullptr || !NumberOf(*value, number)) return std::nullopt;
    return number;
}

// The file's numbers when the member is an array of exactly as many numbers
// as the defaults, else the defaults: a list is never mixed from the two.
std::vector<double> RealsMember(const tinygltf::Value& object, const char* key, std::span<const double> defaults) {
    const tinygltf::Value* value = ObjectMember(object, key);
    if (value != nullptr && value->IsArray() && value->ArrayLen() == defaults.size()) {
        std::vector<double> found(defaults.size());
        bool allNumbers = true;
        // Stops at the first element that is not a number; with three defaults, [1, "x", 0] stops
        // at "x" and the half-filled vector is dropped for the defaults.
        for (size_t element = 0; element < found.size() && allNumbers; ++element)
            allNumbers = NumberOf(value->Get(static_cast<int>(element)), found[element]);
        if (allNumbers) return found;
    }
    return std::vector<double>(defaults.begin(), defaults.end());
}

void AddRowAttribute(KxPRCAllBase& target, const tinygltf::Value& extension, const ExtensionParameter& row) {
    switch (row.type) {
    case ParameterType::kReal:
        AddRealAttribute(target, row.title, row.defaults[0], RealMember(extension, row.member));
        break;
    case ParameterType::kReals:
        // The span covers the first `count` defaults and also sets the array length required of
        // the file, so `count` must not exceed the 4 that a row holds.
        AddRealListAttribute(target, row.title, RealsMember(extension, row.member, {row.defaults, row.count}));
        break;
    case ParameterType::kTextureReal: {
        // A row of this type must have a slash in `member`: "clearcoatNormalTexture/scale" splits
        // into the reference "clearcoatNormalTexture" and the name "scale".
        const char* slash = std::strchr(row.member, '/');
        const tinygltf::Value* reference = ObjectMember(extension, std::string(row.member, slash).c_str());
        if (reference == nullptr || !reference->IsObject()) return;
        AddRealAttribute(target, row.title, row.defaults[0], RealMember(*reference, slash + 1));
        break;
    }
    case ParameterType::kPresent:
        AddIntegerAttribute(target, row.title, 1);
        break;
    case ParameterType::kTexture:
        break;
    }
}

}  // namespace

void AddExtensionAttributes(KxPRCAllBase& target, const tinygltf::ExtensionMap& extensions,
                            std::span<const ExtensionParameter> rows) {
    for (const ExtensionParameter& row : rows) {
        if (row.type == ParameterType::kTexture) continue;
        // Looked up anew for each row, so an absent extension adds nothing, not even defaults.
        if (const tinygltf::Value* extension = FindExtension(extensions, row.extension))
            AddRowAttribute(target, *extension, row);
    }
}
