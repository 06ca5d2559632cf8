/*
 * Tests a list of rectangles that can refuse covered entries, cut holes, trim, join neighbours and
 * rebuild itself into separate pieces. Small helpers build a list from plain values and turn it
 * back into a vector, so a test compares whole lists, order included. The autoJoin switch matters
 * throughout, since it decides whether add drops a rectangle that is already covered. Table-driven
 * tests fix the exact output of each operation, and the last test compares covered pixels over
 * many generated lists.
 */
#include <gtest/gtest.h>

#include "core/RectangleList.h"

#include <stdexcept>
#include <vector>

namespace {

using Rects = std::vector<TRectangle>;

TRectangle R(int32_t left, int32_t top, int32_t width, int32_t height)
{
    return TRectangle::fromValues(left, top, width, height);
}

// Copies the entries out by index, so a comparison checks their order as well as their values.
Rects entries(const TRectangleList &list)
{
    Rects result;
    for (int32_t i = 0; i < list.count(); ++i)
        result.push_back(list.get(i));
    return result;
}

// A new list starts with autoJoin on, so the switch is set before the first add. With the default
// of false, covered and repeated rectangles get into the list as given.
TRectangleList listOf(const Rects &rects, bool autoJoin = false)
{
    TRectangleList list;
    list.setAutoJoin(autoJoin);
    for (const TRectangle &r : rects)
        list.add(r);
    return list;
}

// Puts an empty entry at the end of the list (add refuses empty rectangles).
void appendEmptyEntry(TRectangleList &list, const TRectangle &empty)
{
    const bool autoJoin = list.autoJoin();
    // With autoJoin on, the placeholder could be refused as covered, and the overwrite below would
    // then hit a real entry. The caller's setting is put back afterwards.
    list.setAutoJoin(false);
    list.add(R(-1000, -1000, 1, 1));
    list.setAutoJoin(autoJoin);
    list.overwrite(list.count() - 1, empty);
}

} // namespace

// Printed in failure messages as (left, top, width, height).
static void PrintTo(const TRectangle &r, std::ostream *os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ")";
}

namespace {

TEST(RectangleListTest, AddSkipsEmptyAndCoveredRectanglesWhenJoining)
{
    TRectangleList list;
    EXPECT_TRUE(list.autoJoin());
    // A zero width and a negative height both count as empty.
    list.add(R(3, 3, 0, 5));
    list.add(R(3, 3, 5, -1));
    EXPECT_TRUE(list.isEmpty());

    list.add(R(0, 0, 10, 10));
    list.add(R(2, 2, 3, 3));
    // An equal rectangle counts as covered, so exact repeats are dropped too.
    list.add(R(0, 0, 10, 10));
    EXPECT_EQ(entries(list), (Rects{R(0, 0, 10, 10)}));

    // Entries the new rectangle covers stay; partly covered rectangles are added.
    TRectangleList reversed;
    reversed.add(R(2, 2, 3, 3));
    reversed.add(R(0, 0, 10, 10));
    reversed.add(R(8, 8, 5, 5));
    EXPECT_EQ(entries(reversed), (Rects{R(2, 2, 3, 3), R(0, 0, 10, 10), R(8, 8, 5, 5)}));

    TRectangleList separate;
    separate.setAutoJoin(false);
    separate.add(R(0, 0, 10, 10));
    separate.add(R(2, 2, 3, 3));
    // Without autoJoin the covered rectangle goes in, but an empty one is still refused.
    separate.add(R(2, 2, 0, 3));
    EXPECT_EQ(entries(separate), (Rects{R(0, 0, 10, 10), R(2, 2, 3, 3)}));
}

TEST(RectangleListTest, IndexedAccessAndPop)
{
    TRectangleList list = listOf({R(0, 0, 1, 1), R(5, 5, 2, 2)});
    EXPECT_THROW(list.get(-1), std::out_of_range);
    EXPECT_THROW(list.get(2), std::out_of_range);
    EXPECT_THROW(list.overwrite(2, R(1, 1, 1, 1)), std::out_of_range);

    // Delete ignores an index outside the list, whereas get and overwrite throw.
    list.Delete(5);
    list.Delete(-1);
    EXPECT_EQ(list.count(), 2);

    list.overwrite(1, R(7, 7, 3, 3));
    // pop takes the first entry, not the last, so the list empties in the order it was filled.
    EXPECT_EQ(list.pop(), R(0, 0, 1, 1));
    EXPECT_EQ(list.pop(), R(7, 7, 3, 3));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_THROW(list.pop(), std::out_of_range);

    list = listOf({R(0, 0, 1, 1), R(1, 0, 1, 1), R(2, 0, 1, 1)});
    list.Delete(1);
    EXPECT_EQ(entries(list), (Rects{R(0, 0, 1, 1), R(2, 0, 1, 1)}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST(RectangleListTest, AssignAppendAndCloneGoThroughAdd)
{
    const TRectangleList source = listOf({R(0, 0, 10, 10), R(2, 2, 3, 3), R(20, 0, 5, 5)});

    // The receiving list's own autoJoin decides: the clone (autoJoin on) drops the covered entry.
    const std::unique_ptr<TRectangleList> copy = source.clone();
    EXPECT_TRUE(copy->autoJoin());
    EXPECT_EQ(entries(*copy), (Rects{R(0, 0, 10, 10), R(20, 0, 5, 5)}));

    // listOf leaves autoJoin off here, so assign keeps all three source entries, the covered one
    // included.
    TRectangleList target = listOf({R(100, 100, 1, 1)});
    target.assign(source);
    EXPECT_EQ(entries(target), entries(source));

    target.append(TRectangleArray{R(30, 30, 1, 1), R(0, 0, 0, 0)});
    // Three entries plus one: the empty rectangle in the array is skipped.
    EXPECT_EQ(target.count(), 4);
    EXPECT_EQ(target.get(3), R(30, 30, 1, 1));

    // A list assigned or appended to itself keeps its entries.
    target.assign(target);
    EXPECT_EQ(target.count(), 4);
    // The list grows while it is also the source. The copying must stop after the original four
    // entries, which gives eight.
    target.append(target);
    EXPECT_EQ(target.count(), 8);
    EXPECT_EQ(target.get(7), R(30, 30, 1, 1));
    target.setAutoJoin(true);
    // With autoJoin on, each entry is covered by itself, so nothing is added and the count stays
    // at eight.
    target.append(target);
    EXPECT_EQ(target.count(), 8);
}

TEST(RectangleListTest, CoveringAndOverallArea)
{
    TRectangleList list;
    EXPECT_EQ(list.getOverallArea(), R(0, 0, 0, 0));
    // An empty list covers nothing, not even an empty rectangle. Once there are entries, an empty
    // rectangle counts as covered wherever it lies, as the check at (50, 50) shows.
    EXPECT_FALSE(list.isCovering(R(0, 0, 0, 0)));

    list.add(R(5, 5, 2, 2));
    list.add(R(0, 10, 3, 1));
    // The area runs from the smallest left and top, 0 and 5, to the largest right and bottom, 7
    // and 11, so it is 7 wide and 6 high.
    EXPECT_EQ(list.getOverallArea(), R(0, 5, 7, 6));
    EXPECT_TRUE(list.isCovering(R(6, 6, 1, 1)));
    EXPECT_TRUE(list.isCovering(R(50, 50, 0, 0)));
    // Reaches to column 8, while the entry at (5, 5) ends at 7; partial cover is not enough.
    EXPECT_FALSE(list.isCovering(R(5, 5, 3, 2)));
}

TEST(RectangleListTest, ClipAndIncreaseChangeEveryEntry)
{
    TRectangleList list = listOf({R(-5, -5, 10, 10), R(200, 10, 10, 10), R(1, 1, 2, 2)});
    // The entry at 200 lies right of the clip area: it keeps its left edge and gets width 0. The
    // first one loses 5 on its left and top and becomes (0, 0, 5, 5).
    list.clip(R(0, 0, 100, 100));
    // Entries that become empty stay.
    EXPECT_EQ(entries(list), (Rects{R(0, 0, 5, 5), R(200, 10, 0, 10), R(1, 1, 2, 2)}));

    // increase also grows empty entries.
    TRectangleList grown = listOf({R(1, 1, 2, 2)});
    appendEmptyEntry(grown, R(5, 5, 0, 0));
    // Each side moves out by 2, so width and height grow by 4: (1, 1, 2, 2) becomes (-1, -1, 6,
    // 6).
    grown.increase(2);
    EXPECT_EQ(entries(grown), (Rects{R(-1, -1, 6, 6), R(3, 3, 4, 4)}));
    // Shrinking by 3 takes 6 off each size and does not stop at zero: 6 becomes 0 and 4 becomes
    // -2.
    grown.increase(-3);
    EXPECT_EQ(entries(grown), (Rects{R(2, 2, 0, 0), R(6, 6, -2, -2)}));
}

TEST(RectangleListTest, AddCutOutAddsTheBandsAroundTheHole)
{
    struct Case {
        const char *name;
        TRectangle from;
        TRectangle cut;
        Rects expected;
    };
    // Bands come in the order top, left, bottom, right, and each runs the full length of its side,
    // so they overlap in the corners. A band that would be empty is left out: the corner cut
    // starts above and ends at the right edge, leaving only left and bottom. When the two do not
    // overlap, or the cut is empty, nothing at all is added, not even the source rectangle.
    const Case cases[] = {
        {"hole in the middle", R(0, 0, 10, 10), R(3, 3, 4, 4),
         {R(0, 0, 10, 3), R(0, 0, 3, 10), R(0, 7, 10, 3), R(7, 0, 3, 10)}},
        {"no overlap", R(0, 0, 10, 10), R(10, 0, 5, 5), {}},
        {"cut covers all", R(2, 2, 3, 3), R(0, 0, 10, 10), {}},
        {"empty cut", R(0, 0, 10, 10), R(3, 3, 0, 4), {}},
        {"corner cut away", R(0, 0, 10, 10), R(5, -5, 10, 10), {R(0, 0, 5, 10), R(0, 5, 10, 5)}},
        {"scroll to the right", R(10, 0, 100, 50), R(0, 0, 100, 50), {R(100, 0, 10, 50)}},
    };
    for (const Case &c : cases) {
        TRectangleList list;
        list.addCutOut(c.from, c.cut);
        EXPECT_EQ(entries(list), c.expected) << c.name;
    }

    // The pieces are appended without the covering test.
    TRectangleList list;
    list.add(R(0, 0, 10, 10));
    list.addCutOut(R(0, 0, 10, 10), R(3, 3, 4, 4));
    // One entry plus four bands, although the entry covers them all and autoJoin is on.
    EXPECT_EQ(list.count(), 5);
}

TEST(RectangleListTest, TrimRemovesEmptyAndCoveredEntries)
{
    struct Case {
        const char *name;
        Rects input; // a zero-area entry is put in through overwrite
        Rects expected;
    };
    // Of equal entries the last one stays. In the second case (5, 5, 1, 1) stands at positions 1
    // and 3 and follows (0, 0, 4, 4) from position 2 in the result, so the earlier copy was the
    // one removed.
    const Case cases[] = {
        {"duplicates and an empty entry", {R(0, 0, 5, 5), R(0, 0, 5, 5), R(1, 1, 2, 2), R(0, 0, 0, 4)},
         {R(0, 0, 5, 5)}},
        {"covered earlier entry goes, order kept",
         {R(0, 0, 2, 2), R(5, 5, 1, 1), R(0, 0, 4, 4), R(5, 5, 1, 1)}, {R(0, 0, 4, 4), R(5, 5, 1, 1)}},
        {"later covered entries go", {R(0, 0, 10, 10), R(1, 1, 1, 1), R(20, 0, 1, 1), R(2, 2, 1, 1)},
         {R(0, 0, 10, 10), R(20, 0, 1, 1)}},
        {"overlapping entries stay", {R(0, 0, 10, 10), R(5, 5, 10, 10)}, {R(0, 0, 10, 10), R(5, 5, 10, 10)}},
        {"only empty entries", {R(0, 0, 0, 0), R(4, 4, -1, 3)}, {}},
    };
    for (const Case &c : cases) {
        TRectangleList list;
        list.setAutoJoin(false);
        for (const TRectangle &r : c.input) {
            if (r.isEmpty())
                appendEmptyEntry(list, r);
            else
                list.add(r);
        }
        // Makes sure the whole input got in. An entry refused while filling would otherwise look
        // as if trim had removed it.
        ASSERT_EQ(list.count(), static_cast<int32_t>(c.input.size())) << c.name;
        list.trim();
        EXPECT_EQ(entries(list), c.expected) << c.name;
    }
}

TEST(RectangleListTest, JoinNeighboursMergesWholeEdges)
{
    struct Case {
        const char *name;
        Rects input;
        Rects expected;
    };
    // Two entries join only when they share a whole edge: heights 5 and 4 side by side stay apart.
    // Joining goes on with the result: the first two squares of the fifth case stack to (0, 0, 5,
    // 10), which then fits (5, 0, 5, 10) and gives (0, 0, 10, 10). Covered entries are dropped as
    // well.
    const Case cases[] = {
        {"side by side", {R(0, 0, 5, 5), R(5, 0, 5, 5)}, {R(0, 0, 10, 5)}},
        {"edges differ", {R(0, 0, 5, 5), R(5, 0, 5, 4)}, {R(0, 0, 5, 5), R(5, 0, 5, 4)}},
        {"on top of each other", {R(0, 5, 5, 5), R(0, 0, 5, 5)}, {R(0, 0, 5, 10)}},
        {"a chain", {R(0, 0, 5, 5), R(5, 0, 5, 5), R(10, 0, 5, 5)}, {R(0, 0, 15, 5)}},
        {"a joined entry joins again", {R(0, 0, 5, 5), R(0, 5, 5, 5), R(5, 0, 5, 10)}, {R(0, 0, 10, 10)}},
        {"covered after joining", {R(0, 0, 5, 5), R(5, 0, 5, 5), R(2, 2, 2, 2)}, {R(0, 0, 10, 5)}},
        {"touching corners only", {R(0, 0, 5, 5), R(5, 5, 5, 5)}, {R(0, 0, 5, 5), R(5, 5, 5, 5)}},
    };
    for (const Case &c : cases) {
        TRectangleList list = listOf(c.input);
        list.joinNeighbours();
        EXPECT_EQ(entries(list), c.expected) << c.name;
    }
}

TEST(RectangleListTest, OptimizeBuildsRunsPerRowBand)
{
    struct Case {
        const char *name;
        Rects input;
        Rects expected;
    };
    // The edges of the entries divide the area into rows and columns. For the two squares the rows
    // are 0-5, 5-10 and 10-15, and the middle one is covered from 0 to 15, hence (0, 5, 15, 5). In
    // the gap case columns 4 to 6 are uncovered, so the left runs grow into one entry, while the
    // right runs reach the row's end at 8 and stay one row high each.
    const Case cases[] = {
        {"empty list", {}, {}},
        {"one entry", {R(3, 4, 5, 6)}, {R(3, 4, 5, 6)}},
        {"two overlapping squares", {R(0, 0, 10, 10), R(5, 5, 10, 10)},
         {R(0, 0, 10, 5), R(0, 5, 15, 5), R(5, 10, 10, 5)}},
        // A run ended by an uncovered cell extends the entry above it; a run reaching the end of
        // its row is added as it is.
        {"runs attach only when ended by a gap", {R(0, 0, 4, 2), R(0, 2, 4, 2), R(6, 1, 2, 2)},
         {R(0, 0, 4, 4), R(6, 1, 2, 1), R(6, 2, 2, 1)}},
        {"one-pixel cells", {R(0, 0, 1, 1), R(1, 0, 1, 1), R(2, 0, 1, 1), R(0, 1, 1, 1), R(1, 1, 1, 1),
                             R(2, 1, 1, 1)},
         {R(0, 0, 3, 1), R(0, 1, 3, 1)}},
        {"covered entries vanish", {R(0, 0, 10, 10), R(2, 2, 2, 2)}, {R(0, 0, 10, 10)}},
    };
    for (const Case &c : cases) {
        TRectangleList list = listOf(c.input);
        list.optimize();
        EXPECT_EQ(entries(list), c.expected) << c.name;
    }
}

// optimize and joinNeighbours must cover exactly the pixels the entries covered, and optimize's
// entries must not overlap. Checked over a pixel map for many pseudo-random lists.
TEST(RectangleListTest, OptimizeAndJoinKeepTheCoveredPixels)
{
    constexpr int size = 40;
    using Coverage = std::vector<int>;
    // Counts per pixel how many entries lie on it, row by row at index y * size + x. There is no
    // range check, so the entries must stay inside the 40 by 40 map.
    const auto coverage = [](const TRectangleList &list) {
        Coverage counts(size * size, 0);
        for (const TRectangle &r : entries(list))
            for (int y = r.top; y < r.top + r.height; ++y)
                for (int x = r.left; x < r.left + r.width; ++x)
                    ++counts[static_cast<size_t>(y * size + x)];
        return counts;
    };
    // Takes its own copy and turns counts into 0 or 1, so lists that overlap differently can still
    // be compared by area.
    const auto covered = [](Coverage counts) {
        for (int &c : counts)
            c = c > 0 ? 1 : 0;
        return counts;
    };

    uint32_t seed = 12345;
    // Gives values from 0 to range - 1. The unsigned arithmetic wraps by definition, and the fixed
    // seed lets a failing round be repeated.
    const auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 16) % static_cast<uint32_t>(range));
    };
    for (int round = 0; round < 50; ++round) {
        TRectangleList list;
        // Even rounds refuse covered rectangles while filling, odd rounds keep them, so both kinds
        // of list are tried.
        list.setAutoJoin(round % 2 == 0);
        const int n = 1 + next(12);
        for (int i = 0; i < n; ++i) {
            const int32_t left = next(size - 1);
            const int32_t top = next(size - 1);
            // Size is at least 1 and ends at the map's edge at most: with left 38, next(2) gives 0
            // or 1, so the width is 1 or 2 and the right edge no more than 40.
            list.add(R(left, top, 1 + next(size - left), 1 + next(size - top)));
        }
        const Coverage before = covered(coverage(list));

        // Works on a clone because optimize below needs the unjoined list. Cloning may drop
        // covered entries, which leaves the covered pixels the same.
        const std::unique_ptr<TRectangleList> joined = list.clone();
        joined->joinNeighbours();
        EXPECT_EQ(covered(coverage(*joined)), before) << "round " << round;

        list.optimize();
        // Compares the raw counts with a map of zeros and ones, so a pixel covered twice fails the
        // test, not only a lost or an extra one.
        EXPECT_EQ(coverage(list), before) << "round " << round;
    }
}

} // namespace
