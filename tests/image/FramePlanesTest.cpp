/*
 * Checks the container that keeps the colour plane and the optional alpha plane of an animation at
 * one size and one frame count. The helpers number the colour frames through their pixels and
 * palettes, so that after an operation the values tell where a frame or a palette came from, and
 * expectConsistent confirms that the planes still agree. Frames are counted from 1 and pixel lists
 * run row by row. In single-image mode all frame numbers lead to one shared frame, which has to be
 * changed once and not once per number. Where memory is refused, the planes must be found as they
 * were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "core/BooleanMap.h"
#include "core/ItemMovement.h"
#include "core/MemoryAllocationHook.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

namespace {

using TPixels = std::vector<uint8_t>;

// Index i becomes column i % width and row i / width: in a frame 3 pixels wide, i = 4 is (1, 1). A
// list of the wrong length ends this helper alone; the calling test goes on.
void setPixels(TFrame &frame, const TPixels &pixels)
{
    ASSERT_EQ(pixels.size(), size_t(frame.width()) * size_t(frame.height()));
    for (int32_t i = 0; i < frame.width() * frame.height(); ++i)
        frame.setPixel(i % frame.width(), i / frame.width(), pixels[size_t(i)]);
}

// Reads in the order in which setPixels writes, so the lists of both can be compared directly.
TPixels pixelsOf(const TFrame &frame)
{
    TPixels result;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            result.push_back(frame.getPixel(x, y));
    return result;
}

// A palette told apart by its marker: every entry is (marker, i, 0).
TRGBTable8 markedPalette(uint8_t marker)
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{marker, uint8_t(i), 0, 0};
    return table;
}

// Used for alpha frames: the index is at the same time the opacity.
TRGBTable8 grayRamp()
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

const TPlaneTypeSet colorOnly{fctIndexedColor};
const TPlaneTypeSet colorAndAlpha{fctIndexedColor, fctAlpha};

// Planes whose colour frame n holds n everywhere and has palette markedPalette(n); alpha frames
// (when asked for) hold 255 with the grey ramp.
std::unique_ptr<TFramePlanes> makePlanes(bool withAlpha, int32_t width, int32_t height, int32_t frameCount,
                                         bool singleImage = false)
{
    auto planes = std::make_unique<TFramePlanes>(singleImage);
    EXPECT_TRUE(planes->setDimensions(withAlpha ? colorAndAlpha : colorOnly, width, height, frameCount));
    const TRGBTable8 gray = grayRamp();
    // In single-image mode the passes write to the same frame, which ends up with the values of
    // the last one: fill 3 and marker 3 for three frames.
    for (int32_t i = 1; i <= frameCount; ++i) {
        TFrame *color = planes->getFrame(fctIndexedColor, i);
        color->fill(uint8_t(i));
        const TRGBTable8 palette = markedPalette(uint8_t(i));
        // This mode sets the backup table along with the current one. The tests that read markers
        // from the backup depend on it.
        color->setPalette(&palette, fpsOverrideBackup);
        if (withAlpha) {
            TFrame *alpha = planes->getFrame(fctAlpha, i);
            alpha->fill(255);
            alpha->setPalette(&gray, fpsOverrideBackup);
        }
    }
    return planes;
}

// '#' sets a flag and other characters leave it clear. The text needs width * height characters,
// row by row: "#..#" for 2 x 2 sets (0, 0) and (1, 1).
std::unique_ptr<TBooleanMap> maskFrom(int32_t width, int32_t height, const char *flags)
{
    auto mask = std::make_unique<TBooleanMap>();
    EXPECT_TRUE(mask->resize(width, height, false));
    for (int32_t i = 0; i < width * height; ++i)
        if (flags[i] == '#')
            mask->setValue(i % width, i / width);
    return mask;
}

// To be called after changes to the structure. Both plane types are visited, so that a plane which
// is absent but still reported as present, or the reverse, is found as well.
void expectConsistent(const TFramePlanes &planes)
{
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        const TFrameContainer *plane = planes.getPlane(type);
        EXPECT_EQ(plane != nullptr, planes.contains(type));
        if (!plane)
            continue;
        EXPECT_EQ(plane->getFrameCount(), planes.getFrameCount()) << "plane " << int(type);
        EXPECT_EQ(plane->containerType(), type);
        for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
            const TFrame *frame = plane->getFrame(i);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->width(), planes.width()) << "plane " << int(type) << " frame " << i;
            EXPECT_EQ(frame->height(), planes.height()) << "plane " << int(type) << " frame " << i;
        }
    }
}

// The marker of the palette each colour frame carries, in frame order.
std::vector<int> paletteMarkers(const TFramePlanes &planes, TFrameContainerType type = fctIndexedColor)
{
    // The red of entry 0 is enough to recognise a markedPalette. A grey ramp gives 0 here.
    std::vector<int> result;
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i)
        result.push_back(planes.getFrame(type, i)->getRgbTablePtr()->at(0).red);
    return result;
}

// The value colour frame n was filled with, in frame order.
std::vector<int> frameValues(const TFramePlanes &planes, TFrameContainerType type = fctIndexedColor)
{
    // Reads the top-left pixel alone, so the result stands for the whole frame only where frames
    // are filled evenly.
    std::vector<int> result;
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i)
        result.push_back(planes.getFrame(type, i)->getPixel(0, 0));
    return result;
}

} // namespace

// --- dimensions, planes and ownership -------------------------------------------------------

TEST(FramePlanesDimensions, EveryPlaneTakesTheSameSizeAndFrameCount)
{
    TFramePlanes planes(false);
    EXPECT_EQ(planes.getFrameCount(), 0);
    EXPECT_TRUE(planes.enabledPlaneTypes().isEmpty());
    ASSERT_TRUE(planes.setDimensions(colorAndAlpha, 5, 3, 4));
    EXPECT_EQ(planes.width(), 5);
    EXPECT_EQ(planes.height(), 3);
    EXPECT_EQ(planes.getSizeAsRectangle(), TRectangle::fromValues(0, 0, 5, 3));
    expectConsistent(planes);
    // The two ends behave differently: number 0 gives null, while a number past the last frame
    // throws.
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 0), nullptr);
    EXPECT_THROW(planes.getFrame(fctIndexedColor, 5), std::out_of_range);

    // Size and frame count change in one call, with the width going down and the height going up.
    ASSERT_TRUE(planes.setDimensions(colorAndAlpha, 2, 7, 2));
    expectConsistent(planes);
    // Leaving fctAlpha out of the set removes that plane. Asking for it afterwards gives null and
    // doesn't throw.
    ASSERT_TRUE(planes.setDimensions(colorOnly, 2, 7, 2));
    EXPECT_FALSE(planes.contains(fctAlpha));
    EXPECT_EQ(planes.getPlane(fctAlpha), nullptr);
    EXPECT_EQ(planes.getFrame(fctAlpha, 1), nullptr);
    expectConsistent(planes);
}

TEST(FramePlanesDimensions, IdenticalRequestChangesNothing)
{
    auto planes = makePlanes(true, 3, 2, 2);
    // The address is kept to show that a request for the present layout doesn't rebuild the
    // frames.
    const TFrame *frame = planes->getFrame(fctAlpha, 2);
    EXPECT_TRUE(planes->setDimensions(colorAndAlpha, 3, 2, 2));
    EXPECT_EQ(planes->getFrame(fctAlpha, 2), frame);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{1, 2}));
}

TEST(FramePlanesDimensions, AppendedFramesTakeThePaletteOfTheLastFrame)
{
    auto planes = makePlanes(true, 2, 2, 4);
    ASSERT_TRUE(planes->setFrameCount(6));
    // Frames 5 and 6 are new and take marker 4 from frame 4; the others keep their own.
    EXPECT_EQ(paletteMarkers(*planes), (std::vector<int>{1, 2, 3, 4, 4, 4}));
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 6)->getBackupRgbTablePtr()->at(0).red, 4);
    // The alpha frames follow their own last frame: the grey ramp.
    EXPECT_EQ(planes->getFrame(fctAlpha, 6)->getRgbTablePtr()->at(9).red, 9);

    // Growing from no frame at all keeps the new frames' own (default) tables.
    TFramePlanes fresh(false);
    // With no earlier frame there is no palette to hand on, so the new frames show the default
    // entry, white.
    ASSERT_TRUE(fresh.setDimensions(colorOnly, 2, 2, 2));
    EXPECT_EQ(fresh.getFrame(fctIndexedColor, 2)->getRgbTablePtr()->at(0), (TRGBTableEntry{255, 255, 255, 255}));
}

TEST(FramePlanesDimensions, BadRequestsLeaveNoHalfChangedPlanes)
{
    auto planes = makePlanes(true, 3, 2, 2);
    // The negative width is refused before a plane is touched, so size and frames stay as they
    // were.
    EXPECT_THROW(planes->setDimensions(colorAndAlpha, -1, 2, 2), std::invalid_argument);
    expectConsistent(*planes);
    EXPECT_EQ(planes->width(), 3);

    // A width no frame can take: every plane goes, none is left at another size.
    EXPECT_THROW(planes->setDimensions(colorAndAlpha, 40000, 2, 2), std::runtime_error);
    // Unlike the refusal above, this failure empties the object: no frames, no size and no planes.
    EXPECT_EQ(planes->getFrameCount(), 0);
    EXPECT_EQ(planes->width(), 0);
    EXPECT_TRUE(planes->enabledPlaneTypes().isEmpty());
    EXPECT_EQ(planes->getPlane(fctIndexedColor), nullptr);
}

TEST(FramePlanesOwnership, CloneIsADeepCopyInTheSameMode)
{
    // Three frame numbers over one shared frame; the copy must take over this mode along with the
    // content.
    auto planes = makePlanes(true, 3, 2, 3, true);
    std::unique_ptr<TFramePlanes> copy = planes->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->singleFrameInstance());
    EXPECT_EQ(copy->enabledPlaneTypes(), colorAndAlpha);
    EXPECT_EQ(copy->getFrameCount(), 3);
    expectConsistent(*copy);
    // Different objects with equal content are what makes the copy a deep one.
    EXPECT_NE(copy->getFrame(fctIndexedColor, 1), planes->getFrame(fctIndexedColor, 1));
    EXPECT_TRUE(copy->getFrame(fctIndexedColor, 1)->equals(*planes->getFrame(fctIndexedColor, 1)));

    // Writing to the copy must not show in the original, whose alpha stays 255.
    copy->getFrame(fctAlpha, 1)->setPixel(0, 0, 7);
    EXPECT_EQ(planes->getFrame(fctAlpha, 1)->getPixel(0, 0), 255);

    // assign replaces a different layout completely.
    auto other = makePlanes(false, 9, 9, 1);
    ASSERT_TRUE(other->assign(*planes));
    EXPECT_EQ(other->enabledPlaneTypes(), colorAndAlpha);
    EXPECT_EQ(other->width(), 3);
    EXPECT_TRUE(other->singleFrameInstance());
    expectConsistent(*other);
}

TEST(FramePlanesOwnership, ViewSharesTheContainersAndFreesNone)
{
    auto planes = makePlanes(true, 2, 2, 2);
    {
        std::unique_ptr<TFramePlanes> view = TFramePlanes::createView(*planes);
        EXPECT_EQ(view->getPlane(fctIndexedColor), planes->getPlane(fctIndexedColor));
        EXPECT_EQ(view->getFrameCount(), 2);
        // The view has no frames of its own, so this pixel is written into the owner's frame and
        // read back there below.
        view->getFrame(fctIndexedColor, 2)->setPixel(1, 1, 42);
        // Clearing the view drops its references to the planes; the owner still has its
        // containers.
        view->clear();
        EXPECT_EQ(view->getPlane(fctIndexedColor), nullptr);
    }
    // Still there after the view was cleared and freed (the sanitizer sees a double free).
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 2)->getPixel(1, 1), 42);
    expectConsistent(*planes);
}

TEST(FramePlanesOwnership, WrappedFramesAreNeitherCopiedNorFreed)
{
    // Created outside the blocks below so that the frames outlive the planes wrapped around them.
    // The unique_ptrs stay the owners throughout.
    auto color = std::make_unique<TFrame>();
    auto alpha = std::make_unique<TFrame>();
    ASSERT_TRUE(color->resize(4, 3));
    ASSERT_TRUE(alpha->resize(4, 3));
    {
        // The two frames become planes with a single frame each, and the size is taken from them.
        TFramePlanes planes(color.get(), alpha.get());
        EXPECT_EQ(planes.getFrameCount(), 1);
        EXPECT_EQ(planes.enabledPlaneTypes(), colorAndAlpha);
        EXPECT_EQ(planes.width(), 4);
        EXPECT_EQ(planes.height(), 3);
        EXPECT_EQ(planes.getFrame(fctIndexedColor, 1), color.get());
        EXPECT_EQ(planes.getFrame(fctAlpha, 1), alpha.get());
        EXPECT_EQ(planes.getPlane(fctAlpha)->containerType(), fctAlpha);
    }
    {
        // A null colour frame means that there is no colour plane. The root table comes from
        // colour frame 1, so it is null as well.
        TFramePlanes alphaOnly(nullptr, alpha.get());
        EXPECT_EQ(alphaOnly.enabledPlaneTypes(), TPlaneTypeSet{fctAlpha});
        EXPECT_EQ(alphaOnly.getRootRGBTablePtr(), nullptr);
    }
    // Writes to the last pixel of each frame, which would touch freed memory if the planes had
    // taken the frames with them.
    color->setPixel(3, 2, 1); // the frames survived the planes
    alpha->setPixel(3, 2, 1);
}

// --- frame structure ------------------------------------------------------------------------

TEST(FramePlanesStructure, InsertedFrameTakesThePaletteOfItsNeighbour)
{
    struct TCase {
        int32_t insertBefore;
        std::vector<int> markers; // palette markers after the insertion
    };
    const TCase cases[] = {
        {1, {1, 1, 2, 3}}, // before frame 1: the palette of the frame that follows
        {3, {1, 2, 2, 3}}, // before frame 3: the palette of frame 2
        {4, {1, 2, 3, 3}}, // appended: the last frame's palette
    };
    for (const TCase &c : cases) {
        auto planes = makePlanes(true, 2, 2, 3);
        // The new frame gets the number passed in, and the later ones move up by one. With three
        // frames, 4 is one past the last and appends.
        ASSERT_TRUE(planes->insertFrame(c.insertBefore));
        EXPECT_EQ(planes->getFrameCount(), 4);
        expectConsistent(*planes);
        std::vector<int> markers = paletteMarkers(*planes);
        // The new frame's marker is read from its palette; compare the whole list.
        EXPECT_EQ(markers, c.markers) << "insert before " << c.insertBefore;
        // The inserted frame's backup table must come from the same neighbour as its current one.
        EXPECT_EQ(planes->getFrame(fctIndexedColor, c.insertBefore)->getBackupRgbTablePtr()->at(0).red,
                  c.markers[size_t(c.insertBefore - 1)]);
    }
}

TEST(FramePlanesStructure, InsertOutsideTheFramesIsRefusedBeforeAnythingChanges)
{
    auto planes = makePlanes(true, 2, 2, 2);
    // Allowed positions run from 1 to the frame count plus one, here 1 to 3, so 0 and 4 are just
    // outside.
    EXPECT_THROW(planes->insertFrame(0), std::invalid_argument);
    EXPECT_THROW(planes->insertFrame(4), std::invalid_argument);
    EXPECT_EQ(planes->getFrameCount(), 2);
    expectConsistent(*planes);

    // Planes without frames have no neighbour to take a palette from.
    TFramePlanes empty(false);
    // The planes have a size but no frames, so the first inserted frame already knows that it has
    // to be 2 x 2.
    ASSERT_TRUE(empty.setDimensions(colorAndAlpha, 2, 2, 0));
    ASSERT_TRUE(empty.insertFrame(1));
    EXPECT_EQ(empty.getFrameCount(), 1);
    expectConsistent(empty);
}

TEST(FramePlanesStructure, RemoveSwapRevertAndMoveKeepThePlanesInStep)
{
    auto planes = makePlanes(true, 2, 2, 5);
    // Mark alpha frame n with n so both planes can be followed.
    for (int32_t i = 1; i <= 5; ++i)
        planes->getFrame(fctAlpha, i)->fill(uint8_t(i));

    // Numbers outside the frames are ignored when removing, whereas insertFrame throws for them.
    planes->removeFrame(0);
    planes->removeFrame(6);
    EXPECT_EQ(planes->getFrameCount(), 5);

    // Both ends are included: 2, 3, 4, 5 turn into 5, 4, 3, 2 and frame 1 stays.
    planes->revertFrames(2, 5);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{1, 5, 4, 3, 2}));
    EXPECT_EQ(frameValues(*planes, fctAlpha), (std::vector<int>{1, 5, 4, 3, 2}));

    planes->swapFrames(1, 2);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{5, 1, 4, 3, 2}));

    TItemMovement movement;
    movement.addMovement(1, 3); // the first frame goes to position 3
    // Frame 1 holds 5. Taken out of 5, 1, 4, 3, 2 and put at position 3 it gives 1, 4, 5, 3, 2.
    // The same movement with true runs backwards and restores the order.
    planes->moveFrames(movement, false);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{1, 4, 5, 3, 2}));
    EXPECT_EQ(frameValues(*planes, fctAlpha), (std::vector<int>{1, 4, 5, 3, 2}));
    planes->moveFrames(movement, true);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{5, 1, 4, 3, 2}));

    // Removes the frame holding 1 from both planes, so the frames behind it move down by one in
    // step.
    planes->removeFrame(2);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{5, 4, 3, 2}));
    EXPECT_EQ(frameValues(*planes, fctAlpha), (std::vector<int>{5, 4, 3, 2}));
    expectConsistent(*planes);
}

TEST(FramePlanesStructure, SwapWithOtherPlanesExchangesTheFrameObjects)
{
    auto planes = makePlanes(true, 2, 2, 2);
    auto other = makePlanes(true, 2, 2, 3);
    // 33 differs from the values makePlanes gives, so the frame is recognised after the exchange.
    other->getFrame(fctIndexedColor, 3)->fill(33);
    TFrame *mine = planes->getFrame(fctIndexedColor, 1);
    TFrame *theirs = other->getFrame(fctIndexedColor, 3);
    // The pointers change places and no pixels are copied, so addresses taken before the call stay
    // valid but belong to the other object.
    planes->swapFrames(1, *other, 3);
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 1), theirs);
    EXPECT_EQ(other->getFrame(fctIndexedColor, 3), mine);
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 33);
    // Each frame is freed once, by its new owner (the sanitizer checks).
}

TEST(FramePlanesStructure, RotateCropAndScrollChangeEveryPlane)
{
    auto planes = makePlanes(true, 3, 2, 2);
    setPixels(*planes->getFrame(fctIndexedColor, 1), {1, 2, 3, 4, 5, 6});
    setPixels(*planes->getFrame(fctAlpha, 1), {10, 20, 30, 40, 50, 60});

    // The row moves by one pixel and what leaves on the left comes back on the right: 1, 2, 3
    // becomes 2, 3, 1. The two last arguments are the first and the last frame.
    planes->scroll(TFramePlanes::smLeft, planes->getSizeAsRectangle(), 1, 1);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{2, 3, 1, 5, 6, 4}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 1)), (TPixels{20, 30, 10, 50, 60, 40}));
    // This overload takes a list of frame numbers. A step to the right undoes the step to the
    // left.
    planes->scroll(TFramePlanes::smRight, planes->getSizeAsRectangle(), std::vector<int32_t>{1});
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{1, 2, 3, 4, 5, 6}));

    planes->rotateFrames(rm180);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 1)), (TPixels{60, 50, 40, 30, 20, 10}));
    // A quarter turn exchanges width and height, 3 x 2 to 2 x 3, so the frames that weren't
    // checked pixel by pixel must have changed size too.
    planes->rotateFrames(rm90);
    EXPECT_EQ(planes->width(), 2);
    EXPECT_EQ(planes->height(), 3);
    expectConsistent(*planes);

    // The values are left, top, width and height, which leaves 1 x 2 pixels.
    planes->crop(TRectangle::fromValues(1, 1, 1, 2));
    EXPECT_EQ(planes->width(), 1);
    EXPECT_EQ(planes->height(), 2);
    expectConsistent(*planes);
    // A rectangle without width is ignored, so the planes keep their size.
    planes->crop(TRectangle::fromValues(0, 0, 0, 5));
    EXPECT_EQ(planes->width(), 1);
}

// Sizes, frame counts, pixels and palettes of every plane, one line per frame.
std::vector<std::string> planesState(const TFramePlanes &planes)
{
    // The state is written as text so that a failed comparison shows the frame that differs. Of
    // each palette, the red of entry 0 stands for the whole table.
    std::vector<std::string> lines{std::to_string(planes.width()) + "x" + std::to_string(planes.height()) + " " +
                                   std::to_string(planes.frameCount()) + " frames"};
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        const TFrameContainer *plane = planes.getPlane(type);
        if (!plane)
            continue;
        // The plane's own size and count are listed beside those of the whole object, so that a
        // turn which updated just one of them is found.
        lines.push_back("plane " + std::to_string(int(type)) + " " + std::to_string(plane->width()) + "x" +
                        std::to_string(plane->height()) + " " + std::to_string(plane->frameCount()) + " frames");
        for (int32_t i = 1; i <= plane->frameCount(); ++i) {
            const TFrame &frame = *plane->getFrame(i);
            std::string line = "  " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + ":";
            for (uint8_t pixel : pixelsOf(frame))
                line += " " + std::to_string(pixel);
            line += " palette " + std::to_string((*frame.getRgbTablePtr())[0].red);
            line += " backup " + std::to_string((*frame.getBackupRgbTablePtr())[0].red);
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(FramePlanesStructure, RotateTurnsEveryFrameOfEveryPlaneOrNone)
{
    // The name goes into the failure trace, and singleImage chooses whether the frame numbers
    // share one frame.
    struct Case {
        const char *name;
        TRotationMode rotation;
        bool singleImage;
    };
    const Case cases[] = {
        {"90", rm90, false},        {"180", rm180, false},       {"270", rm270, false},
        {"90 single image", rm90, true}, {"270 single image", rm270, true},
    };
    // 3 x 2 frames of distinct pixels, whose backup palettes differ from the current ones.
    auto make = [](bool singleImage) {
        auto planes = makePlanes(true, 3, 2, 3, singleImage);
        for (int32_t i = 1; i <= 3; ++i)
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
                TFrame &frame = *planes->getFrame(type, i);
                // The last pixel differs between the colour and the alpha plane, so mixing up the
                // planes would be noticed.
                setPixels(frame, {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i),
                                  uint8_t(40 + i), uint8_t(50 + type)});
                const TRGBTable8 newer = markedPalette(uint8_t(100 + i));
                // This mode moves the present table to the backup first. Colour frame 1 of an
                // animation then has marker 101 as current and 1 as backup.
                frame.setPalette(&newer, fpsBackupCurrent);
            }
        return planes;
    };
    TAllocationFailure failure;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each frame turned on its own into a frame of the turned size.
        const auto original = make(c.singleImage);
        // Quarter turns need frames of 2 x 3, while a half turn keeps 3 x 2.
        const bool quarter = c.rotation != rm180;
        auto expected = std::make_unique<TFramePlanes>(c.singleImage);
        ASSERT_TRUE(expected->setDimensions(colorAndAlpha, quarter ? 2 : 3, quarter ? 3 : 2, 3));
        // The original is read and stays unchanged. In single-image mode the passes read the same
        // source and write the same target, so repeating them does no harm.
        for (int32_t i = 1; i <= 3; ++i)
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
                original->getFrame(type, i)->rotate(c.rotation, *expected->getFrame(type, i));

        int32_t refusals = 0;
        // Tries the turn with allocation 0 failing, then 1, and so on, with fresh planes for each
        // try. The loop ends with the first run that doesn't get as far as allocation n.
        for (int32_t n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
            auto planes = make(c.singleImage);
            bool turned = false;
            const bool reached = failure.run(n, [&] { turned = planes->rotateFrames(c.rotation); });
            // A turn that reports success must be complete, whether or not an allocation failed on
            // the way. After a refusal the planes must equal the original in full.
            if (!reached || turned) {
                EXPECT_TRUE(turned);
                EXPECT_EQ(planesState(*planes), planesState(*expected));
                if (!reached)
                    break;
                // A turn that succeeded in spite of the failed allocation doesn't end the search,
                // as a later one may still be refused.
                continue;
            }
            ++refusals;
            EXPECT_EQ(planesState(*planes), planesState(*original));
        }
        // A half turn reverses the pixels in place: it needs no memory.
        EXPECT_EQ(refusals > 0, quarter);
    }
}

TEST(FramePlanesStructure, SingleImageIsTouchedOnceAndNotReordered)
{
    auto planes = makePlanes(false, 3, 1, 3, true);
    TFrame *shared = planes->getFrame(fctIndexedColor, 1);
    // Frame numbers 1 and 3 lead to the same object, which is what the rest of the test builds on.
    ASSERT_EQ(planes->getFrame(fctIndexedColor, 3), shared);
    setPixels(*shared, {1, 2, 3});

    planes->flipFrames(fmHorizontal); // three frame numbers, one flip
    EXPECT_EQ(pixelsOf(*shared), (TPixels{3, 2, 1}));
    // The overload with a list of frame numbers has to recognise the shared frame as well.
    planes->flipFrames(std::vector<int32_t>{1, 2, 3}, fmHorizontal);
    EXPECT_EQ(pixelsOf(*shared), (TPixels{1, 2, 3}));
    // One step gives 2, 3, 1. Three steps, one per frame number, would bring the row of three back
    // to 1, 2, 3.
    planes->scroll(TFramePlanes::smLeft, planes->getSizeAsRectangle(), 1, 3);
    EXPECT_EQ(pixelsOf(*shared), (TPixels{2, 3, 1}));
    // One step to the right restores 1, 2, 3; a second one for the other listed number would give
    // 3, 1, 2.
    planes->scroll(TFramePlanes::smRight, planes->getSizeAsRectangle(), std::vector<int32_t>{2, 3});
    EXPECT_EQ(pixelsOf(*shared), (TPixels{1, 2, 3}));

    // Exchanging, reversing or copying frames that are one object must leave both the object and
    // its pixels alone.
    planes->swapFrames(1, 2);
    planes->revertFrames(1, 3);
    planes->copyFrame(1, 2, 0, 0, 0, 0);
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 2), shared);
    EXPECT_EQ(pixelsOf(*shared), (TPixels{1, 2, 3}));

    // A palette set on all frames reaches the shared frame once: its old table becomes the backup.
    const TRGBTable8 newPalette = markedPalette(77);
    // makePlanes left marker 3 on the shared frame. Setting the new table a second time would push
    // 77 into the backup and lose the 3.
    planes->setPalette(fctIndexedColor, newPalette);
    EXPECT_EQ(shared->getRgbTablePtr()->at(0).red, 77);
    EXPECT_EQ(shared->getBackupRgbTablePtr()->at(0).red, 3);

    // The arguments are the first frame, the last frame and the colour index.
    planes->clearFrames(1, 3, 4);
    EXPECT_EQ(pixelsOf(*shared), (TPixels{4, 4, 4}));
}

TEST(FramePlanesStructure, TurningIntoAnimationGivesEveryFrameItsOwnCopy)
{
    auto planes = makePlanes(true, 2, 1, 3, true);
    planes->turnIntoAnimation();
    EXPECT_FALSE(planes->singleFrameInstance());
    EXPECT_NE(planes->getFrame(fctIndexedColor, 2), planes->getFrame(fctIndexedColor, 1));
    EXPECT_NE(planes->getFrame(fctAlpha, 3), planes->getFrame(fctAlpha, 1));
    // Marks frame 2, so that the 9 found later proves that the call below kept the picture of the
    // requested frame.
    planes->getFrame(fctIndexedColor, 2)->fill(9);
    planes->turnIntoSingleImage(2);
    EXPECT_TRUE(planes->singleFrameInstance());
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 3), planes->getFrame(fctIndexedColor, 1));
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 9);
    expectConsistent(*planes);
}

// Frames of 37 x 5 pixels: the first two blocks of that size are given, every later one refused.
int framesOfTheTestSizeGiven = 0;
// Returns true to let an allocation pass. Blocks of other sizes pass uncounted, since the counter
// moves only for 185 bytes; the third such request finds it at 2, raises it to 3 and is refused.
bool giveTwoFramesOfTheTestSize(int64_t bytes)
{
    return bytes != 37 * 5 || framesOfTheTestSizeGiven++ < 2;
}

// Turning into an animation is all or none: when the frames of the alpha plane cannot be had after
// those of the colour plane were, both planes stay a single image with their picture, and no
// frame number is left with a frame that has no pixels.
TEST(FramePlanesStructure, WithoutTheMemoryForEveryFrameThePlanesStayASingleImage)
{
    // Created before the hook is installed, so the blocks for these frames aren't counted.
    auto planes = makePlanes(true, 37, 5, 3, true);
    planes->getFrame(fctIndexedColor, 1)->fill(6);
    planes->getFrame(fctAlpha, 1)->fill(200);
    framesOfTheTestSizeGiven = 0;
    setMemoryAllocationHookForTesting(giveTwoFramesOfTheTestSize);
    const bool turned = planes->turnIntoAnimation();
    // Taken out again before the checks, so that the allocations which follow are no longer
    // filtered.
    setMemoryAllocationHookForTesting(nullptr);
    EXPECT_FALSE(turned);
    // Two blocks went to the colour plane, and the third request, the first of the alpha plane,
    // was refused.
    EXPECT_EQ(framesOfTheTestSizeGiven, 3);
    EXPECT_TRUE(planes->singleFrameInstance());
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t f = 1; f <= 3; ++f) {
            const TFrame *frame = planes->getFrame(type, f);
            ASSERT_EQ(frame, planes->getFrame(type, 1)) << type << " " << f;
            EXPECT_EQ(frame->width(), 37);
            // The last pixel of the frame shows that the picture is complete in both planes.
            EXPECT_EQ(frame->getPixel(36, 4), type == fctIndexedColor ? 6 : 200);
        }
    expectConsistent(*planes);

    // With the hook gone the same call succeeds, so the refused attempt left nothing behind that
    // stands in its way.
    EXPECT_TRUE(planes->turnIntoAnimation());
    EXPECT_FALSE(planes->singleFrameInstance());
    EXPECT_EQ(planes->getFrame(fctAlpha, 3)->getPixel(36, 4), 200);
    expectConsistent(*planes);
}

// --- copying --------------------------------------------------------------------------------

TEST(FramePlanesCopy, CopiesBetweenPlanesKeepPixelsInPlace)
{
    auto source = makePlanes(true, 3, 2, 2);
    setPixels(*source->getFrame(fctIndexedColor, 2), {1, 2, 3, 4, 5, 6});
    setPixels(*source->getFrame(fctAlpha, 2), {10, 20, 30, 40, 50, 60});

    // The whole frame to an origin, clipped to the destination, palettes included.
    auto dest = makePlanes(true, 3, 3, 1);
    // Copies frame 2 to destination frame 1 with its corner at (1, 1). Two columns and two rows
    // fit, so 1, 2 and 4, 5 arrive; the other pixels keep the 1 they were filled with.
    source->copyFrame(2, *dest, 1, 1, 1);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{1, 1, 1, 1, 1, 2, 1, 4, 5}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{255, 255, 255, 255, 10, 20, 255, 40, 50}));
    // Marker 2 is that of the source frame; the destination had 1 before.
    EXPECT_EQ(dest->getFrame(fctIndexedColor, 1)->getRgbTablePtr()->at(0).red, 2);

    // An area reaching left of the source: the remaining pixels land where the area puts them.
    auto dest2 = makePlanes(false, 4, 2, 1);
    // The area starts one column left of the source. Source column 0 is thus the area's second
    // column and lands at 1 + 1 = 2; the third column lands at 3.
    source->copyFrame(2, *dest2, 1, TRectangle::fromValues(-1, 0, 3, 2), TPoint(1, 0));
    EXPECT_EQ(pixelsOf(*dest2->getFrame(fctIndexedColor, 1)), (TPixels{1, 1, 1, 2, 1, 1, 4, 5}));

    // Inside one planes object.
    source->copyFrame(2, 1, 1, 0, 2, 1);
    EXPECT_EQ(pixelsOf(*source->getFrame(fctIndexedColor, 1)), (TPixels{1, 2, 3, 1, 5, 6}));
    EXPECT_EQ(pixelsOf(*source->getFrame(fctAlpha, 1)), (TPixels{255, 20, 30, 255, 50, 60}));
}

TEST(FramePlanesCopy, CopyFramesStopsAtTheFirstMissingFrame)
{
    auto source = makePlanes(false, 1, 1, 4);
    auto dest = makePlanes(false, 1, 1, 3);
    for (int32_t i = 1; i <= 3; ++i)
        dest->getFrame(fctIndexedColor, i)->fill(0);
    // Asks for frames 2 to 5, put down from frame 2 on. Frames 2 and 3 are copied, then the
    // destination has no frame 4 and the copying ends without an error.
    source->copyFrames(2, 5, *dest, 2);
    EXPECT_EQ(frameValues(*dest), (std::vector<int>{0, 2, 3}));
}

TEST(FramePlanesCopy, OpaquePixelsCopyMakesTheDestinationOpaqueWhereItCopied)
{
    // Source without alpha: index 0 is its transparent colour.
    auto source = makePlanes(false, 3, 1, 1);
    setPixels(*source->getFrame(fctIndexedColor, 1), {0, 4, 6});
    auto dest = makePlanes(true, 3, 3, 1);
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    dest->getFrame(fctAlpha, 1)->fill(0);

    // Left without a size, because the call gives it one.
    TBooleanMap modified;
    // The pixel 0 is transparent and skipped, 4 lands at (2, 1), and 6 falls outside on the right.
    // The source has no alpha to hand over, so the copied pixel gets 255.
    source->copyFrame(1, TRectangle::fromValues(0, 0, 3, 1), 0, *dest, 1, 1, 1, &modified);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{9, 9, 9, 9, 9, 4, 9, 9, 9}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{0, 0, 0, 0, 0, 255, 0, 0, 0}));
    // The map has the clipped area's size (two columns fit) and marks what was copied.
    EXPECT_EQ(modified.width(), 2);
    EXPECT_EQ(modified.height(), 1);
    EXPECT_FALSE(modified.getValue(0, 0));
    EXPECT_TRUE(modified.getValue(1, 0));
}

TEST(FramePlanesCopy, MaskedCopyWithAlphaOnBothSides)
{
    auto source = makePlanes(true, 2, 2, 1);
    setPixels(*source->getFrame(fctIndexedColor, 1), {1, 2, 3, 4});
    setPixels(*source->getFrame(fctAlpha, 1), {0, 20, 30, 40});
    auto dest = makePlanes(true, 2, 2, 1);
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    dest->getFrame(fctAlpha, 1)->fill(99);

    // Opaque pixels (alpha index not 0) of the area from (0, 0), put at (0, 0).
    TBooleanMap modified;
    // The source's alpha plane decides here and -1 names no transparent colour. Pixel 0 has alpha
    // 0 and is left out; the others bring their own alpha along.
    source->copyFrame(1, source->getSizeAsRectangle(), -1, *dest, 1, 0, 0, &modified);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{9, 2, 3, 4}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{99, 20, 30, 40}));

    // The mask lies over the requested area even when the area is cut at the top-left.
    auto mask = maskFrom(2, 2, "#..#");
    // Wipes the result of the first copy, so that the remaining 9s are known to be untouched
    // pixels.
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    source->copyFrame(1, *dest, 1, TRectangle::fromValues(-1, -1, 2, 2), TPoint(0, 0), *mask);
    // Only source (0, 0) is inside; it lies under mask (1, 1), which is set, and lands at (1, 1).
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{9, 9, 9, 1}));
}

// --- combining ------------------------------------------------------------------------------

TEST(FramePlanesCombine, WithoutDestinationAlphaTheMaskedSourceIsCopied)
{
    auto source = makePlanes(false, 3, 1, 1);
    setPixels(*source->getFrame(fctIndexedColor, 1), {1, 2, 3});
    auto mask = maskFrom(3, 1, "#.#");
    auto dest = makePlanes(false, 3, 1, 1);
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    // With no alpha on either side the mask alone selects: 1 and 3 are copied and the 9 in the
    // middle stays.
    source->combine(1, mask.get(), *dest, 1, 0, 0);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{1, 9, 3}));

    // Origin left of the destination: source pixels 2 and 3 land at 0 and 1 with their own mask
    // flags (clear, set).
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    source->combine(1, mask.get(), *dest, 1, -1, 0);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{9, 3, 9}));
}

TEST(FramePlanesCombine, SourceWithoutAlphaMakesTheMaskedPixelsOpaque)
{
    auto source = makePlanes(false, 2, 1, 1);
    setPixels(*source->getFrame(fctIndexedColor, 1), {1, 2});
    auto mask = maskFrom(2, 1, ".#");
    auto dest = makePlanes(true, 3, 1, 1);
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    dest->getFrame(fctAlpha, 1)->fill(0);
    // The source goes to x = 1. Its first pixel is outside the mask and leaves colour and alpha
    // alone; its second lands at x = 2 and becomes opaque.
    source->combine(1, mask.get(), *dest, 1, 1, 0);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{9, 9, 2}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{0, 0, 255}));
}

TEST(FramePlanesCombine, AlphaOnBothSidesComposesPerPixel)
{
    // Destination palette: 0 black, 1 white, 2 mid grey (127), 3 (128, 128, 128), 5 red, 6 near red.
    TRGBTable8 destPalette{};
    destPalette[1] = TRGBTableEntry{255, 255, 255, 0};
    destPalette[2] = TRGBTableEntry{127, 127, 127, 0};
    destPalette[3] = TRGBTableEntry{128, 128, 128, 0};
    destPalette[5] = TRGBTableEntry{255, 0, 0, 0};
    destPalette[6] = TRGBTableEntry{250, 0, 0, 0};
    // Source palette: 0 red, 1 white.
    TRGBTable8 sourcePalette{};
    sourcePalette[0] = TRGBTableEntry{255, 0, 0, 0};
    sourcePalette[1] = TRGBTableEntry{255, 255, 255, 0};

    auto source = makePlanes(true, 4, 1, 1);
    source->getFrame(fctIndexedColor, 1)->setPalette(&sourcePalette, fpsOverrideBackup);
    setPixels(*source->getFrame(fctIndexedColor, 1), {1, 1, 0, 1});
    // Opaque pixels at 0 and 2, partly transparent ones at 1 and 3, so both ways of composing take
    // part in one row.
    setPixels(*source->getFrame(fctAlpha, 1), {255, 128, 255, 160});

    auto dest = makePlanes(true, 4, 1, 1);
    dest->getFrame(fctIndexedColor, 1)->setPalette(&destPalette, fpsOverrideBackup);
    // Pixel 2 is the destination's first zero-alpha pixel, colour 5: red is the transparent colour.
    setPixels(*dest->getFrame(fctIndexedColor, 1), {0, 0, 5, 0});
    setPixels(*dest->getFrame(fctAlpha, 1), {255, 255, 0, 100});

    source->combine(1, nullptr, *dest, 1, 0, 0);
    // 0: opaque source: alpha 255, white. 1: white over black at 128: (127, 127, 127), alpha
    // union(255, 128). 2: da 0: alpha 255 and red, but not the transparent index 5: 6.
    // 3: white over black at 160: 0xFF * 160 >> 8 = 159 per channel, nearest grey 3 (128);
    // alpha union(100, 160).
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{1, 2, 6, 3}));
    // The table is indexed by source alpha * 256 + destination alpha: pixel 1 looks up 128 over
    // 255 and pixel 3 looks up 160 over 100.
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)),
              (TPixels{255, alphaUnionTable[128 * 256 + 255], 255, alphaUnionTable[160 * 256 + 100]}));
}

TEST(FramePlanesCombine, TransparentColourIsLookedUpAgainBeforeEveryRow)
{
    TRGBTable8 destPalette{};
    destPalette[5] = TRGBTableEntry{255, 0, 0, 0};
    // Near red is the closest entry left when 5 may not be used for red.
    destPalette[6] = TRGBTableEntry{250, 0, 0, 0};
    destPalette[7] = TRGBTableEntry{0, 0, 255, 0};
    TRGBTable8 sourcePalette{};
    sourcePalette[0] = TRGBTableEntry{255, 0, 0, 0};

    auto source = makePlanes(true, 1, 2, 1);
    source->getFrame(fctIndexedColor, 1)->setPalette(&sourcePalette, fpsOverrideBackup);
    source->getFrame(fctIndexedColor, 1)->fill(0);
    auto dest = makePlanes(true, 1, 2, 1);
    dest->getFrame(fctIndexedColor, 1)->setPalette(&destPalette, fpsOverrideBackup);
    // The two rows have different colours under zero alpha, so the transparent colour found
    // changes once row 0 has been composed.
    setPixels(*dest->getFrame(fctIndexedColor, 1), {5, 7});
    dest->getFrame(fctAlpha, 1)->fill(0);

    source->combine(1, nullptr, *dest, 1, 0, 0);
    // Row 0: the first zero-alpha pixel has colour 5, so red becomes 6. Row 1: row 0 is opaque
    // now, the first zero-alpha pixel has colour 7, and red may be 5 again.
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{6, 5}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{255, 255}));
}

TEST(FramePlanesCombine, OriginAboveAndLeftComposesTheVisiblePart)
{
    auto source = makePlanes(true, 2, 2, 1);
    setPixels(*source->getFrame(fctIndexedColor, 1), {1, 2, 3, 4});
    source->getFrame(fctAlpha, 1)->fill(255);
    auto dest = makePlanes(true, 2, 2, 1);
    // Same palettes, so opaque source indices are taken as they are.
    dest->getFrame(fctIndexedColor, 1)->setPalette(source->getFrame(fctIndexedColor, 1)->getRgbTablePtr(),
                                                   fpsOverrideBackup);
    dest->getFrame(fctIndexedColor, 1)->fill(9);
    dest->getFrame(fctAlpha, 1)->fill(0);
    // With the origin at (-1, -1) just source pixel (1, 1), value 4, lies inside the destination,
    // at (0, 0). The mask is null, so nothing else limits the copy.
    source->combine(1, nullptr, *dest, 1, -1, -1);
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctIndexedColor, 1)), (TPixels{4, 9, 9, 9}));
    EXPECT_EQ(pixelsOf(*dest->getFrame(fctAlpha, 1)), (TPixels{255, 0, 0, 0}));
}

// --- alpha handling -------------------------------------------------------------------------

TEST(FramePlanesAlpha, AddAlphaLayerSmartDerivesAlphaFromTheTransparentIndex)
{
    auto planes = makePlanes(false, 3, 1, 2);
    setPixels(*planes->getFrame(fctIndexedColor, 1), {0, 3, 0});
    setPixels(*planes->getFrame(fctIndexedColor, 2), {4, 0, 4});
    // The arguments are the alpha bit depth and the transparent index. Pixels with index 0 get
    // alpha 0, the others 255.
    ASSERT_TRUE(planes->addAlphaLayerSmart(8, 0));
    expectConsistent(*planes);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 1)), (TPixels{0, 255, 0}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 2)), (TPixels{255, 0, 255}));
    EXPECT_EQ(planes->getFrame(fctAlpha, 2)->getRgbTablePtr()->at(200).red, 200);
    for (int32_t i = 1; i <= 2; ++i) {
        const TFrame &color = *planes->getFrame(fctIndexedColor, i);
        // The entry of the transparent index turns white in the current and in the backup table;
        // entry 1 shows that its neighbour isn't touched.
        EXPECT_EQ(color.getRgbTablePtr()->at(0), (TRGBTableEntry{255, 255, 255, 0}));
        EXPECT_EQ(color.getBackupRgbTablePtr()->at(0), (TRGBTableEntry{255, 255, 255, 0}));
        EXPECT_EQ(color.getRgbTablePtr()->at(1).red, i) << "other entries stay";
    }

    // No transparent index: every pixel opaque and no palette entry touched.
    auto opaque = makePlanes(false, 2, 1, 1);
    ASSERT_TRUE(opaque->addAlphaLayerSmart(4, -1));
    EXPECT_EQ(pixelsOf(*opaque->getFrame(fctAlpha, 1)), (TPixels{255, 255}));
    EXPECT_EQ(opaque->getFrame(fctIndexedColor, 1)->getRgbTablePtr()->at(255).red, 1);
    // The 4-bit grey ramp keeps the top four bits of an index: 20 reads as 16 * 255 / 240.
    EXPECT_EQ(opaque->getFrame(fctAlpha, 1)->getRgbTablePtr()->at(20).red, 17);
}

TEST(FramePlanesAlpha, RemoveAlphaLayerPaintsZeroAlphaPixels)
{
    auto planes = makePlanes(true, 3, 1, 2);
    setPixels(*planes->getFrame(fctAlpha, 1), {0, 5, 255});
    setPixels(*planes->getFrame(fctAlpha, 2), {9, 0, 0});
    // Only alpha 0 makes a pixel take index 7. The pixel with alpha 5 keeps its colour and loses
    // its partial transparency with the plane.
    planes->removeAlphaLayer(7);
    EXPECT_FALSE(planes->contains(fctAlpha));
    EXPECT_EQ(planes->getFrameCount(), 2);
    EXPECT_EQ(planes->width(), 3);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{7, 1, 1}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 2)), (TPixels{2, 7, 7}));
}

TEST(FramePlanesAlpha, ZeroAlphaSearchesFollowFramesThenRows)
{
    auto planes = makePlanes(true, 2, 2, 3);
    // The alpha frames still hold 255 everywhere, so there is nothing to find.
    EXPECT_EQ(planes->findTransparentColorByZeroAlpha(), -1);
    setPixels(*planes->getFrame(fctIndexedColor, 3), {1, 2, 3, 4});
    setPixels(*planes->getFrame(fctAlpha, 3), {255, 255, 0, 0});
    setPixels(*planes->getFrame(fctIndexedColor, 2), {5, 6, 7, 8});
    setPixels(*planes->getFrame(fctAlpha, 2), {255, 255, 255, 0});
    // Frame 2 is searched before frame 3. Its hit is the last pixel, value 8, and it wins although
    // frame 3 has one further to the left.
    EXPECT_EQ(planes->findTransparentColorByZeroAlpha(), 8);
    // The overload for a single pair of frames goes row by row: the first pixel with alpha 0 is
    // (0, 1), which holds 3.
    EXPECT_EQ(TFramePlanes::findTransparentColorByZeroAlpha(*planes->getFrame(fctIndexedColor, 3),
                                                            *planes->getFrame(fctAlpha, 3)),
              3);
    EXPECT_EQ(makePlanes(false, 2, 2, 1)->findTransparentColorByZeroAlpha(), -1);

    // The area is cut to column 1 and both rows. Of the two pixels with alpha 0 just (1, 1) lies
    // in it and becomes 50; (0, 1) keeps its 3.
    planes->setColorForZeroAlpha(3, TRectangle::fromValues(1, -5, 9, 9), 50);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 3)), (TPixels{1, 2, 3, 50}));
}

TEST(FramePlanesAlpha, InsertWhiteForZeroAlphaFreesTheLastIndex)
{
    auto planes = makePlanes(true, 2, 1, 2);
    setPixels(*planes->getFrame(fctAlpha, 2), {0, 255});
    // No frame uses index 255, so no pixel has to move out of the way. Entry 255 becomes white,
    // and the pixels with alpha 0 take this index.
    EXPECT_EQ(planes->insertWhiteForZeroAlpha(), 255);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 2)), (TPixels{255, 2}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{1, 1}));
    // Frame 1 has no pixel with alpha 0 and still gets the white entry.
    EXPECT_EQ(planes->getFrame(fctIndexedColor, 1)->getRgbTablePtr()->at(255), (TRGBTableEntry{255, 255, 255, 0}));
    // Without an alpha plane there is nothing to convert, and the result is -1.
    EXPECT_EQ(makePlanes(false, 1, 1, 1)->insertWhiteForZeroAlpha(), -1);
}

TEST(FramePlanesAlpha, InsertWhiteForZeroAlphaReusesAWhiteIndexZero)
{
    // Entry 0 and entry 9 are white in every frame (palettes equal); index 0 is in use.
    TRGBTable8 palette = markedPalette(1);
    palette[0] = TRGBTableEntry{255, 255, 255, 0};
    palette[9] = TRGBTableEntry{255, 255, 255, 0};
    auto planes = makePlanes(true, 3, 1, 1);
    planes->getFrame(fctIndexedColor, 1)->setPalette(&palette, fpsOverrideBackup);
    setPixels(*planes->getFrame(fctIndexedColor, 1), {0, 4, 4});
    setPixels(*planes->getFrame(fctAlpha, 1), {255, 0, 255});
    EXPECT_EQ(planes->insertWhiteForZeroAlpha(), 0);
    // The old white 0 moves to the other white, 9; the zero-alpha pixel takes 0.
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{9, 0, 4}));
}

TEST(FramePlanesAlpha, MasksMarkTheOpaquePixels)
{
    auto withAlpha = makePlanes(true, 3, 1, 1);
    setPixels(*withAlpha->getFrame(fctAlpha, 1), {0, 1, 0});
    setPixels(*withAlpha->getFrame(fctIndexedColor, 1), {5, 5, 6});
    auto withoutAlpha = makePlanes(false, 3, 1, 1);
    setPixels(*withoutAlpha->getFrame(fctIndexedColor, 1), {5, 5, 6});

    // The planes are borrowed from the unique_ptrs above, which outlive the table of cases.
    struct TCase {
        const TFramePlanes *planes;
        int32_t transparentColor;
        std::vector<bool> expected;
    };
    // In the first case the pixel with alpha 1 already counts as opaque, and index 6 as
    // transparent colour has no influence. With no alpha and -1, nothing is transparent.
    const TCase cases[] = {
        {withAlpha.get(), 6, {false, true, false}}, // the alpha plane decides
        {withoutAlpha.get(), 5, {false, false, true}},
        {withoutAlpha.get(), -1, {true, true, true}},
    };
    for (const TCase &c : cases) {
        // Both functions must give the same flags. They get a clear mask each, so the flags found
        // set were set by the call.
        TBooleanMap mask;
        ASSERT_TRUE(mask.resize(3, 1, false));
        c.planes->maskTransparentPixels(1, mask, c.transparentColor);
        TBooleanMap filled;
        ASSERT_TRUE(filled.resize(3, 1, false));
        c.planes->fillMask(1, TRectangle::fromValues(0, 0, 3, 1), c.transparentColor, filled);
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(mask.getValue(x, 0), c.expected[size_t(x)]) << "transparent " << c.transparentColor << " " << x;
            EXPECT_EQ(filled.getValue(x, 0), c.expected[size_t(x)]) << "transparent " << c.transparentColor << " " << x;
        }
    }
}

TEST(FramePlanesAlpha, SetAlphaBitDepthGivesEveryAlphaFrameTheRamp)
{
    auto planes = makePlanes(true, 1, 1, 2);
    planes->setAlphaBitDepth(1);
    // One bit: indices below 128 are transparent, the others opaque.
    for (int32_t i = 1; i <= 2; ++i) {
        const TFrame &alpha = *planes->getFrame(fctAlpha, i);
        EXPECT_EQ(alpha.getRgbTablePtr()->at(100).red, 0);
        EXPECT_EQ(alpha.getRgbTablePtr()->at(200).red, 255);
        // The backup table receives the ramp too.
        EXPECT_EQ(alpha.getBackupRgbTablePtr()->at(200).red, 255);
    }
}

// --- queries --------------------------------------------------------------------------------

TEST(FramePlanesQueries, MinOpaqueArea)
{
    auto planes = makePlanes(true, 4, 3, 3);
    for (int32_t i = 1; i <= 3; ++i)
        planes->getFrame(fctAlpha, i)->fill(0);
    // An empty list of frame numbers asks for all frames. With alpha 0 throughout, the area is
    // empty.
    EXPECT_TRUE(planes->findMinOpaqueArea(-1, {}).isEmpty());

    planes->getFrame(fctAlpha, 1)->setPixel(1, 1, 9);
    planes->getFrame(fctAlpha, 3)->setPixel(2, 2, 9);
    // The rectangle encloses the opaque pixels of the frames together: (1, 1) from frame 1 and (2,
    // 2) from frame 3 give 2 x 2 pixels from (1, 1).
    EXPECT_EQ(planes->findMinOpaqueArea(-1, {}), TRectangle::fromValues(1, 1, 2, 2));
    EXPECT_EQ(planes->findMinOpaqueArea(-1, {3}), TRectangle::fromValues(2, 2, 1, 1));
    EXPECT_TRUE(planes->findMinOpaqueArea(-1, {2}).isEmpty());

    // Without alpha the transparent colour decides; -1 means the whole size.
    auto noAlpha = makePlanes(false, 4, 3, 2);
    EXPECT_EQ(noAlpha->findMinOpaqueArea(-1, {1}), TRectangle::fromValues(0, 0, 4, 3));
    noAlpha->getFrame(fctIndexedColor, 2)->fill(0);
    noAlpha->getFrame(fctIndexedColor, 2)->setPixel(3, 0, 8);
    // Frame 2 alone has one pixel that isn't 0. With all frames included, frame 1, filled with 1,
    // widens the area to the full size.
    EXPECT_EQ(noAlpha->findMinOpaqueArea(0, {2}), TRectangle::fromValues(3, 0, 1, 1));
    EXPECT_EQ(noAlpha->findMinOpaqueArea(0, {}), TRectangle::fromValues(0, 0, 4, 3));
}

TEST(FramePlanesQueries, UnusedColourAndFrameEquality)
{
    auto planes = makePlanes(true, 2, 1, 3);
    // Frames hold 1, 2, 3 everywhere: 0 is the lowest unused index.
    EXPECT_EQ(planes->findUnusedColorIndex(), 0);
    setPixels(*planes->getFrame(fctIndexedColor, 1), {0, 1});
    // Frame 1 now uses 0 and 1, and frames 2 and 3 use 2 and 3, so 4 is the lowest index left.
    EXPECT_EQ(planes->findUnusedColorIndex(), 4);

    // One pixel for each of the 256 indices leaves none unused, which is reported as -1.
    auto full = makePlanes(false, 256, 1, 1);
    for (int32_t x = 0; x < 256; ++x)
        full->getFrame(fctIndexedColor, 1)->setPixel(x, 0, uint8_t(x));
    EXPECT_EQ(full->findUnusedColorIndex(), -1);

    // Without coordinates the whole frame is copied, colour and alpha, so the two frames are equal
    // afterwards.
    planes->copyFrame(2, 3);
    EXPECT_TRUE(planes->isFramesEqual(2, 3));
    planes->getFrame(fctAlpha, 3)->setPixel(0, 0, 1);
    EXPECT_FALSE(planes->isFramesEqual(2, 3)) << "an alpha difference counts";
    // Frame numbers that don't exist compare as unequal and cause no exception.
    EXPECT_FALSE(planes->isFramesEqual(0, 1));
    EXPECT_FALSE(planes->isFramesEqual(3, 4));
    TFramePlanes none(false);
    // Even a number compared with itself is unequal when there is no such frame.
    EXPECT_FALSE(none.isFramesEqual(1, 1));
    EXPECT_EQ(planes->getRootRGBTablePtr(), planes->getFrame(fctIndexedColor, 1)->getRgbTablePtr());
}

// --- clearing -------------------------------------------------------------------------------

TEST(FramePlanesClear, ClearingFillsColourAndAlpha)
{
    auto planes = makePlanes(true, 3, 1, 3);
    // -1 names no colour, so index 0 is used; the alpha becomes 0 as well.
    planes->clearFrame(2, -1);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 2)), (TPixels{0, 0, 0}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 2)), (TPixels{0, 0, 0}));
    // The range runs from 3 down to 2 and is therefore empty.
    planes->clearFrames(3, 2, 5);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{1, 0, 3})) << "an empty range changes nothing";

    auto selection = maskFrom(2, 1, "#.");
    // The selection is laid down with its corner at (1, 0). Its one set flag reaches pixel 1,
    // which takes colour 8 and alpha 0; the pixels beside it stay.
    planes->clearFrame(1, *selection, TPoint(1, 0), 8);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 1)), (TPixels{1, 8, 1}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 1)), (TPixels{255, 0, 255}));
    // Without a position the selection lies at (0, 0), and it is applied to all frames.
    planes->clearFrames(*selection, 6);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 3)), (TPixels{6, 3, 3}));

    // Colour and alpha values are given separately. Pixel 0 lies outside the area and keeps the
    // alpha 0 it got from the clearing above.
    planes->fillArea(3, TRectangle::fromValues(1, 0, 2, 1), 4, 44);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 3)), (TPixels{6, 4, 4}));
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctAlpha, 3)), (TPixels{0, 44, 44}));
    planes->fillArea(3, TRectangle::fromValues(0, 0, 0, 1), 9, 9);
    EXPECT_EQ(pixelsOf(*planes->getFrame(fctIndexedColor, 3)), (TPixels{6, 4, 4})) << "empty area";

    planes->clearFrames(2);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{2, 2, 2}));
}

TEST(FramePlanesClear, ClearingFromOtherPlanesTakesTheirPalettes)
{
    auto planes = makePlanes(true, 2, 1, 2);
    // The frame size differs on purpose from 2 x 1: the palettes are taken over as long as the
    // plane types and the frame count agree.
    auto other = makePlanes(true, 5, 5, 2);
    for (int32_t i = 1; i <= 2; ++i) {
        const TRGBTable8 palette = markedPalette(uint8_t(40 + i));
        other->getFrame(fctIndexedColor, i)->setPalette(&palette, fpsOverrideBackup);
    }
    // Frame n takes the palette of the other object's frame n; the colour becomes 3 and the alpha
    // 0.
    planes->clearFrames(*other, 3);
    EXPECT_EQ(paletteMarkers(*planes), (std::vector<int>{41, 42}));
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{3, 3}));
    EXPECT_EQ(frameValues(*planes, fctAlpha), (std::vector<int>{0, 0}));

    // Another layout: nothing happens.
    auto mismatch = makePlanes(false, 2, 1, 2);
    // If the call below did clear the frames, this 7 would turn into 3.
    planes->getFrame(fctIndexedColor, 1)->fill(7);
    planes->clearFrames(*mismatch, 3);
    EXPECT_EQ(frameValues(*planes), (std::vector<int>{7, 3}));
}

// --- bitmap views ---------------------------------------------------------------------------

TEST(FramePlanesAdapters, PlanesToUseChooseTheView)
{
    auto planes = makePlanes(true, 2, 1, 1);
    setPixels(*planes->getFrame(fctIndexedColor, 1), {1, 2});
    setPixels(*planes->getFrame(fctAlpha, 1), {0, 128});
    // Colour frame palette: entry i = (1, i, 0). Alpha palette: grey ramp.
    struct TCase {
        TPlaneTypeSet planesToUse;
        int32_t transparentColor;
        uint32_t pixel0;
        uint32_t pixel1;
    };
    // With both planes, alpha 0 gives white without opacity, and alpha 128 gives 0x80 over (1, 2,
    // 0). The alpha plane alone, or an empty set, shows the opacity as opaque grey. The colour
    // plane alone makes index 1 transparent but keeps its colour.
    const TCase cases[] = {
        {colorAndAlpha, -1, 0x00FFFFFF, 0x80010200},
        {TPlaneTypeSet{fctAlpha}, 1, 0xFF000000, 0xFF808080},
        {TPlaneTypeSet{}, 1, 0xFF000000, 0xFF808080},
        {colorOnly, 1, 0x00010100, 0xFF010200},
    };
    for (const TCase &c : cases) {
        // The two null arguments make the view use the frames' own tables.
        std::unique_ptr<TBaseBitmap> view =
            planes->createBitmapAdapter(1, c.transparentColor, c.planesToUse, nullptr, nullptr);
        ASSERT_NE(view, nullptr);
        uint32_t pixels[2] = {};
        view->getPixels(0, 0, 2, pixels);
        EXPECT_EQ(pixels[0], c.pixel0);
        EXPECT_EQ(pixels[1], c.pixel1);
    }

    // Tables given replace the frames' own.
    TRGBTable8 palette{};
    palette[2] = TRGBTableEntry{0x10, 0x20, 0x30, 0};
    TByteArray8 alphaTable{};
    alphaTable[128] = 0x40;
    // Pixel (1, 0) has colour index 2 and alpha index 128, which the given tables turn into (0x10,
    // 0x20, 0x30) and 0x40.
    std::unique_ptr<TBaseBitmap> view = planes->createBitmapAdapter(1, -1, colorAndAlpha, &palette, &alphaTable);
    uint32_t pixel = 0;
    view->getPixel(1, 0, &pixel);
    EXPECT_EQ(pixel, 0x40102030u);

    auto noAlpha = makePlanes(false, 2, 1, 1);
    // The alpha plane is asked for but doesn't exist, so the view falls back to opaque colours.
    view = noAlpha->createBitmapAdapter(1, -1, colorAndAlpha, &palette, nullptr);
    view->getPixel(0, 0, &pixel);
    EXPECT_EQ(pixel, 0xFF000000u) << "index 1 of the given table";
    // There is no frame 0, so the result is null and not an empty view.
    EXPECT_EQ(noAlpha->createBitmapAdapter(0, -1, colorOnly, nullptr, nullptr), nullptr);
}
