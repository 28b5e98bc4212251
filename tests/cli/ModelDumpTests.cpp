// The JSON dump of the bundled sample, checked against the sample's own glTF
// text: the expectations are recomputed from robot-arm.gltf and its .bin, not
// copied from an earlier dump.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cli/ModelDump.h"
#include "tests/cli/CliRun.h"

using nlohmann::json;

namespace {

// Parses the .gltf text whichever form is under test, so the .glb dump is held to the same
// expectations. With an unreadable file, parse throws and the test that asked for it fails.
json SampleDocument() {
    std::ifstream in(SamplePath("robot-arm.gltf"));
    return json::parse(in);
}

// Scans the whole object table and returns copies, so the result does not depend on the dump
// staying alive. Ids are visited in the JSON object's key order, and an empty vector means nothing
// matched, so callers check the size or use at(0).
std::vector<json> ObjectsOf(const json& dump, const std::string& type, const std::string& name) {
    std::vector<json> found;
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == type && object["name"] == name) found.push_back(object);
    return found;
}

// Follows an id to its object and returns a reference into the dump, which must outlive it. A null
// or numeric id records a failure and then throws in get, ending the test. The id has to exist,
// because operator[] on a const json does not insert a missing key.
const json& Object(const json& dump, const json& id) {
    EXPECT_TRUE(id.is_string()) << id;
    return dump["objects"][id.get<std::string>()];
}

// Doubles, so the expected poses are computed at the precision of the parsed JSON numbers and not
// rounded to float first.
struct Vec {
    double x, y, z;
};

// v rotated by the unit quaternion (x, y, z, w) as glTF stores it.
Vec Rotate(const json& q, Vec v) {
    // q has to be of unit length, as nothing is normalised here. For q = (0, 0.7071, 0, 0.7071), a
    // quarter turn about y, and v = (0, 0, -1): t = (-1.4142, 0, 0), so x = 0.7071 * -1.4142 = -1
    // and z = -1 + 1 = 0, giving (-1, 0, 0).
    double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    // t = 2 q.xyz x v; v' = v + w t + q.xyz x t
    double tx = 2 * (qy * v.z - qz * v.y), ty = 2 * (qz * v.x - qx * v.z), tz = 2 * (qx * v.y - qy * v.x);
    return {v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
            v.z + qw * tz + (qx * ty - qy * tx)};
}

void ExpectNear(const json& actual, Vec expected, const char* what) {
    // The size check guards the three reads below. ASSERT leaves just this helper, so the calling
    // test carries on with its next check.
    ASSERT_EQ(actual.size(), 3u) << what;
    EXPECT_NEAR(actual[0].get<double>(), expected.x, 1e-6) << what;
    EXPECT_NEAR(actual[1].get<double>(), expected.y, 1e-6) << what;
    EXPECT_NEAR(actual[2].get<double>(), expected.z, 1e-6) << what;
}

// Both forms of the sample carry the same model.
class SampleDump : public testing::TestWithParam<const char*> {
protected:
    // Runs the import once per file and keeps the dump for the rest of the process, so the tests
    // share it and must not depend on each other's order. Handing out references is sound because
    // a std::map does not move its elements when another file is added.
    static const json& Dump(const std::string& file) {
        static std::map<std::string, json> dumps;
        auto found = dumps.find(file);
        if (found == dumps.end()) found = dumps.emplace(file, DumpOf(SamplePath(file))).first;
        return found->second;
    }
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam can be used in
    // this initialiser.
    const json& dump = Dump(GetParam());
    // Parsed anew for each test. Being const matters: reading an absent key through operator[]
    // cannot quietly add a null to the expectations, so optional glTF keys are read through
    // contains or value.
    const json document = SampleDocument();
};

TEST_P(SampleDump, HostRecordsCarryTheHeaderFactsAndTheDefaultScene) {
    const json& check = dump["fastCheckRecord"];
    EXPECT_EQ(check["status"], 0);
    EXPECT_EQ(check["fileName"], "robot-arm");
    EXPECT_EQ(check["version"], document["asset"]["version"]);
    EXPECT_EQ(check["headerTexts"],
              json::array({"copyright=" + document["asset"]["copyright"].get<std::string>(),
                           "generator=" + document["asset"]["generator"].get<std::string>()}));

    const json& load = dump["loadRecord"];
    ASSERT_EQ(load["fileEntries"].size(), 1u);
    // The single file entry holds -1001 even though the import succeeds; success shows in the
    // record's own status and in the read result, both 0 below.
    EXPECT_EQ(load["fileEntries"][0]["status"], -1001);
    EXPECT_EQ(load["fileEntries"][0]["name"], "robot-arm");
    // Serves both as the expected number and as the index into the scenes, so the sample has to
    // name its default scene explicitly.
    int defaultScene = document["scene"];
    EXPECT_EQ(load["defaultSceneIndex"], defaultScene);
    EXPECT_EQ(load["defaultSceneName"], document["scenes"][defaultScene]["name"]);
    EXPECT_EQ(load["status"], 0);
    EXPECT_EQ(dump["results"]["read"], 0);
}

TEST_P(SampleDump, ModelFileHasOneRootPerSceneAndAWrapperForEach) {
    const json& model = dump["modelFile"];
    EXPECT_EQ(model["name"], "robot-arm");
    // Has to stop the test on a mismatch, since the loop below uses the scene index to read the
    // roots.
    ASSERT_EQ(model["roots"].size(), document["scenes"].size());
    for (size_t sceneIndex = 0; sceneIndex < document["scenes"].size(); ++sceneIndex) {
        EXPECT_EQ(Object(dump, model["roots"][sceneIndex])["name"], document["scenes"][sceneIndex]["name"]);
        // Both sides are object ids, so this checks that the wrapper points at the very same
        // occurrence as the root in that position, not at an equal copy.
        EXPECT_EQ(model["rootWrappers"][sceneIndex]["occurrence"], model["roots"][sceneIndex]);
    }
}

// One occurrence per scene and per node reached from it, plus one per mesh
// used; the tree below each scene mirrors the glTF node tree.
TEST_P(SampleDump, ProductTreeMirrorsTheSceneGraph) {
    // Counts visits and not distinct nodes: a node listed under two scenes adds two. Meshes go
    // into a set instead, because a mesh adds one occurrence however many nodes use it.
    size_t expectedOccurrences = 0;
    std::set<int> meshesUsed;
    // A std::function, because the lambda calls itself by name, which an auto variable would not
    // allow. It must return void for the ASSERT inside, and a failing ASSERT leaves just the
    // current node's call, so its siblings are still compared.
    std::function<void(const json&, int)> expectNode = [&](const json& occurrence, int nodeIndex) {
        const json& node = document["nodes"][nodeIndex];
        ++expectedOccurrences;
        EXPECT_EQ(occurrence["name"], node["name"]);
        // Names alone could hide a swap between nodes, so the glTF node index recorded on the
        // occurrence is compared as well.
        EXPECT_EQ(occurrence["graphics"]["physics"]["sourceIndex"], nodeIndex);
        if (node.contains("mesh")) meshesUsed.insert(node["mesh"].get<int>());
        // The mesh is not a child in the tree but a reference in the shared list, so a node
        // without a mesh must have an empty list and not merely lack a match.
        EXPECT_EQ(occurrence["shared"].size(), node.contains("mesh") ? 1u : 0u) << node["name"];
        // Leaf nodes have no children key; the empty default makes them expect zero children and
        // ends the recursion.
        const json children = node.value("children", json::array());
        ASSERT_EQ(occurrence["children"].size(), children.size()) << node["name"];
        for (size_t i = 0; i < children.size(); ++i) expectNode(Object(dump, occurrence["children"][i]), children[i]);
    };
    for (size_t sceneIndex = 0; sceneIndex < document["scenes"].size(); ++sceneIndex) {
        const json& scene = Object(dump, dump["modelFile"]["roots"][sceneIndex]);
        ++expectedOccurrences;
        // A glTF scene has no transform of its own, so its occurrence has no location, unlike the
        // node occurrences.
        EXPECT_TRUE(scene["location"].is_null());
        const json& nodes = document["scenes"][sceneIndex]["nodes"];
        ASSERT_EQ(scene["children"].size(), nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) expectNode(Object(dump, scene["children"][i]), nodes[i]);
    }
    // For instance, two scenes that reach five nodes using three distinct meshes give 2 + 5 + 3 =
    // 10 occurrences. This total also catches stray occurrences that the walk from the roots would
    // not meet.
    EXPECT_EQ(dump["counts"]["occurrences"], expectedOccurrences + meshesUsed.size());
}

TEST_P(SampleDump, LocationsComeFromTranslationsAndMatrices) {
    // Nodes are matched to occurrences by name, so node names in the sample have to be distinct;
    // otherwise one node's transform would be compared with another's location.
    for (const json& node : document["nodes"]) {
        for (const json& occurrence : ObjectsOf(dump, "occurrence", node["name"])) {
            const json& matrix = occurrence["location"]["matrix"];
            ASSERT_EQ(matrix.size(), 16u) << node["name"];
            if (node.contains("matrix")) {
                // A matrix given in the file is expected element by element in glTF's own
                // column-major order, with no transposition and no rounding beyond a few units in
                // the last place.
                for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(matrix[i].get<double>(), node["matrix"][i].get<double>());
            } else {
                // In column-major order the fourth column starts at element 12, so elements 12 to
                // 14 hold the translation. A sample node without a matrix must therefore have a
                // translation key.
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(matrix[12 + i].get<double>(), node["translation"][i].get<double>(), 1e-12);
                if (node.contains("scale"))  // the scale lengthens the rotation part's columns
                    for (int column = 0; column < 3; ++column) {
                        // Column 1, for example, is elements 4, 5 and 6. A rotation has columns of
                        // length 1, so a scale of (2, 1, 1) gives lengths 2, 1 and 1 whatever the
                        // rotation is. A length drops the sign, so this fits positive scales.
                        double length = std::hypot(matrix[column * 4].get<double>(), matrix[column * 4 + 1].get<double>(),
                                                   matrix[column * 4 + 2].get<double>());
                        EXPECT_NEAR(length, node["scale"][column].get<double>(), 1e-9) << node["name"];
                    }
            }
        }
    }
}

// A mesh used by several nodes is one occurrence, one part definition and one
// tessellation, referenced by id from every node.
TEST_P(SampleDump, SharedMeshIsOneObject) {
    // Maps a mesh index to the ids its nodes refer to. Duplicate ids collapse in the set, so a
    // properly shared mesh ends with one id and a mesh duplicated per node ends with several.
    std::map<int, std::set<std::string>> meshOccurrences;
    for (size_t nodeIndex = 0; nodeIndex < document["nodes"].size(); ++nodeIndex) {
        const json& node = document["nodes"][nodeIndex];
        if (!node.contains("mesh")) continue;
        for (const json& occurrence : ObjectsOf(dump, "occurrence", node["name"]))
            meshOccurrences[node["mesh"]].insert(occurrence["shared"][0]["occurrence"]);
    }
    // Requires each mesh of the sample to be used by some node that has an occurrence; an unused
    // mesh would leave the map short.
    ASSERT_EQ(meshOccurrences.size(), document["meshes"].size());
    std::set<std::string> parts;
    for (const auto& [meshIndex, ids] : meshOccurrences) {
        ASSERT_EQ(ids.size(), 1u) << "mesh " << meshIndex << " appears as several occurrences";
        const json& occurrence = Object(dump, *ids.begin());
        const json& mesh = document["meshes"][meshIndex];
        const json& part = Object(dump, occurrence["partDefinition"]);
        parts.insert(occurrence["partDefinition"]);
        EXPECT_EQ(part["name"], mesh["name"]);
        ASSERT_EQ(part["items"].size(), mesh["primitives"].size());
        // Three indices make a triangle, so an index count of 36 expects 12 triangles. The count
        // comes from primitive 0, which has to be indexed.
        int indexCount = document["accessors"][mesh["primitives"][0]["indices"].get<int>()]["count"];
        EXPECT_EQ(part["triangles"], indexCount / 3);
    }
    // As many distinct part ids as meshes means no two meshes were merged into one part; the count
    // on the next line means no further parts were made.
    EXPECT_EQ(parts.size(), document["meshes"].size());
    EXPECT_EQ(dump["counts"]["parts"], document["meshes"].size());
    // Checks one mesh of the sample by its name, independently of the ids gathered above.
    EXPECT_EQ(ObjectsOf(dump, "partDefinition", "arm-link").size(), 1u);
}

TEST_P(SampleDump, CameraNodeCarriesOneViewWithTheNodesPose) {
    for (const json& node : document["nodes"]) {
        if (!node.contains("camera")) continue;
        const json& camera = document["cameras"][node["camera"].get<int>()];
        std::vector<json> occurrences = ObjectsOf(dump, "occurrence", node["name"]);
        ASSERT_EQ(occurrences.size(), 1u);
        ASSERT_EQ(occurrences[0]["views"].size(), 1u);
        const json& view = Object(dump, occurrences[0]["views"][0]);
        EXPECT_EQ(view["name"], camera["name"]);
        // The camera entity is reached through the view's parameters, and the occurrence must list
        // that same id in its own camera list, so both routes end at one object.
        const json& entity = Object(dump, view["parameters"]["camera"]);
        EXPECT_EQ(occurrences[0]["cameras"], json::array({view["parameters"]["camera"]}));

        // The camera node hangs directly under its scene: its world pose is
        // its local one.
        Vec position{node["translation"][0], node["translation"][1], node["translation"][2]};
        // A glTF camera looks along its local -Z axis with +Y up, so rotating those two axes by
        // the node's rotation gives the expected direction and up vector.
        Vec direction = Rotate(node["rotation"], {0, 0, -1});
        ExpectNear(entity["position"], position, "position");
        // The target lies one unit ahead of the camera, as the rotated direction has length 1:
        // position (1, 2, 3) with direction (-1, 0, 0) gives (0, 2, 3).
        ExpectNear(entity["target"], {position.x + direction.x, position.y + direction.y, position.z + direction.z},
                   "target");
        ExpectNear(entity["up"], Rotate(node["rotation"], {0, 1, 0}), "up");

        const json& perspective = camera["perspective"];
        double yfov = perspective["yfov"], aspect = perspective["aspectRatio"];
        // The order of the six values is part of the check. The first is the plain product of
        // aspectRatio and yfov, so 1.5 and 0.8 give 1.2, and the last is expected to be zero.
        json expected = {aspect * yfov, yfov, aspect, perspective["znear"], perspective["zfar"], 0.0};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(entity["values"][i].get<double>(), expected[i].get<double>(), 1e-12) << i;
        EXPECT_EQ(entity["orthographic"], false);
    }
    EXPECT_EQ(dump["counts"]["views"], 1);
}

// Coordinates and corner tuples against the buffer itself (--arrays), and
// the default checksum against the values it summarises.
TEST_P(SampleDump, ArraysMatchTheBufferAndTheirChecksums) {
    // A separate run, because the cached dump was made without --arrays and is the summarised side
    // of the comparison at the end of this test.
    const json full = DumpOf(SamplePath(GetParam()), {"--arrays"});
    std::ifstream binary(SamplePath("robot-arm.bin"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The .bin also serves the .glb run, which is expected to hold the same bytes.
    std::vector<char> buffer((std::istreambuf_iterator<char>(binary)), std::istreambuf_iterator<char>());

    for (const json& mesh : document["meshes"]) {
        // Copied, since ObjectsOf returns a temporary vector and a reference to its element would
        // dangle after this statement. at(0) throws if the mesh has no part.
        const json part = ObjectsOf(full, "partDefinition", mesh["name"]).at(0);
        const json& tessellation = Object(full, Object(full, part["items"][0])["tessellation"]);
        const json& primitive = mesh["primitives"][0];
        const json& accessor = document["accessors"][primitive["attributes"]["POSITION"].get<int>()];
        const json& view = document["bufferViews"][accessor["bufferView"].get<int>()];
        // Both offsets are optional in glTF and count as 0 when absent. A view offset of 288 and
        // an accessor offset of 12 start the read at byte 300.
        size_t offset = view.value("byteOffset", 0) + accessor.value("byteOffset", 0);
        // Counts floats, not vertices: 24 positions make 72 values.
        size_t count = accessor["count"].get<size_t>() * 3;
        const json& coordinates = tessellation["coordinates"]["values"];
        ASSERT_EQ(coordinates.size(), count);
        std::vector<float> expected(count);
        // Reads the positions as one tightly packed run of floats, so a sample with a byteStride
        // in this view would need an element-by-element copy here. Copying bytes also avoids
        // relying on the alignment of the char buffer.
        std::memcpy(expected.data(), buffer.data() + offset, count * sizeof(float));
        // Exact equality on purpose: the coordinates must survive the way through the importer and
        // the JSON text without losing a bit of float precision.
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(coordinates[i].get<float>(), expected[i]) << i;
        // The checksum is taken over the raw float bytes, so hashing the same values as doubles
        // would give another result.
        EXPECT_EQ(tessellation["coordinates"]["fnv1a64"], Fnv1a64(expected.data(), count * sizeof(float)));

        // Every corner tuple starts with the normal offset 3k of its vertex k,
        // in the order of the index accessor.
        const json& indexAccessor = document["accessors"][primitive["indices"].get<int>()];
        const json& indexView = document["bufferViews"][indexAccessor["bufferView"].get<int>()];
        // The number of values per corner: two, or three when the primitive has texture
        // coordinates. With 36 indices, a textured mesh has 108 values and an untextured one 72.
        size_t tuple = 2 + (primitive["attributes"].contains("TEXCOORD_0") ? 1 : 0);
        const json& corners = tessellation["cornerTuples"]["values"];
        ASSERT_EQ(corners.size(), indexAccessor["count"].get<size_t>() * tuple);
        for (size_t corner = 0; corner < indexAccessor["count"].get<size_t>(); ++corner) {
            uint16_t index;
            // The indices are read as unsigned 16-bit values packed from the start of the buffer
            // view, so corner 10 is at byte 20 of it. Another index type or an accessor offset in
            // the sample would need a change here.
            std::memcpy(&index, buffer.data() + indexView.value("byteOffset", 0) + 2 * corner, 2);
            // Stepping by the tuple length picks the first value of each corner; vertex 5 expects
            // 15.
            EXPECT_EQ(corners[corner * tuple].get<uint32_t>(), 3u * index) << corner;
        }
    }
    // The summarised dump and the full one describe the same arrays.
    for (const auto& [id, object] : dump["objects"].items()) {
        // Looks objects up by id across two separate runs, so it also relies on the importer
        // numbering its objects the same way each time.
        if (object["type"] == "tessellation") {
            EXPECT_EQ(object["coordinates"]["fnv1a64"], full["objects"][id]["coordinates"]["fnv1a64"]) << id;
        }
    }
}

TEST_P(SampleDump, CleanSampleReportsNoProblemsAndOneProgressRun) {
    for (const json& message : dump["messages"]) EXPECT_EQ(message["kind"], "info") << message["text"];
    int scenes = static_cast<int>(document["scenes"].size());
    // The whole sequence is compared, so an extra, missing or reordered call fails. With two
    // scenes it is start 1, start 3, total 2, position 1, position 2, end 0.
    json expected = json::array({{{"kind", "start"}, {"value", 1}}, {{"kind", "start"}, {"value", 3}},
                                 {{"kind", "total"}, {"value", scenes}}});
    for (int position = 1; position <= scenes; ++position) expected.push_back({{"kind", "position"}, {"value", position}});
    expected.push_back({{"kind", "end"}, {"value", 0}});
    EXPECT_EQ(dump["progress"], expected);
}

// Materials, styles, the texture chain and the picture, against the
// sample's materials.
TEST_P(SampleDump, MaterialsStylesAndTextureChain) {
    const json& graphics = dump["graphics"];
    const json& materials = graphics["materials"];
    const json& styles = graphics["styles"];
    // One style per glTF material, no more, so duplicates made per mesh or per primitive would
    // fail here.
    ASSERT_EQ(styles.size(), document["materials"].size());
    for (const json& material : document["materials"]) {
        std::string name = material["name"];
        int genericIndex = -1;
        // The materials array mixes generic materials with texture applications, so the type is
        // tested along with the name. The position is kept because styles and texture applications
        // refer to materials by index.
        for (size_t i = 0; i < materials.size(); ++i)
            if (materials[i]["type"] == "genericMaterial" && materials[i]["name"] == name) genericIndex = int(i);
        ASSERT_GE(genericIndex, 0) << name;
        const json& generic = materials[genericIndex];
        const json& pbr = material["pbrMetallicRoughness"];
        // glTF takes an absent base colour factor as opaque white, which this default repeats.
        json factor = pbr.value("baseColorFactor", json::array({1.0, 1.0, 1.0, 1.0}));
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(generic["diffuse"][i].get<float>(), factor[i].get<float>()) << name;
        EXPECT_FLOAT_EQ(generic["diffuseAlpha"].get<float>(), factor[3].get<float>()) << name;

        const json* style = nullptr;
        for (const json& candidate : styles)
            if (candidate["name"] == name) style = &candidate;
        ASSERT_NE(style, nullptr) << name;
        // Alpha is scaled to 0..255 and rounded to nearest: 0.5 gives 127.5 + 0.5 = 128, and 0.35
        // gives 89.75, cut to 89.
        int opacity = factor[3].get<double>() >= 1 ? 255 : int(factor[3].get<double>() * 255 + 0.5);
        // Both conditions are needed. An alpha below 1 does not count while the mode is OPAQUE,
        // and an alpha of 0.999 rounds to 255 and so counts as opaque in the other modes too.
        bool transparent = material.value("alphaMode", "OPAQUE") != "OPAQUE" && opacity < 255;
        EXPECT_EQ((*style)["hasTransparency"], transparent) << name;
        if (transparent) {
            EXPECT_EQ((*style)["transparency"], opacity) << name;
        }
        // Masks out the low three flag bits, which are expected to be all clear or all set
        // together; the higher bits are not compared.
        EXPECT_EQ((*style)["flags"].get<int>() & 7, material.value("doubleSided", true) ? 0 : 7) << name;

        // The style points at the head of the texture chain, or at the
        // generic material itself.
        const json& head = materials[(*style)["materialIndex"].get<size_t>()];
        if (!pbr.contains("baseColorTexture")) {
            EXPECT_EQ((*style)["materialIndex"], genericIndex) << name;
            continue;
        }
        ASSERT_EQ(head["type"], "textureApplication") << name;
        EXPECT_EQ(head["baseMaterial"], genericIndex);
        EXPECT_EQ(head["textureSet"], 0);
        const json& texture = document["textures"][pbr["baseColorTexture"]["index"].get<int>()];
        const json& sampler = document["samplers"][texture["sampler"].get<int>()];
        // The chain is linked by array positions: style to texture application, to texture
        // definition, to picture. The application also points back at the generic material, so the
        // colour is not lost when a texture is present.
        const json& definition = graphics["textureDefinitions"][head["textureDefinition"].get<size_t>()];
        EXPECT_EQ(definition["slotMask"], 0x0001);
        EXPECT_EQ(definition["name"], sampler["name"]);
        // Maps the sampler's glTF wrap numbers to the codes expected in the dump. A number outside
        // the table would yield 0 through the map's operator[].
        std::map<int, int> wrapCodes = {{10497, 1}, {33071, 4}, {33648, 5}};
        EXPECT_EQ(definition["wrapS"], wrapCodes[sampler["wrapS"]]);
        EXPECT_EQ(definition["wrapT"], wrapCodes[sampler["wrapT"]]);
        const json& picture = graphics["pictures"][definition["picture"].get<size_t>()];
        EXPECT_EQ(picture["png"]["isPng"], true);
        EXPECT_EQ(picture["png"]["width"], 8);
        EXPECT_EQ(picture["png"]["height"], 8);
        const json& image = document["images"][texture["source"].get<int>()];
        EXPECT_EQ(picture["name"], image["name"]);
        // Only an image with a uri (the .gltf form; the .glb keeps it in a
        // buffer view) gets the "uri" attribute.
        if (std::string(GetParam()).ends_with(".gltf")) {
            ASSERT_EQ(picture["attributes"].size(), 1u);
            EXPECT_EQ(picture["attributes"][0]["title"], "uri");
            EXPECT_EQ(picture["attributes"][0]["values"][0]["value"], image["uri"]);
        } else {
            EXPECT_EQ(picture["attributes"], json::array());
        }
    }
    // The count covers the whole sample, so an image used by several materials must not be stored
    // again for each.
    EXPECT_EQ(dump["counts"]["pictures"], 1);
}

// Each primitive's item and face record carry its material's style.
TEST_P(SampleDump, ItemsCarryTheirMaterialsStyle) {
    const json& styles = dump["graphics"]["styles"];
    for (const json& mesh : document["meshes"]) {
        const json part = ObjectsOf(dump, "partDefinition", mesh["name"]).at(0);
        const json& item = Object(dump, part["items"][0]);
        EXPECT_EQ(item["name"], "primitive 0");
        std::string materialName = document["materials"][mesh["primitives"][0]["material"].get<int>()]["name"];
        // Stops here if there is no style, because reading styleIndex from a null would throw and
        // hide this message.
        ASSERT_TRUE(item["graphics"].is_object()) << "the item of " << mesh["name"] << " has no style";
        int styleIndex = item["graphics"]["styleIndex"];
        // The cast turns a negative index into a huge one, so this one comparison guards both ends
        // before the index is used.
        ASSERT_LT(size_t(styleIndex), styles.size());
        EXPECT_EQ(styles[styleIndex]["name"], materialName);
        const json& tessellation = Object(dump, item["tessellation"]);
        // The first face must list exactly the item's style and nothing else.
        EXPECT_EQ(tessellation["faces"][0]["styleIndices"], json::array({styleIndex}));
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SampleDump, testing::Values("robot-arm.gltf", "robot-arm.glb"),
                         [](const testing::TestParamInfo<const char*>& parameter) {
                             // GoogleTest allows just letters, digits and underscores in a
                             // parameter's name, so the file name with its dash and dot cannot be
                             // used itself.
                             return std::string(parameter.param).ends_with(".glb") ? "glb" : "gltf";
                         });

// The attributes of one dump object (or the model file) as title -> values.
std::map<std::string, json> AttributesOf(const json& object) {
    // Drops all but the titles and values so that tests can compare whole maps, which makes an
    // unexpected attribute fail as surely as a missing one. If a title occurred twice, the later
    // one would replace the earlier.
    std::map<std::string, json> attributes;
    for (const json& attribute : object["attributes"]) {
        // Starts as an explicit array, so an attribute without values becomes [] and not null.
        json values = json::array();
        for (const json& value : attribute["values"]) values.push_back(value["value"]);
        attributes[attribute["title"].get<std::string>()] = values;
    }
    return attributes;
}

// Returns a pointer into the dump, valid as long as the dump is, and null when nothing matches.
// With several matches the first in key order is returned, so the tests using it give their
// elements distinct names.
const json* ObjectNamed(const json& dump, const std::string& type, const std::string& name) {
    for (const auto& [id, object] : dump["objects"].items())
        if (object["type"] == type && object["name"] == name) return &object;
    return nullptr;
}

// Extras on each kind of element reach the host object that stands for it,
// flattened by path: integers, reals, text, booleans as 0/1, null left out.
TEST(ModelDump, ExtrasBecomeAttributesOfTheirElements) {
    const std::string file = TestScratchFolder().Write("extras.gltf", R"({"asset":{"version":"2.0","extras":{"tool":"t"}},
      "extras":{"project":"P-7"},"scene":0,
      "scenes":[{"name":"s","nodes":[0],"extras":{"level":2}}],
      "nodes":[{"name":"n","mesh":0,"camera":0,"extras":{"partNumber":"A-1","mass":2.5,"tags":["x","y"],
        "dims":{"width":3},"ok":true,"gone":null}}],
      "meshes":[{"name":"m","primitives":[],"extras":{"code":"M"}}],
      "cameras":[{"name":"c","type":"perspective","perspective":{"yfov":1,"znear":0.1},"extras":{"lens":35}}]})");
    const json dump = DumpOf(file);
    for (const json& message : dump["messages"]) EXPECT_NE(message["kind"], "warning") << message;
    const json* node = ObjectNamed(dump, "occurrence", "n");
    ASSERT_NE(node, nullptr);
    // Array elements take their position as the last path step, so the two tags become two titles.
    // The whole map is compared, so the null under "gone" would fail the test if it left an
    // attribute.
    const std::map<std::string, json> expected = {
        {"extras/dims/width", json::array({3})},
        {"extras/mass", json::array({2.5})},             {"extras/ok", json::array({1})},
        {"extras/partNumber", json::array({"A-1"})},     {"extras/tags/0", json::array({"x"})},
        {"extras/tags/1", json::array({"y"})}};
    EXPECT_EQ(AttributesOf(*node), expected);
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "s")),
              (std::map<std::string, json>{{"extras/level", json::array({2})}}));
    // The mesh has no primitives, yet its part definition must still be made to carry the extras.
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "partDefinition", "m")),
              (std::map<std::string, json>{{"extras/code", json::array({"M"})}}));
    // The camera's extras belong to the view and not to the node's occurrence, whose full map
    // above does not contain them.
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "view", "c")),
              (std::map<std::string, json>{{"extras/lens", json::array({35})}}));
    // The model file receives extras from two places, the asset and the document root. The
    // "asset/" prefix keeps equal keys in the two from colliding.
    EXPECT_EQ(AttributesOf(dump["modelFile"]),
              (std::map<std::string, json>{{"asset/extras/tool", json::array({"t"})},
                                           {"extras/project", json::array({"P-7"})}}));
}

// The attributes of an object whose titles start with one of the prefixes.
std::map<std::string, json> AttributesUnder(const json& object, std::initializer_list<std::string> prefixes) {
    // For objects that also carry attributes of other origin: keeping the named prefixes still
    // allows an exact comparison within them.
    std::map<std::string, json> kept;
    for (const auto& [title, values] : AttributesOf(object))
        for (const std::string& prefix : prefixes)
            if (title.starts_with(prefix)) kept[title] = values;
    return kept;
}

// Extras of a material, a texture and its image, and KHR_xmp_json_ld packets
// on the asset, a scene, a mesh, a material and an image, read through the
// plug-in's loader: integers past 32 bits arrive exact, the picture keeps
// its image's and its texture's extras apart, and a reference to a packet
// the file lacks is named while the rest arrives.
TEST(ModelDump, ExtrasOfMaterialsTexturesImagesAndXmpPackets) {
    const char* png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    // The first literal is wrapped in a std::string so that + can join the image text, which is a
    // plain char pointer, in the middle of the JSON.
    const std::string file = TestScratchFolder().Write("metadata.gltf", std::string(R"({"asset":{"version":"2.0",
        "extensions":{"KHR_xmp_json_ld":{"packet":0}}},
      "extensionsUsed":["KHR_xmp_json_ld"],
      "extensions":{"KHR_xmp_json_ld":{"packets":[
        {"@context":{"dc":"http://purl.org/dc/elements/1.1/"},"dc:title":{"@type":"rdf:Alt","rdf:_1":{"@value":"Arm"}}},
        {"dc:creator":{"@list":["Ada","Bo"]},"xmp:Rating":5}]}},
      "scene":0,"scenes":[{"name":"s","nodes":[0],"extensions":{"KHR_xmp_json_ld":{"packet":1}}}],
      "nodes":[{"name":"n","mesh":0,"extensions":{"KHR_xmp_json_ld":{"packet":7}},
        "extras":{"serial":123456789012,"low":-2147483649}}],
      "meshes":[{"name":"m","primitives":[{"attributes":{"POSITION":0},"material":0}],
        "extensions":{"KHR_xmp_json_ld":{"packet":1}}}],
      "buffers":[{"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA",
        "byteLength":36}],
      "bufferViews":[{"buffer":0,"byteLength":36}],
      "accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3,"min":[0,0,0],"max":[1,1,0]}],
      "materials":[{"name":"steel","pbrMetallicRoughness":{"baseColorTexture":{"index":0}},
        "extras":{"code":"S-1","role":"material"},"extensions":{"KHR_xmp_json_ld":{"packet":0}}}],
      "textures":[{"source":0,"extras":{"role":"texture"}}],
      "images":[{"name":"img","uri":"data:image/png;base64,)") + png + R"(",
        "extras":{"role":"image","dpi":300},"extensions":{"KHR_xmp_json_ld":{"packet":1}}}]})");
    const json dump = DumpOf(file);
    std::vector<std::string> warnings;
    bool supported = false;
    for (const json& message : dump["messages"]) {
        // Collects whatever is not info, errors included, so the comparison below allows exactly
        // one complaint in the whole import.
        if (message["kind"] != "info") warnings.push_back(message["text"]);
        supported |= message["text"] == "used extension KHR_xmp_json_ld supported\n";
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"invalid KHR_xmp_json_ld in node 0: packet 7 is not one of the 2 packets\n"});
    EXPECT_TRUE(supported);
    // Packet 0, which the asset and the material refer to. Titles follow the JSON path under
    // "xmp/", with the @ keys kept as they are.
    const std::map<std::string, json> first = {{"xmp/@context/dc", json::array({"http://purl.org/dc/elements/1.1/"})},
                                               {"xmp/dc:title/@type", json::array({"rdf:Alt"})},
                                               {"xmp/dc:title/rdf:_1/@value", json::array({"Arm"})}};
    // Packet 1, which the scene, the mesh and the image refer to, so three objects must each
    // receive the full set. List entries are numbered from 0.
    const std::map<std::string, json> second = {{"xmp/dc:creator/@list/0", json::array({"Ada"})},
                                                {"xmp/dc:creator/@list/1", json::array({"Bo"})},
                                                {"xmp/xmp:Rating", json::array({5})}};
    EXPECT_EQ(AttributesOf(dump["modelFile"]), first);
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "s")), second);
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "partDefinition", "m")), second);
    // The node's bad packet reference must not cost it its extras. One value is above the 32-bit
    // range and the other is one below its minimum, -2147483648, so either would change if it
    // passed through an int.
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "n")),
              (std::map<std::string, json>{{"extras/low", json::array({-2147483649LL})},
                                           {"extras/serial", json::array({123456789012LL})}}));
    const json& graphics = dump["graphics"];
    ASSERT_EQ(graphics["pictures"].size(), 1u);
    // Both the image and the texture have a "role" key. The image's stays under "extras/" and the
    // texture's goes under "texture/extras/", so neither overwrites the other on the shared
    // picture.
    std::map<std::string, json> picture = second;
    picture.insert({{"extras/dpi", json::array({300})}, {"extras/role", json::array({"image"})},
                    {"texture/extras/role", json::array({"texture"})}});
    EXPECT_EQ(AttributesUnder(graphics["pictures"][0], {"extras/", "xmp/", "texture/"}), picture);
    const json* steel = nullptr;
    for (const json& entry : graphics["materials"])
        if (entry["type"] == "genericMaterial" && entry["name"] == "steel") steel = &entry;
    ASSERT_NE(steel, nullptr);
    // The material has a "role" as well, and must show its own value and not the one of the
    // texture it uses.
    std::map<std::string, json> material = first;
    material.insert({{"extras/code", json::array({"S-1"})}, {"extras/role", json::array({"material"})}});
    EXPECT_EQ(AttributesUnder(*steel, {"extras/", "xmp/"}), material);
}

// A number beyond a real's range is not JSON the parser reads: the file is
// refused at the format check with the parser's words, as for any other
// token it cannot read (the extras' integers and reals above arrive).
TEST(ModelDump, ANumberBeyondARealRefusesTheFileWithTheParsersMessage) {
    const std::string file = TestScratchFolder().Write("overflow.gltf", R"({"asset":{"version":"2.0"},
      "nodes":[{"extras":{"big":1e309}}]})");
    // Looks at the command's printed text, as the refusal shows there. 1e309 is beyond the largest
    // double, about 1.8e308, and the parser's wording must be passed on along with the result
    // code.
    const CliRun run = RunImport({file});
    EXPECT_NE(run.out.find("format check: result -1006"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("number overflow parsing '1e309'"), std::string::npos) << run.out;
}

// A million keys cost no more than the bound, and the cut is named.
TEST(ModelDump, ExtrasBeyondTheBoundsAreCutWithAWarning) {
    std::string keys;
    // The comma goes in front of each key but the first, giving "k0":1,"k1":1 and so on with no
    // trailing comma, which JSON would reject.
    for (int key = 0; key < 1000000; ++key) keys += (key ? ",\"k" : "\"k") + std::to_string(key) + "\":1";
    const std::string file = TestScratchFolder().Write("many-extras.gltf", R"({"asset":{"version":"2.0"},"scene":0,
      "scenes":[{"nodes":[0]}],"nodes":[{"name":"n","extras":{)" + keys + "}}]}");
    const json dump = DumpOf(file);
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "n")).size(), 1000u);
    std::vector<std::string> warnings;
    for (const json& message : dump["messages"])
        if (message["kind"] == "warning") warnings.push_back(message["text"]);
    // One warning for the node, not one for each of the 999000 values left out.
    EXPECT_EQ(warnings, std::vector<std::string>{"extras of node 0 cut to 1000 attributes, further values left out\n"});
}

// A hidden node and a spot light reach their occurrences as attributes.
TEST(ModelDump, LightsAndVisibilityBecomeNodeAttributes) {
    const std::string file = TestScratchFolder().Write("lights.gltf", R"({"asset":{"version":"2.0"},"scene":0,
      "extensionsUsed":["KHR_lights_punctual","KHR_node_visibility"],
      "extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot","name":"lamp","intensity":5,
        "spot":{"outerConeAngle":0.5},"extras":{"fixture":"F-2"}}]}},
      "scenes":[{"nodes":[0,1,2]}],
      "nodes":[{"name":"hidden","extensions":{"KHR_node_visibility":{"visible":false}}},
        {"name":"lit","extensions":{"KHR_lights_punctual":{"light":0}}},
        {"name":"past","extensions":{"KHR_lights_punctual":{"light":4294967296}}}]})");
    const json dump = DumpOf(file);
    // An index past an int is no index: never light 0, as 32 bits would read it.
    std::vector<std::string> errors;
    for (const json& message : dump["messages"]) {
        if (message["kind"] == "error") errors.push_back(message["text"]);
        else EXPECT_EQ(message["kind"], "info") << message;
    }
    // The oversized index is reported as -1, and the import goes on: the other two nodes still get
    // their attributes.
    EXPECT_EQ(errors, std::vector<std::string>{"invalid m_oModel.lights index -1\n"});
    EXPECT_TRUE(AttributesOf(*ObjectNamed(dump, "occurrence", "past")).empty());
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "hidden")),
              (std::map<std::string, json>{{"visibility/visible", json::array({0})}}));
    // The file gives neither a colour nor an inner cone angle, so white and 0 are the defaults
    // filled in. The light's own extras sit under "light/extras/", apart from extras the node
    // itself might have.
    EXPECT_EQ(AttributesOf(*ObjectNamed(dump, "occurrence", "lit")),
              (std::map<std::string, json>{{"light/color", json::array({1, 1, 1})},
                                           {"light/extras/fixture", json::array({"F-2"})},
                                           {"light/innerConeAngle", json::array({0})},
                                           {"light/intensity", json::array({5})},
                                           {"light/name", json::array({"lamp"})},
                                           {"light/outerConeAngle", json::array({0.5})},
                                           {"light/type", json::array({"spot"})}}));
}

}  // namespace
