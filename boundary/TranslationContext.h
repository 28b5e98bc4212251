// The state of one read, handed to every translator.
//
// One context per OrvelReadAllProducts: it reads the cached document in place
// (never copies it) and holds each translation layer's state of the read.
// Translators report a fault and record the read's first error with Report,
// and give once-only warnings through WarnOnce.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "boundary/OrvelPlugin.h"  // the result and first-error codes
#include "host/KxHost.h"
#include "support/BlockPool.h"
#include "support/FileBuffers.h"
#include "support/IoAndProgress.h"
#include "support/Matrix4.h"
#include "support/Workers.h"

// Bits of the once-only warnings.
enum OnceOnlyWarning : size_t {
    kWarnTangent = 0,
    kWarnJoints = 1,
    kWarnWeights = 2,
    kWarnTexCoordSet = 3,
    kWarnExtras = 4,
};

inline constexpr uint16_t kNoStyle = 0xFFFF;

// The PNG file made once per read for an image, shared by its pictures:
// empty when the encoder failed; undecodable when the image, kept encoded by
// the loader, did not decode. The encoder writes `png` (on a worker or on
// the calling thread); the image's first picture moves the bytes into the
// host's array `hostPng` on the calling thread, which every picture of the
// image then hands to the host, so that the bytes are copied once per image
// rather than once per picture.
struct PictureBytes {
    std::vector<uint8_t> png;
    KxTArray<uint8_t> hostPng;
    bool undecodable = false;
    bool HasPng() const noexcept { return !png.empty() || !hostPng.IsEmpty(); }
};

// The node occurrences one read may make: 64 per glTF node plus 100,000.
// A valid file makes one per node and per scene that lists the node's tree,
// so this admits 64 scenes sharing every node with room to spare, while a
// node graph that shares children (a DAG with exponentially many paths) stops
// after work proportional to the file's size (about 40 MB of host heap for
// a file of a few nodes).
uint64_t NodeOccurrenceLimit(size_t nodeCount) noexcept;

// The state of one read per translation layer, each written by its own
// layer only, made with the context and sized from the document's counts
// then. The decoders of compressed geometry, which run on the context
// before the translation, add buffers, views and accessors only, none of
// the counts these are sized from.

// product/: the node walk.
struct ProductState {
    explicit ProductState(const tinygltf::Model& model);

    std::vector<KxMatrix> matrixStack;
    std::vector<uint8_t> nodeOnPath;  // per node: on the path being walked
    // Node and instance occurrences made so far, their bound, and whether
    // reaching it was reported.
    uint64_t nodeOccurrences = 0;
    uint64_t nodeOccurrenceLimit;
    bool nodeLimitReported = false;
    // Every node's world matrix, computed once per read by the first skin
    // that needs its joints' (empty until then): a document without skins
    // does not pay for it.
    std::vector<Matrix4> nodeWorld;
};

// geometry/: the mesh occurrences made so far, per mesh index.
struct GeometryState {
    explicit GeometryState(const tinygltf::Model& model);

    std::vector<KxRef<KxProductOccurrence>> meshes;  // the mesh's own pose; null until made
    // Meshes shown in another pose than their own (skinned, or with other
    // morph weights): each distinct pose (flattened: the weights' count, the
    // weights, the skinning matrices) with the occurrence of its own part
    // definition.
    std::vector<std::vector<std::pair<std::vector<double>, KxRef<KxProductOccurrence>>>> posedMeshes;
};

// materials/: styles per material index, PNG files per image index.
struct MaterialState {
    explicit MaterialState(const tinygltf::Model& model);

    std::vector<uint16_t> styles;  // kNoStyle until translated (or refused)
    std::vector<std::optional<PictureBytes>> pictures;  // encoded once per read
    uint32_t encodes = 0;
    // Images being encoded on worker threads while the scenes are translated
    // (PicturePrefetch.cpp): per image its task (-1: none), the tasks' PNGs,
    // the big blocks their decoders and encoders share, and the run,
    // declared after them so that its threads are joined before the PNGs
    // they write and the blocks they use go.
    std::vector<int32_t> pendingTasks;
    std::vector<PictureBytes> pendingPictures;
    std::unique_ptr<BlockPool> pendingBlocks;
    std::unique_ptr<WorkerRun> pending;
    // The document's variant names (MaterialVariants.cpp), read when a
    // primitive first maps one.
    std::optional<std::vector<std::string>> variantNames;
};

struct TextureReference;  // materials/Materials.h

struct TranslationContext {
    explicit TranslationContext(const tinygltf::Model& model)
        : m_oModel(model), m_product(model), m_geometry(model), m_materials(model) {}
    TranslationContext(const TranslationContext&) = delete;
    TranslationContext& operator=(const TranslationContext&) = delete;

    // Records code only while no first error is recorded.
    void SetFirstError(int32_t code) noexcept {
        if (m_firstError == 0) m_firstError = code;
    }
    // True the first time a bit is asked for in this read. A bit of 5 or more
    // throws std::out_of_range ("invalid bitset position").
    bool WarnOnce(size_t bit);
    // The once-only "extras are not supported" warning, for a non-null value
    // of an element that no host object stands for (accessors, buffer views,
    // buffers).
    void WarnExtras(const tinygltf::Value& extras);

    // Error scope without an object, for walks that keep their scopes in a
    // stack of their own: Open saves the first error and sets it to 0; Close
    // puts a saved non-zero value back.
    int32_t OpenErrorScope() noexcept {
        const int32_t saved = m_firstError;
        m_firstError = 0;
        return saved;
    }
    void CloseErrorScope(int32_t saved) noexcept {
        if (saved != 0) m_firstError = saved;
    }

    // Materials and textures (materials/).
    uint16_t TranslateMaterial(int32_t materialIndex, KxFaceRecord& face);
    // A texture reference of a material (MaterialTextureReferences): a
    // texture application linked into the chain at running, or for a
    // reference without a host slot its picture only, named by an attribute
    // (the reference's title) on the material that holds the picture's index
    // and the texture-coordinate set. The application's or the picture's
    // index, or -1.
    int32_t ApplyTextureReference(const TextureReference& reference, uint32_t baseMaterial, KxPRCAllBase& material,
                                  int32_t& running);
    int32_t TranslateTexture(int32_t textureIndex, uint32_t baseMaterial, uint16_t slotMask,
                             int32_t textureSet, int32_t& running);
    // Steps of TranslateTexture up to the picture: the index and image
    // checks, reported as there. The picture's index, or -1.
    int32_t TranslateTexturePicture(int32_t textureIndex, const tinygltf::Sampler*& sampler);
    // Material variants of a primitive, as attributes on its representation
    // item: per variant a mapping names, the style of the mapping's material
    // (-1 when it has none).
    void AddMaterialVariants(const tinygltf::Primitive& primitive, KxPRCAllBase& item);
    // Applies to a primitive's texture coordinates (glTF orientation) the
    // texture transforms of its material that the coordinates carry.
    void BakeTextureTransforms(int32_t materialIndex, KxTArray<float>& texCoord0,
                               KxTArray<float>& texCoord1) const;

    // The size in bytes of buffer bufferIndex (inside the list): the bytes
    // the model holds, or those it has in the file.
    uint64_t BufferSize(size_t bufferIndex) const noexcept {
        uint64_t size = m_oModel.buffers[bufferIndex].data.size();
        if (m_fileBuffers != nullptr) m_fileBuffers->Holds(bufferIndex, size);
        return size;
    }

    const tinygltf::Model& m_oModel;
    // KHR_xmp_json_ld's packets, which elements name by index (XmpPackets;
    // null, holding none, until the read driver sets them).
    nlohmann::json m_xmpPackets;
    // The buffers whose bytes the readers take from the file (null: none).
    const FileBuffers* m_fileBuffers = nullptr;
    int32_t m_progressCount = 0;  // scenes translated (the read driver's)
    int32_t m_firstError = 0;
    std::bitset<5> m_onceOnlyWarnings;
    ProductState m_product;
    GeometryState m_geometry;
    MaterialState m_materials;
};

// The one way a translator or decoder reports a fault of the file where it
// finds it: gives the error message and records `code` as the read's first
// error unless one is recorded already. The caller then returns the failure
// value of its kind:
//   - a host object, or a place located in the file: null (an empty
//     optional for a located range);
//   - a host table index: -1 (kNoStyle for a style);
//   - a check, or a read into the caller's array: false;
//   - values computed for the caller (a skin's matrices): none.
template <class... Arguments>
void Report(TranslationContext& context, int32_t code, const char16_t* format, Arguments... arguments) {
    IoAndProgress().error(nullptr, format, arguments...);
    context.SetFirstError(code);
}

// Error scope of a scene, node, mesh or camera: inside it a first error of 0
// means nothing has failed in this scope so far; on exit an earlier first
// error is put back, so the read keeps its earliest one.
class ErrorScope {
public:
    explicit ErrorScope(TranslationContext& context) noexcept
        : m_context(context), m_saved(context.OpenErrorScope()) {}
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    ~ErrorScope() { Close(); }

    bool Failed() const noexcept { return m_context.m_firstError != 0; }
    void Close() noexcept {
        if (m_open) m_context.CloseErrorScope(m_saved);
        m_open = false;
    }

private:
    TranslationContext& m_context;
    int32_t m_saved;
    bool m_open = true;
};
