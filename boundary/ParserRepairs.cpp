// The main file's JSON edited for tinygltf and the edits undone in the
// parsed model (see the header).
#include "boundary/ParserRepairs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "boundary/GlbContainer.h"

namespace {

using Json = nlohmann::json;

// The JSON text's offset in a container.
constexpr size_t kJsonOffset = GlbChunks::kHeaderBytes + GlbChunks::kChunkHeaderBytes;

bool HasUsableView(const Json& accessor, size_t viewCount) {
    if (!accessor.is_object()) return true;  // malformed: the parser's own message
    const auto view = accessor.find("bufferView");
    if (view == accessor.end()) return false;
    if (!view->is_number_integer()) return true;
    const int64_t index = view->get<int64_t>();
    return index >= 0 && static_cast<uint64_t>(index) < viewCount;
}

constexpr const char* kMeshoptExtension = "EXT_meshopt_compression";
// A one-byte payload: tinygltf refuses an empty data uri.
constexpr const char* kPlaceholderUri = "data:application/octet-stream;base64,AA==";

// Gives every fallback buffer without data a placeholder; returns them.
std::vector<size_t> ReplaceFallbackBuffers(Json& document) {
    std::vector<size_t> replaced;
    const auto buffers = document.find("buffers");
    if (buffers == document.end() || !buffers->is_array()) return replaced;
    for (size_t bufferIndex = 0; bufferIndex < buffers->size(); ++bufferIndex) {
        Json& buffer = (*buffers)[bufferIndex];
        if (!buffer.is_object() || buffer.contains("uri")) continue;
        const auto extensions = buffer.find("extensions");
        if (extensions == buffer.end() || !extensions->is_object()) continue;
        const auto meshopt = extensions->find(kMeshoptExtension);
        if (meshopt == extensions->end() || !meshopt->is_object()) continue;
        const auto fallback = meshopt->find("fallback");
        if (fallback == meshopt->end() || *fallback != true) continue;
        buffer["uri"] = kPlaceholderUri;
        buffer["byteLength"] = 1;
        replaced.push_back(bufferIndex);
    }
    return replaced;
}

// Removes the refused `indices` members from the document; returns them.
std::vector<SetAsideIndices> SetAsideInDocument(Json& document) {
    std::vector<SetAsideIndices> setAside;
    if (!document.is_object()) return setAside;
    const auto accessors = document.find("accessors");
    const auto meshes = document.find("meshes");
    if (accessors == document.end() || !accessors->is_array() || meshes == document.end() || !meshes->is_array())
        return setAside;
    const auto views = document.find("bufferViews");
    const size_t viewCount = views != document.end() && views->is_array() ? views->size() : 0;

    for (size_t meshIndex = 0; meshIndex < meshes->size(); ++meshIndex) {
        Json& mesh = (*meshes)[meshIndex];
        if (!mesh.is_object()) continue;
        const auto primitives = mesh.find("primitives");
        if (primitives == mesh.end() || !primitives->is_array()) continue;
        for (size_t primitiveIndex = 0; primitiveIndex < primitives->size(); ++primitiveIndex) {
            Json& primitive = (*primitives)[primitiveIndex];
            if (!primitive.is_object()) continue;
            const auto indices = primitive.find("indices");
            if (indices == primitive.end() || !indices->is_number_integer()) continue;
            const int64_t accessorIndex = indices->get<int64_t>();
            // An index outside the accessor list keeps the parser's refusal.
            if (accessorIndex < 0 || static_cast<uint64_t>(accessorIndex) >= accessors->size()) continue;
            if (HasUsableView((*accessors)[static_cast<size_t>(accessorIndex)], viewCount)) continue;
            setAside.push_back({meshIndex, primitiveIndex, static_cast<int>(accessorIndex)});
            primitive.erase(indices);
        }
    }
    return setAside;
}

// The document as text again; false when it cannot be written (text that
// is not valid UTF-8, which the parser then refuses as it would have).
bool WriteDocument(const Json& document, std::string& text) {
    try {
        text = document.dump();
    } catch (const Json::exception&) {
        return false;
    }
    return true;
}

// The new JSON chunk in place of the old one, padded with blanks to a
// multiple of 4 bytes, the container's and the chunk's lengths adjusted.
bool ReplaceJsonChunk(std::vector<unsigned char>& file, uint64_t declared, size_t oldLength, std::string text) {
    while (text.size() % 4 != 0) text += ' ';
    const uint64_t newDeclared = declared - oldLength + text.size();
    if (newDeclared > UINT32_MAX) return false;
    std::vector<unsigned char> rebuilt;
    rebuilt.reserve(file.size() - oldLength + text.size());
    rebuilt.insert(rebuilt.end(), file.begin(), file.begin() + kJsonOffset);
    rebuilt.insert(rebuilt.end(), text.begin(), text.end());
    rebuilt.insert(rebuilt.end(), file.begin() + static_cast<std::ptrdiff_t>(kJsonOffset + oldLength),
                   file.end());
    WriteGlbLengths(rebuilt.data(), static_cast<uint32_t>(newDeclared), static_cast<uint32_t>(text.size()));
    file.swap(rebuilt);
    return true;
}

}  // namespace

bool NeedsFallbackRepair(const unsigned char* file, size_t size) noexcept {
    const std::string_view text(reinterpret_cast<const char*>(file), size);
    return text.find("\"fallback\"") != std::string_view::npos;
}

ParserRepairs RepairForParser(std::vector<unsigned char>& file, bool setAsideIndices) {
    const GlbChunks chunks = ReadGlbChunks(file.data(), file.size(), file.size());
    const bool binary = chunks.container;
    const unsigned char* text = file.data();
    size_t length = file.size();
    if (binary) {
        // A container the parser refuses for its framing never has its JSON
        // read: nothing to repair.
        if (!chunks.framed) return {};
        length = chunks.jsonDeclared;
        text = file.data() + chunks.jsonOffset;
    }
    Json document = Json::parse(text, text + length, nullptr, false);
    if (document.is_discarded()) return {};
    ParserRepairs repairs;
    if (setAsideIndices) repairs.indices = SetAsideInDocument(document);
    repairs.fallbackBuffers = ReplaceFallbackBuffers(document);
    if (repairs.indices.empty() && repairs.fallbackBuffers.empty()) return repairs;

    std::string repaired;
    if (!WriteDocument(document, repaired)) return {};
    if (binary) {
        if (!ReplaceJsonChunk(file, chunks.declaredLength, length, std::move(repaired))) return {};
    } else {
        file.assign(repaired.begin(), repaired.end());
    }
    return repairs;
}

void RestoreAfterParse(tinygltf::Model& model, const ParserRepairs& repairs) noexcept {
    for (const SetAsideIndices& entry : repairs.indices) {
        if (entry.meshIndex >= model.meshes.size()) continue;
        auto& primitives = model.meshes[entry.meshIndex].primitives;
        if (entry.primitiveIndex < primitives.size()) primitives[entry.primitiveIndex].indices = entry.accessorIndex;
    }
    // A fallback buffer has no bytes of its own: empty, so that a view the
    // decoder could not replace is refused by the readers, never read.
    for (size_t bufferIndex : repairs.fallbackBuffers) {
        if (bufferIndex >= model.buffers.size()) continue;
        model.buffers[bufferIndex].uri.clear();
        model.buffers[bufferIndex].data.clear();
    }
}

bool IsIndexViewRefusal(const std::string& parserError) noexcept {
    return parserError.find("] invalid bufferView") != std::string::npos;
}
