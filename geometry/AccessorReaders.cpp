// The four accessor readers: each checks an accessor against what its use
// accepts, in a fixed order (the first failed check is the one reported),
// and hands the accessor's elements to the element reader of its layout.
#include <algorithm>

#include <tiny_gltf.h>

#include "geometry/BufferElementReader.h"
#include "geometry/Geometry.h"

namespace {

// Gives a pointer into the model's own accessor vector, valid only while that vector is not
// resized. Null means the bad index has already been reported, so callers just return false.
const tinygltf::Accessor* FindAccessor(TranslationContext& context, int32_t accessorIndex) {
    const auto& accessors = context.m_oModel.accessors;
    if (accessorIndex < 0 || static_cast<size_t>(accessorIndex) >= accessors.size()) {
        Report(context, kResultInvalidData, u"invalid m_oModel.accessors index %d\n", accessorIndex);
        return nullptr;
    }
    return &accessors[static_cast<size_t>(accessorIndex)];
}

// format is the reader's own type message; expected is left out of the
// arguments when the format has no place for it.
bool RefuseType(TranslationContext& context, const char16_t* format, int32_t accessorIndex, int type,
                int expected = 0) {
    // Passes expected even when the format has no placeholder for it; the extra argument is then
    // not printed. The false result lets a caller report and fail in a single return statement.
    Report(context, kResultInvalidData, format, accessorIndex, type, expected);
    return false;
}

// For uses that accept several component types or refuse a particular one: the message names the
// type found and no expected one.
bool RefuseComponentType(TranslationContext& context, int32_t accessorIndex, int componentType) {
    Report(context, kResultInvalidData, u"invalid oAccessor.componentType in accessor %d: %d\n", accessorIndex,
           componentType);
    return false;
}

// Callers come here only after finding the flag false, so the message's two values are fixed: 0
// for what the accessor has, 1 for what it needs.
bool RefuseUnnormalized(TranslationContext& context, int32_t accessorIndex) {
    Report(context, kResultInvalidData, u"invalid oAccessor.normalized in accessor %d: %d when true (%d) expected\n",
           accessorIndex, 0, 1);
    return false;
}

// Texture coordinates and colours take FLOAT, or UNSIGNED_BYTE or
// UNSIGNED_SHORT mapped onto 0..1, which needs `normalized`.
bool CheckUnitComponents(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor) {
    // The component type is judged before the flag, so an INT accessor without `normalized` is
    // reported for its type. For FLOAT the flag is not looked at.
    const int componentType = accessor.componentType;
    if (componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        return RefuseComponentType(context, accessorIndex, componentType);
    if (componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !accessor.normalized)
        return RefuseUnnormalized(context, accessorIndex);
    return true;
}

// Reads with no leading item, so element i starts at item i x components of the target.
// capacityPerItem only reserves room and does not change how many items are read.
template <class Layout, class Target>
bool ReadElements(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                  KxTArray<Target>& target, uint32_t capacityPerItem = 1) {
    return ReadAccessorElements<Layout>(context, accessorIndex, accessor, target, std::nullopt, capacityPerItem);
}

// Colours carry their has-alpha byte in front of the elements.
template <class Layout>
bool ReadColorElements(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                       KxTArray<uint8_t>& target, uint8_t hasAlphaByte) {
    // The flag byte shifts every element by one: with four components, colour 2 starts at byte 1 +
    // 2 x 4 = 9 of the target.
    return ReadAccessorElements<Layout>(context, accessorIndex, accessor, target, hasAlphaByte);
}

// KHR_mesh_quantization, when the file names it, lets positions, normals and
// texture coordinates be stored as integers. Files that do not name it keep
// the plain rules and their messages.
bool QuantizationDeclared(const TranslationContext& context) {
    // Looks only at extensionsUsed, so a file that lists the extension nowhere else but under its
    // required extensions still gets the plain rules.
    const auto& used = context.m_oModel.extensionsUsed;
    return std::find(used.begin(), used.end(), kMeshQuantizationExtension) != used.end();
}

// False for INT, UNSIGNED_INT, FLOAT and DOUBLE. ReadQuantizedElements relies on this test having
// passed, because its switch has no branch that refuses a type.
bool IsSmallInteger(int componentType) {
    return componentType == TINYGLTF_COMPONENT_TYPE_BYTE || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           componentType == TINYGLTF_COMPONENT_TYPE_SHORT || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
}

// Integer components of a quantized attribute into floats: normalised ones
// dequantized to -1..1 or 0..1, the others converted as they are.
template <uint32_t Components>
bool ReadQuantizedElements(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                           KxTArray<float>& target) {
    // The flag chooses the conversion, not the bytes read: a BYTE of 64 becomes 64 / 127, about
    // 0.504, when normalised and 64.0 when not.
    const bool normalized = accessor.normalized;
    switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return normalized ? ReadElements<NormalizedToFloatElements<int8_t, Components>>(context, accessorIndex, accessor, target)
                              : ReadElements<IntegerToFloatElements<int8_t, Components>>(context, accessorIndex, accessor, target);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? ReadElements<NormalizedToFloatElements<uint8_t, Components>>(context, accessorIndex, accessor, target)
                              : ReadElements<IntegerToFloatElements<uint8_t, Components>>(context, accessorIndex, accessor, target);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return normalized ? ReadElements<NormalizedToFloatElements<int16_t, Components>>(context, accessorIndex, accessor, target)
                              : ReadElements<IntegerToFloatElements<int16_t, Components>>(context, accessorIndex, accessor, target);
        // Stands for UNSIGNED_SHORT, the one small integer type left. Any other type let through
        // by a caller would be read as 16-bit components here.
        default:
            return normalized
                       ? ReadElements<NormalizedToFloatElements<uint16_t, Components>>(context, accessorIndex, accessor, target)
                       : ReadElements<IntegerToFloatElements<uint16_t, Components>>(context, accessorIndex, accessor, target);
    }
}

// Shared by two cases: an integer accessor in a file that does not name the extension, and a type
// the extension does not allow for this use. Both are told that FLOAT was expected.
bool RefuseNonFloatVec3(TranslationContext& context, int32_t accessorIndex, int componentType) {
    Report(context, kResultInvalidData,
           u"invalid oAccessor.componentType in accessor %d: %d when TINYGLTF_COMPONENT_TYPE_FLOAT (%d) expected\n",
           accessorIndex, componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    return false;
}

// Whether a VEC3 accessor's integer components are allowed for its use:
// positions take any of the four small integer types, normalised or not;
// normals only normalised BYTE or SHORT (unit vectors).
bool CheckQuantizedVec3(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                        Vec3Attribute use) {
    const int componentType = accessor.componentType;
    // An UNSIGNED_BYTE accessor passes as a position but not as a normal, since an unsigned
    // component cannot hold the negative half of a unit vector.
    if (!IsSmallInteger(componentType) ||
        (use == Vec3Attribute::kNormal && componentType != TINYGLTF_COMPONENT_TYPE_BYTE &&
         componentType != TINYGLTF_COMPONENT_TYPE_SHORT))
        return RefuseNonFloatVec3(context, accessorIndex, componentType);
    // Without the flag a normal's component of 127 would be converted to 127.0 instead of 1.0, so
    // the vector would not have unit length.
    if (use == Vec3Attribute::kNormal && !accessor.normalized) return RefuseUnnormalized(context, accessorIndex);
    return true;
}

}  // namespace

// Applies the position rules, the wider of the two. Normals have to go through the overload with a
// use, or unsigned and unnormalised integers would be accepted for them.
bool ReadVec3Accessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target) {
    return ReadVec3Accessor(context, accessorIndex, target, Vec3Attribute::kPosition);
}

// Checks the index, the element type and the component type in that order, then fills the target
// with three floats per element. The target should come in empty, as the element reader expects.
bool ReadVec3Accessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target,
                      Vec3Attribute use) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != TINYGLTF_TYPE_VEC3)
        return RefuseType(context,
                          u"invalid oAccessor.type in accessor %d: %d when TINYGLTF_TYPE_VEC3 (%d) expected\n",
                          accessorIndex, accessor->type, TINYGLTF_TYPE_VEC3);
    // Anything but FLOAT counts as quantized at this point, INT and DOUBLE included;
    // CheckQuantizedVec3 is what turns those away before ReadQuantizedElements could misread them.
    const bool quantized = accessor->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT;
    if (quantized) {
        if (!QuantizationDeclared(context))
            return RefuseNonFloatVec3(context, accessorIndex, accessor->componentType);
        if (!CheckQuantizedVec3(context, accessorIndex, *accessor, use)) return false;
    }
    // Comes after the last check on the accessor itself, so a refused accessor gives its error
    // without a warning about its extras as well.
    context.WarnExtras(accessor->extras);
    return quantized ? ReadQuantizedElements<3>(context, accessorIndex, *accessor, target)
                     : ReadElements<Vec3FloatElements>(context, accessorIndex, *accessor, target);
}

// Fills the target with two floats per element. A normalised UNSIGNED_BYTE or UNSIGNED_SHORT
// converts the same way on both paths below, so naming the extension changes which accessors are
// accepted, not the values of those already allowed.
bool ReadTexCoordAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != TINYGLTF_TYPE_VEC2)
        return RefuseType(context,
                          u"invalid oAccessor.type in accessor %d: %d when TINYGLTF_TYPE_VEC2 (%d) expected\n",
                          accessorIndex, accessor->type, TINYGLTF_TYPE_VEC2);
    // Quantized texture coordinates take the four small integer types,
    // normalised or not.
    if (QuantizationDeclared(context) && IsSmallInteger(accessor->componentType)) {
        context.WarnExtras(accessor->extras);
        return ReadQuantizedElements<2>(context, accessorIndex, *accessor, target);
    }
    // FLOAT gets here even when the extension is named, because it is not a small integer. INT,
    // UNSIGNED_INT and DOUBLE are refused here in either kind of file.
    if (!CheckUnitComponents(context, accessorIndex, *accessor)) return false;
    context.WarnExtras(accessor->extras);
    switch (accessor->componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return ReadElements<TexCoordFloatElements>(context, accessorIndex, *accessor, target);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return ReadElements<TexCoordUnsignedByteElements>(context, accessorIndex, *accessor, target);
        // Only UNSIGNED_SHORT can remain, as CheckUnitComponents has refused everything outside
        // its three types.
        default:
            return ReadElements<TexCoordUnsignedShortElements>(context, accessorIndex, *accessor, target);
    }
}

// Fills the target with one has-alpha byte and then three or four bytes per colour: two VEC3
// colours give 1 + 2 x 3 = 7 bytes. Readers of the array need that first byte to know the step
// between colours.
bool ReadColorAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint8_t>& target) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != TINYGLTF_TYPE_VEC3 && accessor->type != TINYGLTF_TYPE_VEC4)
        return RefuseType(context, u"invalid oAccessor.type in accessor %d: %d\n", accessorIndex, accessor->type);
    // A refusal up to this point leaves the target empty, unlike a failed read further down, which
    // leaves one byte in it.
    if (!CheckUnitComponents(context, accessorIndex, *accessor)) return false;
    context.WarnExtras(accessor->extras);

    const bool hasAlpha = accessor->type == TINYGLTF_TYPE_VEC4;
    const uint8_t hasAlphaByte = hasAlpha ? 1 : 0;
    // The argument is an empty layout object passed only for its type, which decltype recovers.
    // That lets one lambda serve six layouts without repeating the other arguments.
    const auto read = [&](auto layout) {
        using Layout = decltype(layout);
        return ReadColorElements<Layout>(context, accessorIndex, *accessor, target, hasAlphaByte);
    };
    // The last branch stands for UNSIGNED_SHORT, the only type left after CheckUnitComponents. The
    // conversions differ: a FLOAT of 0.5 becomes 127.5, rounded to 128, while a short of 0x80FF
    // keeps its high byte, also 128.
    const bool result = accessor->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT
                           ? (hasAlpha ? read(Rgba8FromFloatElements{}) : read(Rgb8FromFloatElements{}))
                       : accessor->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE
                           ? (hasAlpha ? read(Rgba8FromUnsignedByteElements{}) : read(Rgb8FromUnsignedByteElements{}))
                           : (hasAlpha ? read(Rgba8FromUnsignedShortElements{}) : read(Rgb8FromUnsignedShortElements{}));
    // The has-alpha byte is known before any buffer data is read and stays
    // behind when the buffer read fails; the primitive then drops the colours.
    if (!result) target.Append(hasAlphaByte);
    return result;
}

// tupleLength asks for spare room and is no divisor the count is checked against. For 300 indices
// and a tupleLength of 4, room for 1200 items is reserved and the target still ends up with 300.
bool ReadIndexAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target,
                       uint32_t tupleLength) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != TINYGLTF_TYPE_SCALAR)
        return RefuseType(context,
                          u"invalid oAccessor.type in accessor %d: %d when TINYGLTF_TYPE_SCALAR (%d) expected\n",
                          accessorIndex, accessor->type, TINYGLTF_TYPE_SCALAR);
    // Tested ahead of the count, so an empty FLOAT accessor is reported for its type. Other
    // unsupported types are caught by the switch, after the count check.
    if (accessor->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return RefuseComponentType(context, accessorIndex, TINYGLTF_COMPONENT_TYPE_FLOAT);
    // No indices would read as a non-indexed primitive, drawing every vertex
    // where the file draws none.
    if (accessor->count == 0) {
        Report(context, kResultInvalidData, u"invalid oAccessor.count in accessor %d: 0 when at least 1 expected\n",
               accessorIndex);
        return false;
    }
    context.WarnExtras(accessor->extras);
    // Signed and unsigned types of one width share a layout that reads the bits as unsigned: a
    // BYTE of -1 is stored as 0xFF and becomes index 255.
    switch (accessor->componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return ReadElements<Index8Elements>(context, accessorIndex, *accessor, target, tupleLength);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return ReadElements<Index16Elements>(context, accessorIndex, *accessor, target, tupleLength);
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return ReadElements<Index32Elements>(context, accessorIndex, *accessor, target, tupleLength);
        default:
            // No element layout for this component type (DOUBLE, or a number
            // outside the glTF set): reported, so the failed primitive can be
            // traced to its accessor.
            return RefuseComponentType(context, accessorIndex, accessor->componentType);
    }
}

// For callers that do not expand the indices afterwards: a tupleLength of 1 reserves nothing
// beyond the indices themselves.
bool ReadIndexAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target) {
    return ReadIndexAccessor(context, accessorIndex, target, 1);
}

namespace {

// Integers are always dequantized here and the flag is not consulted, so the caller must already
// have refused integer accessors that are not normalised.
template <uint32_t Components>
bool ReadUnitOrFloatElements(TranslationContext& context, int32_t accessorIndex, const tinygltf::Accessor& accessor,
                             KxTArray<float>& target) {
    switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            // The layout is written out because the named float layouts have fixed component
            // counts, while this one follows the template argument.
            return ReadElements<ElementLayout<float, Components, KeepValue, float>>(context, accessorIndex, accessor,
                                                                                     target);
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return ReadElements<NormalizedToFloatElements<int8_t, Components>>(context, accessorIndex, accessor, target);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return ReadElements<NormalizedToFloatElements<uint8_t, Components>>(context, accessorIndex, accessor,
                                                                                 target);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return ReadElements<NormalizedToFloatElements<int16_t, Components>>(context, accessorIndex, accessor,
                                                                                 target);
        // Stands for UNSIGNED_SHORT: AllowsComponentType lets through FLOAT and the four small
        // integer types only, and the other four have their own cases.
        default:
            return ReadElements<NormalizedToFloatElements<uint16_t, Components>>(context, accessorIndex, accessor,
                                                                                  target);
    }
}

// FLOAT passes under any rule, and the rule's two flags each open a pair of integer types. INT,
// UNSIGNED_INT and DOUBLE never pass, which ReadUnitOrFloatElements depends on.
bool AllowsComponentType(const FloatAccessorRule& rule, int componentType) noexcept {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return true;
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_SHORT: return rule.normalizedSigned;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return rule.normalizedUnsigned;
        default: return false;
    }
}

}  // namespace

bool ReadFloatAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<float>& target,
                       const FloatAccessorRule& rule) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != rule.type)
        return RefuseType(context, u"invalid oAccessor.type in accessor %d: %d when %d expected\n", accessorIndex,
                          accessor->type, rule.type);
    if (!AllowsComponentType(rule, accessor->componentType))
        return RefuseComponentType(context, accessorIndex, accessor->componentType);
    // Only the normalising conversion exists on this path, so an unnormalised UNSIGNED_BYTE of 255
    // would silently turn into 1.0.
    if (accessor->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !accessor->normalized)
        return RefuseUnnormalized(context, accessorIndex);
    context.WarnExtras(accessor->extras);
    // The accessor's type equals rule.type by now. The default reads sixteen components per
    // element, which suits MAT4; a rule naming a smaller type would need a case of its own, or
    // each element would be read too long.
    switch (rule.type) {
        case TINYGLTF_TYPE_VEC3: return ReadUnitOrFloatElements<3>(context, accessorIndex, *accessor, target);
        case TINYGLTF_TYPE_VEC4: return ReadUnitOrFloatElements<4>(context, accessorIndex, *accessor, target);
        default: return ReadUnitOrFloatElements<16>(context, accessorIndex, *accessor, target);
    }
}

// Fills the target with four unsigned values per element, so those of vertex v start at item 4 x
// v. The values are widened only, not compared with any number of joints.
bool ReadJointsAccessor(TranslationContext& context, int32_t accessorIndex, KxTArray<uint32_t>& target) {
    const tinygltf::Accessor* accessor = FindAccessor(context, accessorIndex);
    if (accessor == nullptr) return false;
    if (accessor->type != TINYGLTF_TYPE_VEC4)
        return RefuseType(context, u"invalid oAccessor.type in accessor %d: %d when %d expected\n", accessorIndex,
                          accessor->type, TINYGLTF_TYPE_VEC4);
    context.WarnExtras(accessor->extras);
    // The width has to match the layout because it sets the element size, 4 or 8 bytes, which is
    // also the step between elements when the view gives no stride.
    switch (accessor->componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return ReadElements<ElementLayout<uint8_t, 4, WidenToUnsigned, uint32_t>>(context, accessorIndex,
                                                                                      *accessor, target);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return ReadElements<ElementLayout<uint16_t, 4, WidenToUnsigned, uint32_t>>(context, accessorIndex,
                                                                                       *accessor, target);
        default:
            return RefuseComponentType(context, accessorIndex, accessor->componentType);
    }
}
