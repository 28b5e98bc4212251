// The decoders of compressed geometry run before the translation, on the
// read's context: a stream they cannot use gives its message and records
// -1008 as the read's first error, like a translator's fault; a sound file
// records nothing.
#include "boundary/EntryPoints.h"
#include "geometry/CompressedGeometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

// Gives element the extension object `json` under `name`, as the loader
// leaves it: in the typed map and in the kept JSON text the decoders read.
template <class Element>
void SetExtension(Element& element, const char* name, const std::string& json) {
    element.extensions[name] = tinygltf::Value(tinygltf::Value::Object{});
    element.extensions_json_string = std::string("{\"") + name + "\":" + json + "}";
}

class CompressedDecoderReport : public GeometryTest {
protected:
    // Both decoders over the model, as the read driver runs them.
    void Decode() {
        DecodeMeshoptViews(Context(), m_builder.model);
        DecodeDracoPrimitives(Context(), m_builder.model);
    }
    tinygltf::BufferView& View(int index) { return m_builder.model.bufferViews[static_cast<size_t>(index)]; }
};

TEST_F(CompressedDecoderReport, UnusableStreamsRecordTheirCodeWithTheirMessage) {
    struct Row {
        const char* name;
        const char* meshopt;  // the view's extension, or null
        const char* draco;    // the primitive's extension, or null
        const char* error;    // the one message, or null
    };
    const Row rows[] = {
        {"meshopt mode that does not exist",
         R"({"buffer":0,"byteLength":4,"byteStride":4,"count":1,"mode":"STRIPS"})", nullptr,
         "invalid EXT_meshopt_compression in buffer view 0: unknown mode \"STRIPS\"\n"},
        {"meshopt stream outside its buffer",
         R"({"buffer":0,"byteOffset":2,"byteLength":64,"byteStride":4,"count":1,"mode":"ATTRIBUTES"})", nullptr,
         "invalid EXT_meshopt_compression in buffer view 0: its bytes lie outside buffer 0\n"},
        {"draco extension without a buffer view", nullptr, R"({"attributes":{"POSITION":0}})",
         "invalid KHR_draco_mesh_compression in mesh 0 primitive 0: no bufferView\n"},
        {"draco stream that does not decode", nullptr, R"({"bufferView":0,"attributes":{"POSITION":0}})",
         nullptr},  // message from libdraco: only its prefix is checked
        {"no compressed element", nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_builder = ModelBuilder();
        m_context.reset();
        RecordingCallbacks::Clear();
        const int positions = m_builder.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        const int view = m_builder.model.accessors[static_cast<size_t>(positions)].bufferView;
        View(view).byteLength = 36;  // the positions, which no Draco stream is
        if (row.meshopt != nullptr) SetExtension(View(view), kMeshoptExtension, row.meshopt);
        tinygltf::Primitive primitive = MakePrimitive({{"POSITION", positions}});
        if (row.draco != nullptr) SetExtension(primitive, kDracoExtension, row.draco);
        m_builder.AddMesh({primitive});

        Decode();
        const bool fails = row.meshopt != nullptr || row.draco != nullptr;
        EXPECT_EQ(FirstError(), fails ? kResultInvalidData : 0);
        ASSERT_EQ(Errors().size(), fails ? 1u : 0u);
        if (!fails) continue;
        const std::string expected = row.error != nullptr
                                         ? row.error
                                         : "invalid KHR_draco_mesh_compression in mesh 0 primitive 0: the stream "
                                           "does not decode (";
        EXPECT_EQ(Errors()[0].substr(0, expected.size()), expected);
    }
}

// The decoders run before any error scope, so their code is still the read's
// first error when the scenes have been translated.
TEST_F(CompressedDecoderReport, TheDecodersCodeIsTheFirstErrorTheTranslationReturns) {
    const int positions = m_builder.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    tinygltf::Primitive primitive = MakePrimitive({{"POSITION", positions}});
    SetExtension(primitive, kDracoExtension, R"({"attributes":{}})");
    m_builder.AddMesh({primitive});
    Decode();
    KxModelFile* modelFile = NewModelFile();
    EXPECT_EQ(TranslateScenes(Context(), *modelFile), kResultInvalidData);
    DestroyModelFile(modelFile);
}

}  // namespace
