// The load-file entry: one file entry named after the file.
#include "boundary/EntryPoints.h"
#include "tests/boundary/GltfFixtures.h"

namespace {

std::string Utf8(const SharedWideString& text) {
    // The converted text stays in a local until the returned string has copied it. Null data
    // becomes "", because a std::string must not be built from a null pointer.
    const TString converted(text.Text());
    return converted.Data() != nullptr ? converted.Data() : "";
}

class LoadFileTest : public HostObjectTest {};

TEST_F(LoadFileTest, EntryCarriesNameWithoutFolderAndLastExtension) {
    KxInfoLoadFile record;
    // Two dots show that only the last extension goes: "Robot.arm.glb" gives "Robot.arm".
    record.filePath = SharedWideString::FromWide(u"C:\\data\\Robot.arm.glb");
    // A nonzero start value, so the 0 expected below proves that the call writes the status.
    record.status = 77;
    EXPECT_EQ(OrvelLoadFile(record), 0);
    EXPECT_EQ(record.status, 0);
    ASSERT_EQ(record.fileEntries.Size(), 1u);
    const LoadFileEntry& entry = record.fileEntries[0];
    EXPECT_EQ(entry.status, -1001);
    EXPECT_EQ(Utf8(entry.name), "Robot.arm");
    EXPECT_TRUE(entry.firstList.IsEmpty());
    EXPECT_TRUE(entry.secondList.IsEmpty());
    EXPECT_FALSE(entry.firstText.HasText());
    EXPECT_FALSE(entry.secondText.HasText());
    EXPECT_EQ(entry.word16, 0);
    EXPECT_EQ(entry.word32, 0u);
}

TEST_F(LoadFileTest, SecondCallLeavesOneEntry) {
    KxInfoLoadFile record;
    record.filePath = SharedWideString::FromWide(u"/models/first.gltf");
    OrvelLoadFile(record);
    record.filePath = SharedWideString::FromWide(u"/models/second.gltf");
    // The same record again: its entry must be replaced, not joined by another.
    OrvelLoadFile(record);
    ASSERT_EQ(record.fileEntries.Size(), 1u);
    EXPECT_EQ(Utf8(record.fileEntries[0].name), "second");
}

TEST_F(LoadFileTest, RecordWithoutPathGetsEntryWithEmptyName) {
    KxInfoLoadFile record;
    EXPECT_EQ(OrvelLoadFile(record), 0);
    ASSERT_EQ(record.fileEntries.Size(), 1u);
    // Utf8 maps null data to "" too, so this accepts a name with or without text.
    EXPECT_EQ(Utf8(record.fileEntries[0].name), "");
    EXPECT_EQ(record.fileEntries[0].status, -1001);
}

}  // namespace
