// The per-read state: first error, error scopes and once-only warnings.
#include <stdexcept>
#include <string>

#include "boundary/TranslationContext.h"
#include "tests/boundary/GltfFixtures.h"

namespace {

// Drives a TranslationContext directly over an empty glTF model, without reading a file. A warning
// bit stays used for the life of its context, so only a new context warns again. SetFirstError and
// ErrorScope work on the same m_firstError: an open scope hides the earlier code so that its own
// failures can be told apart, and closing it decides which code remains.
class ContextTest : public HostObjectTest {
protected:
    // Must stay declared before m_context, which is constructed from it, because members are
    // initialized in declaration order.
    tinygltf::Model m_model;
    TranslationContext m_context{m_model};
};

TEST_F(ContextTest, WarnOnceIsTrueOncePerBitAndRejectsBitFive) {
    for (size_t bit = 0; bit < 5; ++bit) EXPECT_TRUE(m_context.WarnOnce(bit)) << bit;
    for (size_t bit = 0; bit < 5; ++bit) EXPECT_FALSE(m_context.WarnOnce(bit)) << bit;
    try {
        m_context.WarnOnce(5);
        FAIL() << "bit 5 accepted";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid bitset position");
    }
    // A new read asks again.
    TranslationContext next(m_model);
    EXPECT_TRUE(next.WarnOnce(kWarnExtras));
}

TEST_F(ContextTest, ExtrasWarnOnlyForValuesThatAreNotNull) {
    // A null value must not use up the warning, or the real extras after it would go unreported.
    m_context.WarnExtras(tinygltf::Value());
    EXPECT_TRUE(RecordingCallbacks::Messages().empty());
    m_context.WarnExtras(tinygltf::Value(1));
    m_context.WarnExtras(tinygltf::Value(std::string("again")));
    EXPECT_EQ(RecordingCallbacks::Warnings(), std::vector<std::string>{"extras are not supported"});
}

TEST_F(ContextTest, FirstErrorKeepsTheEarliestCode) {
    m_context.SetFirstError(kResultInvalidData);
    m_context.SetFirstError(kResultUnsupported);
    EXPECT_EQ(m_context.m_firstError, kResultInvalidData);
}

TEST_F(ContextTest, ScopesReportOwnFailureAndKeepTheReadsEarliestError) {
    struct Row {
        int32_t before;  // first error when the scope opens
        int32_t inside;  // recorded inside, 0 for none
        int32_t after;   // first error once it closed
    };
    // In the third row the scope opens over kResultParseFailed, sees a clean state, records
    // kResultInvalidData, and on closing the earlier code returns. In the second there is nothing
    // earlier, so the inner code survives.
    const Row rows[] = {
        {0, 0, 0},
        {0, kResultInvalidData, kResultInvalidData},
        {kResultParseFailed, kResultInvalidData, kResultParseFailed},
        {kResultParseFailed, 0, kResultParseFailed},
    };
    for (const Row& row : rows) {
        m_context.m_firstError = row.before;
        {
            ErrorScope scope(m_context);
            EXPECT_FALSE(scope.Failed()) << "a scope starts clean";
            if (row.inside != 0) m_context.SetFirstError(row.inside);
            EXPECT_EQ(scope.Failed(), row.inside != 0);
            {
                ErrorScope inner(m_context);
                EXPECT_FALSE(inner.Failed()) << "an earlier failure of the outer scope does not leak in";
            }
            EXPECT_EQ(scope.Failed(), row.inside != 0) << "a clean inner scope leaves the outer state";
        }
        EXPECT_EQ(m_context.m_firstError, row.after) << row.before << " " << row.inside;
    }
}

TEST_F(ContextTest, ClosingTwiceRestoresOnce) {
    m_context.m_firstError = kResultUnsupported;
    ErrorScope scope(m_context);
    scope.Close();
    m_context.m_firstError = 0;  // a later scope's business
    // A second restore would bring kResultUnsupported back over the 0 set in between.
    scope.Close();
    EXPECT_EQ(m_context.m_firstError, 0);
}

}  // namespace
