// Meshes to part definitions: the cache, the names, and the error scope.
#include "geometry/Geometry.h"
#include "tests/geometry/GeometryFixtures.h"

namespace {

std::vector<std::string> ItemNames(const KxPartDefinition& part) {
    std::vector<std::string> names;
    for (const KxRef<KxRepresentationItem>& item : part.m_items) names.push_back(Utf8(item->m_name.Text()));
    return names;
}

// A primitive that translates: three positions.
tinygltf::Primitive GoodPrimitive(ModelBuilder& b) {
    return MakePrimitive({{"POSITION", b.AddPositions({0, 0, 0, 1, 0, 0, 0, 1, 0})}});
}
// A primitive that fails with -1008: it has no POSITION.
tinygltf::Primitive PrimitiveWithoutPositions() { return MakePrimitive({}); }

class MeshTranslatorTest : public GeometryTest {};

TEST_F(MeshTranslatorTest, TranslatesASharedMeshOnce) {
    const int mesh = m_builder.AddMesh({GoodPrimitive(m_builder)});
    KxRef<KxProductOccurrence> first = TranslateMesh(Context(), mesh);
    ASSERT_TRUE(first);
    KxEnableJournal(true);
    KxClearJournal();
    KxRef<KxProductOccurrence> second = TranslateMesh(Context(), mesh);
    const std::vector<std::string> journal = KxJournal();
    KxEnableJournal(false);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_TRUE(journal.empty()) << "a cached mesh makes no host calls";
    EXPECT_EQ(first->m_finalizeCalls, 1);
    ASSERT_TRUE(first->m_partDefinition);
    EXPECT_EQ(first->m_partDefinition->m_items.Size(), 1u);
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
}

// The host sees the mesh built in a fixed order: part definition, then
// occurrence, then per primitive the tessellation and item, which is named
// and added, and the finalising call last.
TEST_F(MeshTranslatorTest, CallsTheHostInOrder) {
    const int mesh = m_builder.AddMesh({GoodPrimitive(m_builder)});
    KxEnableJournal(true);
    KxClearJournal();
    KxRef<KxProductOccurrence> occurrence = TranslateMesh(Context(), mesh);
    const std::vector<std::string> operations = KxJournal();
    KxEnableJournal(false);
    EXPECT_EQ(operations, (std::vector<std::string>{
                              "ConstructPartDefinition",
                              "SetName mesh 0",
                              "ConstructOccurrence 0 0",
                              "SetName mesh 0",
                              "SetOccurrencePartDefinition mesh 0 <- mesh 0",
                              "ConstructTessMember",
                              "ConstructFaceRecord",
                              "ConstructRepresentationItem",
                              "SetItemKind 1000030",
                              "SetTessellation (unnamed)",
                              "SetName primitive 0",
                              "AddRepresentationItem mesh 0 <- primitive 0 0",
                              "FinalizeOccurrence mesh 0",
                          }));
}

// The part definition and the occurrence carry the mesh's name (or
// "mesh N") and its index; the occurrence is marked as a mesh's.
TEST_F(MeshTranslatorTest, NamesOccurrenceAndPartDefinitionAfterTheMesh) {
    m_builder.AddMesh({GoodPrimitive(m_builder)});
    m_builder.AddMesh({GoodPrimitive(m_builder)}, "Wheel \xC3\xA9");  // UTF-8 é
    const std::vector<std::pair<int, std::string>> rows = {{0, "mesh 0"}, {1, "Wheel \xC3\xA9"}};
    for (const auto& [mesh, name] : rows) {
        SCOPED_TRACE(name);
        KxRef<KxProductOccurrence> occurrence = TranslateMesh(Context(), mesh);
        ASSERT_TRUE(occurrence);
        ASSERT_TRUE(occurrence->m_partDefinition);
        const KxPartDefinition& part = *occurrence->m_partDefinition;
        EXPECT_EQ(Utf8(occurrence->m_name.Text()), name);
        EXPECT_EQ(Utf8(part.m_name.Text()), name);
        ASSERT_NE(part.m_graphics, nullptr);
        EXPECT_EQ(part.m_graphics->physics.sourceIndex, static_cast<uint32_t>(mesh));
        EXPECT_EQ(part.m_graphics->styleIndex, 0xFFFF);
        EXPECT_EQ(part.m_graphics->flags, 1);
        ASSERT_NE(occurrence->m_graphics, nullptr);
        EXPECT_EQ(occurrence->m_graphics->physics.sourceIndex, static_cast<uint32_t>(mesh));
        EXPECT_EQ(occurrence->m_productFlags & 2u, 2u);
        EXPECT_EQ(ItemNames(part), std::vector<std::string>{"primitive 0"});
    }
}

// A failing primitive leaves a gap in the item names and keeps the mesh from
// being finalised; the mesh is still returned and cached.
TEST_F(MeshTranslatorTest, SkipsAFailingPrimitiveAndKeepsItsPosition) {
    const int mesh =
        m_builder.AddMesh({GoodPrimitive(m_builder), PrimitiveWithoutPositions(), GoodPrimitive(m_builder)});
    KxRef<KxProductOccurrence> occurrence = TranslateMesh(Context(), mesh);
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(ItemNames(*occurrence->m_partDefinition), (std::vector<std::string>{"primitive 0", "primitive 2"}));
    EXPECT_EQ(occurrence->m_finalizeCalls, 0);
    EXPECT_EQ(FirstError(), kResultInvalidData);
    EXPECT_EQ(Context().m_geometry.meshes[static_cast<size_t>(mesh)].Get(), occurrence.Get());
}

// The read's earliest error survives a mesh that fails, and a later mesh
// without an error of its own is still finalised.
TEST_F(MeshTranslatorTest, KeepsTheFirstErrorAcrossMeshes) {
    const int failing = m_builder.AddMesh({PrimitiveWithoutPositions()});
    const int good = m_builder.AddMesh({GoodPrimitive(m_builder)});
    Context().m_firstError = kResultUnsupported;
    KxRef<KxProductOccurrence> failed = TranslateMesh(Context(), failing);
    EXPECT_EQ(FirstError(), kResultUnsupported);
    EXPECT_EQ(failed->m_finalizeCalls, 0);
    KxRef<KxProductOccurrence> translated = TranslateMesh(Context(), good);
    EXPECT_EQ(translated->m_finalizeCalls, 1);
    EXPECT_EQ(FirstError(), kResultUnsupported);
}

// Without an earlier error, the mesh's own error becomes the read's first.
TEST_F(MeshTranslatorTest, AMeshErrorBecomesTheFirstErrorWhenThereWasNone) {
    const int failing = m_builder.AddMesh({PrimitiveWithoutPositions()});
    KxRef<KxProductOccurrence> failed = TranslateMesh(Context(), failing);
    EXPECT_EQ(FirstError(), kResultInvalidData);
}

TEST_F(MeshTranslatorTest, FinalisesAMeshWithoutPrimitives) {
    const int mesh = m_builder.AddMesh({});
    KxRef<KxProductOccurrence> occurrence = TranslateMesh(Context(), mesh);
    ASSERT_TRUE(occurrence);
    ASSERT_TRUE(occurrence->m_partDefinition);
    EXPECT_TRUE(occurrence->m_partDefinition->m_items.IsEmpty());
    EXPECT_EQ(occurrence->m_finalizeCalls, 1);
    EXPECT_EQ(FirstError(), 0);
}

TEST_F(MeshTranslatorTest, RefusesMeshIndicesOutsideTheList) {
    m_builder.AddMesh({});
    for (int32_t mesh : {-1, 1}) {
        RecordingCallbacks::Clear();
        EXPECT_FALSE(TranslateMesh(Context(), mesh));
        EXPECT_EQ(Errors(), std::vector<std::string>{"invalid m_oModel.meshes index " + std::to_string(mesh) + "\n"});
        EXPECT_EQ(FirstError(), kResultInvalidData);
        EXPECT_FALSE(Context().m_geometry.meshes[0]);
    }
}

// A mesh's extras become attributes of its part definition, without the
// old warning.
TEST_F(MeshTranslatorTest, MeshExtrasBecomePartAttributes) {
    m_builder.AddMesh({});
    m_builder.model.meshes[0].extras_json_string = R"({"note": "x"})";  // the text the loader keeps
    KxRef<KxProductOccurrence> mesh = TranslateMesh(Context(), 0);
    ASSERT_EQ(mesh->m_partDefinition->m_attributes.Size(), 1u);
    EXPECT_TRUE(Warnings().empty());
}

}  // namespace
