// Draco-compressed primitives decoded into plain buffers (see
// CompressedGeometry.h).
#include <draco/compression/decode.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <map>
#include <string>

#include "geometry/BufferElementReader.h"
#include "geometry/CompressedGeometry.h"
#include "support/TString.h"

namespace {

// What the extension object of one primitive names.
struct DracoReference {
    uint64_t bufferView = 0;
    // The map is ordered by name, so Decode checks and lays out the attributes in name order,
    // whatever order the file lists them in.
    std::map<std::string, uint32_t> attributeIds;  // glTF attribute name -> Draco unique id
};

// The reason is UTF-8 (names from the file's JSON, libdraco's messages): the
// whole line is converted as one text.
void ReportStreamError(TranslationContext& context, size_t meshIndex, size_t primitiveIndex,
                       const std::string& reason) {
    // The reason goes in as an argument, never as the format itself, so a percent sign in an
    // attribute name or a libdraco message is printed as it stands.
    const TString text = TString::Format("invalid KHR_draco_mesh_compression in mesh %zu primitive %zu: %s\n",
                                         meshIndex, primitiveIndex, reason.c_str());
    const char16_t* wide = text.WideText();
    // The text is passed through a format of its own for the same reason. Where the conversion
    // yields no wide text, an empty string is reported in its place.
    Report(context, kResultInvalidData, u"%s", wide != nullptr ? wide : u"");
}

// Fills the reference from the extension object, or says in reason what is wrong with it. Each
// failing return uses the comma operator: it sets the reason, then yields false. On failure the
// reference may be partly filled, so Decode drops it.
bool ReadReference(const nlohmann::json& extension, DracoReference& reference, std::string& reason) {
    if (!extension.is_object()) return (reason = "the extension is not an object"), false;
    if (!ReadUnsignedMember(extension, "bufferView", true, reference.bufferView))
        return (reason = "no bufferView"), false;
    const auto attributes = extension.find("attributes");
    if (attributes == extension.end() || !attributes->is_object()) return (reason = "no attributes"), false;
    for (const auto& member : attributes->items()) {
        const std::string& name = member.key();
        // Draco's unique ids are 32-bit: a larger one would name another
        // attribute once cut.
        uint64_t id = 0;
        // The id is read as 64 bits and compared before the cast below: 4294967296 is refused
        // here, where the cast would turn it into id 0.
        if (!ReadUnsignedMember(*attributes, name.c_str(), true, id) || id > std::numeric_limits<uint32_t>::max())
            return (reason = "attribute " + name + " has no valid id"), false;
        reference.attributeIds[name] = static_cast<uint32_t>(id);
    }
    return true;
}

// The stream's bytes: the view must lie inside its buffer.
bool LocateStream(const tinygltf::Model& model, uint64_t viewIndex, const uint8_t*& bytes, size_t& size,
                  std::string& reason) {
    // The index is compared as 64 bits, before it is narrowed to size_t for the lookup.
    if (viewIndex >= model.bufferViews.size()) return (reason = "no buffer view " + std::to_string(viewIndex)), false;
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size())
        return (reason = "buffer view " + std::to_string(viewIndex) + " names no buffer"), false;
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    // The offset is checked first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With 100 bytes of data and offset 90, a byteLength of 20 is more than the 10
    // left and is refused. An empty view is refused too, as it holds no stream.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || view.byteLength == 0)
        return (reason = "buffer view " + std::to_string(viewIndex) + " lies outside its buffer"), false;
    // The pointer borrows the buffer's own bytes. Decode is done with it before Place adds a
    // buffer to the model.
    bytes = data.data() + view.byteOffset;
    size = view.byteLength;
    return true;
}

// Bytes per component, or 0 for a type that is not handled here. Decode relies on that 0 to refuse
// such an accessor before anything is converted.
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
// integer, rounded to the nearest value. A value that no integer of the
// type stands for, within half a step (a negative one for an unsigned type,
// NaN), is refused: clamping it would move the vertex without a word.
template <class T>
bool NormalizedInteger(float value, T& out) {
    // The scale is the type's greatest value, for signed types as well: for int8_t, -1 becomes
    // -127 and 1 becomes 127, so -128 is never produced.
    constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
    constexpr float kLow = std::is_signed_v<T> ? -1.0f : 0.0f;
    constexpr float kHalfStep = 0.5f / kMax;
    // The test is written as a negated "inside the range" because every comparison with NaN is
    // false, which makes NaN fail here. For uint8_t half a step is about 0.00196: 1.001 passes and
    // is clamped to 1, giving 255, while 1.01 is refused.
    if (!(value >= kLow - kHalfStep && value <= 1.0f + kHalfStep)) return false;
    // The clamp only takes up the half step of tolerance let through above. lround rounds halves
    // away from zero: 0.5 as uint8_t is 127.5 and becomes 128.
    out = static_cast<T>(std::lround(std::clamp(value, kLow, 1.0f) * kMax));
    return true;
}

// Used for the message about a value out of range. FLOAT can be the default because Decode has
// already refused component types that ComponentSize does not know.
const char* ComponentTypeName(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return "BYTE";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return "UNSIGNED_BYTE";
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return "SHORT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return "UNSIGNED_SHORT";
        case TINYGLTF_COMPONENT_TYPE_INT:
            return "INT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return "UNSIGNED_INT";
        default:
            return "FLOAT";
    }
}

// Every point's value of a Draco attribute, converted to the accessor's
// component type, appended to out; on failure, why in reason. A float
// attribute read by a normalised integer accessor is quantized to it;
// libdraco's own conversion would truncate it to 0 or 1.
template <class T>
bool AppendConverted(const draco::PointAttribute& attribute, uint32_t points, const tinygltf::Accessor& accessor,
                     int components, std::vector<unsigned char>& out, std::string& reason) {
    // Three conditions must hold: an integer target, an accessor marked normalized and a float
    // stream attribute. In every other case libdraco's ConvertValue does the conversion.
    // NormalizedInteger is still compiled for T = float, but never runs for it, since quantize is
    // then false.
    const bool quantize = std::is_integral_v<T> && accessor.normalized && attribute.data_type() == draco::DT_FLOAT32;
    std::vector<T> value(static_cast<size_t>(components));
    std::vector<float> unit(static_cast<size_t>(components));
    for (uint32_t point = 0; point < points; ++point) {
        // Draco stores values apart from points, and several points may share one value. Going
        // through the mapping writes a value for every point, in point order, which is the
        // numbering AppendFaces uses for its indices.
        const draco::AttributeValueIndex index = attribute.mapped_index(draco::PointIndex(point));
        if (quantize) {
            // The value is fetched as float first, one per component, so that the rounding and the
            // range check are done here and not by the library.
            if (!attribute.ConvertValue<float>(index, static_cast<int8_t>(components), unit.data()))
                return (reason = "values that do not convert"), false;
            for (size_t component = 0; component < unit.size(); ++component)
                if (!NormalizedInteger<T>(unit[component], value[component]))
                    return (reason = "value " + std::to_string(unit[component]) + " of point " +
                                     std::to_string(point) + " outside the range of normalised " +
                                     ComponentTypeName(accessor.componentType)),
                           false;
        } else if (!attribute.ConvertValue<T>(index, static_cast<int8_t>(components), value.data())) {
            return (reason = "values that do not convert"), false;
        }
        const auto* first = reinterpret_cast<const unsigned char*>(value.data());
        // Values follow each other without padding. Three uint8_t components take 3 bytes per
        // point, so 10 points append 30 bytes; Align then pads before the next array.
        out.insert(out.end(), first, first + value.size() * sizeof(T));
    }
    return true;
}

// Picks the C++ type that matches the accessor's component type. The default stands for FLOAT
// alone, because Decode has refused types of unknown size before calling this.
bool AppendAttribute(const draco::PointAttribute& attribute, const tinygltf::Accessor& accessor, uint32_t points,
                     int components, std::vector<unsigned char>& out, std::string& reason) {
    switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return AppendConverted<int8_t>(attribute, points, accessor, components, out, reason);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return AppendConverted<uint8_t>(attribute, points, accessor, components, out, reason);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return AppendConverted<int16_t>(attribute, points, accessor, components, out, reason);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return AppendConverted<uint16_t>(attribute, points, accessor, components, out, reason);
        case TINYGLTF_COMPONENT_TYPE_INT:
            return AppendConverted<int32_t>(attribute, points, accessor, components, out, reason);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return AppendConverted<uint32_t>(attribute, points, accessor, components, out, reason);
        default:
            return AppendConverted<float>(attribute, points, accessor, components, out, reason);
    }
}

// Writes three point numbers per face, in the stream's face order, as integers of type T. Decode
// picks T from the index accessor's width, after checking that the stream's point count fits it.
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
    int accessorIndex;  // -1 for indices the primitive did not have
    // Start of the array in the shared data, a multiple of four. Place also uses it as the end of
    // the array before it.
    size_t byteOffset;
    std::string attribute;  // empty for the indices
};

// How many times each accessor is named by the elements that read one:
// primitives (attributes, indices, morph targets), skins, animations and the
// instance attributes of EXT_mesh_gpu_instancing (read from the file's JSON
// text, as the instance translator reads them).
std::vector<uint32_t> CountAccessorUses(const tinygltf::Model& model) {
    // One counter per accessor the model has now. Accessors added later have no counter, so the
    // vector must not be indexed with their numbers.
    std::vector<uint32_t> uses(model.accessors.size(), 0);
    const auto use = [&uses](int accessorIndex) {
        // An absent reference is -1 in tinygltf and is skipped, as is an index beyond the last
        // accessor.
        if (accessorIndex >= 0 && static_cast<size_t>(accessorIndex) < uses.size()) ++uses[static_cast<size_t>(accessorIndex)];
    };
    for (const tinygltf::Mesh& mesh : model.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            for (const auto& [name, accessorIndex] : primitive.attributes) use(accessorIndex);
            use(primitive.indices);
            for (const auto& target : primitive.targets)
                for (const auto& [name, accessorIndex] : target) use(accessorIndex);
        }
    }
    for (const tinygltf::Skin& skin : model.skins) use(skin.inverseBindMatrices);
    for (const tinygltf::Node& node : model.nodes) {
        // Only nodes that carry the extension have their JSON text looked up.
        if (node.extensions.count(kInstancingExtension) == 0) continue;
        const nlohmann::json instancing = RawExtension(node.extensions_json_string, kInstancingExtension);
        // If the value is not an object, the end iterator stands in for a failed search, so one
        // test below covers both cases.
        const auto attributes = instancing.is_object() ? instancing.find("attributes") : instancing.end();
        if (attributes == instancing.end() || !attributes->is_object()) continue;
        // The number is compared as 64 bits before it is read as an int: 4294967296 would
        // otherwise be counted as accessor 0. Negative and fractional numbers are not unsigned
        // integers and are passed over.
        for (const auto& [name, accessor] : attributes->items())
            if (accessor.is_number_unsigned() && accessor.get<uint64_t>() < uses.size()) use(accessor.get<int>());
    }
    for (const tinygltf::Animation& animation : model.animations) {
        for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
            use(sampler.input);
            use(sampler.output);
        }
    }
    return uses;
}

// Decodes primitives one at a time against use counts taken once, before the first change to the
// model. Primitive reports failures, Decode checks and converts, and Place with TargetAccessor
// writes the result into the model. Decode returns false only before Place is reached, so a
// primitive that is reported has not been changed.
class DracoDecoding {
public:
    DracoDecoding(TranslationContext& context, tinygltf::Model& model)
        : m_context(context), m_model(model), m_uses(CountAccessorUses(model)) {}

    // Call it at most once for each primitive. After a successful decode the primitive may name
    // accessors added here, which have no entry in m_uses, and TargetAccessor would index past its
    // end.
    void Primitive(size_t meshIndex, size_t primitiveIndex) {
        // This reference stays valid through the whole decode, because buffers, buffer views and
        // accessors are added but the meshes and their primitives are not.
        tinygltf::Primitive& primitive = m_model.meshes[meshIndex].primitives[primitiveIndex];
        if (primitive.extensions.find(kDracoExtension) == primitive.extensions.end()) return;
        std::string reason;
        if (!Decode(primitive, RawExtension(primitive.extensions_json_string, kDracoExtension), reason))
            ReportStreamError(m_context, meshIndex, primitiveIndex, reason);
    }

private:
    // The pointer is valid only until an accessor is added, since that may move the whole vector.
    // Decode uses its pointers only before it calls Place.
    const tinygltf::Accessor* AccessorAt(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_model.accessors.size()) return nullptr;
        return &m_model.accessors[static_cast<size_t>(index)];
    }

    bool Decode(tinygltf::Primitive& primitive, const nlohmann::json& extension, std::string& reason) {
        DracoReference reference;
        if (!ReadReference(extension, reference, reason)) return false;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        if (!LocateStream(m_model, reference.bufferView, bytes, size, reason)) return false;

        draco::DecoderBuffer stream;
        // The decoder buffer does not copy the bytes; it reads them where they lie in the model's
        // buffer.
        stream.Init(reinterpret_cast<const char*>(bytes), size);
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&stream);
        if (!decoded.ok()) return (reason = "the stream does not decode (" + decoded.status().error_msg_string() + ")"), false;
        // The mesh is owned by decoded. This reference and the attribute pointers collected below
        // live only as long as that does, which is until Decode returns.
        const draco::Mesh& mesh = *decoded.value();
        const uint32_t points = mesh.num_points();

        // Everything is checked against the accessors before anything is
        // written, so nothing beyond the declared counts is ever stored.
        std::vector<unsigned char> data;
        std::vector<DecodedAccessor> placed;
        // The attributes that passed the checks, kept for the second pass below. Conversion starts
        // only when all of them and the indices have passed, so a mismatch in a late attribute
        // costs no conversion work.
        std::vector<std::pair<std::string, const draco::PointAttribute*>> attributes;
        for (const auto& [name, id] : reference.attributeIds) {
            const auto named = primitive.attributes.find(name);
            if (named == primitive.attributes.end()) continue;  // an attribute the primitive does not use
            const tinygltf::Accessor* accessor = AccessorAt(named->second);
            if (accessor == nullptr) return (reason = "attribute " + name + " names no accessor"), false;
            const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(id);
            if (attribute == nullptr)
                return (reason = "attribute " + name + ": the stream has no attribute with id " + std::to_string(id)),
                       false;
            const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor->type));
            // The counts must be equal: a VEC3 accessor needs an attribute of exactly 3
            // components. An accessor type tinygltf does not know gives no positive count and is
            // refused as well.
            if (components <= 0 || attribute->num_components() != components)
                return (reason = "attribute " + name + ": " + std::to_string(attribute->num_components()) +
                                 " components where accessor " + std::to_string(named->second) + " has " +
                                 std::to_string(components)),
                       false;
            if (ComponentSize(accessor->componentType) == 0)
                return (reason = "attribute " + name + ": component type " + std::to_string(accessor->componentType) +
                                 " of accessor " + std::to_string(named->second)),
                       false;
            // Each attribute gets one value per point, so the accessor must declare exactly the
            // stream's point count. 24 points against a declared 20 are refused, not cut.
            if (accessor->count != points)
                return (reason = "attribute " + name + ": " + std::to_string(points) + " points where accessor " +
                                 std::to_string(named->second) + " declares " + std::to_string(accessor->count)),
                       false;
            attributes.emplace_back(name, attribute);
        }
        // A primitive without indices takes the stream's faces as they are,
        // in an index accessor of its own: its points alone are no triangle
        // list.
        const bool ownIndices = primitive.indices < 0;
        const tinygltf::Accessor* indices = AccessorAt(primitive.indices);
        // Widened before the multiplication, so that a large face count cannot wrap in 32 bits.
        const uint64_t corners = uint64_t(mesh.num_faces()) * 3;
        if (indices != nullptr) {
            if (indices->count != corners)
                return (reason = "indices: " + std::to_string(corners) + " corners where accessor " +
                                 std::to_string(primitive.indices) + " declares " + std::to_string(indices->count)),
                       false;
            const size_t width = ComponentSize(indices->componentType);
            const bool integer = indices->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && width != 0;
            // The greatest vertex number is points - 1, so 256 points still fit one byte and 65536
            // fit two, while 257 and 65537 do not. The width is tested first because shifting a
            // 32-bit value by 32 would be undefined; four bytes hold any 32-bit point number.
            if (!integer || (width < 4 && points > (1u << (8 * width))))
                return (reason = "indices: accessor " + std::to_string(primitive.indices) +
                                 " cannot hold the stream's vertex numbers"),
                       false;
        }

        for (const auto& [name, attribute] : attributes) {
            // The name was found in this map during the checks, so the subscript only looks it up
            // and inserts nothing.
            const int accessorIndex = primitive.attributes[name];
            const tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(accessorIndex)];
            // The offset has to be taken before AppendAttribute adds to the data. Align pads
            // first, so the recorded offset is where the new array really starts.
            placed.push_back({accessorIndex, Align(data), name});
            // A value that does not convert can still fail the primitive here. By then only the
            // local data has grown, and it is dropped on return.
            if (!AppendAttribute(*attribute, accessor, points,
                                 tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)), data, reason))
                return (reason = "attribute " + name + ": " + reason), false;
        }
        if (indices != nullptr || ownIndices) {
            // The indices go last, after all the attributes. They are marked by an empty attribute
            // name, and by accessor -1 when the primitive had none, which tells TargetAccessor to
            // make one.
            placed.push_back({ownIndices ? -1 : primitive.indices, Align(data), std::string()});
            // Indices the primitive lacked are written with 4 bytes each, matching the
            // UNSIGNED_INT accessor TargetAccessor creates for them. The conditional also keeps
            // the null indices pointer from being read in that case.
            switch (ownIndices ? 4 : ComponentSize(indices->componentType)) {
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
        // The first change to the model, made when nothing is left that can refuse the stream. The
        // accessor pointers taken above must not be used after this call.
        Place(primitive, std::move(data), placed, corners);
        return true;
    }

    // Pads with zeros to the next multiple of four and returns the new size: 30 becomes 32, and 32
    // stays. Four is the largest component size here, so every array starts aligned for its type.
    static size_t Align(std::vector<unsigned char>& data) {
        data.resize((data.size() + 3) / 4 * 4, 0);
        return data.size();
    }

    // The accessor that receives one decoded array: the file's own when this
    // primitive is the only element that names it, else a copy given to the
    // primitive, so that every other user (an uncompressed primitive over
    // the fallback data, a primitive whose stream failed, another stream)
    // still reads what the file has there. Indices the primitive lacked get
    // a new UNSIGNED_INT accessor.
    int TargetAccessor(tinygltf::Primitive& primitive, const DecodedAccessor& entry, uint64_t corners) {
        int accessorIndex = entry.accessorIndex;
        // A count of 1 is this primitive's own use. An accessor the primitive names twice, say for
        // two attributes, counts 2, so each of them gets its own copy and neither overwrites the
        // other's view.
        if (accessorIndex >= 0 && m_uses[static_cast<size_t>(accessorIndex)] == 1) return accessorIndex;
        tinygltf::Accessor accessor;
        if (accessorIndex >= 0) {
            // The copy keeps the declared type, count, normalized flag and bounds; Place then
            // changes only its view and offset. It is made into a local first, since push_back may
            // move the vector it came from.
            accessor = m_model.accessors[static_cast<size_t>(accessorIndex)];
        } else {
            accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
            accessor.type = TINYGLTF_TYPE_SCALAR;
            accessor.count = static_cast<size_t>(corners);
        }
        m_model.accessors.push_back(std::move(accessor));
        accessorIndex = static_cast<int>(m_model.accessors.size() - 1);
        // Only this primitive is switched to the new accessor. Other elements keep the old index,
        // whose accessor is left untouched.
        if (entry.attribute.empty())
            primitive.indices = accessorIndex;
        else
            primitive.attributes[entry.attribute] = accessorIndex;
        return accessorIndex;
    }

    // A new buffer and one tightly packed view per accessor.
    void Place(tinygltf::Primitive& primitive, std::vector<unsigned char> data,
               const std::vector<DecodedAccessor>& placed, uint64_t corners) {
        tinygltf::Buffer buffer;
        buffer.data = std::move(data);
        const int bufferIndex = static_cast<int>(m_model.buffers.size());
        // Read before the buffer is moved into the model, as a moved-from vector no longer tells
        // its size.
        const size_t bufferSize = buffer.data.size();
        m_model.buffers.push_back(std::move(buffer));
        for (size_t at = 0; at < placed.size(); ++at) {
            const int accessorIndex = TargetAccessor(primitive, placed[at], corners);
            // An array's view reaches to the start of the next one, so it includes the padding: 30
            // bytes at offset 0 with the next array at 32 give a byteLength of 32. The last view
            // ends with the buffer.
            const size_t end = at + 1 < placed.size() ? placed[at + 1].byteOffset : bufferSize;
            tinygltf::BufferView view;
            view.buffer = bufferIndex;
            view.byteOffset = placed[at].byteOffset;
            view.byteLength = end - placed[at].byteOffset;
            // The view's byteStride keeps its default of 0, which means the elements are packed
            // one after another, as AppendConverted and AppendFaces wrote them.
            m_model.bufferViews.push_back(view);
            // Looked up only now, because TargetAccessor may have added an accessor and moved the
            // vector.
            tinygltf::Accessor& accessor = m_model.accessors[static_cast<size_t>(accessorIndex)];
            accessor.bufferView = static_cast<int>(m_model.bufferViews.size() - 1);
            // The file's offset counted from the start of the old view. The new view starts at the
            // array itself, so keeping the old offset would skip decoded elements.
            accessor.byteOffset = 0;
        }
    }

    TranslationContext& m_context;
    tinygltf::Model& m_model;
    // Uses in the file as it was read; the copies made here are not counted.
    const std::vector<uint32_t> m_uses;
};

}  // namespace

// One DracoDecoding serves the whole model, so that every primitive is judged by the same use
// counts, taken before any accessor was re-pointed or added. A primitive that fails is reported
// and the loop goes on with the next.
void DecodeDracoPrimitives(TranslationContext& context, tinygltf::Model& model) {
    DracoDecoding decoding(context, model);
    for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex)
        for (size_t primitiveIndex = 0; primitiveIndex < model.meshes[meshIndex].primitives.size(); ++primitiveIndex)
            decoding.Primitive(meshIndex, primitiveIndex);
}
