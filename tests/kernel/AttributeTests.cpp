// Attribute records: value growth, text references and the host's copies.
#include <vector>

#include "tests/kernel/KernelTestSupport.h"

namespace {

using Attributes = KernelTest;

// Appends 67 values one at a time and records each change of capacity. The growth steps, the kept
// values and the number of constructed slots can then all be checked on one attribute.
TEST_F(Attributes, AppendGrowsByTheAttributeRuleAndKeepsEveryValue) {
    KxModellerAttribute attribute;
    std::vector<uint32_t> capacities;
    for (int index = 0; index < 67; ++index) {
        uint32_t before = attribute.m_capacity;
        AppendRealValue(attribute, index * 0.5, 0);
        if (attribute.m_capacity != before) capacities.push_back(attribute.m_capacity);
    }
    // Storage grows by five slots up to 60 and then by six. The append of index 60 finds 60 slots
    // full and moves to 66, and index 66 moves to 72, so 67 appends are the fewest that show both
    // larger steps.
    const std::vector<uint32_t> expected = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 66, 72};
    EXPECT_EQ(capacities, expected);
    ASSERT_EQ(attribute.m_count, 67u);
    for (uint32_t index = 0; index < attribute.m_count; ++index) {
        ASSERT_EQ(attribute.m_values[index].m_type, KxSingleModellerAttribute::kReal);
        // Multiples of 0.5 are exact in binary, so comparing with plain equality is sound here.
        ASSERT_EQ(attribute.m_values[index].m_value.real, index * 0.5);
    }
    // Every slot of the storage is a constructed value; the spare ones too.
    EXPECT_EQ(KxLiveObjectCount(), m_atStart.objects + 1 + 72);
    DestroyModellerAttribute(attribute);
    EXPECT_EQ(attribute.m_count, 0u);
    EXPECT_EQ(attribute.m_values, nullptr);
    // The one object left is the attribute itself, which lives on the stack until the test ends;
    // all 72 slots are gone.
    EXPECT_EQ(KxLiveObjectCount(), m_atStart.objects + 1);
}

TEST_F(Attributes, FirstValueSettersNeedAValue) {
    KxModellerAttribute attribute;
    // The setters overwrite slot 0 and do not append, so on an attribute with no values they
    // assert.
    EXPECT_THROW(SetAttributeReal(attribute, 1.0), KxStrongAssertFailed);
    EXPECT_THROW(SetAttributeInteger(attribute, 1), KxStrongAssertFailed);
    AppendRealValue(attribute, 7.0, 0);
    AppendRealValue(attribute, 8.0, 0);
    // Setting replaces the type along with the value: slot 0 goes from real 7.0 to integer 3, and
    // back to a real below.
    SetAttributeInteger(attribute, 3);
    EXPECT_EQ(attribute.m_values[0].m_type, KxSingleModellerAttribute::kInteger);
    EXPECT_EQ(attribute.m_values[0].m_value.integer, 3);
    SetAttributeReal(attribute, 0.25);
    EXPECT_EQ(attribute.m_values[0].m_type, KxSingleModellerAttribute::kReal);
    EXPECT_EQ(attribute.m_values[0].m_value.real, 0.25);
    EXPECT_EQ(attribute.m_values[1].m_value.real, 8.0) << "only the first value changes";
}

TEST_F(Attributes, TextValuesHoldTheTextUntilReplacedOrDestroyed) {
    SharedWideString text = SharedWideString::FromWide(u"textures/wood.png");
    {
        KxSingleModellerAttribute value;
        ConstructTextSingleAttribute(value, text);
        // One holder is the local handle and the other is the value.
        EXPECT_EQ(text.Count(), 2);
        KxSingleModellerAttribute copy;
        AssignSingleAttribute(copy, value);
        // Self-assignment must neither add nor drop a holder; the count of 3 below stands for the
        // handle, the value and the copy.
        AssignSingleAttribute(copy, copy);
        EXPECT_EQ(copy.m_type, KxSingleModellerAttribute::kText);
        // The copy points at the same text body; the characters are not duplicated.
        EXPECT_EQ(copy.m_value.text, text.Body());
        EXPECT_EQ(text.Count(), 3);
        SetSingleReal(copy, 2.0);  // replacing a text releases it
        EXPECT_EQ(text.Count(), 2);
        ConstructTextSingleAttribute(value, text);  // again: still one holder for the value
        EXPECT_EQ(text.Count(), 2);
        // Destroying by hand leaves the type at kNone, so the value can be constructed again and
        // its destructor does not release the text a second time.
        DestroySingleAttribute(value);
        EXPECT_EQ(value.m_type, KxSingleModellerAttribute::kNone);
        EXPECT_EQ(text.Count(), 1);
        // The value leaves the scope still holding the text, so only its destructor can bring the
        // count back from 2 to 1.
        ConstructTextSingleAttribute(value, text);
    }
    EXPECT_EQ(text.Count(), 1) << "the destructor releases a text value";
}

TEST_F(Attributes, AddAttributeKeepsAnIndependentCopy) {
    KxRef<KxPicture> picture(new KxPicture());
    SharedWideString uri = SharedWideString::FromWide(u"a.png");
    {
        KxModellerAttribute local;
        SetAttributeTitle(local, SharedWideString::FromWide(u"uri"));
        local.m_flag = 4;
        AppendRealValue(local, 1.5, 0);
        // Slot 0 already exists as the real 1.5 and is turned into a text in place, which leaves
        // the attribute's count at 1.
        ConstructTextSingleAttribute(local.m_values[0], uri);
        AddAttribute(*picture, local);
        SetAttributeReal(local, 9.0);  // a later change of the local is not seen
        // The local's storage is given back before the checks, so the picture's copy has to stand
        // on its own.
        DestroyModellerAttribute(local);
    }
    ASSERT_EQ(picture->m_attributes.Size(), 1u);
    const KxModellerAttribute& kept = *picture->m_attributes[0];
    EXPECT_EQ(std::u16string(kept.m_title.Text()), u"uri");
    EXPECT_EQ(kept.m_flag, 4);
    ASSERT_EQ(kept.m_count, 1u);
    EXPECT_EQ(kept.m_values[0].m_type, KxSingleModellerAttribute::kText);
    EXPECT_EQ(kept.m_values[0].m_value.text, uri.Body());
    // The holders are the local handle and the picture's copy; the local attribute dropped its
    // hold when its text was replaced by 9.0.
    EXPECT_EQ(uri.Count(), 2);
    // This drops the only reference to the picture, which destroys it together with its
    // attributes.
    picture.Reset();
    EXPECT_EQ(uri.Count(), 1) << "the picture's copy released its text";
}

}  // namespace
