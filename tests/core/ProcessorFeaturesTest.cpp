/*
 * Checks how a limit on the processor feature level is read from text and how it combines with
 * what the machine can do. The first test covers the text side: a value gives a level, and a
 * level's name parses back to it. The second sets the limit through a scope object and compares
 * the query functions with limit and hardware together.
 */
#include <gtest/gtest.h>

#include "ProcessorLevels.h"
#include "core/ProcessorFeatures.h"

#include <string>

namespace {

TEST(ProcessorFeaturesTest, TheEnvironmentValueSetsTheLimit)
{
    // Case is ignored, but the whole text must match: "avx2 " with its trailing space falls back
    // to pflAvx512, like an unset value.
    const struct {
        const char *value;
        TProcessorFeatureLevel expected;
    } cases[] = {
        {nullptr, pflAvx512}, {"", pflAvx512},       {"scalar", pflScalar}, {"SSE2", pflSse2},
        {"Avx2", pflAvx2},    {"avx512", pflAvx512}, {"avx", pflAvx512},    {"avx2 ", pflAvx512},
        {"scalarx", pflAvx512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        EXPECT_EQ(processorFeatureLimitFor(c.value), c.expected);
    }
    for (TProcessorFeatureLevel level : allProcessorLevels) {
        TProcessorFeatureLevel parsed = pflScalar;
        ASSERT_TRUE(parseProcessorFeatureLevel(processorFeatureLevelName(level), parsed));
        EXPECT_EQ(parsed, level);
    }
}

// The limit caps every answer, and a limit above what the processor has changes nothing.
TEST(ProcessorFeaturesTest, TheLimitCapsWhatTheProcessorOffers)
{
    for (TProcessorFeatureLevel level : allProcessorLevels) {
        SCOPED_TRACE(processorFeatureLevelName(level));
        TProcessorLimitScope limit(level);
        EXPECT_EQ(processorFeatureLimit(), level);
        EXPECT_EQ(processorAllowsSse2(), level >= pflSse2 && processorSupportsLevel(pflSse2));
        EXPECT_EQ(processorHasAvx2(), level >= pflAvx2 && processorSupportsLevel(pflAvx2));
        if (level < pflAvx512) {
            EXPECT_FALSE(processorHasAvx512Vbmi());
            EXPECT_FALSE(processorHasAvx512VlBmi2());
        }
    }
    {
        // 200 lies above the named levels and comes out as pflAvx512.
        TProcessorLimitScope limit(TProcessorFeatureLevel(200));
        EXPECT_EQ(processorFeatureLimit(), pflAvx512);
    }
}

} // namespace
