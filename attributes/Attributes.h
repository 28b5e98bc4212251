// Titled attributes on host objects: the place where glTF data that has no
// host field of its own (material parameters, extras, lights, visibility)
// reaches the host. Any translator may use it; it depends on the host
// interface and the support library only.
//
//   Files:
//     AttributeWriter.cpp       one titled integer, real, real list or text
//     JsonAttributes.cpp        a JSON value flattened into titled attributes
//     ExtrasAttributes.cpp      an element's extras and KHR_xmp_json_ld packet,
//                               warned about when cut
//     ExtensionParameters.cpp   extension members described as table rows
//     ExtensionMembers.cpp      extension objects as the file's JSON text has them
//
//   Usage:
//     AddIntegerAttribute(*occurrence, "Visible", 0);
//     AddRealAttribute(*material, "AlphaCutOff", 0.5, found);    // default, or `found` when set
//     AddTextAttribute(*picture, "uri", SharedWideString::FromTString(TString(uri)));
//
//     // extras: {"partNumber": "A-1", "tags": ["x"]} gives
//     // "extras/partNumber" text A-1 and "extras/tags/0" text x.
//     AddExtrasAttributes(*occurrence, node.extras_json_string, "extras", u"node", nodeIndex);
//     AddXmpAttributes(*occurrence, packets, node.extensions_json_string, u"node", nodeIndex);
//
//     // One row per extension member; rows of one extension stay together.
//     constexpr ExtensionParameter kRows[] = {
//         {"KHR_materials_ior", "ior", "ior/ior", ParameterType::kReal, {1.5}},
//         {"KHR_materials_sheen", "sheenColorFactor", "sheen/sheenColorFactor", ParameterType::kReals, {0, 0, 0}, 3},
//         {"KHR_materials_sheen", "sheenColorTexture", nullptr, ParameterType::kTexture, {}, 0, kSlotDiffuse},
//     };
//     AddExtensionAttributes(*material, material.extensions, kRows);  // every row but kTexture
//     for (const ExtensionParameter& row : kRows) ...  // the caller walks the kTexture rows itself
//
// Titles are UTF-8. Every operation builds a local attribute, hands it to
// the host (AddAttribute keeps a copy) and destroys the local on every path
// out; a refused host allocation throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <tiny_gltf.h>

#include "host/KxAttributes.h"

// ---------------------------------------------------------------------------
// One titled attribute (AttributeWriter.cpp)

// One integer: constructed holding `value`, then set to `found` when that is
// given (the host sees the default first, as for every one-value attribute).
void AddIntegerAttribute(KxPRCAllBase& target, const char* title, int64_t value,
                         std::optional<int64_t> found = std::nullopt);
// One real, alike.
void AddRealAttribute(KxPRCAllBase& target, const char* title, double value,
                      std::optional<double> found = std::nullopt);
// As many reals as `values`, appended in order to an attribute built empty.
void AddRealListAttribute(KxPRCAllBase& target, const char* title, std::span<const double> values);
// One text value.
void AddTextAttribute(KxPRCAllBase& target, const char* title, const SharedWideString& text);

// ---------------------------------------------------------------------------
// Reading tinygltf values (ExtensionParameters.cpp)

// The member of an object Value, or null when the value is not an object or
// has no such member.
const tinygltf::Value* ObjectMember(const tinygltf::Value& object, const char* key);
// A real or an integer Value as a double; false for any other kind.
bool NumberOf(const tinygltf::Value& value, double& number);
// The extension object of that name in an element's extension map, or null.
const tinygltf::Value* FindExtension(const tinygltf::ExtensionMap& extensions, const char* name);

// ---------------------------------------------------------------------------
// Extensions as the file wrote them (ExtensionMembers.cpp)
//
// tinygltf's values hold integers in an int (4294967296 reads as 0) and drop
// empty objects and arrays and nulls from arrays (so `[{}, {"name": "b"}]`
// reads as one entry, "b" first). Where that would misread an index or shift
// an array, the member is read from the element's extensions_json_string,
// which the document loader keeps.

// The extension object `name` out of an element's extensions as the file
// wrote them; null when there is none or the text does not parse.
nlohmann::json RawExtension(const std::string& extensionsJson, const char* name);
// An unsigned integer member of an extension object into out: true when it
// is a whole number from 0 to 2^64 - 1 (written as a real, up to 2^53), or
// absent and not required (out unchanged); false otherwise.
bool ReadUnsignedMember(const nlohmann::json& object, const char* name, bool required, uint64_t& out);

// ---------------------------------------------------------------------------
// JSON values as attributes (JsonAttributes.cpp)

// Bounds on what one value may make, so that a hostile file (a million keys,
// nesting thousands deep, megabytes of text) costs bounded time and memory.
struct JsonLimits {
    uint32_t depth = 16;          // levels of objects and arrays below the value
    uint32_t attributes = 1000;   // attributes one call adds
    size_t textBytes = 4096;      // bytes of one text value or title (UTF-8)
};
// What a call left out or shortened because of the bounds, so the caller can
// warn; `added` counts the attributes made.
struct JsonCuts {
    bool depth = false;
    bool attributes = false;
    bool text = false;
    uint32_t added = 0;
    bool Any() const noexcept { return depth || attributes || text; }
};
// Flattens `value` into one attribute per scalar, titled by its path under
// `title` ("extras/dims/width", "extras/tags/0"; the value itself, when a
// scalar, is titled `title`): integers from -2^63 to 2^63 - 1 as integers
// (JSON's -0 is the integer 0), other numbers as reals (2^64 and beyond
// arrive from the parser as reals), strings as text, booleans as the
// integers 0 and 1. Nulls, empty objects and empty arrays make nothing.
// Members come in the value's own order (objects by key). Deeper levels
// than the bound are left out, attributes beyond the bound are not made,
// longer texts and titles are cut at a character boundary.
JsonCuts AddJsonAttributes(KxPRCAllBase& target, const std::string& title, const nlohmann::json& value,
                           const JsonLimits& limits = {});

// A glTF element's extras, as the file wrote them (tinygltf's
// extras_json_string: its own values hold integers in an int), flattened
// under `title` ("extras", "asset/extras") within the default bounds; when
// the bounds cut them, one warning names the element ("extras of node 3 cut
// to 1000 attributes, ...").
void AddExtrasAttributes(KxPRCAllBase& target, const std::string& extrasJson, const char* title,
                         const char16_t* element, int32_t index);

// KHR_xmp_json_ld: the packets the model's extensions hold (an empty array
// when there are none), read once per document from the model's
// extensions_json_string.
nlohmann::json XmpPackets(const std::string& modelExtensionsJson);
// The packet an element's KHR_xmp_json_ld names, flattened under "xmp"
// within the default bounds (warned about as extras are, "xmp of node 3 cut
// to ..."). A packet that is not an index of `packets` is left out with a
// warning naming the element ("invalid KHR_xmp_json_ld in node 3: packet 7
// is not one of the 2 packets").
void AddXmpAttributes(KxPRCAllBase& target, const nlohmann::json& packets, const std::string& extensionsJson,
                      const char16_t* element, int32_t index);

// ---------------------------------------------------------------------------
// Extension members as table rows (ExtensionParameters.cpp)

enum class ParameterType : uint8_t {
    kReal,          // one real: the member when it is a number, else the default
    kReals,         // `count` reals: the member when it is an array of exactly
                    // `count` numbers, else all the defaults, never a mix
    kTextureReal,   // one real inside a texture reference, `member` written
                    // "reference/name": made only when the reference is an object
    kTexture,       // a texture reference; the caller applies it (`slot`)
    kPresent,       // one integer 1: the element carries the extension
                    // (an extension without members, KHR_materials_unlit)
};

// One member of an extension object. Rows of one extension are read from the
// extension's object when the element carries that extension; a row's
// attribute is made whether or not the member is present (the default
// stands in), except kTextureReal without its reference.
struct ExtensionParameter {
    const char* extension;     // "KHR_materials_clearcoat"
    const char* member;        // "clearcoatFactor", or "clearcoatNormalTexture/scale"
    const char* title;         // the attribute's title; null for kTexture
    ParameterType type;
    double defaults[4] = {};   // the first `count` are used
    uint8_t count = 1;         // values of a kReals row
    uint16_t slot = 0;         // the host texture slots of a kTexture row
};

// Adds the attribute of every row whose extension `extensions` holds, in the
// rows' order, skipping kTexture rows.
void AddExtensionAttributes(KxPRCAllBase& target, const tinygltf::ExtensionMap& extensions,
                            std::span<const ExtensionParameter> rows);
