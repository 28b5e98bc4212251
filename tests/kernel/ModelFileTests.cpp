// The model file's ownership of what a read builds, and the product
// structure operations.
#include "tests/kernel/KernelTestSupport.h"

namespace {

using ModelFileOwnership = KernelTest;

// Builds the sample read, checks who holds what while the model file lives, then destroys it and
// expects the host counts of the start of the test.
TEST_F(ModelFileOwnership, DestroyingTheModelFileGivesBackEverythingOnce) {
    ModelFileGuard guard{NewModelFile()};
    SampleRead read = BuildSampleRead(*guard.modelFile);

    // Holders as the read left them: the scene is held by the root list and
    // its wrapper, the mesh occurrence by the two nodes, the camera by the
    // four views' display parameters and by each node's camera list once.
    EXPECT_EQ(read.scene->m_refCount, 2);
    EXPECT_EQ(read.mesh->m_refCount, 2);
    EXPECT_EQ(read.camera->m_refCount, 6);
    ASSERT_EQ(read.scene->m_children.Size(), 2u);
    const KxProductOccurrence& node = *read.scene->m_children[0];
    EXPECT_EQ(node.m_views.Size(), 2u) << "a view added twice is kept once";
    EXPECT_EQ(node.m_cameras.Size(), 1u) << "two views on one camera list it once";
    EXPECT_EQ(node.m_shared[0].occurrence.Get(), read.mesh);
    // The count is -1 and not a number of holders, the same mark that display parameters carry
    // once a KxOwned has taken them.
    EXPECT_EQ(node.m_location->m_refCount, -1);
    // Element 13 is column 3, row 1 (3 x 4 + 1), which is the y part of the translation.
    EXPECT_EQ(node.m_location->m_matrix.m[13], 2);
    EXPECT_EQ(read.mesh->m_partDefinition->m_items.Size(), 2u);
    EXPECT_EQ(read.mesh->m_partDefinition->m_items[1]->m_tessellation->m_faces.Size(), 1u);

    // This reference is used again after the model file is destroyed: the destruction empties the
    // tables but leaves the global object in place.
    const GlobalGraphicsData& tables = *g_kxGlobalGraphicsData;
    ASSERT_EQ(tables.materials.Size(), 3u);
    // The cast is unchecked and relies on entry 2 being a texture application, the newest of the
    // three entries.
    const auto& last = static_cast<const KxTextureApplication&>(*tables.materials[2]);
    EXPECT_EQ(last.m_next, 1u) << "the newest application links back to the older one";
    EXPECT_EQ(tables.materials[0]->m_attributes.Size(), 2u);
    ASSERT_EQ(tables.styles.Size(), 1u);
    const KxCategory1LineStyle& style = *tables.styles[0];
    // The style names the newest application, entry 2, from which m_next leads on to entry 1.
    EXPECT_EQ(style.m_materialIndex, 2u);
    EXPECT_TRUE(style.m_hasTransparency);
    EXPECT_EQ(style.m_transparency, 191);
    EXPECT_EQ(std::u16string(style.m_name.Text()), u"material 0") << "the table's copy keeps the name";
    EXPECT_EQ(style.m_attributes.Size(), 1u);
    ASSERT_NE(style.m_graphics, nullptr);
    EXPECT_EQ(tables.pictures[0]->m_data.Size(), 4u);

    // Destroyed by hand so that the checks can follow within the test. From here on the raw
    // pointers in the sample read dangle and must not be used.
    DestroyModelFile(guard.modelFile);
    // Without this the guard's destructor would destroy the same model file a second time.
    guard.modelFile = nullptr;
    EXPECT_TRUE(tables.materials.IsEmpty());
    EXPECT_TRUE(tables.styles.IsEmpty());
    EXPECT_EQ(HostCounts::Now(), m_atStart);
}

using ProductStructure = KernelTest;

TEST_F(ProductStructure, OccurrenceKeepsWhatItIsGiven) {
    KxRef<KxProductInformation> info =
        BuildOnBlock<KxProductInformation>([](void* block) { return ConstructProductInformation(block); });
    // The two numbers differ in size and sign, so swapped or narrowed arguments would show in the
    // checks below.
    KxRef<KxProductOccurrence> occurrence = BuildOnBlock<KxProductOccurrence>(
        [&](void* block) { return ConstructOccurrence(block, info.Get(), 3, -4); });
    EXPECT_EQ(occurrence->m_information.Get(), info.Get());
    // The holders are the local reference and the occurrence.
    EXPECT_EQ(info->m_refCount, 2);
    EXPECT_EQ(occurrence->m_constructArguments[0], 3);
    EXPECT_EQ(occurrence->m_constructArguments[1], -4);
    KxRef<KxProductOccurrence> shared = NewTestOccurrence(u"mesh 0");
    AttachSharedOccurrence(*occurrence, shared.Get(), 5, false);
    ASSERT_EQ(occurrence->m_shared.Size(), 1u);
    EXPECT_EQ(occurrence->m_shared[0].option, 5);
    EXPECT_FALSE(occurrence->m_shared[0].flag);
    FinalizeOccurrence(*occurrence);
    // Finalizing twice is allowed, and each call is counted.
    FinalizeOccurrence(*occurrence);
    EXPECT_EQ(occurrence->m_finalizeCalls, 2);
    for (int value = 0; value < 7; ++value) EXPECT_GT(kKxProductDefaultValues[value], 0);
    const double defaults[7] = {ProductDefaultValue1(), ProductDefaultValue2(), ProductDefaultValue3(),
                                ProductDefaultValue4(), ProductDefaultValue5(), ProductDefaultValue6(),
                                ProductDefaultValue7()};
    for (int value = 0; value < 7; ++value) {
        EXPECT_EQ(defaults[value], kKxProductDefaultValues[value]);
        // Each value is compared with those before it, so every pair is covered once. As all seven
        // differ, a function returning its neighbour's value cannot pass.
        for (int other = 0; other < value; ++other) EXPECT_NE(defaults[value], defaults[other]);
    }
}

TEST_F(ProductStructure, NullObjectsWhereOneMustExistAssert) {
    // The receivers are real objects, so in the member calls below the null argument is the only
    // thing that can assert.
    KxRef<KxProductOccurrence> occurrence = NewTestOccurrence(u"node 0");
    KxRef<KxPartDefinition> part =
        BuildOnBlock<KxPartDefinition>([](void* block) { return ConstructPartDefinition(block); });
    KxRef<KxRepresentationItem> item =
        BuildOnBlock<KxRepresentationItem>([](void* block) { return ConstructRepresentationItem(block); });
    ModelFileGuard guard{NewModelFile()};
    EXPECT_THROW(occurrence->AddChild(nullptr), KxStrongAssertFailed);
    EXPECT_THROW(AttachSharedOccurrence(*occurrence, nullptr, 0, true), KxStrongAssertFailed);
    EXPECT_THROW(SetOccurrencePartDefinition(*occurrence, nullptr), KxStrongAssertFailed);
    EXPECT_THROW(AddView(*occurrence, nullptr), KxStrongAssertFailed);
    EXPECT_THROW(part->AddRepresentationItem(nullptr, 0), KxStrongAssertFailed);
    EXPECT_THROW(item->SetTessellation(nullptr), KxStrongAssertFailed);
    EXPECT_THROW(guard.modelFile->AddRootOccurrence(nullptr, true), KxStrongAssertFailed);
    EXPECT_THROW(NewRootWrapper(nullptr), KxStrongAssertFailed);
    EXPECT_THROW(AddMaterialEntry(nullptr, 0, 0), KxStrongAssertFailed);
    // Here the information is valid and the block is null, so the assertion concerns the block.
    EXPECT_THROW(ConstructOccurrence(nullptr, occurrence->m_information.Get(), 0, 0), KxStrongAssertFailed);
    EXPECT_THROW(ConstructTessMember(nullptr), KxStrongAssertFailed);
    // The assertion comes before any change: a refused null leaves no empty entry in the child or
    // root list.
    EXPECT_TRUE(occurrence->m_children.IsEmpty());
    EXPECT_TRUE(guard.modelFile->m_roots.IsEmpty());
}

TEST_F(ProductStructure, SharedDisplayParametersAreCopiedWithTheirCamera) {
    KxRef<KxCamera> camera = NewTestCamera();
    // 12345.0 is the fifth number passed after the camera's three points, hence index 4.
    EXPECT_EQ(camera->m_values[4], 12345.0);
    KxRef<KxSceneDisplayParameters> shared(new KxSceneDisplayParameters());
    shared->m_camera = camera;
    shared->m_firstFlag = 1;
    shared->SetName(SharedWideString::FromWide(u"parameters"));
    KxOwned<KxSceneDisplayParameters> owner;
    owner.Take(shared.Get());  // already held: the owner gets a copy
    ASSERT_NE(owner.Get(), shared.Get());
    // The copy does not take over the source's count; it gets the -1 of an object with a single
    // owner.
    EXPECT_EQ(owner->m_refCount, -1);
    EXPECT_EQ(owner->m_camera.Get(), camera.Get());
    // The local reference, the shared parameters and the owner's copy each hold the camera, so it
    // is shared and not duplicated.
    EXPECT_EQ(camera->m_refCount, 3);
    EXPECT_EQ(owner->m_firstFlag, 1);
    EXPECT_EQ(owner->m_minusOne, -1);
    // The name is shared in the same way: both parameters point at one text body.
    EXPECT_EQ(owner->m_name.Body(), shared->m_name.Body());
}

TEST_F(ProductStructure, FinisherFinishesTheModelFileItWasGiven) {
    ModelFileGuard guard{NewModelFile()};
    KxFinisher finisher;
    NewFinisher(finisher);
    // The option is handed over here, while Finish takes no argument; the 9 must reach the model
    // file through the target.
    KxFinishTarget* target = FinisherTarget(finisher, *guard.modelFile, 9);
    ASSERT_NE(target, nullptr);
    target->Finish();
    EXPECT_EQ(guard.modelFile->m_finishCalls, 1);
    EXPECT_EQ(guard.modelFile->m_finishOption, 9);
    DestroyFinisher(finisher);
    SetSettingValue(guard.modelFile->m_settings, 1000.0);
    SetSettingCode(guard.modelFile->m_settings, 4, true);
    EXPECT_EQ(guard.modelFile->m_settings.value, 1000.0);
    EXPECT_EQ(guard.modelFile->m_settings.code, 4);
    EXPECT_TRUE(guard.modelFile->m_settings.codeFlag);
}

}  // namespace

// A chain of occurrences as deep as a valid file may make: destroying it must
// not recurse once per level (a host thread's stack, or the sanitizer's
// larger frames, would not hold 200,000 levels).
TEST_F(ModelFileOwnership, DestroyingADeepChainDoesNotRecursePerLevel) {
    ModelFileGuard guard{NewModelFile()};
    KxRef<KxProductOccurrence> root = NewTestOccurrence(u"root");
    // A raw pointer is enough to walk down, because each occurrence is held by the one above it
    // and the first by the root reference.
    KxProductOccurrence* parent = root.Get();
    for (int level = 0; level < 200000; ++level) {
        KxRef<KxProductOccurrence> child = NewTestOccurrence(u"link");
        // The child must be attached before the iteration ends, since its local reference is
        // dropped there and the parent's list becomes its only holder.
        parent->AddChild(child.Get());
        parent = child.Get();
    }
    KxRef<KxProductOccurrence> shared = NewTestOccurrence(u"shared");
    // Attached at the deepest level, so its count tells whether the destruction got all the way
    // down.
    AttachSharedOccurrence(*parent, shared.Get(), 0, true);
    guard.modelFile->AddRootOccurrence(root.Get(), true);
    // Dropped after the model file has taken the root. The file is then the only holder, and
    // destroying it has to take down the whole chain; with this reference kept, nothing would be
    // torn down.
    root.Reset();
    // One holder is the local reference, the other the last link of the chain.
    EXPECT_EQ(shared->m_refCount, 2);
    DestroyModelFile(guard.modelFile);
    guard.modelFile = nullptr;
    EXPECT_EQ(shared->m_refCount, 1) << "the shared occurrence outlives the tree that attached it";
}
