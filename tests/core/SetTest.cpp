/*
 * Checks TSet on an enum of four values: changing a set in place through chained calls, combining
 * two sets with operators, testing for subsets, and visiting the members one by one.
 */
#include <gtest/gtest.h>

#include "core/Set.h"

namespace {

enum TFruit : uint8_t { frApple, frBanana, frCherry, frDate };
using TFruits = TSet<TFruit, 4>;

TEST(SetTest, IncludeExcludeContains)
{
    TFruits s;
    EXPECT_TRUE(s.isEmpty());
    s.include(frBanana).include(frDate);
    EXPECT_TRUE(s.contains(frBanana));
    EXPECT_TRUE(s.contains(frDate));
    EXPECT_FALSE(s.contains(frApple));
    EXPECT_EQ(s.count(), 2u);
    s.exclude(frBanana);
    EXPECT_FALSE(s.contains(frBanana));
    EXPECT_EQ(s, TFruits({frDate}));
}

TEST(SetTest, UnionIntersectionDifference)
{
    const TFruits a{frApple, frBanana, frCherry};
    const TFruits b{frBanana, frDate};
    EXPECT_EQ(a + b, TFruits({frApple, frBanana, frCherry, frDate}));
    EXPECT_EQ(a * b, TFruits({frBanana}));
    EXPECT_EQ(a - b, TFruits({frApple, frCherry}));
    EXPECT_TRUE((a * b).isSubsetOf(a));
    EXPECT_FALSE(b.isSubsetOf(a));

    // The members come out in enum order, and frBanana, which both a and b hold, is visited once.
    std::vector<TFruit> seen;
    (a + b).forEach([&](TFruit f) { seen.push_back(f); });
    EXPECT_EQ(seen, (std::vector<TFruit>{frApple, frBanana, frCherry, frDate}));
}

} // namespace
