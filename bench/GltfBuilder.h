// Writing glTF documents for the benchmark suite: a JSON document plus one
// binary buffer, written as .glb, as .gltf with an external .bin, or as .gltf
// with the buffer embedded as a base64 data uri.
//
// Output is a pure function of what was added: no clocks, no randomness, no
// addresses, so the same sizes always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

enum class Container {
    kGlb,           // one file: JSON chunk and BIN chunk
    kGltfExternal,  // NAME.gltf beside NAME.bin
    kGltfEmbedded,  // NAME.gltf with a data:application/octet-stream;base64 uri
};

// glTF component types and buffer view targets.
enum : int {
    kUnsignedByte = 5121,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
    kArrayBuffer = 34962,
    kElementArrayBuffer = 34963,
};

class GltfBuilder {
public:
    GltfBuilder();

    nlohmann::json& Document() noexcept { return m_document; }
    const nlohmann::json& Document() const noexcept { return m_document; }
    const std::vector<uint8_t>& Buffer() const noexcept { return m_buffer; }

    // Appends bytes to the buffer (at a 4-byte boundary) and returns the new
    // buffer view's index; target 0 writes no target.
    int AddBufferView(const void* bytes, size_t size, int target);
    // Returns the new accessor's index. min and max are written when not null.
    int AddAccessor(int bufferView, int componentType, size_t count, const char* type,
                    const nlohmann::json& min = nullptr, const nlohmann::json& max = nullptr);

    template <class T>
    int AddVectorView(const std::vector<T>& items, int target) {
        return AddBufferView(items.data(), items.size() * sizeof(T), target);
    }

    // Writes the document; the buffer entry is completed here according to
    // the container (buffer 0; further buffers the document declares, which
    // have no data here, are kept). kGltfExternal also writes file with the
    // extension .bin.
    void Write(const std::filesystem::path& file, Container container);

private:
    nlohmann::json m_document;
    std::vector<uint8_t> m_buffer;
};

std::string EncodeBase64(const uint8_t* bytes, size_t size);

}  // namespace bench
