// Loads through the guarded loader and through tinygltf's defaults, for the
// tests that compare the two.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/GuardedLoading.h"
#include "materials/Materials.h"
#include "tests/common/RecordingCallbacks.h"

struct LoadOutcome {
    bool ok = false;
    std::string err;
    std::string warn;
    std::vector<std::string> reported;  // errors reported by the guard
    tinygltf::Model model;
};

inline GltfForm FormOf(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0 ? GltfForm::kBinary : GltfForm::kText;
}

// The guarded load, with the bytes of the buffers it left in the file read
// back into the model (as the readers would see them); bufferInFile says
// whether there were any.
inline LoadOutcome LoadGuarded(const std::string& path, GltfForm form, bool* bufferInFile = nullptr) {
    RecordingCallbacks recorder;
    LoadOutcome outcome;
    tinygltf::TinyGLTF loader;
    GuardState guard;
    ConfigureGuardedLoader(loader, guard);
    outcome.ok = GuardedLoadFromFile(loader, guard, form, outcome.model, outcome.err, outcome.warn, path);
    outcome.reported = RecordingCallbacks::Errors();
    const FileBuffers fileBuffers = guard.TakeFileBuffers();
    if (bufferInFile != nullptr) *bufferInFile = !fileBuffers.Empty();
    for (size_t bufferIndex = 0; bufferIndex < outcome.model.buffers.size(); ++bufferIndex) {
        uint64_t size = 0;
        if (!fileBuffers.Holds(bufferIndex, size)) continue;
        std::vector<unsigned char>& data = outcome.model.buffers[bufferIndex].data;
        EXPECT_TRUE(data.empty()) << "a buffer left in the file holds no byte in the model";
        data.resize(static_cast<size_t>(size));
        EXPECT_TRUE(fileBuffers.Read(bufferIndex, 0, data.data(), data.size()));
    }
    return outcome;
}

inline LoadOutcome LoadGuarded(const std::string& path) { return LoadGuarded(path, FormOf(path)); }

// The parse of the file as tinygltf reads it through the guarded callbacks,
// the BIN chunk with the parser and every buffer file read whole: what every
// load gave before the loader set buffers aside.
inline LoadOutcome LoadWhole(const std::string& path, GltfForm form) {
    RecordingCallbacks recorder;
    LoadOutcome outcome;
    tinygltf::TinyGLTF loader;
    GuardState guard;
    ConfigureGuardedLoader(loader, guard);
    guard.BeginAttempt(&outcome.model, path);
    try {
        outcome.ok = form == GltfForm::kBinary
                         ? loader.LoadBinaryFromFile(&outcome.model, &outcome.err, &outcome.warn, path)
                         : loader.LoadASCIIFromFile(&outcome.model, &outcome.err, &outcome.warn, path);
        guard.EndAttempt(outcome.model);
    } catch (const std::exception& exception) {
        // As the guarded load says it (a buffer of 0 bytes beside a chunk).
        outcome.err += std::string("the parser stopped on malformed data (") + exception.what() + ")\n";
    }
    outcome.reported = RecordingCallbacks::Errors();
    return outcome;
}

inline LoadOutcome LoadWithDefaults(const std::string& path) {
    LoadOutcome outcome;
    tinygltf::TinyGLTF loader;
    outcome.ok = FormOf(path) == GltfForm::kBinary
                     ? loader.LoadBinaryFromFile(&outcome.model, &outcome.err, &outcome.warn, path)
                     : loader.LoadASCIIFromFile(&outcome.model, &outcome.err, &outcome.warn, path);
    return outcome;
}

// The model with every image the guarded loader kept encoded decoded as the
// read decodes it: what tinygltf's defaults hold after their load.
inline tinygltf::Model WithKeptImagesDecoded(tinygltf::Model model) {
    for (size_t imageIndex = 0; imageIndex < model.images.size(); ++imageIndex) {
        tinygltf::Image& image = model.images[imageIndex];
        if (!image.as_is) continue;
        DecodedPixels decoded;
        EXPECT_TRUE(DecodeKeptPixels(model, static_cast<int32_t>(imageIndex), decoded)) << "image " << imageIndex;
        const PixelView& pixels = decoded.view;
        EXPECT_EQ(pixels.width, image.width) << "the header's facts are the decoder's";
        EXPECT_EQ(pixels.height, image.height);
        EXPECT_EQ(pixels.component, image.component);
        EXPECT_EQ(pixels.bits, image.bits);
        EXPECT_EQ(pixels.pixelType, image.pixel_type);
        image.image.assign(pixels.data, pixels.data + pixels.size);
        image.as_is = false;
    }
    return model;
}

inline std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text;
    return all;
}

