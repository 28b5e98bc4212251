// The edits of the main file's JSON for what glTF allows and tinygltf 2.7.0
// refuses, undone in the parsed model (boundary/ParserRepairs.h): index
// accessors without a usable buffer view (every Draco-compressed file has
// them) and the data-less fallback buffers of EXT_meshopt_compression. Driven
// through the guarded loader, as the document cache loads a file, in both
// forms; tinygltf's defaults on the same file show the fault each repair
// mends, and on what needs no repair the outcome is theirs.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/ParserRepairs.h"
#include "tests/common/GltfBuilders.h"
#include "tests/common/ScratchFolder.h"
#include "tests/boundary/GuardedLoad.h"

namespace {

// One triangle: positions (36 bytes), then three 16-bit indices.
Bytes TriangleBuffer() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    Bytes bytes(sizeof positions + sizeof indices);
    std::memcpy(bytes.data(), positions, sizeof positions);
    std::memcpy(bytes.data() + sizeof positions, indices, sizeof indices);
    return bytes;
}

// The triangle's buffer first: a data uri in a .gltf, the BIN chunk in a
// .glb. Texts beyond ASCII and reals that are not integers show a rewrite
// of the JSON that changed what the parser reads.
struct Document {
    Document(bool binaryForm, std::string meshesJson, std::string buffersAfter = "", std::string viewsAfter = "")
        : binary(binaryForm), meshes(std::move(meshesJson)), moreBuffers(std::move(buffersAfter)),
          moreViews(std::move(viewsAfter)) {}

    bool binary;
    std::string meshes;       // the "meshes" member's value
    std::string moreBuffers;  // entries after the triangle's buffer
    std::string moreViews;    // entries after the triangle's two views

    std::string Json() const {
        const std::string triangleBuffer =
            binary ? R"({"byteLength":42})"
                   : R"({"byteLength":42,"uri":"data:application/octet-stream;base64,)" + Base64(TriangleBuffer()) +
                         "\"}";
        return R"({"asset":{"version":"2.0","copyright":"© Ørvel ☕"},"extras":{"scale":0.1,"tags":["α","β"]},
"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"name":"Kübel"}],"meshes":)" + meshes + R"(,
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
{"componentType":5123,"count":3,"type":"SCALAR"},
{"bufferView":9,"componentType":5123,"count":3,"type":"SCALAR"},
{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6})" + moreViews + R"(],
"buffers":[)" + triangleBuffer + moreBuffers + "]}";
    }
    std::string File() const { return binary ? Glb(Json(), TriangleBuffer()) : Json(); }
    const char* Name() const { return binary ? "model.glb" : "model.gltf"; }
};

// Mesh 0 with a primitive whose indices are the accessor under test and
// one with the sound index accessor 3, which the repair must leave alone.
std::string TwoPrimitives(int indices) {
    return R"([{"primitives":[{"attributes":{"POSITION":0},"indices":)" + std::to_string(indices) +
           R"(},{"attributes":{"POSITION":0},"indices":3}]}])";
}

// The indices set aside and put back: the file loads in both forms, every
// primitive keeps its indices, and the rest of the model is what the
// defaults parse from the same document without the refused member.
TEST(ParserRepairs, IndexAccessorsWithoutAViewAreSetAsideAndPutBack) {
    struct Row {
        const char* name;
        int accessor;
    } rows[] = {{"no view", 1}, {"view beyond the list", 2}};
    const ScratchFolder folder;
    for (const Row& row : rows) {
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (binary ? ", .glb" : ", .gltf"));
            Document document{binary, TwoPrimitives(row.accessor)};
            const std::string path = folder.Write(document.Name(), document.File());
            const LoadOutcome defaults = LoadWithDefaults(path);
            ASSERT_FALSE(defaults.ok) << "the fault: tinygltf refuses the whole file";
            EXPECT_TRUE(IsIndexViewRefusal(defaults.err)) << defaults.err;

            const LoadOutcome guarded = LoadGuarded(path);
            ASSERT_TRUE(guarded.ok) << guarded.err;
            EXPECT_EQ(guarded.err, "");
            EXPECT_EQ(guarded.warn, "");
            EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);

            Document without = document;
            without.meshes = R"([{"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":0},"indices":3}]}])";
            const std::string withoutPath = folder.Write(std::string("without-") + document.Name(), without.File());
            LoadOutcome expected = LoadWithDefaults(withoutPath);
            ASSERT_TRUE(expected.ok) << expected.err;
            expected.model.meshes[0].primitives[0].indices = row.accessor;
            EXPECT_TRUE(guarded.model == expected.model) << "the rewritten JSON parses to the same model";
            ASSERT_EQ(guarded.model.buffers.size(), 1u);
            EXPECT_EQ(guarded.model.buffers[0].data, TriangleBuffer());
        }
    }
}

// An index beyond the accessor list is no missing view: the parser's
// refusal stands, with its own message, in both forms.
TEST(ParserRepairs, AnIndexBeyondTheAccessorsIsStillRefused) {
    const ScratchFolder folder;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? ".glb" : ".gltf");
        Document document{binary, TwoPrimitives(99)};
        const std::string path = folder.Write(document.Name(), document.File());
        const LoadOutcome defaults = LoadWithDefaults(path);
        const LoadOutcome guarded = LoadGuarded(path);
        EXPECT_FALSE(guarded.ok);
        EXPECT_EQ(guarded.err, defaults.err);
        EXPECT_NE(guarded.err.find("primitive indices accessor out of bounds"), std::string::npos) << guarded.err;
        EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
    }
}

// A fallback buffer of EXT_meshopt_compression has no data of its own.
// tinygltf refuses it in a .gltf for its missing uri, and in a .glb gives
// it the BIN chunk; after the repair it is empty, so that nothing is ever
// read from it, and every other buffer keeps its bytes.
TEST(ParserRepairs, MeshoptFallbackBuffersArriveEmpty) {
    const std::string fallback = R"({"byteLength":40,"extensions":{"EXT_meshopt_compression":{"fallback":true}}})";
    const std::string view = R"(,{"buffer":1,"byteLength":40})";
    struct Row {
        const char* name;
        bool binary;
    } rows[] = {{"beside a data uri", false}, {"beside the BIN chunk", true}};
    const ScratchFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document document{row.binary, TwoPrimitives(3), "," + fallback, view};
        const std::string path = folder.Write(document.Name(), document.File());
        const LoadOutcome defaults = LoadWithDefaults(path);
        if (row.binary) {
            ASSERT_TRUE(defaults.ok) << defaults.err;
            EXPECT_FALSE(defaults.model.buffers[1].data.empty()) << "the fault: the defaults give it bytes";
        } else {
            EXPECT_FALSE(defaults.ok) << "the fault: the defaults refuse the file";
            EXPECT_NE(defaults.err.find("'uri' is missing"), std::string::npos) << defaults.err;
        }
        const LoadOutcome guarded = LoadGuarded(path);
        ASSERT_TRUE(guarded.ok) << guarded.err;
        EXPECT_EQ(guarded.err, "");
        EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
        ASSERT_EQ(guarded.model.buffers.size(), 2u);
        EXPECT_EQ(guarded.model.buffers[0].data, TriangleBuffer());
        EXPECT_TRUE(guarded.model.buffers[1].data.empty());
        EXPECT_EQ(guarded.model.buffers[1].uri, "");
        ASSERT_EQ(guarded.model.bufferViews.size(), 3u);
        EXPECT_EQ(guarded.model.bufferViews[2].buffer, 1);
    }
}

// The fallback buffer alone in a .glb, as buffer 0: tinygltf copies the BIN
// chunk into it; the repair leaves it empty.
TEST(ParserRepairs, AFallbackBufferNeverTakesTheBinChunk) {
    const ScratchFolder folder;
    const std::string json = R"({"asset":{"version":"2.0"},
"buffers":[{"byteLength":42,"extensions":{"EXT_meshopt_compression":{"fallback":true}}}],
"bufferViews":[{"buffer":0,"byteLength":42}]})";
    const std::string path = folder.Write("fallback-first.glb", Glb(json, TriangleBuffer()));
    const LoadOutcome defaults = LoadWithDefaults(path);
    ASSERT_TRUE(defaults.ok) << defaults.err;
    EXPECT_EQ(defaults.model.buffers[0].data, TriangleBuffer()) << "the fault: the defaults give it the BIN chunk";
    const LoadOutcome guarded = LoadGuarded(path);
    ASSERT_TRUE(guarded.ok) << guarded.err;
    ASSERT_EQ(guarded.model.buffers.size(), 1u);
    EXPECT_TRUE(guarded.model.buffers[0].data.empty());
}

// What the repairs must leave to the parser: a buffer that is no fallback
// (its flag false), a fallback with a uri of its own, and texts the repair
// cannot rewrite load exactly as with the defaults.
TEST(ParserRepairs, WhatNeedsNoRepairLoadsAsWithTheDefaults) {
    // A second buffer of 40 bytes with the fallback flag, with or without
    // data of its own.
    const auto secondBuffer = [](const char* flag, bool withUri) {
        const std::string uri = withUri ? R"("uri":"data:application/octet-stream;base64,)" + Base64(Bytes(40, 7)) + "\"," : "";
        return Document{false, TwoPrimitives(3),
                        R"(,{"byteLength":40,)" + uri + R"("extensions":{"EXT_meshopt_compression":{"fallback":)" + flag +
                            "}}}"}
            .File();
    };
    struct Row {
        const char* name;
        std::string bytes;
        const char* fileName;
    } rows[] = {
        {"flag false without data", secondBuffer("false", false), "flag-false.gltf"},
        {"fallback with data", secondBuffer("true", true), "with-uri.gltf"},
        {"not JSON but naming a fallback", R"({"asset":{"version":"2.0"},"buffers":[{"fallback":true,})", "broken.gltf"},
        // The container's JSON chunk claims more than the file holds.
        {"chunk beyond the file",
         [] {
             std::string glb = Document{true, TwoPrimitives(1)}.File();
             glb[12] = static_cast<char>(0xF0);  // chunk length low byte
             glb[13] = static_cast<char>(0xFF);
             return glb;
         }(),
         "chunk-beyond.glb"},
        // The header's total length is shorter than the JSON chunk.
        {"total shorter than the chunk",
         [] {
             std::string glb = Document{true, TwoPrimitives(1)}.File();
             glb[8] = 24;
             glb[9] = glb[10] = glb[11] = 0;
             return glb;
         }(),
         "total-short.glb"},
    };
    const ScratchFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.Write(row.fileName, row.bytes);
        const LoadOutcome defaults = LoadWithDefaults(path);
        const LoadOutcome guarded = LoadGuarded(path);
        EXPECT_EQ(guarded.ok, defaults.ok) << guarded.err;
        EXPECT_EQ(guarded.err, defaults.err);
        EXPECT_EQ(guarded.warn, defaults.warn);
        EXPECT_TRUE(guarded.reported.empty()) << Joined(guarded.reported);
        if (defaults.ok) {
            EXPECT_TRUE(WithKeptImagesDecoded(guarded.model) == defaults.model);
        }
    }
}

}  // namespace
