// Fault injection: refused host operations change nothing, and a refused
// allocation anywhere in a read leaves nothing behind once the model file is
// destroyed.
#include <functional>

#include "tests/kernel/KernelTestSupport.h"

namespace {

using Refusals = KernelTest;

struct RefusalCase {
    const char* name;
    KxRefusal refusal;
    // Makes one call; true when the host accepted it. Checks that a refused
    // call left its outputs and the tables as they were.
    std::function<bool()> call;
};

TEST_F(Refusals, EachRefusalRefusesOnlyTheNthCallAndChangesNothing) {
    ModelFileGuard guard{NewModelFile()};  // empties the tables at the end
    KxRef<KxRepresentationItem> item =
        BuildOnBlock<KxRepresentationItem>([](void* block) { return ConstructRepresentationItem(block); });
    KxRef<Kx3DTessData> tessellation = NewTestTessellation({0, 0, 0});
    const GlobalGraphicsData& tables = *g_kxGlobalGraphicsData;
    KxTArray<uint8_t> png;
    png.Append(1);

    const RefusalCase cases[] = {
        {"tessellation", KxRefusal::kTessellation,
         [&] {
             item->m_tessellation.Reset();
             int32_t status = item->SetTessellation(tessellation.Get());
             EXPECT_EQ(status == KE_NO_PROBLEM, item->m_tessellation.Get() == tessellation.Get());
             return status == KE_NO_PROBLEM;
         }},
        {"picture", KxRefusal::kPicture,
         [&] {
             uint32_t before = tables.pictures.Size();
             int32_t index = -1;
             int32_t status = CreatePictureFromData(2, png, &index);
             if (status != KE_NO_PROBLEM) {
                 EXPECT_EQ(status, kKxRefusedStatus);
                 EXPECT_EQ(index, -1) << "the preset index stays";
                 EXPECT_EQ(tables.pictures.Size(), before);
             }
             return status == KE_NO_PROBLEM;
         }},
        {"texture definition", KxRefusal::kTextureDefinition,
         [&] {
             KxRef<KxTextureDefinition> definition;
             int32_t status = NewTextureDefinition(0, 2, 1, 0, {}, 1, {}, {}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0.0, 1, 2, {}, definition);
             EXPECT_EQ(status == KE_NO_PROBLEM, static_cast<bool>(definition));
             return status == KE_NO_PROBLEM;
         }},
        {"texture application", KxRefusal::kTextureApplication,
         [&] {
             KxTextureApplication* application = nullptr;
             int32_t status = NewTextureApplication(0, 0, 1, &application);
             EXPECT_EQ(status == KE_NO_PROBLEM, application != nullptr);
             KxRef<KxTextureApplication> holder(application);
             return status == KE_NO_PROBLEM;
         }},
        {"graphics style", KxRefusal::kGraphicsStyle,
         [&] {
             uint32_t before = tables.styles.Size();
             KxCategory1LineStyle style;
             uint16_t index = AddGraphicsStyle(style, 0);
             EXPECT_EQ(index == 0xFFFF, tables.styles.Size() == before);
             return index != 0xFFFF;
         }},
    };
    for (const RefusalCase& refusalCase : cases) {
        SCOPED_TRACE(refusalCase.name);
        KxRefuseNth(refusalCase.refusal, 2);
        EXPECT_TRUE(refusalCase.call());
        EXPECT_FALSE(refusalCase.call());
        EXPECT_TRUE(refusalCase.call()) << "a setting refuses one call";
    }
}

TEST_F(Refusals, RefusalsAreIndependentAndClearedTogether) {
    ModelFileGuard guard{NewModelFile()};
    KxRefuseNth(KxRefusal::kPicture, 1);
    KxRefuseNth(KxRefusal::kGraphicsStyle, 1);
    KxClearFaults();
    KxCategory1LineStyle style;
    EXPECT_NE(AddGraphicsStyle(style, 0), 0xFFFF);
    KxRefuseNth(KxRefusal::kPicture, 1);
    EXPECT_NE(AddGraphicsStyle(style, 0), 0xFFFF) << "a picture refusal leaves styles alone";
    int32_t index = -1;
    EXPECT_EQ(CreatePictureFromData(2, KxTArray<uint8_t>(), &index), kKxRefusedStatus);
}

using AllocationFaults = KernelTest;

// Fails each host allocation of the sample read in turn: the read stops with
// bad_alloc there, and destroying the half-built model file gives back every
// object and block, whatever operation was under way.
TEST_F(AllocationFaults, EveryFailurePointOfAReadLeavesNothingBehind) {
    uint64_t failurePoints = 0;
    for (uint64_t nth = 1;; ++nth) {
        KxModelFile* modelFile = NewModelFile();
        KxFailNthHostAllocate(nth);
        bool failed = false;
        try {
            BuildSampleRead(*modelFile);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        KxFailNthHostAllocate(0);
        DestroyModelFile(modelFile);
        ASSERT_EQ(HostCounts::Now(), m_atStart) << "allocation " << nth;
        if (!failed) break;
        ++failurePoints;
    }
    EXPECT_GT(failurePoints, 40u) << "the sweep reached every kind of host object";
}

}  // namespace
