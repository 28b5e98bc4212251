// The host heap's accounting and the host array's growth and bounds.
#include <vector>

#include "tests/kernel/KernelTestSupport.h"

namespace {

using HostHeap = KernelTest;

TEST_F(HostHeap, CountsBlocksAndBytesOfBothKindsUntilFreed) {
    // The peak is brought down to the present use first, so that earlier allocations cannot hide
    // the one measured here.
    KxResetHeapPeak();
    const uint64_t base = KxHeapBytesInUse();
    void* single = HostAllocate(100);
    void* array = HostAllocateArray(10, 8);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(KxLiveBlockCount(), m_atStart.blocks + 2);
    // The single block adds 100 bytes and the array 10 x 8 = 80, so 180 in all.
    EXPECT_EQ(KxHeapBytesInUse(), base + 180);
    HostFree(single);
    EXPECT_EQ(KxHeapBytesInUse(), base + 80);
    EXPECT_EQ(KxHeapBytesPeak(), base + 180) << "the peak stays after a free";
    HostFreeArray(array);
    // Freeing null is accepted by both functions and changes no count.
    HostFree(nullptr);
    HostFreeArray(nullptr);
    // A reset sets the peak to the bytes now in use, not to zero, so reading the base here also
    // shows that both blocks were given back.
    KxResetHeapPeak();
    EXPECT_EQ(KxHeapBytesPeak(), base);
}

TEST_F(HostHeap, ArrayWhoseSizeOverflowsIsRefused) {
    // Four times SIZE_MAX / 2 does not fit in size_t. The product has to be checked before it is
    // used, and the refusal is a null result with no block counted.
    EXPECT_EQ(HostAllocateArray(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(KxLiveBlockCount(), m_atStart.blocks);
}

TEST_F(HostHeap, FailsExactlyTheNthSingleAllocationAndNoArray) {
    // Counting starts at this call. The array is passed over, the first two single blocks succeed,
    // the third is refused, and the setting is then used up.
    KxFailNthHostAllocate(3);
    void* array = HostAllocateArray(4, 4);  // arrays do not count towards n
    void* first = HostAllocate(8);
    void* second = HostAllocate(8);
    void* third = HostAllocate(8);
    void* fourth = HostAllocate(8);
    EXPECT_NE(array, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr) << "one failure per setting";
    // The third pointer is null, so four blocks are left to free, each through the function of its
    // own kind.
    HostFreeArray(array);
    HostFree(first);
    HostFree(second);
    HostFree(fourth);
}

TEST_F(HostHeap, ObjectNewThrowsWhenTheHeapRefusesAndCountsNothing) {
    KxFailNthHostAllocate(1);
    // Creating a host object takes a single block from the host heap, so the refusal surfaces as
    // bad_alloc before any constructor runs and no live object is counted. It also uses up the
    // setting, which lets the next creation succeed.
    EXPECT_THROW(new KxModellerInformation(), std::bad_alloc);
    KxRef<KxModellerInformation> information(new KxModellerInformation());
    EXPECT_EQ(KxLiveObjectCount(), m_atStart.objects + 1);
    EXPECT_EQ(information->m_refCount, 1);
}

TEST_F(HostHeap, CopyCountsAsALiveObjectWithItsOwnZeroCount) {
    KxRgbColor colour(0.5f, 0.25f, 1.0f);
    // The count is set by hand to a value other than zero, so that copying it by mistake would
    // show.
    colour.m_refCount = 3;
    KxRgbColor copy(colour);
    EXPECT_EQ(copy.m_refCount, 0);
    // Objects on the stack count as live too: the colour and its copy make two.
    EXPECT_EQ(KxLiveObjectCount(), m_atStart.objects + 2);
    copy = colour;
    EXPECT_EQ(copy.m_refCount, 0) << "assignment copies the value, not the holders";
    EXPECT_EQ(copy.blue, 1.0f);
}

TEST(HostHeapDeathTest, BlockGivenBackThroughTheWrongFunctionStops) {
    void* array = HostAllocateArray(2, 2);
    EXPECT_DEATH(HostFree(array), "HostFree of a block that is of the other kind");
    // The death check runs its statement in a child process, so in this process the array is still
    // allocated and has to be freed properly.
    HostFreeArray(array);
}

using HostArray = KernelTest;

TEST_F(HostArray, CapacityGrowsByTheHostRule) {
    KxTArray<uint32_t> array;
    std::vector<uint32_t> capacities;
    // The append of index 60 moves the capacity from 60 to 66, and the 66 items then fill it
    // exactly, so no further step is recorded.
    for (uint32_t item = 0; item < 66; ++item) {
        uint32_t before = array.Capacity();
        array.Append(item);
        if (array.Capacity() != before) capacities.push_back(array.Capacity());
    }
    const std::vector<uint32_t> expected = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 66};
    EXPECT_EQ(capacities, expected);
    for (uint32_t item = 0; item < 66; ++item) ASSERT_EQ(array[item], item) << "items survive each move";
}

TEST_F(HostArray, CountedItemsKeepTheirHoldersAcrossGrowthAndCopy) {
    KxRef<KxModellerInformation> information(new KxModellerInformation());
    {
        KxTArray<KxRef<KxModellerInformation>> array;
        // Twelve appends pass the capacities 5 and 10, so the references are moved to new storage
        // twice and must not gain or lose a holder on the way.
        for (int item = 0; item < 12; ++item) array.Append(information);
        KxTArray<KxRef<KxModellerInformation>> copy(array);
        // One local reference, twelve in the array and twelve in its copy make 25.
        EXPECT_EQ(information->m_refCount, 25);
    }
    EXPECT_EQ(information->m_refCount, 1);
}

TEST_F(HostArray, CopiesHoldTheirOwnItemsInExactlyTheirCount) {
    KxTArray<uint8_t> bytes;
    // The products wrap modulo 256 (item 37 gives 259, stored as 3), yet the 70 bytes all differ,
    // so an item copied to the wrong place would be noticed.
    for (uint32_t item = 0; item < 70; ++item) bytes.Append(static_cast<uint8_t>(item * 7));
    KxTArray<uint8_t> copy(bytes);
    ASSERT_EQ(copy.Size(), 70u);
    EXPECT_EQ(copy.Capacity(), 70u) << "a copy reserves its count, not the source's capacity";
    EXPECT_NE(copy.Data(), bytes.Data());
    for (uint32_t item = 0; item < 70; ++item) ASSERT_EQ(copy[item], bytes[item]);
    copy[0] = 1;
    // Item 0 of the source is 0 x 7 = 0 and must stay so after the copy's first item becomes 1.
    EXPECT_EQ(bytes[0], 0) << "the copy has storage of its own";
    const KxTArray<uint8_t> empty;
    const int64_t blocks = KxLiveBlockCount();
    const KxTArray<uint8_t> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Size(), 0u);
    EXPECT_EQ(KxLiveBlockCount(), blocks) << "an empty copy allocates nothing";
}

TEST_F(HostArray, SizesBeyondTheLimitAndIndicesOutsideTheItemsAssert) {
    KxTArray<uint8_t> array;
    array.Resize(3);
    EXPECT_EQ(array[2], 0) << "new items are value-initialised";
    // Index 3 equals the size and is the first one outside the items.
    EXPECT_THROW(array[3], KxStrongAssertFailed);
    // The const accessor is checked as well. Cut to 32 bits, this index would become 0 and pass,
    // so the bound must be tested on the full size_t value.
    EXPECT_THROW(std::as_const(array)[size_t{1} << 40], KxStrongAssertFailed);
    EXPECT_THROW(array.Reserve(kKxArrayMaxItems + 1), KxStrongAssertFailed);
    EXPECT_THROW(array.Resize(size_t{1} << 31), KxStrongAssertFailed);
    EXPECT_EQ(array.Size(), 3u) << "a refused size leaves the array as it was";
    // The refused calls above do not spoil the array; an ordinary reserve still works.
    EXPECT_NO_THROW(array.Reserve(1000));
}

TEST_F(HostArray, ClearKeepsStorageAndAssignmentFromEmptyGivesItBack) {
    KxTArray<double> array;
    array.Append(1.0);
    const int64_t blocks = KxLiveBlockCount();
    array.Clear();
    EXPECT_EQ(KxLiveBlockCount(), blocks);
    // The first append reserved five slots, and clearing drops the item but not the block.
    EXPECT_EQ(array.Capacity(), 5u);
    array = KxTArray<double>();
    // Exactly one block fewer: the array's storage is freed by the assignment, and the empty
    // source brings none of its own.
    EXPECT_EQ(KxLiveBlockCount(), blocks - 1);
}

}  // namespace
