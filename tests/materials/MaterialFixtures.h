// glTF documents with materials and textures built in code for the material
// tests, readers of what the host's graphics tables received, and a test base
// that empties the tables and checks that no host object outlives a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "boundary/TranslationContext.h"
#include "materials/Materials.h"
#include "tests/common/GltfBuilders.h"
#include "tests/common/GltfModels.h"
#include "tests/common/HostAttributes.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/common/RecordingCallbacks.h"

// The document whose top-level members (after "asset") are `members`, parsed
// by tinygltf as the document loader would, so that the material parameter
// maps are filled the way the translator meets them.
tinygltf::Model ParseDocument(const std::string& members);

// The member "materials" with one material whose base colour and emissive
// textures are the given texture indices.
std::string BaseColourAndEmissiveMaterial(int baseColourTexture, int emissiveTexture);

// The byte of channel c of pixel (x, y): distinct per row, column and
// channel, so a flipped, shifted or channel-swapped picture shows.
uint8_t PatternByte(int x, int y, int channel);

// A decoded image of the pattern. With 16 bits per sample the high byte of
// each sample is the pattern and the low byte something else, so a reduction
// that keeps the wrong byte shows.
tinygltf::Image PatternImage(int width, int height, int component, int bits = 8, const std::string& name = "");
// The 8-bit pattern an image of that size should become.
std::vector<uint8_t> PatternPixels(int width, int height, int component);

// The images whose PNG one read of the model encodes: by the picture
// prefetch alone, and by the translation of the scenes alone (no prefetch),
// each in a context of its own. Compressed geometry must be decoded first.
struct EncodedImages {
    std::vector<int32_t> prefetched;
    std::vector<int32_t> translated;
};
EncodedImages EncodedImagesOfRead(const tinygltf::Model& model);

// The object's name as UTF-8, "<none>" for a name without text.
std::string NameOf(const KxPRCAllBase& object);

// Test names for table rows that carry a `name`.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

class MaterialTest : public LeakCheckedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ends one case of a table and starts the next in the same test.
    void Restart();

    // Replaces the model with the parsed document (any earlier context is
    // dropped).
    void Parse(const std::string& members);
    // Appends an image or a texture to the model; returns its index.
    int AddImage(tinygltf::Image image);
    int AddTexture(int source, int sampler = -1);

    // The context is made on first use, so a test finishes its model first.
    TranslationContext& Context();
    uint16_t Translate(int32_t materialIndex) { return Context().TranslateMaterial(materialIndex, m_face); }
    int32_t FirstError() { return Context().m_firstError; }

    static GlobalGraphicsData& Tables() { return *g_kxGlobalGraphicsData; }
    static const KxCategory1LineStyle& Style(uint16_t styleIndex);
    static const KxGenericMaterial& Generic(uint32_t materialIndex);
    static const KxTextureApplication& Application(uint32_t materialIndex);
    // The applications from the head back along the links.
    static std::vector<const KxTextureApplication*> Chain(uint32_t head);
    // The slot masks of the chain's texture definitions, head first.
    static std::vector<uint16_t> ChainMasks(uint32_t head);
    // The texture sets of the chain of a style's material, head first.
    static std::vector<int32_t> ChainSets(uint16_t styleIndex);
    // A fresh document whose one material is `material` (JSON) over one
    // texture of a 1 x 1 image, translated: the style (kNoStyle if none).
    uint16_t TranslateOverOneTexture(const std::string& material);
    // The same, one case of a table of texture references: expects the
    // texture sets of the chain, head first, and the one warning (null:
    // none); the style, or kNoStyle after a failure.
    uint16_t ExpectTextureSets(const std::string& material, const std::vector<int32_t>& setsHeadFirst,
                               const char* warning);

    tinygltf::Model m_model;
    RecordingCallbacks m_callbacks;
    std::unique_ptr<TranslationContext> m_context;
    KxFaceRecord m_face{};
};
