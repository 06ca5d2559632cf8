/*
 * Checks how a multi-item move is planned as single from/to steps and how those steps are
 * replayed. TItemMovement::prepare turns a selection and a destination into an ordered list of
 * operations, and apply runs them over pointer lists, word arrays or bool arrays. Each step's
 * positions refer to the sequence as the earlier steps left it, so the order of the steps matters.
 * applyReverse must bring the starting order back, which the tests check right after a forward
 * replay.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/ItemMovement.h"

namespace {

// A list of references to ten numbered items, the way frame lists hold their frames.
class PointerList {
public:
    explicit PointerList(int count) : FValues(count)
    {
        std::iota(FValues.begin(), FValues.end(), 0);
        for (int &v : FValues)
            list.push_back(&v);
    }
    std::vector<int> order() const
    {
        std::vector<int> result;
        for (const int *p : list)
            result.push_back(*p);
        return result;
    }
    std::vector<int *> list;

private:
    // The pointers in list point into this vector, so it gets its full size before they are taken
    // and must not grow afterwards. A copied PointerList would still point into the original's
    // values.
    std::vector<int> FValues;
};

std::vector<int> identity(int count)
{
    std::vector<int> v(count);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

struct PrepareCase {
    std::vector<int32_t> items;
    int32_t destination;
    bool skipToSelf;
    std::vector<TMoveOperation> expected;
};

// With items 2, 5, 8 and destination 6, moving 2 to 6 shifts item 5 down to 4, hence {4, 6}. Item
// 8 still stands at 8 and goes to the next target, 7. With skipToSelf the item already at the
// destination is left out, yet later ones such as {4, 4} are still recorded.
TEST(ItemMovementTest, PrepareRecordsTheMovesOfTheSelection)
{
    const PrepareCase cases[] = {
        {{2, 5, 8}, 6, true, {{2, 6}, {4, 6}, {8, 7}}},
        {{2, 6}, 6, true, {{2, 6}, {5, 6}}}, // the item at the destination was shifted down too
        {{5, 6}, 1, true, {{5, 1}, {6, 2}}},
        {{1, 2}, 5, true, {{1, 5}, {1, 5}}},
        {{2}, 2, true, {}},
        {{2}, 2, false, {{2, 2}}},
        {{3, 4, 5}, 3, true, {{4, 4}, {5, 5}}},
        {{3, 4, 5}, 3, false, {{3, 3}, {4, 4}, {5, 5}}},
        {{}, 4, true, {}},
    };
    for (const PrepareCase &c : cases) {
        TItemMovement movement;
        movement.addMovement(9, 9); // prepare must drop what was there
        movement.prepare(c.items, c.destination, c.skipToSelf);
        EXPECT_EQ(movement.movements(), c.expected) << "destination " << c.destination;
    }
}

TEST(ItemMovementTest, ListReplayForwardAndBack)
{
    struct Case {
        std::vector<int32_t> items;
        int32_t destination;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{2, 5, 8}, 6, {0, 1, 3, 4, 6, 2, 5, 8, 7, 9}},
        {{1, 2}, 5, {0, 3, 4, 5, 1, 2, 6, 7, 8, 9}},
        {{2, 6}, 6, {0, 1, 3, 4, 5, 2, 6, 7, 8, 9}},
        {{5, 6}, 1, {0, 5, 6, 1, 2, 3, 4, 7, 8, 9}},
        {{2}, 2, identity(10)},
    };
    for (const Case &c : cases) {
        TItemMovement movement;
        movement.prepare(c.items, c.destination, true);
        PointerList l(10);
        // For 2, 5, 8 to 6 the list becomes 0 1 3 4 5 6 2 7 8 9, then 0 1 3 4 6 2 5 7 8 9, then 0
        // 1 3 4 6 2 5 8 7 9.
        movement.apply(l.list);
        EXPECT_EQ(l.order(), c.expected) << "destination " << c.destination;
        movement.applyReverse(l.list);
        EXPECT_EQ(l.order(), identity(10)) << "destination " << c.destination;
    }
}

TEST(ItemMovementTest, ListPositionsPastTheEndAreClamped)
{
    TItemMovement toEnd;
    // In a list of five, target 9 means the last index, 4. The reverse replay has to clamp in the
    // same way to find the item again.
    toEnd.addMovement(1, 9);
    PointerList l(5);
    toEnd.apply(l.list);
    EXPECT_EQ(l.order(), (std::vector<int>{0, 2, 3, 4, 1}));
    toEnd.applyReverse(l.list);
    EXPECT_EQ(l.order(), identity(5));

    TItemMovement fromEnd;
    fromEnd.addMovement(9, 0);
    fromEnd.apply(l.list);
    EXPECT_EQ(l.order(), (std::vector<int>{4, 0, 1, 2, 3}));
    ASSERT_EQ(l.list.size(), 5u);

    std::vector<int *> empty;
    fromEnd.apply(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ItemMovementTest, NegativeListPositionIsRefusedBeforeAnyMove)
{
    TItemMovement movement;
    // The valid step comes first on purpose: if positions were checked one step at a time, this
    // move would already have changed the list before the exception.
    movement.addMovement(0, 3);
    movement.addMovement(-1, 2);
    PointerList l(5);
    EXPECT_THROW(movement.apply(l.list), std::out_of_range);
    EXPECT_EQ(l.order(), identity(5));
    EXPECT_THROW(movement.applyReverse(l.list), std::out_of_range);
    EXPECT_EQ(l.order(), identity(5));
}

TEST(ItemMovementTest, DelaysAndSelectionFollowTheFrames)
{
    TItemMovement movement;
    movement.prepare({2, 5, 8}, 6, true);

    TWordArray delays;
    // Each delay is 100 plus its frame number, so the expected array reads as the frame order of
    // the list test.
    for (uint16_t i = 0; i < 10; ++i)
        delays.push_back(static_cast<uint16_t>(100 + i));
    movement.apply(delays);
    EXPECT_EQ(delays, (TWordArray{100, 101, 103, 104, 106, 102, 105, 108, 107, 109}));
    movement.applyReverse(delays);
    EXPECT_EQ(delays, (TWordArray{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));

    // The selected frames 2, 5 and 8 arrive together at 5, 6 and 7.
    TBoolArray selected(10, false);
    selected[2] = selected[5] = selected[8] = true;
    const TBoolArray before = selected;
    movement.apply(selected);
    TBoolArray expected(10, false);
    expected[5] = expected[6] = expected[7] = true;
    EXPECT_EQ(selected, expected);
    movement.applyReverse(selected);
    EXPECT_EQ(selected, before);
}

TEST(ItemMovementTest, ArrayPositionsPastTheEndStayInsideAndReverse)
{
    TItemMovement movement;
    // One recorded movement serves both arrays, so the clamp must follow the length of the array
    // at hand: 9 becomes 4 for the five words and 2 for the three flags.
    movement.addMovement(1, 9);
    TWordArray words{10, 11, 12, 13, 14};
    movement.apply(words);
    EXPECT_EQ(words, (TWordArray{10, 12, 13, 14, 11}));
    movement.applyReverse(words);
    EXPECT_EQ(words, (TWordArray{10, 11, 12, 13, 14}));

    TBoolArray flags{false, true, false};
    movement.apply(flags);
    EXPECT_EQ(flags, (TBoolArray{false, false, true}));
    movement.applyReverse(flags);
    EXPECT_EQ(flags, (TBoolArray{false, true, false}));
}

} // namespace
