/*
 * Parses JSON text into a model with a fresh tinygltf loader for each call and reports a failure
 * to the running test.
 */
#include "tests/common/GltfModels.h"

#include <gtest/gtest.h>

#include <string>

tinygltf::Model ModelFromJson(std::string_view json) {
    tinygltf::TinyGLTF loader;
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);  // as the plug-in's loader
    tinygltf::Model model;
    std::string error, warning;
    const bool loaded = loader.LoadASCIIFromString(&model, &error, &warning, json.data(),
                                                   static_cast<unsigned int>(json.size()), "");
    // This expectation does not stop the test, so the caller still receives the model, however
    // little of it was filled.
    EXPECT_TRUE(loaded) << error << "\n" << json;
    return model;
}
