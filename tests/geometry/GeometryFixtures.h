// Small glTF models built in code for the geometry tests, and their test
// base (a context over the built model; nothing left alive at the end).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "boundary/TranslationContext.h"
#include "support/TString.h"
#include "tests/common/LeakCheckedTest.h"
#include "tests/common/RecordingCallbacks.h"

// Short names of the accessor types the tables of the geometry tests use.
inline constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
inline constexpr int kByte = TINYGLTF_COMPONENT_TYPE_BYTE;
inline constexpr int kUnsignedByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
inline constexpr int kShort = TINYGLTF_COMPONENT_TYPE_SHORT;
inline constexpr int kUnsignedShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
inline constexpr int kInt = TINYGLTF_COMPONENT_TYPE_INT;
inline constexpr int kUnsignedInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
inline constexpr int kScalar = TINYGLTF_TYPE_SCALAR;
inline constexpr int kVec2 = TINYGLTF_TYPE_VEC2;
inline constexpr int kVec3 = TINYGLTF_TYPE_VEC3;
inline constexpr int kVec4 = TINYGLTF_TYPE_VEC4;

// Little-endian bytes of the values, back to back.
template <class T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    size_t at = 0;
    for (T value : values) {
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        at += sizeof(T);
    }
    return bytes;
}

template <class T>
std::vector<T> ToVector(const KxTArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

inline std::string Utf8(const char16_t* wide) {
    if (wide == nullptr) return "<null>";
    TString text(wide);
    return text.Data() != nullptr ? text.Data() : "";
}

// Appends glTF elements to a model; each Add returns the new element's index.
struct ModelBuilder {
    tinygltf::Model model;

    int AddBuffer(std::vector<uint8_t> bytes) {
        tinygltf::Buffer buffer;
        buffer.data = std::move(bytes);
        model.buffers.push_back(std::move(buffer));
        return static_cast<int>(model.buffers.size() - 1);
    }
    int AddView(int buffer, size_t byteOffset = 0, size_t byteStride = 0) {
        tinygltf::BufferView view;
        view.buffer = buffer;
        view.byteOffset = byteOffset;
        view.byteStride = byteStride;
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    }
    int AddAccessor(int view, int componentType, int type, size_t count, size_t byteOffset = 0,
                    bool normalized = false) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        accessor.byteOffset = byteOffset;
        accessor.normalized = normalized;
        model.accessors.push_back(accessor);
        return static_cast<int>(model.accessors.size() - 1);
    }
    // A buffer, a view and an accessor over the given bytes. The data starts
    // one byte into the buffer so that every read is unaligned.
    int AddData(const std::vector<uint8_t>& bytes, int componentType, int type, size_t count,
                bool normalized = false) {
        std::vector<uint8_t> shifted(bytes.size() + 1, 0xEE);
        if (!bytes.empty()) std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
        return AddAccessor(AddView(AddBuffer(std::move(shifted)), 1), componentType, type, count, 0, normalized);
    }
    int AddFloats(std::initializer_list<float> values, int type, int components) {
        return AddData(BytesOf(values), TINYGLTF_COMPONENT_TYPE_FLOAT, type, values.size() / components);
    }
    int AddPositions(std::initializer_list<float> values) { return AddFloats(values, TINYGLTF_TYPE_VEC3, 3); }
    int AddTexCoords(std::initializer_list<float> values) { return AddFloats(values, TINYGLTF_TYPE_VEC2, 2); }
    int AddIndices(std::initializer_list<uint16_t> values) {
        return AddData(BytesOf(values), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                       values.size());
    }
    int AddMesh(std::vector<tinygltf::Primitive> primitives, std::string name = "") {
        tinygltf::Mesh mesh;
        mesh.name = std::move(name);
        mesh.primitives = std::move(primitives);
        model.meshes.push_back(std::move(mesh));
        return static_cast<int>(model.meshes.size() - 1);
    }
};

inline tinygltf::Value SomeExtras() {
    tinygltf::Value::Object object;
    object["note"] = tinygltf::Value(std::string("x"));
    return tinygltf::Value(object);
}

inline tinygltf::Primitive MakePrimitive(std::map<std::string, int> attributes, int indices = -1,
                                         int mode = TINYGLTF_MODE_TRIANGLES) {
    tinygltf::Primitive primitive;
    primitive.attributes = std::move(attributes);
    primitive.indices = indices;
    primitive.mode = mode;
    return primitive;
}

// Installs the recording callbacks, gives each test a context over its
// builder's model, and at the end checks that the host objects alive at the
// start are the only ones left once the context (with its mesh cache) is
// gone: a leaked or doubly released reference shows here.
class GeometryTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        ClearGraphicsTables();
        LeakCheckedTest::SetUp();
    }
    void TearDown() override {
        m_context.reset();
        ClearGraphicsTables();
        LeakCheckedTest::TearDown();
    }

    // The context is made on first use, so a test finishes its model first.
    TranslationContext& Context() {
        if (!m_context) m_context = std::make_unique<TranslationContext>(m_builder.model);
        return *m_context;
    }
    int32_t FirstError() { return Context().m_firstError; }
    static std::vector<std::string> Errors() { return RecordingCallbacks::Errors(); }
    static std::vector<std::string> Warnings() { return RecordingCallbacks::Warnings(); }

    ModelBuilder m_builder;
    RecordingCallbacks m_callbacks;
    std::unique_ptr<TranslationContext> m_context;
};
