// Draco-compressed primitives decoded into plain buffers (see
// CompressedGeometry.h).
#include <draco/compression/decode.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <map>
#include <set>
#include <string>

#include "geometry/BufferElementReader.h"
#include "geometry/CompressedGeometry.h"
#include "support/IoAndProgress.h"
#include "support/TString.h"

namespace {

// What the extension object of one primitive names.
struct DracoReference {
    int bufferView = -1;
    std::map<std::string, int> attributeIds;  // glTF attribute name -> Draco unique id
};

void ReportStreamError(size_t meshIndex, size_t primitiveIndex, const std::string& reason) {
    const TString text = TString::Format("invalid KHR_draco_mesh_compression in mesh %zu primitive %zu: %s\n",
                                         meshIndex, primitiveIndex, reason.c_str());
    const char16_t* wide = text.WideText();
    IoAndProgress().error(nullptr, u"%s", wide != nullptr ? wide : u"");
}

bool ReadReference(const tinygltf::Value& extension, DracoReference& reference, std::string& reason) {
    if (!extension.IsObject()) return (reason = "the extension is not an object"), false;
    const tinygltf::Value& view = extension.Get("bufferView");
    if (!view.IsInt()) return (reason = "no bufferView"), false;
    reference.bufferView = view.Get<int>();
    const tinygltf::Value& attributes = extension.Get("attributes");
    if (!attributes.IsObject()) return (reason = "no attributes"), false;
    for (const std::string& name : attributes.Keys()) {
        const tinygltf::Value& id = attributes.Get(name);
        if (!id.IsInt() || id.Get<int>() < 0) return (reason = "attribute " + name + " has no valid id"), false;
        reference.attributeIds[name] = id.Get<int>();
    }
    return true;
}

// The stream's bytes: the view must lie inside its buffer.
bool LocateStream(const tinygltf::Model& model, int viewIndex, const uint8_t*& bytes, size_t& size,
                  std::string& reason) {
    if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= model.bufferViews.size())
        return (reason = "no buffer view " + std::to_string(viewIndex)), false;
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        return (reason = "buffer view " + std::to_string(viewIndex) + " names no buffer"), false;
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || view.byteLength == 0)
        return (reason = "buffer view " + std::to_string(viewIndex) + " lies outside its buffer"), false;
    bytes = data.data() + view.byteOffset;
    size = view.byteLength;
    return true;
}

size_t ComponentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// A float in the unit range (0..1 unsigned, -1..1 signed) as a normalised
// integer, rounded to the nearest value and clamped.
template <class T>
T NormalizedInteger(float value) {
    constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
    constexpr float kLow = std::is_signed_v<T> ? -1.0f : 0.0f;
    if (!(value > kLow)) return std::is_signed_v<T> ? static_cast<T>(-std::numeric_limits<T>::max()) : T(0);
    if (value >= 1.0f) return std::numeric_limits<T>::max();
    return static_cast<T>(std::lround(value * kMax));
}

// Every point's value of a Draco attribute, converted to the accessor's
// component type, appended to out. A float attribute read by a normalised
// integer accessor is quantized to it; libdraco's own conversion would
// truncate it to 0 or 1.
template <class T>
bool AppendConverted(const draco::PointAttribute& attribute, uint32_t points, int components, bool normalized,
                     std::vector<unsigned char>& out) {
    const bool quantize = std::is_integral_v<T> && normalized && attribute.data_type() == draco::DT_FLOAT32;
    std::vector<T> value(static_cast<size_t>(components));
    std::vector<float> unit(static_cast<size_t>(components));
    for (uint32_t point = 0; point < points; ++point) {
        const draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(point));
        if (quantize) {
            if (!attribute.ConvertValue<float>(index, static_cast<int8_t>(components), unit.data())) return false;
            for (int component = 0; component < components; ++component)
                value[static_cast<size_t>(component)] = NormalizedInteger<T>(unit[static_cast<size_t>(component)]);
        } else if (!attribute.ConvertValue<T>(index, static_cast<int8_t>(components), value.data())) {
            return false;
        }
        const auto* first = reinterpret_cast<const unsigned char*>(value.data());
        out.insert(out.end(), first, first + value.size() * sizeof(T));
    }
    return true;
}

bool AppendAttribute(const draco::PointAttribute& attribute, const tinygltf::Accessor& accessor, uint32_t points,
                     int components, std::vector<unsigned char>& out) {
    const bool normalized = accessor.normalized;
    switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return AppendConverted<int8_t>(attribute, points, components, normalized, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return AppendConverted<uint8_t>(attribute, points, components, normalized, out);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return AppendConverted<int16_t>(attribute, points, components, normalized, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return AppendConverted<uint16_t>(attribute, points, components, normalized, out);
        case TINYGLTF_COMPONENT_TYPE_INT:
            return AppendConverted<int32_t>(attribute, points, components, normalized, out);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return AppendConverted<uint32_t>(attribute, points, components, normalized, out);
        default:
            return AppendConverted<float>(attribute, points, components, normalized, out);
    }
}

template <class T>
void AppendFaces(const draco::Mesh& mesh, std::vector<unsigned char>& out) {
    for (draco::FaceIndex face(0); face < mesh.num_faces(); ++face) {
        for (int corner = 0; corner < 3; ++corner) {
            const T index = static_cast<T>(mesh.face(face)[corner].value());
            const auto* first = reinterpret_cast<const unsigned char*>(&index);
            out.insert(out.end(), first, first + sizeof(T));
        }
    }
}

// Where the decoded data of one accessor goes.
struct DecodedAccessor {
    int accessorIndex;
    size_t byteOffset;
    std::string attribute;  // empty for the indices
};

class DracoDecoding {
public:
    explicit DracoDecoding(tinygltf::Model& model) : m_model(model) {}

    void Primitive(size_t meshIndex, size_t primitiveIndex) {
        tinygltf::Primitive& primitive = m_model.meshes[meshIndex].primitives[primitiveIndex];
        const auto extension = primitive.extensions.find(kDracoExtension);
        if (extension == primitive.extensions.end()) return;
        std::string reason;
        if (!Decode(primitive, extension->second, reason)) ReportStreamError(meshIndex, primitiveIndex, reason);
    }

private:
    const tinygltf::Accessor* AccessorAt(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_model.accessors.size()) return nullptr;
        return &m_model.accessors[static_cast<size_t>(index)];
    }

    bool Decode(tinygltf::Primitive& primitive, const tinygltf::Value& extension, std::string& reason) {
        DracoReference reference;
        if (!ReadReference(extension, reference, reason)) return false;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (!LocateStream(m_model, reference.bufferView, bytes, size, reason)) return false;

        draco::DecoderBuffer stream;
        stream.Init(reinterpret_cast<const char*>(bytes), size);
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&stream);
        if (!decoded.ok()) return (reason = "the stream does not decode (" + decoded.status().error_msg_string() + ")"), false;
        const draco::Mesh& mesh = *decoded.value();
        const uint32_t points = mesh.num_points();

        // Everything is checked against the accessors before anything is
        // written, so nothing beyond the declared counts is ever stored.
        std::vector<unsigned char> data;
        std::vector<DecodedAccessor> placed;
        std::vector<std::pair<std::string, const draco::PointAttribute*>> attributes;
        for (const auto& [name, id] : reference.attributeIds) {
            const auto named = primitive.attributes.find(name);
            if (named == primitive.attributes.end()) continue;  // an attribute the primitive does not use
            const tinygltf::Accessor* accessor = AccessorAt(named->second);
            if (accessor == nullptr) return (reason = "attribute " + name + " names no accessor"), false;
            const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(static_cast<uint32_t>(id));
            if (attribute == nullptr)
                return (reason = "attribute " + name + ": the stream has no attribute with id " + std::to_string(id)),
                       false;
            const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor->type));
            if (components <= 0 || attribute->num_components() != components)
                return (reason = "attribute " + name + ": " + std::to_string(attribute->num_components()) +
                                 " components where accessor " + std::to_string(named->second) + " has " +
                                 std::to_string(components)),
                       false;
            if (ComponentSize(accessor->componentType) == 0)
                return (reason = "attribute " + name + ": component type " + std::to_string(accessor->componentType) +
                                 " of accessor " + std::to_string(named->second)),
                       false;
            if (accessor->count != points)
                return (reason = "attribute " + name + ": " + std::to_string(points) + " points where accessor " +
                                 std::to_string(named->second) + " declares " + std::to_string(accessor->count)),
                       false;
            attributes.emplace_back(name, attribute);
        }
        const tinygltf::Accessor* indices = AccessorAt(primitive.indices);
        const uint64_t corners = uint64_t(mesh.num_faces()) * 3;
        if (indices != nullptr) {
            if (indices->count != corners)
                return (reason = "indices: " + std::to_string(corners) + " corners where accessor " +
                                 std::to_string(primitive.indices) + " declares " + std::to_string(indices->count)),
                       false;
            const size_t width = ComponentSize(indices->componentType);
            const bool integer = indices->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && width != 0;
            if (!integer || (width < 4 && points > (1u << (8 * width))))
                return (reason = "indices: accessor " + std::to_string(primitive.indices) +
                                 " cannot hold the stream's vertex numbers"),
                       false;
        }

        for (const auto& [name, attribute] : attributes) {
            const int accessorIndex = primitive.attributes[name];
            const tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(accessorIndex)];
            placed.push_back({accessorIndex, Align(data), name});
            if (!AppendAttribute(*attribute, accessor, points,
                                 tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)), data))
                return (reason = "attribute " + name + ": values that do not convert"), false;
        }
        if (indices != nullptr) {
            placed.push_back({primitive.indices, Align(data), std::string()});
            switch (ComponentSize(indices->componentType)) {
                case 1:
                    AppendFaces<uint8_t>(mesh, data);
                    break;
                case 2:
                    AppendFaces<uint16_t>(mesh, data);
                    break;
                default:
                    AppendFaces<uint32_t>(mesh, data);
                    break;
            }
        }
        Place(primitive, std::move(data), placed);
        return true;
    }

    static size_t Align(std::vector<unsigned char>& data) {
        data.resize((data.size() + 3) / 4 * 4, 0);
        return data.size();
    }

    // A new buffer and one tightly packed view per accessor. An accessor
    // already given decoded data by another primitive is copied, so that
    // each primitive keeps its own.
    void Place(tinygltf::Primitive& primitive, std::vector<unsigned char> data,
               const std::vector<DecodedAccessor>& placed) {
        tinygltf::Buffer buffer;
        buffer.data = std::move(data);
        const int bufferIndex = static_cast<int>(m_model.buffers.size());
        const size_t bufferSize = buffer.data.size();
        m_model.buffers.push_back(std::move(buffer));
        for (size_t at = 0; at < placed.size(); ++at) {
            int accessorIndex = placed[at].accessorIndex;
            if (!m_decodedAccessors.insert(accessorIndex).second) {
                tinygltf::Accessor copy = m_model.accessors[static_cast<size_t>(accessorIndex)];
                m_model.accessors.push_back(copy);
                const int copyIndex = static_cast<int>(m_model.accessors.size() - 1);
                if (placed[at].attribute.empty())
                    primitive.indices = copyIndex;
                else
                    primitive.attributes[placed[at].attribute] = copyIndex;
                accessorIndex = copyIndex;
            }
            const size_t end = at + 1 < placed.size() ? placed[at + 1].byteOffset : bufferSize;
            tinygltf::BufferView view;
            view.buffer = bufferIndex;
            view.byteOffset = placed[at].byteOffset;
            view.byteLength = end - placed[at].byteOffset;
            m_model.bufferViews.push_back(view);
            tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(accessorIndex)];
            accessor.bufferView = static_cast<int>(m_model.bufferViews.size() - 1);
            accessor.byteOffset = 0;
        }
    }

    tinygltf::Model& m_model;
    std::set<int> m_decodedAccessors;
};

}  // namespace

void DecodeDracoPrimitives(tinygltf::Model& model) {
    DracoDecoding decoding(model);
    for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex)
        for (size_t primitiveIndex = 0; primitiveIndex < model.meshes[meshIndex].primitives.size(); ++primitiveIndex)
            decoding.Primitive(meshIndex, primitiveIndex);
}
