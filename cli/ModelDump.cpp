/*
 * Turns the state an import leaves in the host into one JSON document whose keys keep the order in
 * which they are written. DumpImport drives it: it records the step results and host records, then
 * builds one ModelWalk over the model and hands it to the helpers that write the model file, the
 * objects and the counts. Objects do not nest; they name each other by the ids of that walk, so
 * these helpers must share the same one. The graphics tables come from GraphicsTables() instead of
 * the walk. Helpers take their input by const reference or pointer and return a fresh value, with
 * null standing for absent parts.
 */
#include "cli/ModelDump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/HostText.h"
#include "cli/ModelWalk.h"

using Json = nlohmann::ordered_json;

namespace {

// Wide text is converted to UTF-8 here; text that reports none becomes null, not an empty string.
Json Text(const SharedWideString& text) {
    if (!text.HasText()) return nullptr;
    return Utf8FromWide(text.Text());
}

// Same null rule as the wide overload, but the characters are copied without any conversion.
Json Text(const TStr& text) {
    if (!text.HasText()) return nullptr;
    return std::string(text.Data());
}

// The shortest decimal that reads back as the same float, so that 0.1f is
// written 0.1 and not 0.10000000149011612. NaN and infinities become null.
Json Real(float value) {
    if (!std::isfinite(value)) return nullptr;
    char buffer[32];
    // to_chars writes no terminator, so one byte is held back for the zero that strtod needs. The
    // shortest form of a float takes at most 15 characters, as in -1.23456789e-38, so the buffer
    // cannot run out and the error code is not examined.
    auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *written.ptr = 0;
    // Going through text matters: a plain cast to double would keep the float's exact binary value
    // and bring the long digits back. The double nearest to the short text prints as that short
    // text again.
    return std::strtod(buffer, nullptr);
}

// JSON has no notation for NaN or infinity, hence the null. A finite double needs no detour
// through text.
Json Real(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

// The caller vouches for the count, since a bare pointer carries no length. A count of zero gives
// an empty array and reads nothing.
template <class T>
Json Values(const T* items, size_t count) {
    Json values = Json::array();
    for (size_t i = 0; i < count; ++i) {
        // The test must be made at compile time: Real is overloaded for float and double, so a
        // call with an integer element would be ambiguous and fail to compile. Integers are
        // therefore stored directly, and floating-point elements get the null and shortest-decimal
        // treatment one by one.
        if constexpr (std::is_floating_point_v<T>) values.push_back(Real(items[i]));
        else values.push_back(items[i]);
    }
    return values;
}

template <class T>
Json Values(const KxTArray<T>& array) {
    return Values(array.Data(), array.Size());
}

// A large array: its count and checksum, and its values with --arrays.
template <class T>
Json LargeArray(const KxTArray<T>& array, const DumpOptions& options) {
    // The count is in elements while the checksum covers bytes: 3 elements of a 4-byte type give a
    // count of 3 and a hash over 12 bytes. An empty array gives the hash's start value,
    // cbf29ce484222325.
    Json out;
    out["count"] = array.Size();
    // The hash sees the elements as they lie in memory, so it tells apart values that the JSON
    // text would merge, such as NaN and infinity, and for multi-byte elements it depends on the
    // machine's byte order.
    out["fnv1a64"] = Fnv1a64(array.Data(), sizeof(T) * array.Size());
    if (options.fullArrays) out["values"] = Values(array);
    return out;
}

Json Point(const KxPoint& point) { return Json::array({Real(point.x), Real(point.y), Real(point.z)}); }

Json Colour(const KxRgbColor& colour) {
    return Json::array({Real(colour.red), Real(colour.green), Real(colour.blue)});
}

Json Graphics(const KxGraphicsRecord* record) {
    if (record == nullptr) return nullptr;
    Json out;
    out["index"] = record->index;
    out["styleIndex"] = record->styleIndex;
    out["flags"] = record->flags;
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, here
    // and in the other nested lists. For the pointer only its presence is written, because an
    // address can differ from run to run.
    out["physics"] = {{"value", record->physics.value},
                      {"pointerSet", record->physics.pointer != nullptr},
                      {"sourceIndex", record->physics.sourceIndex},
                      {"reserved", record->physics.reserved}};
    return out;
}

// m_type decides which member of m_value is read, so a new type needs its own case here before its
// value can appear in the dump.
Json AttributeValue(const KxSingleModellerAttribute& value) {
    Json out;
    switch (value.m_type) {
        case KxSingleModellerAttribute::kInteger:
            out["type"] = "integer";
            out["value"] = value.m_value.integer;
            break;
        case KxSingleModellerAttribute::kReal:
            out["type"] = "real";
            out["value"] = Real(value.m_value.real);
            break;
        case KxSingleModellerAttribute::kText:
            out["type"] = "text";
            // Both branches are wrapped in Json because the conditional operator needs a common
            // type. A text attribute without a text object keeps its type and gets a null value.
            out["value"] = value.m_value.text ? Json(Utf8FromWide(value.m_value.text->text)) : Json(nullptr);
            break;
        default:
            // Without a known type there is no way to tell which member holds data, so no value
            // key is written. A type outside the named ones is kept as its raw number, which makes
            // it visible in the dump.
            out["type"] = value.m_type == KxSingleModellerAttribute::kNone ? Json("none") : Json(value.m_type);
            break;
    }
    out["field"] = value.m_field;
    return out;
}

Json Attributes(const KxPRCAllBase& object) {
    Json out = Json::array();
    for (const KxModellerAttribute* attribute : object.m_attributes) {
        // Null entries are dropped, so positions in this array can differ from those in
        // m_attributes: with a null at 1, the entry at 2 is written at 1. The graphics tables, by
        // contrast, keep their gaps.
        if (attribute == nullptr) continue;
        Json values = Json::array();
        for (uint32_t i = 0; i < attribute->m_count; ++i) values.push_back(AttributeValue(attribute->m_values[i]));
        out.push_back({{"title", Text(attribute->m_title)}, {"flag", attribute->m_flag}, {"values", values}});
    }
    return out;
}

// Starts the object for the kinds that have a name, graphics and attributes. Callers add their own
// keys afterwards, so these four come first in the output.
Json Named(const KxPRCAllBase& object, const char* type) {
    Json out;
    out["type"] = type;
    out["name"] = Text(object.m_name);
    out["graphics"] = Graphics(object.m_graphics);
    out["attributes"] = Attributes(object);
    return out;
}

// Objects takes its keys from the same Id call, so a non-null reference can be looked up there
// directly. An empty id is turned into null and never written as an empty string.
Json Ref(const ModelWalk& walk, const void* object) {
    std::string id = walk.Id(object);
    return id.empty() ? Json(nullptr) : Json(id);
}

Json Information(const KxProductInformation* information) {
    if (information == nullptr) return nullptr;
    // The plug-in makes every product information as the generic kind.
    const auto& generic = static_cast<const KxProductInformationGeneric&>(*information);
    // The 7 is the number of elements read from m_defaults and has to change together with that
    // array, as do the other literal counts passed to Values.
    return {{"modellerType", generic.m_modellerType},
            {"defaults", Values(generic.m_defaults, 7)},
            {"text", Text(generic.m_text)},
            {"final", generic.m_final}};
}

// Children, shared occurrences, the part, views and cameras are written as ids, not contents. An
// occurrence reached from several parents thus appears in full once, and this function needs no
// recursion however deep the tree is.
Json Occurrence(const ModelWalk& walk, const KxProductOccurrence& occurrence) {
    Json out = Named(occurrence, "occurrence");
    out["information"] = Information(occurrence.m_information.Get());
    out["constructArguments"] = Values(occurrence.m_constructArguments, 2);
    // A missing location is null, which stays distinct from a location that holds an identity
    // matrix. The 16 matrix values are written in storage order.
    out["location"] = occurrence.m_location ? Json{{"matrix", Values(occurrence.m_location->m_matrix.m, 16)}}
                                            : Json(nullptr);
    Json children = Json::array();
    for (const KxRef<KxProductOccurrence>& child : occurrence.m_children) children.push_back(Ref(walk, child.Get()));
    out["children"] = children;
    Json shared = Json::array();
    for (const KxSharedOccurrence& entry : occurrence.m_shared)
        shared.push_back({{"occurrence", Ref(walk, entry.occurrence.Get())},
                          {"option", entry.option},
                          {"flag", entry.flag}});
    out["shared"] = shared;
    out["partDefinition"] = Ref(walk, occurrence.m_partDefinition.Get());
    out["productFlags"] = occurrence.m_productFlags;
    Json views = Json::array();
    for (const KxRef<KxView>& view : occurrence.m_views) views.push_back(Ref(walk, view.Get()));
    out["views"] = views;
    Json cameras = Json::array();
    for (const KxRef<KxCamera>& camera : occurrence.m_cameras) cameras.push_back(Ref(walk, camera.Get()));
    out["cameras"] = cameras;
    out["finalizeCalls"] = occurrence.m_finalizeCalls;
    return out;
}

// The items are listed by id only; the totals are computed here from the part, so a reader need
// not follow the items to get them.
Json Part(const ModelWalk& walk, const KxPartDefinition& part) {
    Json out = Named(part, "partDefinition");
    Json items = Json::array();
    for (const KxRef<KxRepresentationItem>& item : part.m_items) items.push_back(Ref(walk, item.Get()));
    out["items"] = items;
    out["triangles"] = TriangleCount(part);
    out["vertices"] = VertexCount(part);
    return out;
}

// The tessellation is a reference, so its arrays are written under its own id and not repeated in
// each item that points to it.
Json Item(const ModelWalk& walk, const KxRepresentationItem& item) {
    Json out = Named(item, "representationItem");
    out["kind"] = item.m_kind;
    out["tessellation"] = Ref(walk, item.m_tessellation.Get());
    return out;
}

// Only the colours go through LargeArray. Style indices and triangle counts are written in full
// whether or not full arrays were asked for.
Json Face(const KxFaceRecord& face, const DumpOptions& options) {
    Json out;
    out["styleIndices"] = Values(face.styleIndices);
    out["colours"] = LargeArray(face.colours, options);
    out["faceFlags"] = face.faceFlags;
    out["triangleCounts"] = Values(face.triangleCounts);
    out["textureSetCount"] = face.textureSetCount;
    out["further"] = face.further;
    return out;
}

Json Tessellation(const Kx3DTessData& tessellation, const DumpOptions& options) {
    Json out;
    out["type"] = "tessellation";
    out["coordinates"] = LargeArray(tessellation.m_coordinates, options);
    out["normals"] = LargeArray(tessellation.m_normals, options);
    out["normalsMissing"] = tessellation.m_normalsMissing;
    out["textureCoordinates"] = LargeArray(tessellation.m_textureCoordinates, options);
    out["cornerTuples"] = LargeArray(tessellation.m_indices, options);
    Json faces = Json::array();
    // A null face stays as null so that a face's position in the output equals its index in
    // m_faces.
    for (const KxFaceRecord* face : tessellation.m_faces) faces.push_back(face ? Face(*face, options) : Json(nullptr));
    out["faces"] = faces;
    out["triangles"] = TriangleCount(tessellation);
    out["vertices"] = VertexCount(tessellation);
    return out;
}

Json View(const ModelWalk& walk, const KxView& view) {
    Json out = Named(view, "view");
    // Lights and planes are represented by their number alone. Without parameters the key is still
    // written, as null, so each view has the same set of top-level keys.
    if (const KxSceneDisplayParameters* parameters = view.m_parameters.Get()) {
        out["parameters"] = {{"camera", Ref(walk, parameters->m_camera.Get())},
                             {"firstFlag", parameters->m_firstFlag},
                             {"secondFlag", parameters->m_secondFlag},
                             {"lights", parameters->m_lights.Size()},
                             {"planes", parameters->m_planes.Size()},
                             {"minusOne", parameters->m_minusOne}};
    } else {
        out["parameters"] = nullptr;
    }
    out["one"] = view.m_one;
    out["viewFlag"] = view.m_viewFlag;
    out["options"] = Values(view.m_options, 3);
    out["optionFlags"] = Values(view.m_optionFlags, 3);
    return out;
}

// Does not go through Named, so a camera entry has no name, graphics or attributes keys.
Json Camera(const KxCamera& camera) {
    return {{"type", "camera"},
            {"position", Point(camera.m_position)},
            {"target", Point(camera.m_target)},
            {"up", Point(camera.m_up)},
            {"values", Values(camera.m_values, 6)},
            {"orthographic", camera.m_orthographic},
            {"lastFlag", camera.m_lastFlag}};
}

Json Objects(const ModelWalk& walk, const DumpOptions& options) {
    // Ids are unique, so members are appended without the ordered object's
    // lookup, which is linear per key and would make a large tree quadratic.
    Json out = Json::object();
    // The object must already exist at this point: get_ref on a null Json would throw. The cast
    // works because the library's ordered map derives from a vector of key and value pairs. With
    // 10,000 members, checked insertion would cost about 50 million key comparisons, while
    // appending costs none.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    // Nothing here detects a repeated key, so a list added below must hold each object once and
    // have ids that no other list uses.
    auto add = [&](const void* object, Json value) { members.emplace_back(walk.Id(object), std::move(value)); };
    // The order of these loops is the order in the output: occurrences, parts, items,
    // tessellations, views, cameras. References may point forwards, so a reader has to load the
    // whole object before resolving ids.
    for (const KxProductOccurrence* occurrence : walk.Occurrences()) add(occurrence, Occurrence(walk, *occurrence));
    for (const KxPartDefinition* part : walk.Parts()) add(part, Part(walk, *part));
    for (const KxRepresentationItem* item : walk.Items()) add(item, Item(walk, *item));
    for (const Kx3DTessData* tessellation : walk.Tessellations()) add(tessellation, Tessellation(*tessellation, options));
    for (const KxView* view : walk.Views()) add(view, View(walk, *view));
    for (const KxCamera* camera : walk.Cameras()) add(camera, Camera(*camera));
    return out;
}

// m_kind is the sole basis for the static_casts, which check nothing at run time. A kind must
// therefore be matched with the class that really carries it, or the fields read would belong to
// another layout.
Json MaterialEntry(const KxMaterialEntry& entry) {
    if (entry.m_kind == KxMaterialEntry::kGenericMaterial) {
        const auto& material = static_cast<const KxGenericMaterial&>(entry);
        Json out = Named(material, "genericMaterial");
        out["ambient"] = Colour(material.m_ambient);
        out["diffuse"] = Colour(material.m_diffuse);
        out["emissive"] = Colour(material.m_emissive);
        out["specular"] = Colour(material.m_specular);
        out["shininess"] = Real(material.m_shininess);
        out["ambientAlpha"] = Real(material.m_ambientAlpha);
        out["diffuseAlpha"] = Real(material.m_diffuseAlpha);
        out["emissiveAlpha"] = Real(material.m_emissiveAlpha);
        out["specularAlpha"] = Real(material.m_specularAlpha);
        return out;
    }
    if (entry.m_kind == KxMaterialEntry::kTextureApplication) {
        const auto& application = static_cast<const KxTextureApplication&>(entry);
        Json out = Named(application, "textureApplication");
        out["baseMaterial"] = application.m_baseMaterial;
        out["textureDefinition"] = application.m_textureDefinition;
        out["textureSet"] = application.m_textureSet;
        // The marker for the end of the chain becomes null, so a reader need not know its numeric
        // value.
        out["next"] = application.m_next == kNoTextureApplication ? Json(nullptr) : Json(application.m_next);
        return out;
    }
    // Any other kind still yields an entry with the common keys and its raw number, which keeps
    // the later indices of the table in place.
    Json out = Named(entry, "unknown");
    out["kind"] = static_cast<int32_t>(entry.m_kind);
    return out;
}

// Width and height from a PNG's header chunk, when the data starts like one.
Json PngFacts(const KxTArray<uint8_t>& data, const DumpOptions& options) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Json out = LargeArray(data, options);
    // The size test comes first because the later reads depend on it: 8 signature bytes, 4 of
    // chunk length, 4 of chunk type, then width and height at 4 each make 24. Shorter data is
    // reported as not PNG without being read.
    bool isPng = data.Size() >= 24 && std::equal(kSignature, kSignature + 8, data.Data()) &&
                 std::equal(data.Data() + 12, data.Data() + 16, "IHDR");
    out["isPng"] = isPng;
    if (isPng) {
        auto be32 = [&](uint32_t at) {
            const uint8_t* p = data.Data() + at;
            // PNG stores numbers with the highest byte first, so bytes 00 00 04 00 give 4 << 8 =
            // 1024. Each byte is widened to uint32_t before its shift, since a plain byte would
            // become a signed int and 0x80 or more shifted by 24 would not fit.
            return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        };
        out["width"] = be32(16);
        out["height"] = be32(20);
    }
    return out;
}

// The PNG test runs on the data whatever m_format says, so the two can be compared in the dump.
Json Picture(const KxPicture& picture, const DumpOptions& options) {
    Json out = Named(picture, "picture");
    out["format"] = picture.m_format;
    out["png"] = PngFacts(picture.m_data, options);
    return out;
}

// The picture field is written as stored and is not resolved against the pictures table. The two
// groups of four are read with fixed counts that must match their arrays.
Json TextureDefinition(const KxTextureDefinition& definition) {
    Json out = Named(definition, "textureDefinition");
    out["picture"] = definition.m_picture;
    out["second"] = definition.m_second;
    out["third"] = definition.m_third;
    out["fourth"] = definition.m_fourth;
    out["fifthWasEmpty"] = definition.m_fifthWasEmpty;
    out["slotMask"] = definition.m_slotMask;
    out["seventhSize"] = definition.m_seventhSize;
    out["eighthSize"] = definition.m_eighthSize;
    out["ninth"] = definition.m_ninth;
    out["eightByte"] = Values(definition.m_eightByte, 4);
    out["fourByte"] = Values(definition.m_fourByte, 4);
    out["byte18"] = definition.m_byte18;
    out["word19"] = definition.m_word19;
    out["real20"] = Real(definition.m_real20);
    out["wrapS"] = definition.m_wrapS;
    out["wrapT"] = definition.m_wrapT;
    out["twentyThirdWasEmpty"] = definition.m_twentyThirdWasEmpty;
    return out;
}

Json Style(const KxCategory1LineStyle& style) {
    Json out = Named(style, "style");
    out["materialIndex"] = style.m_materialIndex;
    out["lineWidth"] = Real(style.m_lineWidth);
    out["flags"] = style.m_flags;
    out["materialFlag"] = style.m_materialFlag;
    // The flag and the transparency are both written, so the stored value stays visible even when
    // the flag is off.
    out["hasTransparency"] = style.m_hasTransparency;
    out["transparency"] = style.m_transparency;
    return out;
}

// Calls make for the entries that are set and writes null for the rest. This keeps output position
// equal to table index, which index fields elsewhere in the dump depend on: if entry 1 of 3 is
// null, entry 2 is still found at 2.
template <class T, class Make>
Json Table(const KxTArray<KxRef<T>>& table, Make make) {
    Json out = Json::array();
    for (const KxRef<T>& entry : table) out.push_back(entry ? make(*entry) : Json(nullptr));
    return out;
}

Json GraphicsTablesJson(const DumpOptions& options) {
    // The tables are fetched when the dump is made, so it shows their state at that moment. Having
    // no tables gives null, while an existing but empty table gives an empty array.
    const GlobalGraphicsData* tables = GraphicsTables();
    if (tables == nullptr) return nullptr;
    Json out;
    out["materials"] = Table(tables->materials, MaterialEntry);
    // Table passes just the entry, so a lambda carries the options that decide whether the picture
    // bytes are written in full.
    out["pictures"] = Table(tables->pictures, [&](const KxPicture& picture) { return Picture(picture, options); });
    out["textureDefinitions"] = Table(tables->textureDefinitions, TextureDefinition);
    out["styles"] = Table(tables->styles, Style);
    return out;
}

Json FastCheckRecordJson(const KxInfoFastCheck& record) {
    Json headers = Json::array();
    // A header without text still takes a place, as null, so positions match the record.
    for (const SharedWideString& text : record.headerTexts) headers.push_back(Text(text));
    return {{"filePath", Text(record.filePath)},
            {"status", record.status},
            {"errorText", Text(record.errorText)},
            {"headerTexts", headers},
            {"fileName", Text(record.fileName)},
            {"version", Text(record.version)}};
}

// For the two lists of each entry only the sizes are written, not their contents.
Json LoadRecordJson(const KxInfoLoadFile& record) {
    Json entries = Json::array();
    for (const LoadFileEntry& entry : record.fileEntries)
        entries.push_back({{"status", entry.status},
                           {"name", Text(entry.name)},
                           {"firstList", entry.firstList.Size()},
                           {"secondList", entry.secondList.Size()},
                           {"firstText", Text(entry.firstText)},
                           {"secondText", Text(entry.secondText)},
                           {"word16", entry.word16},
                           {"word32", entry.word32}});
    return {{"filePath", Text(record.filePath)},
            {"status", record.status},
            {"fileEntries", entries},
            {"defaultSceneIndex", record.defaultSceneIndex},
            {"defaultSceneName", Text(record.defaultSceneName)},
            {"readingOption", record.readingOption}};
}

Json ModelFileJson(const ModelWalk& walk, const KxModelFile& model) {
    Json out;
    out["name"] = Text(model.m_name);
    out["modellerType"] = model.m_modellerType;
    out["modellerInformation"] = model.m_modellerInformation
                                     ? Json{{"modellerType", model.m_modellerInformation->m_modellerType}}
                                     : Json(nullptr);
    out["settings"] = {{"value", Real(model.m_settings.value)},
                       {"code", model.m_settings.code},
                       {"codeFlag", model.m_settings.codeFlag}};
    Json roots = Json::array();
    for (const KxRef<KxProductOccurrence>& root : model.m_roots) roots.push_back(Ref(walk, root.Get()));
    out["roots"] = roots;
    Json wrappers = Json::array();
    // A null wrapper is kept as null, so the positions match m_rootWrappers. A wrapper that exists
    // but whose occurrence has no id gives an object with a null occurrence instead.
    for (const KxRef<KxRootWrapper>& wrapper : model.m_rootWrappers)
        wrappers.push_back(wrapper ? Json{{"occurrence", Ref(walk, wrapper->m_occurrence.Get())},
                                          {"readingOption", wrapper->m_readingOption}}
                                   : Json(nullptr));
    out["rootWrappers"] = wrappers;
    out["finishCalls"] = model.m_finishCalls;
    out["attributes"] = Attributes(model);
    return out;
}

Json CountsJson(const ModelCounts& counts) {
    return {{"occurrences", counts.occurrences},
            {"parts", counts.parts},
            {"items", counts.items},
            {"tessellations", counts.tessellations},
            {"triangles", counts.triangles},
            {"vertices", counts.vertices},
            {"materials", counts.materials},
            {"genericMaterials", counts.genericMaterials},
            {"textureApplications", counts.textureApplications},
            {"styles", counts.styles},
            {"pictures", counts.pictures},
            {"textureDefinitions", counts.textureDefinitions},
            {"views", counts.views}};
}

// Keeps a step that did not run apart from one that ran and returned a code, including 0, without
// exposing the marker value to readers.
Json Step(int value) { return value == ImportResult::kNotRun ? Json(nullptr) : Json(value); }

}  // namespace

// Each byte is mixed in by XOR first and multiplication second; swapping the two would give a
// different hash. The product wraps modulo 2^64 by the rules of unsigned arithmetic. For the
// single byte 0x61 the start value ends in 44 after the XOR and the result is af63dc4c8601ec8c.
// With a size of zero the pointer is not read.
std::string Fnv1a64(const void* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminator. The format pads with leading zeros so that the length is
    // constant, and the cast gives %llx the exact type it expects, as uint64_t may be unsigned
    // long.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

Json DumpImport(const PluginHost& host, const std::string& file, const ImportResult& result,
                const DumpOptions& options) {
    Json out;
    out["format"] = "orvel30 model dump";
    out["formatVersion"] = 1;
    out["file"] = file;
    out["results"] = {{"fastCheck", Step(result.fastCheck)},
                      {"fastCheckStatus", Step(result.fastCheckStatus)},
                      {"loadFile", Step(result.loadFile)},
                      {"read", Step(result.read)},
                      {"readStatus", Step(result.readStatus)},
                      {"readErrors", result.readErrors}};
    out["fastCheckRecord"] = FastCheckRecordJson(host.FastCheckRecord());
    // The load record is written only if that step ran; otherwise the key holds null. The fast
    // check record is written in either case.
    out["loadRecord"] = result.loadFile == ImportResult::kNotRun ? Json(nullptr) : LoadRecordJson(host.LoadRecord());
    if (const KxModelFile* model = host.Model()) {
        // Must be built before any reference is written, since the ids come from it. It is used
        // only while the model pointer is held in this block, and the finished Json keeps copies
        // of the ids.
        ModelWalk walk(*model);
        out["modelFile"] = ModelFileJson(walk, *model);
        out["objects"] = Objects(walk, options);
        out["graphics"] = GraphicsTablesJson(options);
        out["counts"] = CountsJson(CountModel(walk));
        Box box = WorldBoundingBox(*model);
        // An empty box has no meaningful corners, so it becomes null. The inner lists of three
        // numbers become arrays, because they are not made of pairs that start with a string.
        out["boundingBox"] = box.empty ? Json(nullptr)
                                       : Json{{"min", {Real(box.min[0]), Real(box.min[1]), Real(box.min[2])}},
                                              {"max", {Real(box.max[0]), Real(box.max[1]), Real(box.max[2])}}};
    } else {
        // With no model the same keys are written, so a reader can rely on their presence. Objects
        // is an empty object here, not null, and can be iterated without a special case.
        out["modelFile"] = nullptr;
        out["objects"] = Json::object();
        out["graphics"] = nullptr;
        out["counts"] = nullptr;
        out["boundingBox"] = nullptr;
    }
    // Messages and progress calls are added with or without a model, so a failed import still
    // shows what was reported. Both keep the order in which the host holds them.
    Json messages = Json::array();
    for (const HostMessage& message : host.Messages())
        messages.push_back({{"kind", KindName(message.kind)}, {"text", message.Utf8()}});
    out["messages"] = messages;
    Json progress = Json::array();
    for (const HostProgress& call : host.Progress())
        progress.push_back({{"kind", KindName(call.kind)}, {"value", call.value}});
    out["progress"] = progress;
    return out;
}
