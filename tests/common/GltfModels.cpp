#include "tests/common/GltfModels.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "boundary/JsonBackend.h"

tinygltf::Model ModelFromJson(std::string_view json) {
    tinygltf::TinyGLTF loader;
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);  // as the plug-in's loader
    tinygltf::Model model;
    std::string error, warning;
    const bool loaded = loader.LoadASCIIFromString(&model, &error, &warning, json.data(),
                                                   static_cast<unsigned int>(json.size()), "");
    EXPECT_TRUE(loaded) << error << "\n" << json;
    return model;
}

std::string ExactModelText(const tinygltf::Model& model) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);
    std::ostringstream text;
    writer.WriteGltfSceneToStream(&model, text, false, false);
    tinygltf::Model copy = model;
    ForEachJsonText(copy, [&text](std::string& json) { text << '\n' << json; });
    return text.str();
}
