// extras: the application data of a glTF element, as attributes of the host
// object that stands for it.
#include "attributes/Attributes.h"
#include "support/IoAndProgress.h"

void AddExtrasAttributes(KxPRCAllBase& target, const tinygltf::Value& extras, const char* title,
                         const char16_t* element, int32_t index) {
    const JsonCuts cuts = AddJsonAttributes(target, title, extras);
    if (!cuts.Any()) return;
    // What the bounds left out is named, so a user knows the attributes are
    // not the whole of the file's data.
    IoAndProgress().warning(nullptr, u"extras of %s %d cut to %d attributes%s%s%s\n", element, index,
                            static_cast<int>(cuts.added), cuts.depth ? u", deeper levels left out" : u"",
                            cuts.attributes ? u", further values left out" : u"",
                            cuts.text ? u", long texts shortened" : u"");
}
