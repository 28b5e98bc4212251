// Texture coordinates quantized and rescaled through the texture transform,
// as gltfpack writes them: every textured file of the corpora is rewritten
// here with TEXCOORD_0 quantized to 12 bits (normalised UNSIGNED_SHORT,
// compressed with meshoptimizer's vertex codec) and the dequantization put
// into a KHR_texture_transform on each texture that reads the set, one per
// material over the bounds of all its primitives. The copy must arrive with
// the original's coordinates within one quantization step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include "tests/common/CorpusFiles.h"
#include "tests/compression/MeshFiles.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr int kTexCoordBits = 12;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The JSON chunk and the BIN chunk of a binary file (false when it is not
// one that the rewrite can split).
bool SplitGlb(const std::string& glb, std::string& json, Bytes& bin) {
    auto word = [&glb](size_t at) {
        uint32_t value = 0;
        for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(glb[at + size_t(k)]);
        return size_t(value);
    };
    if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0) return false;
    const size_t jsonLength = word(12);
    if (glb.compare(16, 4, "JSON") != 0 || jsonLength > glb.size() - 20) return false;
    json = glb.substr(20, jsonLength);
    const size_t binAt = 20 + jsonLength;
    if (glb.size() >= binAt + 8) {
        const size_t binLength = std::min(word(binAt), glb.size() - binAt - 8);
        bin.assign(glb.begin() + long(binAt + 8), glb.begin() + long(binAt + 8 + binLength));
    }
    return true;
}

// The float (u, v) pairs of a plain float VEC2 accessor, or empty.
std::vector<float> FloatPairs(const tinygltf::Model& model, int accessorIndex) {
    if (accessorIndex < 0 || size_t(accessorIndex) >= model.accessors.size()) return {};
    const tinygltf::Accessor& accessor = model.accessors[size_t(accessorIndex)];
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || accessor.type != TINYGLTF_TYPE_VEC2 ||
        accessor.sparse.isSparse || accessor.bufferView < 0 || accessor.count == 0)
        return {};
    const tinygltf::BufferView& view = model.bufferViews[size_t(accessor.bufferView)];
    const std::vector<unsigned char>& data = model.buffers[size_t(view.buffer)].data;
    const size_t stride = view.byteStride != 0 ? view.byteStride : 8;
    const size_t start = view.byteOffset + accessor.byteOffset;
    if (start + stride * (accessor.count - 1) + 8 > data.size()) return {};
    std::vector<float> pairs(accessor.count * 2);
    for (size_t vertex = 0; vertex < accessor.count; ++vertex)
        std::memcpy(&pairs[vertex * 2], data.data() + start + stride * vertex, 8);
    return pairs;
}

// Every texture reference of a material in its JSON that names a texture and
// reads set 0: the core members and the objects with an "index" inside its
// extensions.
std::vector<Json*> SetZeroReferences(Json& material) {
    std::vector<Json*> references;
    auto consider = [&references](Json& reference) {
        if (reference.is_object() && reference.contains("index") && reference["index"].is_number() &&
            reference["index"].get<double>() >= 0 && reference.value("texCoord", 0) == 0)
            references.push_back(&reference);
    };
    for (const char* key : {"normalTexture", "occlusionTexture", "emissiveTexture"})
        if (material.contains(key)) consider(material[key]);
    if (material.contains("pbrMetallicRoughness"))
        for (const char* key : {"baseColorTexture", "metallicRoughnessTexture"})
            if (material["pbrMetallicRoughness"].contains(key)) consider(material["pbrMetallicRoughness"][key]);
    if (material.contains("extensions") && material["extensions"].is_object())
        for (auto& [name, extension] : material["extensions"].items())
            if (extension.is_object())
                for (auto& [key, member] : extension.items()) consider(member);
    return references;
}

bool HasTransform(const Json& reference) {
    return reference.contains("extensions") && reference["extensions"].contains("KHR_texture_transform");
}

void AddUsed(Json& document, const char* list, const char* name) {
    if (!document.contains(list)) document[list] = Json::array();
    for (const auto& present : document[list])
        if (present == name) return;
    document[list].push_back(name);
}

struct Copy {
    std::string bytes;   // the rewritten file, empty when it has nothing to quantize
    float step = 0.0f;   // the largest quantization step of its materials
};

// The gltfpack-like copy of a file, its external files embedded.
Copy QuantizedCopy(const std::filesystem::path& path) {
    Copy copy;
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    const bool binary = path.extension() == ".glb";
    const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path.string())
                               : loader.LoadASCIIFromFile(&model, &err, &warn, path.string());
    if (!loaded) return copy;
    std::string text = ReadFile(path);
    Bytes bin;
    if (binary && !SplitGlb(std::string(text), text, bin)) return copy;
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) return copy;

    // Bounds of TEXCOORD_0 per textured material over all its primitives.
    struct Bounds {
        float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    };
    std::map<int, Bounds> bounds;
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            const auto texCoord = primitive.attributes.find("TEXCOORD_0");
            if (primitive.material < 0 || texCoord == primitive.attributes.end()) continue;
            Json& material = document["materials"][size_t(primitive.material)];
            const std::vector<Json*> references = SetZeroReferences(material);
            if (references.empty() || std::any_of(references.begin(), references.end(), [](Json* r) { return HasTransform(*r); }))
                continue;
            const std::vector<float> pairs = FloatPairs(model, texCoord->second);
            if (pairs.empty()) continue;
            Bounds& box = bounds[primitive.material];
            for (size_t at = 0; at < pairs.size(); ++at) {
                box.low[at % 2] = std::min(box.low[at % 2], pairs[at]);
                box.high[at % 2] = std::max(box.high[at % 2], pairs[at]);
            }
        }
    if (bounds.empty()) return copy;

    // The compressed streams in a new buffer, each view's fallback in
    // another without data, as gltfpack lays them out.
    Bytes streams;
    size_t fallbackSize = 0;
    const size_t streamBuffer = document["buffers"].size();
    const size_t fallbackBuffer = streamBuffer + 1;
    constexpr float kLevels = float((1 << kTexCoordBits) - 1);
    for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex)
        for (size_t primitiveIndex = 0; primitiveIndex < model.meshes[meshIndex].primitives.size(); ++primitiveIndex) {
            const tinygltf::Primitive& primitive = model.meshes[meshIndex].primitives[primitiveIndex];
            const auto box = bounds.find(primitive.material);
            if (box == bounds.end()) continue;
            const std::vector<float> pairs = FloatPairs(model, primitive.attributes.at("TEXCOORD_0"));
            if (pairs.empty()) continue;
            std::vector<uint16_t> quantized(pairs.size());
            for (size_t at = 0; at < pairs.size(); ++at) {
                const float range = box->second.high[at % 2] - box->second.low[at % 2];
                const float unit = range > 0 ? (pairs[at] - box->second.low[at % 2]) / range : 0.0f;
                quantized[at] = uint16_t(meshopt_quantizeUnorm(unit, kTexCoordBits));
            }
            const size_t count = pairs.size() / 2;
            Bytes encoded(meshopt_encodeVertexBufferBound(count, 4));
            encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), quantized.data(), count, 4));
            while (streams.size() % 4 != 0) streams.push_back(0);
            Json view{{"buffer", fallbackBuffer}, {"byteOffset", fallbackSize}, {"byteLength", count * 4}, {"byteStride", 4},
                      {"extensions", {{"EXT_meshopt_compression", {{"buffer", streamBuffer}, {"byteOffset", streams.size()},
                                                                    {"byteLength", encoded.size()}, {"byteStride", 4},
                                                                    {"count", count}, {"mode", "ATTRIBUTES"}}}}}};
            streams.insert(streams.end(), encoded.begin(), encoded.end());
            fallbackSize += count * 4;
            document["bufferViews"].push_back(view);
            document["accessors"].push_back({{"bufferView", document["bufferViews"].size() - 1}, {"componentType", 5123},
                                             {"normalized", true}, {"count", count}, {"type", "VEC2"}});
            document["meshes"][meshIndex]["primitives"][primitiveIndex]["attributes"]["TEXCOORD_0"] =
                document["accessors"].size() - 1;
        }
    document["buffers"].push_back({{"byteLength", streams.size()},
                                   {"uri", "data:application/octet-stream;base64," + Base64(streams)}});
    document["buffers"].push_back({{"byteLength", fallbackSize}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});

    // A normalised value q / 65535 of a level q maps back to low + q / levels
    // × range.
    for (const auto& [materialIndex, box] : bounds) {
        const float scale[2] = {(box.high[0] - box.low[0]) * 65535.0f / kLevels,
                                (box.high[1] - box.low[1]) * 65535.0f / kLevels};
        for (Json* reference : SetZeroReferences(document["materials"][size_t(materialIndex)]))
            (*reference)["extensions"]["KHR_texture_transform"] = {{"offset", {box.low[0], box.low[1]}},
                                                                  {"scale", {scale[0], scale[1]}}};
        copy.step = std::max({copy.step, (box.high[0] - box.low[0]) / kLevels, (box.high[1] - box.low[1]) / kLevels});
    }
    AddUsed(document, "extensionsUsed", "KHR_texture_transform");
    AddUsed(document, "extensionsUsed", "KHR_mesh_quantization");
    AddUsed(document, "extensionsUsed", "EXT_meshopt_compression");
    AddUsed(document, "extensionsRequired", "KHR_mesh_quantization");
    AddUsed(document, "extensionsRequired", "EXT_meshopt_compression");

    // External files become data uris, so that the copy reads the same
    // bytes wherever it is written (a scratch folder may lie on another
    // volume than the corpus, where no relative uri reaches).
    for (const char* list : {"buffers", "images"}) {
        if (!document.contains(list)) continue;
        for (Json& entry : document[list]) {
            if (!entry.contains("uri")) continue;
            const std::string uri = entry["uri"];
            if (uri.rfind("data:", 0) == 0) continue;
            const std::string extension = std::filesystem::path(uri).extension().string();
            const std::string mediaType = std::string(list) == "buffers" ? "application/octet-stream"
                                          : entry.contains("mimeType")   ? entry["mimeType"].get<std::string>()
                                          : extension == ".png"          ? "image/png"
                                                                         : "image/jpeg";
            const std::string bytes = ReadFile(path.parent_path() / uri);
            entry["uri"] = "data:" + mediaType + ";base64," + Base64(Bytes(bytes.begin(), bytes.end()));
        }
    }
    copy.bytes = binary ? Glb(document.dump(), bin) : document.dump();
    return copy;
}

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const std::string& root : {std::string(ORVEL_SHARED_DIR) + "/corpus", std::string("/usr/share/assimp/models/glTF2")}) {
        const std::vector<std::filesystem::path> found = GltfFilesIn(root);
        files.insert(files.end(), found.begin(), found.end());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Needs ../shared (ORVEL_SHARED_DIR) or Debian's assimp-testmodels; skipped
// where neither is present.
TEST(GltfpackCopy, QuantizedTextureCoordinatesArriveThroughTheTransform) {
    const std::vector<std::filesystem::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    size_t copies = 0;
    for (const std::filesystem::path& path : files) {
        const Copy copy = QuantizedCopy(path);
        if (copy.bytes.empty()) continue;
        SCOPED_TRACE(path.string());
        ++copies;
        const std::string copyPath =
            TestScratchFolder().Write(std::to_string(copies) + "-" + path.filename().string(), copy.bytes);
        Imported original = ImportFile(path.string());
        Imported quantized = ImportFile(copyPath);
        // The pictures' uri attributes name the images' files, which the
        // copy embeds: the one difference the rewrite itself makes.
        for (Imported* imported : {&original, &quantized})
            for (auto& picture : imported->dump["graphics"]["pictures"])
                if (picture.is_object()) picture.erase("attributes");
        Tolerance tolerance;
        tolerance.texCoord = copy.step + 1e-5f;
        ExpectSameModel(original, quantized, tolerance);
        for (const std::string& warning : quantized.warnings)
            EXPECT_EQ(warning.find("KHR_texture_transform"), std::string::npos) << warning;
    }
    EXPECT_GT(copies, 0u);
}

}  // namespace
