/*
 * Checks TGradient, an ordered list of palette slots, through small gradients built by the helpers
 * at the top. A typical test builds slots, calls update with a palette so that colours, distances
 * and links are filled in, and then compares indices or slot pointers with values worked out by
 * hand. The palette is usually a grey ramp, which makes an index and its colour the same number.
 * The tests run from list editing and copying through colour interpolation, lookups by position,
 * halftoning and colour matching to cycling and neighbour steps. They share no state, since
 * gradients, palettes and patterns are created inside the tests.
 */
#include "core/Rectangle.h"
#include "image/ColorSorter.h"
#include "image/HalftonePattern.h"
#include "image/Gradient.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entry i is the grey (i, i, i), so a colour's nearest index is its grey value.
TRGBTable8 greyPalette()
{
    // Value initialisation zeroes the table first; the loop then sets all 256 entries, with the
    // fourth byte kept at 0 so that whole entries compare equal to grey(v).
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

TRGBTableEntry grey(int v)
{
    // The cast keeps the low eight bits, so v has to lie in 0..255 for the result to be the grey
    // that was asked for.
    return TRGBTableEntry{uint8_t(v), uint8_t(v), uint8_t(v), 0};
}

// Describes one slot for makeGradient. An index of -1 stands for a slot without palette index; key
// separates fixed key slots from auto slots, whose index update works out.
struct SlotDef {
    int index;
    bool key;
};

// A gradient of the given slots (colour plane unless said otherwise).
std::unique_ptr<TGradient> makeGradient(const std::vector<SlotDef> &slotDefs,
                                        TFrameContainerType plane = fctIndexedColor)
{
    // Fields are written straight into the slots and update is not called here. A test that
    // depends on colours or ramp distances must fill them afterwards, through update or by hand.
    auto gradient = std::make_unique<TGradient>(plane);
    for (const SlotDef &def : slotDefs) {
        TGradientSlot *slot = gradient->addSlot();
        slot->paletteIndex = def.index;
        slot->isKeyIndex = def.key;
    }
    return gradient;
}

// Shorthand for a gradient without auto slots: {5, 9} becomes two key slots with the indices 5 and
// 9, in that order.
std::unique_ptr<TGradient> makeKeys(const std::vector<int> &indices, TFrameContainerType plane = fctIndexedColor)
{
    std::vector<SlotDef> defs;
    for (int index : indices)
        defs.push_back({index, true});
    return makeGradient(defs, plane);
}

// Reads the palette indices in slot order, so one comparison checks both the content and the order
// of the list. Slots without index show up as -1.
std::vector<int> indicesOf(const TGradient &gradient)
{
    std::vector<int> result;
    for (int i = 0; i < gradient.getLength(); ++i)
        result.push_back(gradient.getSlot(i)->paletteIndex);
    return result;
}

// A one-row pattern whose cells hold the given values (level = value / 256).
std::unique_ptr<THalftonePattern> rowPattern(const std::vector<int> &values)
{
    // The values run along x at y = 0, so a test picks its threshold simply by the x it passes:
    // rowPattern({0, 255}) has level 0 at x = 0 and 255/256 at x = 1.
    auto pattern = std::make_unique<THalftonePattern>();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a pointer.
    EXPECT_TRUE(pattern->resize(static_cast<int32_t>(values.size()), 1));
    for (size_t x = 0; x < values.size(); ++x)
        pattern->setInt(static_cast<int32_t>(x), 0, values[x]);
    return pattern;
}

// --- slot list ---------------------------------------------------------------------------------

TEST(GradientTest, SetRangeMakesKeySlotsStepByStepAndResetsTheCycle)
{
    struct Case {
        int pos1, pos2;
        std::vector<int> expected;
    };
    // Both ends belong to the range and the step follows their order: 10 to 7 counts down over
    // four slots, and equal ends give a single slot.
    const Case cases[] = {
        {10, 7, {10, 9, 8, 7}},
        {5, 5, {5}},
        {3, 6, {3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        // Starting with three other slots and a cycle index of 2 shows that setRange replaces the
        // old list and moves the cycle back to 0, instead of merely finding them that way.
        auto gradient = makeKeys({1, 2, 3});
        gradient->setCycleIndex(2);
        gradient->setRange(c.pos1, c.pos2);
        EXPECT_EQ(indicesOf(*gradient), c.expected) << c.pos1 << ".." << c.pos2;
        EXPECT_TRUE(gradient->isRangeGradient());
        EXPECT_FALSE(gradient->hasAutoSlots());
        EXPECT_EQ(gradient->currentCycleIndex(), 0);
        EXPECT_TRUE(gradient->calculationRequired());
    }
}

TEST(GradientTest, RangeFlagFollowsTheSlots)
{
    struct Case {
        const char *name;
        std::vector<SlotDef> slotDefs;
        bool range;
    };
    // A range needs key slots whose indices run on by one from the first slot. The exception is a
    // lone auto slot, which counts as a range even with index -1.
    const Case cases[] = {
        {"single auto slot", {{-1, false}}, true},
        {"ascending keys", {{3, true}, {4, true}, {5, true}}, true},
        {"descending keys", {{5, true}, {4, true}, {3, true}}, true},
        // Each slot is tested by itself against first + i or first - i.
        {"mixed directions", {{5, true}, {6, true}, {3, true}}, true},
        {"gap", {{3, true}, {5, true}}, false},
        {"auto slot inside", {{3, true}, {4, false}, {5, true}}, false},
        {"first slot auto", {{3, false}, {4, true}}, false},
    };
    for (const Case &c : cases) {
        auto gradient = makeGradient(c.slotDefs);
        TRGBTable8 palette = greyPalette();
        gradient->update(&palette);
        EXPECT_EQ(gradient->isRangeGradient(), c.range) << c.name;
    }

    // An empty gradient can give either answer: a new one reports no range, while one emptied
    // through removeSlot reports a range. The flag therefore must not be used as a test for
    // content.
    TGradient neverFilled(fctIndexedColor);
    EXPECT_FALSE(neverFilled.isRangeGradient());

    auto emptied = makeGradient({{3, true}, {9, false}});
    emptied->removeSlot(1);
    emptied->removeSlot(0);
    EXPECT_TRUE(emptied->isEmpty());
    EXPECT_TRUE(emptied->isRangeGradient());
}

TEST(GradientTest, InsertRemoveAndMoveKeepPositionsAndLinks)
{
    auto gradient = makeKeys({10, 20, 30});
    TRGBTable8 palette = greyPalette();
    // Clears the pending calculation, so that the later check proves the insertions set it again.
    gradient->update(&palette);
    EXPECT_FALSE(gradient->calculationRequired());

    TGradientSlot *front = gradient->insertSlot(0);
    front->paletteIndex = 5;
    front->isKeyIndex = true;
    // Position -1 appends, and so does a position past the end such as 99, whereas 0 puts the slot
    // in front of the old first one.
    TGradientSlot *back = gradient->insertSlot(-1);
    back->paletteIndex = 40;
    back->isKeyIndex = true;
    TGradientSlot *beyond = gradient->insertSlot(99);
    beyond->paletteIndex = 50;
    EXPECT_TRUE(gradient->calculationRequired());
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{5, 10, 20, 30, 40, 50}));
    EXPECT_EQ(front->slotIndex, 0);
    EXPECT_EQ(beyond->slotIndex, 5);

    // Positions outside the list are ignored on removal, unlike on insertion: with six slots, -1
    // and 6 leave the length at 6.
    gradient->removeSlot(-1);
    gradient->removeSlot(6);
    EXPECT_EQ(gradient->getLength(), 6);
    gradient->removeSlot(5);
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{5, 10, 20, 30, 40}));

    // The target is the slot's position after the move: back goes from 4 to 1 and the slots 10, 20
    // and 30 each shift up by one. The key links and slotIndex are already right without another
    // update.
    gradient->moveSlot(back, 1);
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{5, 40, 10, 20, 30}));
    EXPECT_EQ(back->slotIndex, 1);
    EXPECT_EQ(gradient->indexOfSlot(back), 1);
    EXPECT_EQ(gradient->getSlot(2)->previousKeySlot, back);
    EXPECT_EQ(back->nextKeySlot, gradient->getSlot(2));

    // A slot that is not in the list has position -1, and moving it changes nothing, so it cannot
    // slip into the gradient this way.
    TGradientSlot stranger;
    EXPECT_EQ(gradient->indexOfSlot(&stranger), -1);
    gradient->moveSlot(&stranger, 0);
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{5, 40, 10, 20, 30}));
}

TEST(GradientTest, HiddenSlotAnswersEveryLookupOutsideTheList)
{
    // Lookups outside the list return the gradient's own hidden slot instead of null. Its palette
    // index is 0, which lets callers read an index without checking for an empty gradient or a bad
    // position.
    TGradient empty(fctIndexedColor);
    for (TGradientSlot *slot : {empty.getSlot(0), empty.getFirstSlot(), empty.getLastSlot(), empty.getSlot(-1)}) {
        EXPECT_EQ(slot, empty.hiddenSlot());
        EXPECT_TRUE(slot->isHiddenSlot());
        EXPECT_EQ(slot->paletteIndex, 0);
    }
    auto gradient = makeKeys({7, 8});
    EXPECT_EQ(gradient->getSlot(2), gradient->hiddenSlot());
    EXPECT_EQ(gradient->getSlot(-1)->paletteIndex, 0);
    EXPECT_EQ(gradient->getLastSlot()->paletteIndex, 8);
}

TEST(GradientTest, KeySlotSearchAndEntryQueries)
{
    // Auto and key slots are mixed on purpose: the key search passes over auto slots and gives -1
    // when no key follows, while getPositionOfColor ignores the key flag and finds the first 255,
    // the auto slot at 2.
    auto gradient = makeGradient({{4, false}, {9, true}, {255, false}, {255, true}, {-1, false}, {-1, false}});
    EXPECT_EQ(gradient->findNextKeySlotIndex(0), 1);
    EXPECT_EQ(gradient->findNextKeySlotIndex(2), 3);
    EXPECT_EQ(gradient->findNextKeySlotIndex(4), -1);
    EXPECT_TRUE(gradient->hasAutoSlots());
    EXPECT_EQ(gradient->getPositionOfColor(255), 2);
    EXPECT_TRUE(gradient->containsColorIndex(9));
    EXPECT_FALSE(gradient->containsColorIndex(10));
    // 255 is held twice; the two slots without index do not count.
    EXPECT_FALSE(gradient->hasDistinctEntries());
    gradient->removeSlot(3);
    EXPECT_TRUE(gradient->hasDistinctEntries());

    // Fixating turns auto slots into keys and leaves their indices alone, so the two slots without
    // index stay at -1.
    gradient->fixateAutoSlots();
    EXPECT_FALSE(gradient->hasAutoSlots());
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{4, 9, 255, -1, -1}));
}

TEST(GradientTest, FlipReversesSlotsButKeepsDistancesAtTheirPositions)
{
    auto gradient = makeGradient({{0, true}, {-1, false}, {-1, false}, {31, true}});
    TRGBTable8 palette = greyPalette();
    // Update has to come first, because it gives the auto slots the indices 10 and 20 and the
    // distances that the flip is checked against.
    gradient->update(&palette);
    gradient->setCycleIndex(3);
    gradient->flip();
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{31, 20, 10, 0}));
    EXPECT_EQ(gradient->currentCycleIndex(), 0);
    // These are the distances from before the flip, still in ascending order: black to grey 10, 20
    // and 31 is 17.3, 34.6 and 53.7, rounded. They no longer belong to the slots that now stand
    // there, so they are stale until the next update.
    const int expectedDistances[] = {0, 17, 35, 54};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gradient->getSlot(i)->autoRampColorDistance, expectedDistances[i]) << i;
    EXPECT_EQ(gradient->getSlot(1)->previousKeySlot, gradient->getFirstSlot());
    EXPECT_EQ(gradient->getSlot(1)->nextKeySlot, gradient->getLastSlot());
}

TEST(GradientTest, SortKeepsTheSlotObjects)
{
    auto gradient = makeKeys({10, 200, 50});
    TRGBTable8 palette = greyPalette();
    // Fills the slot colours from the palette before the sort by brightness, which puts the
    // brightest slot first.
    gradient->update(&palette);
    TGradientSlot *slot200 = gradient->getSlot(1);
    TColorSorterByBrightness sorter;
    gradient->sort(sorter);
    EXPECT_EQ(indicesOf(*gradient), (std::vector<int>{200, 50, 10}));
    // The same object must now stand at position 0 with its slotIndex renewed, so pointers to
    // slots stay usable across a sort.
    EXPECT_EQ(gradient->getSlot(0), slot200);
    EXPECT_EQ(slot200->slotIndex, 0);
}

// --- copies ------------------------------------------------------------------------------------

TEST(GradientTest, CopiesAreEqualButHaveTheirOwnIdAndLinks)
{
    auto original = makeGradient({{3, true}, {-1, false}, {9, true}});
    original->title = QStringLiteral("ramp");
    original->speed = 7;
    original->cycleEnabled = true;
    original->multiShadeEnabled = true;
    // The copy starts its cycle at 0 and still equals the original at 2, so the cycle position is
    // neither copied nor compared.
    original->setCycleIndex(2);

    TGradient copy(*original);
    EXPECT_TRUE(copy.equals(*original));
    EXPECT_NE(copy.id(), original->id());
    EXPECT_EQ(copy.title, QStringLiteral("ramp"));
    EXPECT_EQ(copy.speed, 7);
    EXPECT_EQ(copy.currentCycleIndex(), 0);
    // The link must lead to the copy's own slot 2. A pointer taken over from the original would
    // tie the copy to slots that belong to another gradient.
    EXPECT_EQ(copy.getSlot(1)->nextKeySlot, copy.getSlot(2));
    EXPECT_NE(copy.getSlot(0), original->getSlot(0));

    // Assignment takes over the plane type along with the content but keeps the target's id, hence
    // the different plane at the start and the id saved beforehand.
    TGradient assigned(fctAlpha);
    const QString ownId = assigned.id();
    assigned.assign(*original);
    EXPECT_EQ(assigned.planeType(), fctIndexedColor);
    EXPECT_EQ(assigned.id(), ownId);
    EXPECT_TRUE(assigned.equals(*original));

    // Each call changes a new copy, so the changes do not add up and one returned true proves that
    // this single property takes part in equals.
    const auto differsAfter = [&](auto change) {
        TGradient other(*original);
        change(other);
        return !other.equals(*original);
    };
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.title = QStringLiteral("other"); }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.speed = 8; }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.cycleEnabled = false; }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.multiShadeEnabled = false; }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.getSlot(1)->isKeyIndex = true; }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.getSlot(2)->paletteIndex = 10; }));
    EXPECT_TRUE(differsAfter([](TGradient &g) { g.addSlot(); }));
    // Colours are not part of the comparison.
    EXPECT_FALSE(differsAfter([](TGradient &g) { g.getSlot(0)->colorFromPalette = grey(99); }));
}

// --- colours -------------------------------------------------------------------------------------

TEST(GradientTest, UpdateInterpolatesAutoSlotsBetweenKeys)
{
    // Keys black (0) and grey 31: a third of the way is 10.33 and two thirds 20.67, truncated.
    auto gradient = makeGradient({{0, true}, {77, false}, {-1, false}, {31, true}});
    TRGBTable8 palette = greyPalette();
    gradient->update(&palette);

    struct Expected {
        int index;
        int ideal;
        int distance;
    };
    // The distance is measured in RGB from the start key to the slot's palette colour and rounded:
    // sqrt(3 * 10^2) = 17.3 gives 17 and sqrt(3 * 20^2) = 34.6 gives 35. The index 77 given to the
    // first auto slot plays no part and is overwritten with 10.
    const Expected expected[] = {{0, 0, 0}, {10, 10, 17}, {20, 20, 35}, {31, 31, 54}};
    for (int i = 0; i < 4; ++i) {
        const TGradientSlot &slot = *gradient->getSlot(i);
        EXPECT_EQ(slot.paletteIndex, expected[i].index) << i;
        EXPECT_EQ(slot.colorFromPalette, grey(expected[i].index)) << i;
        EXPECT_EQ(slot.calculatedColor, grey(expected[i].ideal)) << i;
        EXPECT_EQ(slot.autoRampColorDistance, expected[i].distance) << i;
        EXPECT_EQ(slot.slotIndex, i);
    }
    EXPECT_FALSE(gradient->calculationRequired());
}

TEST(GradientTest, UpdateIdealColourDiffersFromThePaletteColour)
{
    // Only black, white and a dark grey 60 exist: the ideal grey 85 lies nearest to 60.
    TRGBTable8 palette{};
    // White fills the table first, so the end key at index 2 is white. Ideal grey 85 is then 25
    // steps from 60, 85 from black and 170 from white.
    for (auto &entry : palette)
        entry = grey(255);
    palette[0] = grey(0);
    palette[1] = grey(60);
    auto gradient = makeGradient({{0, true}, {-1, false}, {-1, false}, {2, true}});
    gradient->update(&palette);
    const TGradientSlot &first = *gradient->getSlot(1);
    EXPECT_EQ(first.calculatedColor, grey(85));
    EXPECT_EQ(first.paletteIndex, 1);
    EXPECT_EQ(first.colorFromPalette, grey(60));
    // Distance to the palette colour, not the ideal one: sqrt(3 * 60^2) = 103.92.
    EXPECT_EQ(first.autoRampColorDistance, 104);
}

TEST(GradientTest, AutoSlotsOutsideKeyPairsHaveNoIndex)
{
    TRGBTable8 palette = greyPalette();
    auto gradient = makeGradient({{44, false}, {5, true}, {66, false}});
    // Gives the slot a colour other than black beforehand, so that the check sees update clear it.
    // Interpolation needs a key on both sides, and here each auto slot has one on a single side.
    gradient->getSlot(0)->colorFromPalette = grey(44);
    gradient->update(&palette);
    for (int i : {0, 2}) {
        EXPECT_EQ(gradient->getSlot(i)->paletteIndex, -1) << i;
        EXPECT_EQ(gradient->getSlot(i)->colorFromPalette, grey(0)) << i;
        EXPECT_EQ(gradient->getSlot(i)->calculatedColor, grey(0)) << i;
    }
    EXPECT_EQ(gradient->getSlot(1)->colorFromPalette, grey(5));

    // A key slot without index reads the last palette entry and no colour beyond the palette.
    auto unindexed = makeGradient({{-1, true}, {-1, false}, {0, true}});
    // A red that occurs nowhere else in the palette shows which entry was read for index -1. The
    // auto slot lies halfway between this key and black, so its red is 90 / 2 = 45.
    palette[255] = TRGBTableEntry{90, 0, 0, 0};
    unindexed->update(&palette);
    EXPECT_EQ(unindexed->getSlot(0)->colorFromPalette, (TRGBTableEntry{90, 0, 0, 0}));
    EXPECT_EQ(unindexed->getSlot(1)->calculatedColor, (TRGBTableEntry{45, 0, 0, 0}));
}

TEST(GradientTest, DifferentSlotLinksSkipEqualColours)
{
    TRGBTable8 palette = greyPalette();
    // Makes two different indices share one colour, which shows that the links compare colours and
    // not indices.
    palette[7] = grey(5);
    auto gradient = makeKeys({3, 5, 7, 9});
    gradient->update(&palette);
    // Slots 1 and 2 share the colour grey 5.
    EXPECT_EQ(gradient->getSlot(0)->nextDifferentSlot, gradient->getSlot(1));
    EXPECT_EQ(gradient->getSlot(1)->nextDifferentSlot, gradient->getSlot(3));
    EXPECT_EQ(gradient->getSlot(2)->previousDifferentSlot, gradient->getSlot(0));
    // At either end, where no slot of another colour follows, the link points to the slot itself
    // rather than to null. A walk along these links therefore needs its own stop condition.
    EXPECT_EQ(gradient->getSlot(0)->previousDifferentSlot, gradient->getSlot(0));
    EXPECT_EQ(gradient->getSlot(3)->nextDifferentSlot, gradient->getSlot(3));
}

// --- lookups by position ----------------------------------------------------------------------

TEST(GradientTest, NormalizedAndModuloLookups)
{
    auto four = makeKeys({10, 11, 12, 13});
    auto five = makeKeys({20, 21, 22, 23, 24});
    // The position is t * (length - 1), rounded: 0.5 * 3 = 1.5 goes to slot 2 and 0.125 * 4 = 0.5
    // to slot 1. A t of -0.5 gives -2, outside the list, and so the hidden slot.
    EXPECT_EQ(four->getSlotNormalized(0.5)->slotIndex, 2); // 1.5 rounds up
    EXPECT_EQ(five->getSlotNormalized(0.5)->slotIndex, 2);
    EXPECT_EQ(five->getSlotNormalized(0.125)->slotIndex, 1); // 0.5 rounds away from zero
    EXPECT_EQ(five->getPaletteIndexScaled(3.0), 24);
    EXPECT_EQ(five->getSlotNormalized(-0.5), five->hiddenSlot());
    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.getSlotNormalized(0.3), empty.hiddenSlot());

    // The index wraps by the length: 7 mod 5 = 2 gives 22 and 255 mod 5 = 0 gives 20. An empty
    // gradient answers 0, where a modulo by its length would divide by zero.
    EXPECT_EQ(five->getPaletteIndex(7), 22);
    EXPECT_EQ(five->getPaletteIndex(255), 20);
    EXPECT_EQ(empty.getPaletteIndex(3), 0);
}

TEST(GradientTest, HalftoneWithoutPatternTakesTheCellOfT)
{
    auto gradient = makeKeys({10, 11, 12, 13});
    // Here t is cut into equal cells, one per slot, and not rounded: 0.5 * 4 = 2 gives slot 2 and
    // 0.24 * 4 = 0.96 still slot 0. At t = 1.0 the product is 4, past the end, so it is limited to
    // slot 3; larger and negative values are limited as well.
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.5, 0, 0, nullptr), 12);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.24, 0, 0, nullptr), 10);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(1.0, 0, 0, nullptr), 13);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(7.0, 0, 0, nullptr), 13);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(-3.0, 0, 0, nullptr), 10);

    auto single = makeKeys({42});
    auto pattern = rowPattern({0});
    EXPECT_EQ(single->getPaletteIndexHalftone(0.7, 0, 0, pattern.get()), 42);
    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.getSlotHalftone(0.7, 0, 0, pattern.get()), empty.hiddenSlot());
}

TEST(GradientTest, HalftoneEndsGiveTheEndSlotsForAnyPattern)
{
    TRGBTable8 palette = greyPalette();
    auto bayer = std::make_unique<THalftonePattern>();
    bayer->setBayer4();
    // The braces form an initializer list of const unique_ptrs, which cannot be copied, so the
    // loop has to bind by reference. The gradients they point to can still be updated.
    for (auto &gradient : {makeKeys({0, 255}), makeGradient({{0, true}, {-1, false}, {-1, false}, {30, true}}),
                           makeKeys({5, 60, 90, 200})}) {
        gradient->update(&palette);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(gradient->getSlotHalftone(0.0, x, y, bayer.get()), gradient->getFirstSlot());
                EXPECT_EQ(gradient->getSlotHalftone(1.0, x, y, bayer.get()), gradient->getLastSlot());
            }
    }
}

TEST(GradientTest, HalftoneBetweenTwoNeighbouringKeysDithersByT)
{
    // Two slots: the fraction is t itself; a cell of level 0 turns on above 0, a cell of level
    // 255/256 only above that.
    auto gradient = makeKeys({3, 8});
    TRGBTable8 palette = greyPalette();
    gradient->update(&palette);
    auto pattern = rowPattern({0, 255, 128});
    // The comparison is strict. With level 0.5 at x = 2, a t of 0.5 stays on the first slot and
    // 0.51 moves to the second.
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.3, 0, 0, pattern.get()), 8);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.3, 1, 0, pattern.get()), 3);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.5, 2, 0, pattern.get()), 3);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.51, 2, 0, pattern.get()), 8);
}

TEST(GradientTest, HalftoneAcrossAutoSlotsBracketsTheIdealColour)
{
    // Keys black and grey 30 with auto slots 10 (distance 17) and 20 (distance 35). At t = 0.5
    // the ideal grey 15 lies 26 from black, between the auto slots: weight (26 - 17) / 18 = 0.5.
    auto gradient = makeGradient({{0, true}, {-1, false}, {-1, false}, {30, true}});
    TRGBTable8 palette = greyPalette();
    gradient->update(&palette);
    // The expected results rest on these auto indices, so the test stops here if update yields
    // others.
    ASSERT_EQ(indicesOf(*gradient), (std::vector<int>{0, 10, 20, 30}));
    // The two levels lie on either side of the weight 0.5: 127/256 = 0.496 is below it and gives
    // the upper slot 20, while 128/256 is equal to it and gives the lower slot 10.
    auto pattern = rowPattern({127, 128});
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.5, 0, 0, pattern.get()), 20);
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.5, 1, 0, pattern.get()), 10);
}

TEST(GradientTest, HalftoneWalkBackStopsAtTheRampStart)
{
    // Stale distances (as flip leaves them, before the next update) can make the walk back from
    // an auto slot skip the ramp's start slot of the same colour and reach the first slot, which
    // links back to itself. The walk stops at the ramp's start instead.
    auto gradient = makeGradient({{50, true}, {0, true}, {7, false}, {100, true}});
    // Colours and distances are set by hand and update is not called, since it would calculate
    // them anew and remove the stale state this test needs.
    const TRGBTableEntry colours[] = {TRGBTableEntry{200, 0, 0, 0}, grey(0), grey(0), grey(100)};
    const int distances[] = {250, 0, 200, 0};
    for (int i = 0; i < 4; ++i) {
        gradient->getSlot(i)->colorFromPalette = colours[i];
        gradient->getSlot(i)->autoRampColorDistance = distances[i];
    }
    gradient->moveSlot(gradient->getSlot(0), 0); // relinks with the colours above
    // Confirms the setup: slot 1 has the same black as slot 2, so the link jumps over the ramp's
    // start to slot 0, which lies outside the ramp.
    ASSERT_EQ(gradient->getSlot(2)->previousDifferentSlot, gradient->getSlot(0));

    // t = 0.8: ramp slots 1..3, v = 0.85; lo ends at the ramp start (key), hi at its end (key).
    auto on = rowPattern({0});
    auto off = rowPattern({255});
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.8, 0, 0, on.get()), 100);
    // An answer of 50 here would mean that the walk had left the ramp and ended on slot 0.
    EXPECT_EQ(gradient->getPaletteIndexHalftone(0.8, 0, 0, off.get()), 0);
}

TEST(GradientTest, FixedPatternBandsAndTheirBoundaries)
{
    // Two slots over 8 pixels: cell 4, pattern band d = 2 (a pattern's height along x) centred on
    // the boundary at 4: x = 3 and x = 4 ask the pattern, x <= 2 is slot 0, x >= 5 slot 1.
    auto gradient = makeKeys({1, 2});
    auto pattern = std::make_unique<THalftonePattern>();
    ASSERT_TRUE(pattern->resize(1, 2));
    pattern->setInt(0, 0, 255);
    pattern->setInt(0, 1, 0);
    const TRectangle area = TRectangle::fromValues(0, 0, 8, 1);
    struct Case {
        int x;
        bool inverse;
        int expected;
    };
    // The expected values are palette indices, 1 for slot 0 and 2 for slot 1. At x = 3 the pattern
    // cell 255 selects slot 1 and at x = 4 the cell 0 selects slot 0, so the colours interlock
    // across the boundary. Inverse swaps the two slots at every x.
    const Case cases[] = {
        {0, false, 1}, {2, false, 1}, {3, false, 2}, {4, false, 1}, {5, false, 2}, {7, false, 2},
        {0, true, 2},  {2, true, 2},  {3, true, 1},  {4, true, 2},  {5, true, 1},  {7, true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gradient->getPaletteIndexFixedPattern(area, c.x, 0, c.inverse, pattern.get(), pdHorizontal),
                  c.expected)
            << "x " << c.x << (c.inverse ? " inverse" : "");

    // Along y the same pattern is read across x: (across, r).
    const TRectangle column = TRectangle::fromValues(0, 0, 1, 8);
    // In this direction the pattern's width of 1 sets the band, not its height of 2, so the same
    // pattern gives a narrower transition.
    ASSERT_EQ(pattern->getDirectionSize(pdVertical), 1);
    // With d = 1 the band is the single row at the boundary (r = 0 at y = 4).
    EXPECT_EQ(gradient->getPaletteIndexFixedPattern(column, 0, 3, false, pattern.get(), pdVertical), 1);
    EXPECT_EQ(gradient->getPaletteIndexFixedPattern(column, 0, 4, false, pattern.get(), pdVertical), 2);

    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.getPaletteIndexFixedPattern(area, 3, 0, false, pattern.get(), pdHorizontal), 0);
}

// --- colour matching ---------------------------------------------------------------------------

TEST(GradientTest, BestMatchTakesTheNearestAndTheFirstOfEquals)
{
    TRGBTable8 palette = greyPalette();
    auto gradient = makeKeys({0, 100, 100, 200});
    gradient->update(&palette);
    EXPECT_EQ(gradient->findBestMatchingEntry(90, 90, 90), gradient->getSlot(1));
    EXPECT_EQ(gradient->findBestMatchingEntry(grey(180)), gradient->getSlot(3));
    // Both bounds are inclusive: 2..3 leaves out the equal slot 1 and so finds slot 2, and 0..0
    // looks at slot 0 alone. A start behind the end leaves nothing to search and gives the hidden
    // slot.
    EXPECT_EQ(gradient->findBestMatchingEntry(90, 90, 90, 2, 3), gradient->getSlot(2));
    EXPECT_EQ(gradient->findBestMatchingEntry(90, 90, 90, 0, 0), gradient->getSlot(0));
    EXPECT_EQ(gradient->findBestMatchingEntry(90, 90, 90, 3, 2), gradient->hiddenSlot());
    // Bounds beyond the list are limited to it.
    EXPECT_EQ(gradient->findBestMatchingEntry(250, 250, 250, -5, 99), gradient->getSlot(3));
    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.findBestMatchingEntry(1, 2, 3), empty.hiddenSlot());
}

TEST(GradientTest, HalftoneMatchJittersByThePatternLevel)
{
    // Jitter Round((level - 0.5) * 128): level 0 gives -64, level 0.75 gives +32.
    TRGBTable8 palette = greyPalette();
    // The keys sit exactly on the shifted greys: 100 - 64 = 36, 100 + 32 = 132 and an unshifted
    // 100. A wrong jitter would thus land on another key. Without a pattern there is no shift.
    auto gradient = makeKeys({36, 100, 132, 255});
    gradient->update(&palette);
    auto pattern = rowPattern({0, 192, 128});
    EXPECT_EQ(gradient->findBestMatchingEntryHalftone(100, 100, 100, 0, 0, pattern.get())->paletteIndex, 36);
    EXPECT_EQ(gradient->findBestMatchingEntryHalftone(100, 100, 100, 1, 0, pattern.get())->paletteIndex, 132);
    EXPECT_EQ(gradient->findBestMatchingEntryHalftone(100, 100, 100, 2, 0, pattern.get())->paletteIndex, 100);
    EXPECT_EQ(gradient->findBestMatchingEntryHalftone(100, 100, 100, 0, 0, nullptr)->paletteIndex, 100);
    // Clamped to 255 rather than wrapping to a dark value.
    EXPECT_EQ(gradient->findBestMatchingEntryHalftone(250, 250, 250, 1, 0, pattern.get())->paletteIndex, 255);
}

// --- colour cycling ----------------------------------------------------------------------------

TEST(GradientTest, CyclingStepsThroughTheSlots)
{
    struct Case {
        bool next;
        bool turnAround;
        std::vector<int> expected;
    };
    // The step is taken before the index is read, so the first call from slot 0 gives 41 and not
    // 40. With turnAround the cycle jumps to the opposite end and keeps its direction; without it
    // the cycle stays on the end slot.
    const Case cases[] = {
        {true, true, {41, 42, 40, 41}},
        {true, false, {41, 42, 42, 42}},
        {false, true, {42, 41, 40, 42}},
        {false, false, {40, 40}},
    };
    for (const Case &c : cases) {
        auto gradient = makeKeys({40, 41, 42});
        std::vector<int> got;
        for (size_t i = 0; i < c.expected.size(); ++i)
            got.push_back(c.next ? gradient->getCycledNextPaletteIndex(c.turnAround)
                                 : gradient->getCycledPreviousPaletteIndex(c.turnAround));
        EXPECT_EQ(got, c.expected) << c.next << c.turnAround;
    }

    auto gradient = makeKeys({40, 41, 42});
    // Cycle positions are limited to the list, 9 to the last slot and -4 to the first. The reset
    // returns the palette index of slot 0, so the caller needs no second lookup.
    gradient->setCycleIndex(9);
    EXPECT_EQ(gradient->currentCycleIndex(), 2);
    gradient->setCycleIndex(-4);
    EXPECT_EQ(gradient->currentCycleIndex(), 0);
    gradient->setCycleIndex(1);
    EXPECT_EQ(gradient->resetCycleIndex(), 40);
    EXPECT_EQ(gradient->currentCycleIndex(), 0);

    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.getCycledNextPaletteIndex(true), 0);
    EXPECT_EQ(empty.getCycledPreviousPaletteIndex(false), 0);
    EXPECT_EQ(empty.resetCycleIndex(), 0);
    EXPECT_EQ(empty.currentCycleIndex(), 0);
}

TEST(GradientTest, ScrollRotatesTheRangeTowardItsEnd)
{
    // Red rises while green falls, so all 256 entries differ and any misplaced colour is noticed.
    TRGBTable8 base{};
    for (int i = 0; i < 256; ++i)
        base[static_cast<size_t>(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), 7, 0};

    TGradient up(fctIndexedColor);
    up.setRange(16, 19);
    TRGBTable8 table = base;
    up.scrollGradientColors(&table);
    // Colours move one slot toward the end of the range and the last one returns to the start.
    // Entries 15 and 20, just outside the range, must stay untouched.
    EXPECT_EQ(table[16], base[19]);
    EXPECT_EQ(table[17], base[16]);
    EXPECT_EQ(table[18], base[17]);
    EXPECT_EQ(table[19], base[18]);
    EXPECT_EQ(table[15], base[15]);
    EXPECT_EQ(table[20], base[20]);

    TGradient down(fctIndexedColor);
    down.setRange(19, 16);
    table = base;
    down.scrollGradientColors(&table);
    // The direction follows the slot order, not the index order: for 19 down to 16 the last slot
    // is 16, so its colour wraps to 19 and the others move down by one index.
    EXPECT_EQ(table[19], base[16]);
    EXPECT_EQ(table[16], base[17]);
    EXPECT_EQ(table[17], base[18]);
    EXPECT_EQ(table[18], base[19]);

    // Not a range (first slot auto), or a single slot: the palette stays.
    for (auto &gradient : {makeGradient({{16, false}, {17, true}, {18, true}}), makeKeys({16})}) {
        table = base;
        gradient->scrollGradientColors(&table);
        EXPECT_EQ(table, base);
    }
}

// --- multi-shade -------------------------------------------------------------------------------

TEST(GradientTest, NeighbourIndexStepsWithinTheGradient)
{
    struct Case {
        TFrameContainerType plane;
        int start;
        int direction;
        int expected;
    };
    // Steps stop at the end slots: 12 with +1 stays 12, and 9 with -7 ends at 5. On the colour
    // plane an index the gradient does not hold, such as 7, comes back unchanged. On the alpha
    // plane 7 first becomes 5 and the step then gives 9.
    const Case cases[] = {
        {fctIndexedColor, 9, 1, 12},  {fctIndexedColor, 12, 1, 12}, {fctIndexedColor, 5, -1, 5},
        {fctIndexedColor, 9, 5, 12},  {fctIndexedColor, 9, -7, 5},  {fctIndexedColor, 7, 1, 7},
        // The alpha plane first moves to the nearest held index (the first of equals: 5).
        {fctAlpha, 7, 1, 9},          {fctAlpha, 200, 1, 12},       {fctAlpha, 9, -1, 5},
    };
    for (const Case &c : cases) {
        auto gradient = makeKeys({5, 9, 12}, c.plane);
        EXPECT_EQ(gradient->getNeighbourPaletteIndex(c.start, c.direction), c.expected)
            << c.plane << " " << c.start << " " << c.direction;
    }
    // With no slot to move to, even the alpha plane returns the start value.
    TGradient emptyAlpha(fctAlpha);
    EXPECT_EQ(emptyAlpha.getNeighbourPaletteIndex(33, 1), 33);
}

TEST(GradientTest, NearestPaletteIndexSlot)
{
    auto gradient = makeKeys({5, 9, 12});
    EXPECT_EQ(gradient->findNearestPaletteIndexSlot(9), gradient->getSlot(1));
    // 7 is two away from both 5 and 9, and the earlier slot wins.
    EXPECT_EQ(gradient->findNearestPaletteIndexSlot(7), gradient->getSlot(0));
    EXPECT_EQ(gradient->findNearestPaletteIndexSlot(11), gradient->getSlot(2));
    EXPECT_EQ(gradient->findNearestPaletteIndexSlot(267), gradient->getSlot(2)); // 255 away
    // A slot counts only when it is less than 256 away: 267 - 12 = 255 is accepted and 268 - 12 =
    // 256 is not. Failure is reported as nullptr here, unlike the hidden slot of the colour
    // search, so callers have to check the result.
    EXPECT_EQ(gradient->findNearestPaletteIndexSlot(268), nullptr);              // 256 away
    TGradient empty(fctIndexedColor);
    EXPECT_EQ(empty.findNearestPaletteIndexSlot(0), nullptr);
}

} // namespace
