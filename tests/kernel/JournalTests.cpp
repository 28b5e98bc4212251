// The journal of host operation calls.
#include <string>
#include <vector>

#include "tests/kernel/KernelTestSupport.h"

namespace {

using Journal = KernelTest;

// The fixture's SetUp turns the journal off, so even a whole sample read, with its many host
// calls, must leave no line.
TEST_F(Journal, RecordsNothingUntilEnabled) {
    ModelFileGuard guard{NewModelFile()};
    BuildSampleRead(*guard.modelFile);
    EXPECT_TRUE(KxJournal().empty());
}

TEST_F(Journal, RecordsTheCallsInOrderWithTheirArguments) {
    ModelFileGuard guard{NewModelFile()};
    KxModelFile& modelFile = *guard.modelFile;
    // The three occurrences are built before the journal is enabled, which keeps their
    // construction and naming out of the expected lines.
    KxRef<KxProductOccurrence> scene = NewTestOccurrence(u"scene 0");
    KxRef<KxProductOccurrence> node = NewTestOccurrence(u"n\u00f6d 1");
    // A null name makes an occurrence that the journal writes as "(unnamed)".
    KxRef<KxProductOccurrence> unnamed = NewTestOccurrence(nullptr);
    KxEnableJournal(true);
    modelFile.SetName(SharedWideString::FromWide(u"cube"));
    KxRef<KxModellerInformation> information(NewModellerInformation());
    SetModellerType(*information, 49);
    SetSettingValue(modelFile.m_settings, 1000.0);
    SetSettingCode(modelFile.m_settings, 4, true);
    AttachSharedOccurrence(*node, unnamed.Get(), 0, true);
    FinalizeOccurrence(*node);
    scene->AddChild(node.Get());
    modelFile.AddRootOccurrence(scene.Get(), true);
    // The argument is evaluated first, so RootOccurrences is recorded ahead of NewRootWrapper.
    KxRef<KxRootWrapper> wrapper(NewRootWrapper(modelFile.RootOccurrences()[0].Get()));
    ApplyReadingOption(*wrapper, 7);
    KxFinisher finisher;
    NewFinisher(finisher);
    FinisherTarget(finisher, modelFile, 7)->Finish();
    DestroyFinisher(finisher);
    {
        // The constructor records the title and the value, and the destructor records
        // DestroyModellerAttribute. The block must therefore close before the journal is turned
        // off, or the last expected line would be absent.
        LocalAttribute attribute("AlphaCutOff", {0.5});
        AddAttribute(*scene, attribute.attribute);  // the copy's work adds no lines
    }
    KxEnableJournal(false);
    SetModellerType(*information, 1);  // not recorded

    // Names are written as UTF-8, so U+00F6 appears as the bytes C3 B6. The literals are split
    // after \xb6 because the following d is a hex digit and would be read as part of the escape.
    // Whole reals print without decimals, and flags as 0 or 1.
    const std::vector<std::string> expected = {
        "SetName cube",
        "NewModellerInformation",
        "SetModellerType 49",
        "SetSettingValue 1000",
        "SetSettingCode 4 1",
        "AttachSharedOccurrence n\xc3\xb6" "d 1 <- (unnamed) 0 1",
        "FinalizeOccurrence n\xc3\xb6" "d 1",
        "AddChild scene 0 <- n\xc3\xb6" "d 1",
        "AddRootOccurrence scene 0",
        "RootOccurrences",
        "NewRootWrapper",
        "ApplyReadingOption 7",
        "NewFinisher",
        "FinisherTarget",
        "Finish",
        "DestroyFinisher",
        "SetAttributeTitle AlphaCutOff",
        "AppendRealValue 0.5 0",
        "AddAttribute scene 0 <- AlphaCutOff",
        "DestroyModellerAttribute",
    };
    EXPECT_EQ(KxJournal(), expected);
}

TEST_F(Journal, DestroyingAModelFileIsOneLine) {
    // No guard is used, since the destruction is itself the call under test.
    KxModelFile* modelFile = NewModelFile();
    BuildSampleRead(*modelFile);
    // Enabled only after the read, so that the journal holds nothing but the destruction; the
    // releases it causes inside the host add no lines.
    KxEnableJournal(true);
    DestroyModelFile(modelFile);
    EXPECT_EQ(KxJournal(), std::vector<std::string>{"DestroyModelFile"});
}

}  // namespace
