/*
 * Exercises a container of animation frames numbered from one: its resizing, reordering, palettes,
 * copies and the ownership of its frames. In single-image mode the frame numbers share one frame
 * object, and much of the testing concerns what that means for inserting, removing, freeing and
 * switching back. Tests mostly give each frame a distinct fill value and read back the top-left
 * pixels, so a list of numbers shows which frame ended up where. Palette calls also depend on
 * state set earlier, namely the container type and the equal-palettes flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "image/FrameContainer.h"
#include "core/ItemMovement.h"
#include "image/Frame.h"

namespace {

// With the same entry in each slot, a test can look at an arbitrary index to see whether the table
// arrived.
TRGBTable8 filledTable(TRGBTableEntry entry)
{
    TRGBTable8 table;
    table.fill(entry);
    return table;
}

// Each frame n filled with the value n * 10, so that frames can be told apart after moves.
std::unique_ptr<TFrameContainer> numberedContainer(int32_t frames, int32_t width = 3, int32_t height = 2)
{
    auto container = std::make_unique<TFrameContainer>(false);
    // EXPECT instead of ASSERT, because ASSERT can only be used in functions returning void.
    EXPECT_TRUE(container->setDimensions(width, height, frames));
    for (int32_t i = 1; i <= frames; ++i)
        container->getFrame(i)->fill(uint8_t(i * 10));
    return container;
}

// Element 0 of the result belongs to frame 1. The pixels are widened to int so that a failed
// comparison prints numbers instead of characters.
std::vector<int> topLeftPixels(const TFrameContainer &container)
{
    std::vector<int> result;
    for (int32_t i = 1; i <= container.frameCount(); ++i)
        result.push_back(container.getFrame(i)->getPixel(0, 0));
    return result;
}

TEST(FrameContainerTest, FramesAreNumberedFromOne)
{
    TFrameContainer container(false);
    EXPECT_EQ(container.frameCount(), 0);
    // Number 0 is a valid question with the answer null, whereas a number beyond the count throws,
    // even 1 in an empty container.
    EXPECT_EQ(container.getFrame(0), nullptr);
    EXPECT_THROW(container.getFrame(1), std::out_of_range);

    ASSERT_TRUE(container.setDimensions(10, 10, 3));
    // The array keeps the numbering by reserving slot 0 for null, so three frames need four
    // elements and frame i is at index i.
    const TFrameArray frames = container.getAsArray();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], nullptr);
    for (int32_t i = 1; i <= 3; ++i) {
        ASSERT_NE(frames[size_t(i)], nullptr);
        EXPECT_EQ(frames[size_t(i)], container.getFrame(i));
        EXPECT_EQ(frames[size_t(i)]->width(), 10);
        EXPECT_EQ(frames[size_t(i)]->height(), 10);
    }
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_THROW(container.getFrame(4), std::out_of_range);
    EXPECT_THROW(container.getFrame(-1), std::out_of_range);

    // Changing the count keeps the dimensions, so the remaining frame is still 10 wide.
    ASSERT_TRUE(container.setFrameCount(1));
    EXPECT_EQ(container.frameCount(), 1);
    EXPECT_EQ(container.width(), 10);
}

TEST(FrameContainerTest, InvalidSizesAreRefused)
{
    auto container = numberedContainer(2);
    // Written out as try and catch because EXPECT_THROW checks the exception's type but not its
    // text. ADD_FAILURE is reached when nothing was thrown.
    try {
        container->setDimensions(-1, 2, 2);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Invalid argument");
    }
    EXPECT_THROW(container->setDimensions(2, 2, -1), std::invalid_argument);
    // Bad arguments are refused before anything changes, so the two frames survive.
    EXPECT_EQ(container->frameCount(), 2);

    // No frame can be that wide: nothing of a half-resized plane is left behind.
    EXPECT_THROW(container->setDimensions(40000, 2, 3), std::runtime_error);
    // A resize that fails midway ends differently from a refused argument: the container is
    // emptied, and callers can't count on the old frames after this exception.
    EXPECT_EQ(container->frameCount(), 0);
    EXPECT_EQ(container->width(), 0);
}

TEST(FrameContainerTest, SingleImageModeSharesOneFrame)
{
    TFrameContainer container(true);
    // Five numbers are created but just one frame object stands behind them, which the pointer
    // comparisons below establish.
    ASSERT_TRUE(container.setDimensions(4, 3, 5));
    TFrame *shared = container.getFrame(1);
    for (int32_t i = 2; i <= 5; ++i)
        EXPECT_EQ(container.getFrame(i), shared);
    container.fillFrames(7);
    // Looks at the last pixel of the 4 x 3 image, which shows that the fill covered the frame to
    // its end.
    EXPECT_EQ(shared->getPixel(3, 2), 7);
    // One past the last number is allowed and appends. In this mode the new number refers to the
    // shared frame instead of a new one.
    EXPECT_TRUE(container.insertFrame(6));
    EXPECT_EQ(container.getFrame(6), shared);
    // Removing a number must not free the frame, as the remaining numbers still refer to it.
    container.removeFrame(1);
    EXPECT_EQ(container.getFrame(1), shared);
    // Shrinking frees the shared frame once (the sanitizer build catches a second free).
    ASSERT_TRUE(container.setFrameCount(0));
    EXPECT_EQ(container.frameCount(), 0);
    // Growing again from zero has to create a new shared frame, since the former one is gone.
    ASSERT_TRUE(container.setFrameCount(2));
    EXPECT_EQ(container.getFrame(1), container.getFrame(2));

    EXPECT_TRUE(container.isPalettesEqual());
    EXPECT_TRUE(container.scanIfPalettesEqual());
    // Replacing one number's frame would break the sharing, so the call is refused with an
    // exception.
    try {
        container.setFrame(1, std::make_unique<TFrame>(), false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "TFrameContainer.setFrame not allowed in single frame instance mode!");
    }
    container.swapFrames(1, 2); // nothing in single-image mode
    EXPECT_EQ(container.getFrame(1), container.getFrame(2));
}

TEST(FrameContainerTest, SwitchingBetweenSingleImageAndAnimation)
{
    auto container = numberedContainer(4);
    TRGBTable8 table = filledTable(TRGBTableEntry{1, 2, 3, 0});
    // Has to come before setPalette; while palettes count as equal, the table for frame 3 would go
    // to the other frames too.
    container->setPalettesEqual(false);
    container->setPalette(3, &table, fpsOverrideBackup);

    // There are four frames, so 5 is refused, and it must happen before frames are dropped or the
    // mode changes.
    EXPECT_THROW(container->turnIntoSingleImage(5), std::out_of_range);
    EXPECT_FALSE(container->singleFrameInstance());
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{10, 20, 30, 40}));

    // The chosen frame becomes the shared one with its pixels and its palette, so the other three
    // pictures are lost.
    container->turnIntoSingleImage(3);
    EXPECT_TRUE(container->singleFrameInstance());
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{30, 30, 30, 30}));
    EXPECT_EQ(container->getFrame(1), container->getFrame(4));
    EXPECT_EQ((*container->getFrame(1)->getRgbTablePtr())[0], (TRGBTableEntry{1, 2, 3, 0}));

    // Each number gets a copy of the shared picture and palette. The fill of frame 2 below proves
    // that they are separate: the others keep 30.
    container->turnIntoAnimation();
    EXPECT_FALSE(container->singleFrameInstance());
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{30, 30, 30, 30}));
    EXPECT_EQ((*container->getFrame(4)->getRgbTablePtr())[0], (TRGBTableEntry{1, 2, 3, 0}));
    container->getFrame(2)->fill(99);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{30, 99, 30, 30}));
}

TEST(FrameContainerTest, InsertRemoveSwapAndMove)
{
    auto container = numberedContainer(3);
    // Valid positions run from 1 to the count plus one. With three frames, 4 would append and 5 is
    // refused.
    EXPECT_THROW(container->insertFrame(0), std::invalid_argument);
    EXPECT_THROW(container->insertFrame(5), std::invalid_argument);
    EXPECT_TRUE(container->insertFrame(2));
    EXPECT_EQ(container->frameCount(), 4);
    EXPECT_EQ(container->getFrame(2)->width(), 3);
    // The new frame gets a value of its own so that its place shows up in the list, between 10 and
    // 20.
    container->getFrame(2)->fill(15);
    EXPECT_TRUE(container->insertFrame(5)); // after the last
    container->getFrame(5)->fill(50);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{10, 15, 20, 30, 50}));

    // Removing accepts existing numbers only, so with five frames 6 is refused, although inserting
    // at 6 would be allowed.
    EXPECT_THROW(container->removeFrame(0), std::invalid_argument);
    EXPECT_THROW(container->removeFrame(6), std::invalid_argument);
    container->removeFrame(2);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{10, 20, 30, 50}));

    container->swapFrames(1, 4);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{50, 20, 30, 10}));

    TItemMovement movement;
    // Slot 0 takes part in the numbering but not in the move. Frames 1 and 2 go behind frame 4 in
    // their old order, turning 50, 20, 30, 10 into 30, 10, 50, 20.
    movement.prepare({1, 2}, 4, true); // frame numbers
    container->moveFrames(movement, false);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{30, 10, 50, 20}));
    EXPECT_EQ(container->getFrame(0), nullptr);
    // Passing true applies the same movement backwards and restores the former order, so one
    // prepared object serves both directions.
    container->moveFrames(movement, true);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{50, 20, 30, 10}));
}

TEST(FrameContainerTest, SetFrameHandsBackTheReplacedFrameOnlyWhenAsked)
{
    auto container = numberedContainer(2);
    auto replacement = std::make_unique<TFrame>();
    // The container's size is 3 x 2; the replacement is given the same size here before it is
    // handed over.
    ASSERT_TRUE(replacement->resize(3, 2));
    replacement->fill(77);
    TFrame *old = container->getFrame(1);
    // With true the caller becomes the owner of the old frame. Comparing with the raw pointer
    // taken before shows it is the same object, its pixels intact.
    std::unique_ptr<TFrame> kept = container->setFrame(1, std::move(replacement), true);
    EXPECT_EQ(kept.get(), old);
    EXPECT_EQ(kept->getPixel(0, 0), 10);
    EXPECT_EQ(container->getFrame(1)->getPixel(0, 0), 77);

    EXPECT_EQ(container->setFrame(2, std::make_unique<TFrame>(), false), nullptr);
    // Number 0 is an error here, although reading it with getFrame merely yields null: there is no
    // slot a frame could be put into.
    EXPECT_THROW(container->setFrame(0, std::make_unique<TFrame>(), false), std::out_of_range);
    EXPECT_THROW(container->setFrame(3, std::make_unique<TFrame>(), false), std::out_of_range);
}

TEST(FrameContainerTest, WrappedFrameStaysItsCreators)
{
    TFrame frame;
    ASSERT_TRUE(frame.resize(5, 4));
    frame.fill(3);
    {
        // This constructor refers to the caller's frame without copying or owning it. The inner
        // scope ends the container's life while the frame still exists.
        TFrameContainer container(frame);
        EXPECT_EQ(container.frameCount(), 1);
        EXPECT_EQ(container.width(), 5);
        EXPECT_EQ(container.height(), 4);
        EXPECT_EQ(container.getFrame(1), &frame);
        EXPECT_EQ(container.containerType(), fctIndexedColor);
        EXPECT_TRUE(container.insertFrame(2)); // a frame of its own, freed with it
        // The wrapped frame becomes the shared one, so the following fill writes into the caller's
        // object: its pixels change from 3 to 6.
        container.turnIntoSingleImage(1);
        container.fillFrames(6);
    }
    // Still alive and ours: the sanitizer build would report a free of a stack object.
    EXPECT_EQ(frame.getPixel(4, 3), 6);
}

TEST(FrameContainerTest, AlphaPalettesBecomeGrey)
{
    auto container = numberedContainer(2);
    // The type must be set before the palette is, because the conversion to grey takes place as
    // the table is stored.
    container->setContainerType(fctAlpha);
    TRGBTable8 table = filledTable(TRGBTableEntry{128, 128, 128, 0});
    table[1] = TRGBTableEntry{255, 255, 255, 0};
    table[2] = TRGBTableEntry{0, 0, 0, 0};
    table[3] = TRGBTableEntry{100, 200, 50, 0};
    // Frame number -1 addresses the whole container, so both frames must hold the converted table.
    container->setPalette(-1, &table, fpsOverrideBackup);
    for (int32_t i = 1; i <= 2; ++i) {
        const TRGBTable8 &stored = *container->getFrame(i)->getRgbTablePtr();
        // 0.3 * 128 + 0.59 * 128 + 0.11 * 128 falls just below 128 in double precision.
        EXPECT_EQ(stored[0], (TRGBTableEntry{127, 127, 127, 0}));
        EXPECT_EQ(stored[1], (TRGBTableEntry{255, 255, 255, 0}));
        EXPECT_EQ(stored[2], (TRGBTableEntry{0, 0, 0, 0}));
        // 0.3 * 100 + 0.59 * 200 + 0.11 * 50 = 153.5, and the fraction is cut off rather than
        // rounded.
        EXPECT_EQ(stored[3], (TRGBTableEntry{153, 153, 153, 0}));
    }
}

TEST(FrameContainerTest, PalettesGoToOneFrameOrToAll)
{
    const TRGBTableEntry colour{9, 8, 7, 0};
    const TRGBTable8 table = filledTable(colour);
    auto equalPalettes = numberedContainer(3);
    // The given number 2 does not limit the call: equal palettes must stay equal.
    equalPalettes->setPalette(2, &table, fpsOverrideBackup); // palettes equal: every frame
    for (int32_t i = 1; i <= 3; ++i)
        EXPECT_EQ((*equalPalettes->getFrame(i)->getRgbTablePtr())[5], colour);

    auto separate = numberedContainer(3);
    separate->setPalettesEqual(false);
    separate->setPalette(2, &table, fpsOverrideBackup);
    EXPECT_FALSE((*separate->getFrame(1)->getRgbTablePtr())[5] == colour);
    EXPECT_EQ((*separate->getFrame(2)->getRgbTablePtr())[5], colour);
    EXPECT_FALSE((*separate->getFrame(3)->getRgbTablePtr())[5] == colour);
    EXPECT_THROW(separate->setPalette(4, &table, fpsOverrideBackup), std::out_of_range);
    // Number 0 is ignored without an exception, in contrast to 4 above, which lies past the end.
    separate->setPalette(0, &table, fpsOverrideBackup); // frame 0: nothing
    EXPECT_FALSE((*separate->getFrame(1)->getRgbTablePtr())[5] == colour);
    separate->setPalette(-1, &table, fpsOverrideBackup);
    EXPECT_EQ((*separate->getFrame(3)->getRgbTablePtr())[5], colour);
}

TEST(FrameContainerTest, PalettesEqualFlagAndScan)
{
    auto alpha = numberedContainer(2);
    alpha->setContainerType(fctAlpha);
    // Has no effect on an alpha container, which goes on reporting equal palettes. Single-image
    // mode below behaves the same way, since its numbers share one palette.
    alpha->setPalettesEqual(false);
    EXPECT_TRUE(alpha->isPalettesEqual());

    TFrameContainer single(true);
    single.setPalettesEqual(false);
    EXPECT_TRUE(single.isPalettesEqual());

    auto colour = numberedContainer(3);
    colour->setPalettesEqual(false);
    EXPECT_FALSE(colour->isPalettesEqual());
    // A reversed range has nothing to compare and counts as equal. The scan looks at the tables
    // themselves, so it can say true while the flag says false.
    EXPECT_TRUE(colour->scanIfPalettesEqual(2, 1));
    EXPECT_TRUE(colour->scanIfPalettesEqual(1, 4));

    (*colour->getFrame(2)->getRgbTablePtr())[17].padder = 5; // the padder is no difference
    EXPECT_TRUE(colour->scanIfPalettesEqual());
    // Stores the scan's outcome as the flag. It works in both directions: true here, and back to
    // false once one blue value differs.
    colour->updateEqualPalettesFlagByScan();
    EXPECT_TRUE(colour->isPalettesEqual());

    (*colour->getFrame(3)->getRgbTablePtr())[17].blue = 1;
    // The second number is included in the range: up to 2 the changed frame 3 is left out, up to 3
    // it is found.
    EXPECT_TRUE(colour->scanIfPalettesEqual(1, 2));
    EXPECT_FALSE(colour->scanIfPalettesEqual(1, 3));
    EXPECT_FALSE(colour->scanIfPalettesEqual(0, 3));
    colour->updateEqualPalettesFlagByScan();
    EXPECT_FALSE(colour->isPalettesEqual());
}

TEST(FrameContainerTest, RotateCropAndScrollEveryFrame)
{
    // Width and height differ, so a rotation that failed to swap them would be noticed. The marked
    // pixel tells the direction of the turn.
    auto container = numberedContainer(2, 3, 5);
    container->getFrame(1)->setPixel(2, 0, 1); // top-right corner
    container->rotateFrames(rm90);
    EXPECT_EQ(container->width(), 5);
    EXPECT_EQ(container->height(), 3);
    EXPECT_EQ(container->getFrame(2)->width(), 5);
    EXPECT_EQ(container->getFrame(1)->getPixel(0, 0), 1); // a quarter turn counter-clockwise
    EXPECT_EQ(container->getFrame(2)->getPixel(4, 2), 20);

    // Pixels pushed out on one side come back on the other: the mark goes from column 0 to column
    // 4. The second argument picks the frame, with -1 for both.
    container->scrollLeft(TRectangle::fromValues(0, 0, 5, 1), -1);
    EXPECT_EQ(container->getFrame(1)->getPixel(4, 0), 1);
    // Addressed to frame 2, so the mark in frame 1 must stay in column 4.
    container->scrollRight(TRectangle::fromValues(0, 0, 5, 1), 2);
    EXPECT_EQ(container->getFrame(1)->getPixel(4, 0), 1);

    // The kept area starts at column 3, so the mark moves from column 4 to 1.
    container->crop(TRectangle::fromValues(3, 0, 2, 2));
    EXPECT_EQ(container->width(), 2);
    EXPECT_EQ(container->getFrame(1)->width(), 2);
    EXPECT_EQ(container->getFrame(1)->getPixel(1, 0), 1);
    container->crop(TRectangle::fromValues(0, 0, 0, 2)); // empty: nothing
    EXPECT_EQ(container->width(), 2);

    container->fillFrames(2, 1, 5);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{10, 5}));
    container->replace(5, 6);
    // After these two calls the 5 in frame 2 reads as 6, while the 10 in frame 1 is unchanged.
    container->remapColors(-1);
    EXPECT_EQ(topLeftPixels(*container), (std::vector<int>{10, 6}));
}

TEST(FrameContainerTest, CloneAndAssignMakeIndependentCopies)
{
    auto original = numberedContainer(3);
    original->setContainerType(fctAlpha);
    const auto copy = original->clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->containerType(), fctAlpha);
    EXPECT_EQ(topLeftPixels(*copy), (std::vector<int>{10, 20, 30}));
    EXPECT_NE(copy->getFrame(1), original->getFrame(1));
    // Changing the copy must not show in the original, which a shared pixel buffer would cause
    // even with different frame objects.
    copy->getFrame(1)->fill(1);
    EXPECT_EQ(original->getFrame(1)->getPixel(0, 0), 10);

    TFrameContainer single(true);
    ASSERT_TRUE(single.setDimensions(2, 2, 3));
    single.fillFrames(4);
    TFrameContainer target(false);
    target.setPalettesEqual(false);
    // Assigning takes over the mode of the source as well: the target's three numbers share one
    // frame, which is the target's own and not the one in single.
    ASSERT_TRUE(target.assign(single));
    EXPECT_TRUE(target.singleFrameInstance());
    EXPECT_EQ(target.getFrame(1), target.getFrame(3));
    EXPECT_NE(target.getFrame(1), single.getFrame(1));
    EXPECT_EQ(target.getFrame(3)->getPixel(1, 1), 4);
}

TEST(FrameContainerTest, MostUsedIndices)
{
    TFrameContainer empty(false);
    // Without pixels to count, both queries fall back to index 0.
    EXPECT_EQ(empty.getMostUsedColorIndex(), 0);
    EXPECT_EQ(empty.getMostUsedTopLeftColorIndex(), 0);

    auto container = numberedContainer(2, 2, 2);
    TFrame *first = container->getFrame(1);
    TFrame *second = container->getFrame(2);
    first->setPixel(0, 0, 9);
    first->setPixel(1, 0, 9);
    first->setPixel(0, 1, 4);
    first->setPixel(1, 1, 1);
    second->setPixel(0, 0, 4);
    second->setPixel(1, 0, 2);
    second->setPixel(0, 1, 3);
    second->setPixel(1, 1, 3);
    // Indices 3, 4 and 9 are used twice each: the lowest wins.
    EXPECT_EQ(container->getMostUsedColorIndex(), 3);
    // Leaves the second frame with 4, 2, 4, 9 beside 9, 9, 4, 1 in the first.
    second->setPixel(1, 1, 9);
    second->setPixel(0, 1, 4);
    EXPECT_EQ(container->getMostUsedColorIndex(), 4); // 4 and 9 three times each
    // Counts one pixel per frame, here 9 and 4 once each, and again the lower index wins the tie.
    EXPECT_EQ(container->getMostUsedTopLeftColorIndex(), 4);
}

} // namespace
