// EncodeReachedPictures: the PNG files of the images the read will make
// pictures of, encoded on worker threads before the scenes are translated.
//
// Encoding is nearly all of the time a textured file takes, and each image
// encodes independently. The workers only read the document's pixels and
// write their own PNG buffer; the pictures themselves are still made by the
// texture translator on the calling thread, in the order of the serial read,
// from the bytes left in the context's PNG cache.
#include <algorithm>

#include "materials/Materials.h"
#include "support/Workers.h"

namespace {

bool ValidIndex(int32_t index, size_t count) noexcept { return index >= 0 && static_cast<size_t>(index) < count; }

// The materials that primitives of meshes of nodes reached from a scene
// name: the only ones the read translates.
std::vector<uint8_t> ReachedMaterials(const tinygltf::Model& model) {
    std::vector<uint8_t> nodeSeen(model.nodes.size(), 0);
    std::vector<uint8_t> meshSeen(model.meshes.size(), 0);
    std::vector<uint8_t> materialSeen(model.materials.size(), 0);
    std::vector<int> pending;
    for (const tinygltf::Scene& scene : model.scenes) pending.insert(pending.end(), scene.nodes.begin(), scene.nodes.end());
    while (!pending.empty()) {
        const int nodeIndex = pending.back();
        pending.pop_back();
        if (!ValidIndex(nodeIndex, model.nodes.size()) || nodeSeen[static_cast<size_t>(nodeIndex)]) continue;
        nodeSeen[static_cast<size_t>(nodeIndex)] = 1;
        const tinygltf::Node& node = model.nodes[static_cast<size_t>(nodeIndex)];
        pending.insert(pending.end(), node.children.begin(), node.children.end());
        if (!ValidIndex(node.mesh, model.meshes.size()) || meshSeen[static_cast<size_t>(node.mesh)]) continue;
        meshSeen[static_cast<size_t>(node.mesh)] = 1;
        for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives)
            if (ValidIndex(primitive.material, model.materials.size()))
                materialSeen[static_cast<size_t>(primitive.material)] = 1;
    }
    return materialSeen;
}

// Every texture a material may reference: the "index" of each texture
// parameter and of each object member of its extensions. A superset of what
// the translator follows (it also checks the coordinate set), which costs at
// most an encode the read does not use.
void AddReferencedTextures(const tinygltf::Material& material, std::vector<int32_t>& textures) {
    for (const tinygltf::ParameterMap* parameters : {&material.values, &material.additionalValues}) {
        for (const auto& [key, parameter] : *parameters) {
            const auto index = parameter.json_double_value.find("index");
            if (index != parameter.json_double_value.end()) textures.push_back(TruncateToInt32(index->second));
        }
    }
    for (const auto& [name, extension] : material.extensions) {
        if (!extension.IsObject()) continue;
        for (const std::string& key : extension.Keys()) {
            const tinygltf::Value* index = ObjectMember(extension.Get(key), "index");
            double number = 0.0;
            if (index != nullptr && NumberOf(*index, number)) textures.push_back(TruncateToInt32(number));
        }
    }
}

// The images the texture translator would encode: referenced by a texture of
// a reached material, with 3 or 4 components and complete pixels or kept
// encoded.
std::vector<int32_t> ReachedImages(const tinygltf::Model& model) {
    const std::vector<uint8_t> materialSeen = ReachedMaterials(model);
    std::vector<int32_t> textures;
    for (size_t materialIndex = 0; materialIndex < materialSeen.size(); ++materialIndex)
        if (materialSeen[materialIndex]) AddReferencedTextures(model.materials[materialIndex], textures);

    std::vector<int32_t> images;
    for (const int32_t textureIndex : textures) {
        if (!ValidIndex(textureIndex, model.textures.size())) continue;
        const tinygltf::Texture& texture = model.textures[static_cast<size_t>(textureIndex)];
        const char* format = nullptr;
        const int32_t preferred = ExtensionImage(model, texture, format);
        const int32_t imageIndex = preferred != -1 ? preferred : texture.source;
        if (!ValidIndex(imageIndex, model.images.size())) continue;
        const tinygltf::Image& image = model.images[static_cast<size_t>(imageIndex)];
        if ((image.component == 3 || image.component == 4) && (image.as_is || HasCompletePixels(image)))
            images.push_back(imageIndex);
    }
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    return images;
}

}  // namespace

void EncodeReachedPictures(TranslationContext& context) {
    const tinygltf::Model& model = context.m_oModel;
    // Without images or textures there is nothing to encode, and the walk
    // over every node would cost a read of many nodes its own time.
    if (model.images.empty() || model.textures.empty()) return;
    std::vector<int32_t> images = ReachedImages(model);
    // Images encoded earlier in this read are not encoded again.
    MaterialState& state = context.m_materials;
    std::erase_if(images, [&](int32_t imageIndex) { return state.pictures[static_cast<size_t>(imageIndex)].has_value(); });
    if (images.empty()) return;

    // The largest images first: the read waits for the last image to finish,
    // and a large one started last would run alone at the end.
    std::stable_sort(images.begin(), images.end(), [&](int32_t a, int32_t b) {
        return PictureWorkBytes(model.images[static_cast<size_t>(a)]) >
               PictureWorkBytes(model.images[static_cast<size_t>(b)]);
    });
    std::vector<uint64_t> costs;
    costs.reserve(images.size());
    for (const int32_t imageIndex : images) costs.push_back(PictureWorkBytes(model.images[static_cast<size_t>(imageIndex)]));
    std::vector<PictureBytes> pictures(images.size());

    RunOnWorkers(costs, kPictureBytesInFlight,
                 [&](size_t item) { pictures[item] = EncodePicture(model, images[item]); });
    for (size_t item = 0; item < images.size(); ++item)
        state.pictures[static_cast<size_t>(images[item])] = std::move(pictures[item]);
    state.encodes += static_cast<uint32_t>(images.size());
}
