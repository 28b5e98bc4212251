// tinygltf's implementation over RapidJSON (see the header). tinygltf's
// loader class is renamed in this file, its declaration included, so that
// this copy's class never shares a name with the nlohmann copy's; the build
// localizes the rest.
#define TinyGLTF RapidJsonTinyGLTF
#include "boundary/RapidJsonLoader.h"

#define RAPIDJSON_PARSE_DEFAULT_FLAGS ORVEL_RAPIDJSON_PARSE_FLAGS
// tinygltf asks every document for its root "extras" and "extensions" with
// operator[], which RapidJSON answers for a missing member with a null value
// after an assertion: builds without NDEBUG behave as release builds do
// (and as nlohmann, which gives null there too).
#define RAPIDJSON_ASSERT(condition) static_cast<void>(0)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/rapidjson.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_USE_RAPIDJSON
#define TINYGLTF_NO_INCLUDE_RAPIDJSON
#include <tiny_gltf.h>

bool RapidJsonLoadFromMemory(const RapidJsonLoaderSetup& setup, bool binary, tinygltf::Model& model,
                             std::string& err, std::string& warn, const unsigned char* bytes, unsigned int size,
                             const std::string& baseDir) {
    tinygltf::RapidJsonTinyGLTF loader;
    loader.SetFsCallbacks(setup.files);
    loader.SetImageLoader(setup.loadImage, setup.imageUserData);
    loader.SetStoreOriginalJSONForExtrasAndExtensions(setup.keepExtensionJson);
    return binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes, size, baseDir)
                  : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes), size, baseDir);
}
