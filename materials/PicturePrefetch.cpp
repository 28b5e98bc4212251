// StartReachedPictures: the PNG files of the images the read will make
// pictures of, encoded on worker threads while the scenes are translated.
//
// Encoding is nearly all of the time a textured file takes, and each image
// encodes independently. The workers only read the document's pixels and
// write their own PNG buffer; the pictures themselves are still made by the
// texture translator on the calling thread, in the order of the serial read,
// each from its image's bytes as soon as they are encoded (TakeReachedPicture
// waits for them), so that the scenes, the other pictures and the host's
// copies run beside the encodes still running. Which images those are is
// decided by the rules the translators follow (MaterialTextureReferences,
// ResolveTextureReference, ShownImage, EncodesImage), so the prefetch
// encodes neither more nor fewer images than the read needs.
#include <algorithm>
#include <optional>

#include "materials/Materials.h"
#include "support/Workers.h"

namespace {

bool ValidIndex(int32_t index, size_t count) noexcept { return index >= 0 && static_cast<size_t>(index) < count; }

// The materials the read translates: those of the primitives, and of their
// variant mappings, of meshes of nodes reached from any scene.
std::vector<uint8_t> ReachedMaterials(const tinygltf::Model& model) {
    std::vector<uint8_t> nodeSeen(model.nodes.size(), 0);
    std::vector<uint8_t> meshSeen(model.meshes.size(), 0);
    std::vector<uint8_t> materialSeen(model.materials.size(), 0);
    const auto reach = [&](int32_t materialIndex) {
        if (ValidIndex(materialIndex, model.materials.size())) materialSeen[static_cast<size_t>(materialIndex)] = 1;
    };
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
        for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
            reach(primitive.material);
            for (const VariantMapping& mapping : VariantMappings(primitive))
                if (mapping.valid) reach(mapping.material);
        }
    }
    return materialSeen;
}

// The textures that the references of the reached materials translate.
std::vector<int32_t> ReachedTextures(const tinygltf::Model& model) {
    const std::vector<uint8_t> materialSeen = ReachedMaterials(model);
    std::vector<uint8_t> textureSeen(model.textures.size(), 0);
    std::vector<int32_t> textures;
    for (size_t materialIndex = 0; materialIndex < materialSeen.size(); ++materialIndex) {
        if (!materialSeen[materialIndex]) continue;
        const tinygltf::Material& material = model.materials[materialIndex];
        for (const TextureReference& reference : MaterialTextureReferences(material, PlanTextureTransforms(material))) {
            const ResolvedReference resolved = ResolveTextureReference(reference);
            if (!resolved.translates || !ValidIndex(resolved.textureIndex, model.textures.size()) ||
                textureSeen[static_cast<size_t>(resolved.textureIndex)])
                continue;
            textureSeen[static_cast<size_t>(resolved.textureIndex)] = 1;
            textures.push_back(resolved.textureIndex);
        }
    }
    return textures;
}

// The images the texture translator would encode that are not encoded yet:
// per texture the image it shows, taking an extension's image that is not
// encoded yet to decode; `provisional` tells that one was taken so, and its
// encode then decides, in the next round, whether the source is shown
// instead.
std::vector<int32_t> ImagesToEncode(const tinygltf::Model& model, const std::vector<int32_t>& textures,
                                    const MaterialState& state, bool& provisional) {
    const auto picture = [&](int32_t imageIndex) -> const std::optional<PictureBytes>& {
        return state.pictures[static_cast<size_t>(imageIndex)];
    };
    const auto encoded = [&](int32_t imageIndex) { return picture(imageIndex).has_value(); };
    provisional = false;
    const auto decodes = [&](int32_t imageIndex) {
        if (!EncodesImage(model.images[static_cast<size_t>(imageIndex)])) return false;
        if (encoded(imageIndex)) return picture(imageIndex)->HasPng();
        provisional = true;
        return true;
    };
    std::vector<uint8_t> chosen(model.images.size(), 0);
    for (const int32_t textureIndex : textures) {
        bool fellBack = false;
        const int32_t imageIndex =
            ShownImage(model, ImagesOfTexture(model, model.textures[static_cast<size_t>(textureIndex)]), decodes,
                       fellBack);
        if (ValidIndex(imageIndex, model.images.size()) && !encoded(imageIndex) &&
            EncodesImage(model.images[static_cast<size_t>(imageIndex)]))
            chosen[static_cast<size_t>(imageIndex)] = 1;
    }
    std::vector<int32_t> images;
    for (size_t imageIndex = 0; imageIndex < chosen.size(); ++imageIndex)
        if (chosen[imageIndex]) images.push_back(static_cast<int32_t>(imageIndex));
    return images;
}

void StartOnWorkers(TranslationContext& context, std::vector<int32_t> images) {
    const tinygltf::Model& model = context.m_oModel;
    // The largest images first: the read waits for the last image to finish,
    // and a large one started last would run alone at the end.
    std::stable_sort(images.begin(), images.end(), [&](int32_t a, int32_t b) {
        return PictureWorkBytes(model.images[static_cast<size_t>(a)]) >
               PictureWorkBytes(model.images[static_cast<size_t>(b)]);
    });
    std::vector<uint64_t> costs;
    costs.reserve(images.size());
    for (const int32_t imageIndex : images)
        costs.push_back(PictureWorkBytes(model.images[static_cast<size_t>(imageIndex)]));
    MaterialState& state = context.m_materials;
    state.pendingTasks.assign(model.images.size(), -1);
    for (size_t task = 0; task < images.size(); ++task)
        state.pendingTasks[static_cast<size_t>(images[task])] = static_cast<int32_t>(task);
    // Sized before the run starts and never resized while it runs: each task
    // writes its own element.
    state.pendingPictures.assign(images.size(), PictureBytes{});
    PictureBytes* const outputs = state.pendingPictures.data();
    state.encodes += static_cast<uint32_t>(images.size());
    // The first image is the one the read waits for longest: the blocks it
    // needs are touched while its decoding starts. The blocks that the
    // encodes give back serve those still to start, and once the last one
    // has started, they go back to the system as each encode ends.
    state.pendingBlocks = std::make_unique<BlockPool>();
    BlockPool* const blocks = state.pendingBlocks.get();
    state.pending = std::make_unique<WorkerRun>(
        std::move(costs), kPictureBytesInFlight, [&model, outputs, images, blocks](size_t task) {
            if (task + 1 == images.size()) blocks->StopKeeping();
            const FirstClaimOnProcessors claim(task == 0);
            const BlockPoolScope scope(blocks);
            outputs[task] = EncodePicture(model, images[task]);
        });
    // After the workers, so that the first image starts first.
    blocks->TouchAhead(PictureBlocksAhead(model, images.front()));
}

}  // namespace

void StartReachedPictures(TranslationContext& context) {
    const tinygltf::Model& model = context.m_oModel;
    // Without images or textures there is nothing to encode, and the walk
    // over every node would cost a read of many nodes its own time.
    if (model.images.empty() || model.textures.empty()) return;
    const std::vector<int32_t> textures = ReachedTextures(model);
    // A round whose choice is provisional is finished before the next: the
    // second encodes the sources shown in place of extension images that did
    // not decode in the first. The last round runs on beside the scenes.
    for (bool provisional = true; provisional;) {
        const std::vector<int32_t> images = ImagesToEncode(model, textures, context.m_materials, provisional);
        if (images.empty()) return;
        StartOnWorkers(context, images);
        if (provisional) FinishReachedPictures(context);
    }
}

bool TakeReachedPicture(MaterialState& state, int32_t imageIndex) {
    if (!state.pending || state.pendingTasks[static_cast<size_t>(imageIndex)] < 0) return false;
    const size_t task = static_cast<size_t>(state.pendingTasks[static_cast<size_t>(imageIndex)]);
    state.pending->Wait(task);
    state.pictures[static_cast<size_t>(imageIndex)] = std::move(state.pendingPictures[task]);
    state.pendingTasks[static_cast<size_t>(imageIndex)] = -1;
    return true;
}

void FinishReachedPictures(TranslationContext& context) {
    MaterialState& state = context.m_materials;
    if (!state.pending) return;
    state.pending->Finish();
    for (size_t imageIndex = 0; imageIndex < state.pendingTasks.size(); ++imageIndex) {
        const int32_t task = state.pendingTasks[imageIndex];
        if (task >= 0) state.pictures[imageIndex] = std::move(state.pendingPictures[static_cast<size_t>(task)]);
    }
    state.pending.reset();
    state.pendingBlocks.reset();
    state.pendingTasks.clear();
    state.pendingPictures.clear();
}

void EncodeReachedPictures(TranslationContext& context) {
    StartReachedPictures(context);
    FinishReachedPictures(context);
}
