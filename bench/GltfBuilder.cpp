/*
 * Collects a glTF JSON document and one binary buffer, then serialises both. Views and accessors
 * are appended first, each call returning the index that later entries refer to, and callers may
 * edit the document directly in between. Write comes last: it fills in buffer 0 from the bytes
 * gathered and lays the result out for the chosen container. The base64 encoder serves the
 * embedded form.
 */
#include "bench/GltfBuilder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Replaces an existing file. A failed open also ends in the exception, because the stream stays in
// its failed state through the write.
void WriteFileBytes(const std::filesystem::path& file, const void* bytes, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Shifts the bytes out lowest first, so the result does not depend on the host's byte order:
// 0x0102 becomes 02 01 00 00.
void AppendLittleEndian32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

GltfBuilder::GltfBuilder() {
    m_document["asset"] = {{"version", "2.0"}, {"generator", "orvel-bench-gen"}};
    m_document["bufferViews"] = nlohmann::json::array();
    m_document["accessors"] = nlohmann::json::array();
}

// The padding belongs to no view: after 5 bytes, three zeros are added and the new view starts at
// 8. The bytes must not point into this builder's own buffer, which may be reallocated before they
// are copied.
int GltfBuilder::AddBufferView(const void* bytes, size_t size, int target) {
    while (m_buffer.size() % 4 != 0) m_buffer.push_back(0);
    const size_t offset = m_buffer.size();
    m_buffer.resize(offset + size);
    // An empty source may come with a null pointer, which memcpy must not be given. The empty view
    // is still recorded and gets an index.
    if (size > 0) std::memcpy(m_buffer.data() + offset, bytes, size);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
    if (target != 0) view["target"] = target;
    auto& views = m_document["bufferViews"];
    views.push_back(std::move(view));
    return static_cast<int>(views.size() - 1);
}

int GltfBuilder::AddAccessor(int bufferView, int componentType, size_t count, const char* type,
                             const nlohmann::json& min, const nlohmann::json& max) {
    nlohmann::json accessor = {
        {"bufferView", bufferView}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (!min.is_null()) accessor["min"] = min;
    if (!max.is_null()) accessor["max"] = max;
    auto& accessors = m_document["accessors"];
    accessors.push_back(std::move(accessor));
    return static_cast<int>(accessors.size() - 1);
}

// Buffer 0 is described afresh on each call, so a uri from an earlier Write in another container
// does not linger.
void GltfBuilder::Write(const std::filesystem::path& file, Container container) {
    while (m_buffer.size() % 4 != 0) m_buffer.push_back(0);
    nlohmann::json buffer = {{"byteLength", m_buffer.size()}};
    if (container == Container::kGltfExternal) {
        std::filesystem::path binary = file;
        // Only the last extension is replaced, so a.b.gltf goes with a.b.bin. The uri holds the
        // bare file name, which keeps the pair movable together.
        binary.replace_extension(".bin");
        buffer["uri"] = binary.filename().string();
        WriteFileBytes(binary, m_buffer.data(), m_buffer.size());
    } else if (container == Container::kGltfEmbedded) {
        buffer["uri"] = "data:application/octet-stream;base64," + EncodeBase64(m_buffer.data(), m_buffer.size());
    }
    nlohmann::json buffers = nlohmann::json::array({std::move(buffer)});
    if (m_document.contains("buffers"))
        for (size_t index = 1; index < m_document["buffers"].size(); ++index) buffers.push_back(m_document["buffers"][index]);
    m_document["buffers"] = std::move(buffers);

    std::string json = m_document.dump();
    if (container != Container::kGlb) {
        WriteFileBytes(file, json.data(), json.size());
        return;
    }
    while (json.size() % 4 != 0) json.push_back(' ');
    // The 12-byte file header plus an 8-byte header for each chunk: 12 bytes of JSON and 8 of
    // buffer total 48. Checking the 64-bit sum first keeps the casts to 32 bits below from
    // truncating.
    const uint64_t total = 12 + 8 + json.size() + 8 + m_buffer.size();
    if (total > UINT32_MAX) throw std::runtime_error("a .glb is limited to 4 GiB");
    std::string glb;
    glb.reserve(static_cast<size_t>(total));
    glb.append("glTF", 4);
    AppendLittleEndian32(glb, 2);
    AppendLittleEndian32(glb, static_cast<uint32_t>(total));
    AppendLittleEndian32(glb, static_cast<uint32_t>(json.size()));
    glb.append("JSON", 4);
    glb.append(json);
    AppendLittleEndian32(glb, static_cast<uint32_t>(m_buffer.size()));
    // The explicit length includes the zero byte that is part of the chunk type.
    glb.append("BIN\0", 4);
    glb.append(reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size());
    WriteFileBytes(file, glb.data(), glb.size());
}

// Turns each 3 bytes into four 6-bit alphabet indices: 77, 97, 110 give 19, 22, 5, 46, which is
// "TWFu". Empty input gives an empty string.
std::string EncodeBase64(const uint8_t* bytes, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes remain; the missing ones count as zero bits and "=" fills the group. 77
    // alone gives "TQ==", and 77, 97 give "TWE=".
    if (i < size) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (i + 1 < size) v |= uint32_t{bytes[i + 1]} << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace bench
