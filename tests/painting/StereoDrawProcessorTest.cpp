/*
 * Checks that a stroke painted in the left half of a frame is repeated in the right half at the
 * stereo shift, and that the 3D view merges both halves for display. A test picks mode and offset
 * on the processor, paints with a helper that also marks the modification map, runs the copy and
 * reads row 0 back as a list of columns. Mode, offset and map must be in place before the copy
 * runs. The processor pointer belongs to the current project, so rebuilding the project replaces
 * both.
 */
#include "painting/StereoDrawProcessor.h"

#include "ProjectTestHome.h"
#include "core/BooleanMap.h"
#include "history/FrameModificationProcessing.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A project of width x 2 with the stereo processor the painting engine registers; frame 1 holds
// 1 everywhere, the backups likewise.
class StereoDrawProcessorTest : public ::testing::Test {
protected:
    // The hooks are registered before the project is made, because makeProject asserts that the
    // new project already has a stereo processor.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        registerDrawingProcessorHooks();
        makeProject(200);
    }
    // Undoes SetUp in reverse order: the project goes while the hooks are still registered.
    void TearDown() override
    {
        project.reset();
        unregisterDrawingProcessorHooks();
    }
    // Tests call this again to start over or to get another width. The assignment destroys the old
    // project, so stereo has to be fetched anew.
    void makeProject(int32_t width)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(width, 2, 1));
        stereo = project->stereoDrawProcessor();
        ASSERT_NE(stereo, nullptr);
        frame()->fill(1);
        project->backupActiveFrameData();
        project->clearModificationMap();
    }
    TFrame *frame() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // Draws value 9 over columns first..last of row 0, marking them in the modification map.
    TRectangle stroke(int32_t first, int32_t last)
    {
        // Both ends are painted: stroke(10, 12) sets and marks three pixels. The backup is not
        // renewed, so it still holds what lay there before.
        for (int32_t x = first; x <= last; ++x) {
            frame()->setPixel(x, 0, 9);
            project->modificationMap()->setValue(x, 0);
        }
        return TRectangle::fromDots(first, 0, last, 0);
    }
    // The columns of row 0 holding value.
    std::vector<int32_t> columnsOf(uint8_t value) const
    {
        std::vector<int32_t> result;
        for (int32_t x = 0; x < frame()->width(); ++x)
            if (frame()->getPixel(x, 0) == value)
                result.push_back(x);
        return result;
    }
    static std::vector<int32_t> range(int32_t first, int32_t last)
    {
        std::vector<int32_t> result;
        for (int32_t x = first; x <= last; ++x)
            result.push_back(x);
        return result;
    }
    static std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t> &b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    // Not owned: it comes from project and is stale once that is replaced.
    TStereoDrawProcessor *stereo = nullptr;
};

TEST_F(StereoDrawProcessorTest, BaseOffsetIsHalfTheWidthOnceAndThenKept)
{
    EXPECT_EQ(stereo->settings().baseOffset, 100);
    stereo->setOffsetDelta(7);
    EXPECT_EQ(stereo->getXShift(), 107);
    // Half of 300 would be 150; the offset stays at the 100 taken from the first width.
    ASSERT_TRUE(project->setSize(300, 2, 1));
    EXPECT_EQ(stereo->settings().baseOffset, 100);
    EXPECT_FALSE(project->isStereoDrawingEnabled());
    stereo->settings().mode = tdmSmartCopy;
    EXPECT_TRUE(project->isStereoDrawingEnabled());
    EXPECT_TRUE(project->isStereoDrawingSmartCopyEnabled());
    stereo->settings().mode = tdmClone;
    EXPECT_FALSE(project->isStereoDrawingSmartCopyEnabled());
}

TEST_F(StereoDrawProcessorTest, CopyGoesToTheShiftedPlaceOfTheLeftPart)
{
    struct Case {
        int32_t first;
        int32_t last;
        int32_t offsetDelta;
        std::vector<int32_t> copied; // columns of value 9 besides the stroke itself
    };
    // The shift is 100 plus offsetDelta. With 5, columns 10..20 land at 115..125. With 0, columns
    // 95..99 land at 195..199, while 100..105 already belong to the right half. With -150 the
    // shift is -50, so 50..60 land at 0..10. With 15, column 90 would land at 205, beyond the last
    // column 199.
    const std::vector<Case> cases = {
        {10, 20, 5, range(115, 125)},
        // Only the part in the left image is copied.
        {95, 105, 0, range(195, 199)},
        // The copy would start at -20: the first 20 columns are not copied.
        {30, 60, -150, range(0, 10)},
        // The copy runs off the right edge: cut there.
        {90, 99, 15, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        makeProject(200);
        stereo->settings().mode = tdmCopy;
        stereo->setOffsetDelta(c.offsetDelta);
        const TRectangle area = stroke(c.first, c.last);
        stereo->applyStereoDrawingAsCopy(frame(), nullptr, project->modificationMap(), area, false);
        std::vector<int32_t> expected = join(range(c.first, c.last), c.copied);
        // A negative shift puts the copy left of the stroke, and columnsOf reports ascending
        // columns, so the joined list has to be sorted.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(columnsOf(9), expected) << "case " << i;
        // Row 1 was not touched.
        EXPECT_EQ(frame()->getPixel(c.first, 1), 1) << "case " << i;
    }
}

TEST_F(StereoDrawProcessorTest, CopyRunsInTheFrameModificationProcessingAndWidensItsArea)
{
    stereo->settings().mode = tdmCopy;
    const TRectangle area = stroke(10, 12);
    TFrameModificationProcessing processing(project.get(), false, TPlaneTypeSet{fctIndexedColor});
    // The returned area is the union of stroke and copy: 10..12 and 110..112 give 10..112 in row
    // 0.
    const TRectangle changed =
        processing.processModification(project->getLayerStack().getActiveLayerWithFrames()->id(), 1, area,
                                       TCanvasModificationProcessingOptions{cmpoSimpleStereoDrawing});
    EXPECT_EQ(columnsOf(9), join(range(10, 12), range(110, 112)));
    EXPECT_EQ(changed, TRectangle::fromDots(10, 0, 112, 0));
}

TEST_F(StereoDrawProcessorTest, CloneKeepsTheLeftImageAndCopiesWhatLayUnderTheStroke)
{
    frame()->setPixel(11, 0, 4); // the picture under the stroke
    // Renewed so that the 4 is part of the backup; the one made by makeProject holds 1 at column
    // 11.
    project->backupActiveFrameData();
    stereo->settings().mode = tdmClone;
    const TRectangle area = stroke(10, 12);
    // The clone takes its pixels from the backup: column 11 shows 4 again instead of the stroke,
    // column 11 + 100 gets the same 4, and column 110 gets the 1 that lay under column 10.
    stereo->applyStereoDrawingAsCopy(frame(), nullptr, project->modificationMap(), area, false);
    EXPECT_TRUE(columnsOf(9).empty());
    EXPECT_EQ(frame()->getPixel(11, 0), 4);
    EXPECT_EQ(frame()->getPixel(111, 0), 4);
    EXPECT_EQ(frame()->getPixel(110, 0), 1);
}

TEST_F(StereoDrawProcessorTest, RequiredSizeAndViewPortTest)
{
    EXPECT_TRUE(stereo->recalculateRequiredSize(TRectangle{}).isEmpty());
    EXPECT_EQ(stereo->recalculateRequiredSize(TRectangle::fromDots(10, 0, 20, 1)), TRectangle::fromDots(10, 0, 120, 1));
    // Right of the base offset there is nothing to copy.
    EXPECT_EQ(stereo->recalculateRequiredSize(TRectangle::fromDots(150, 0, 160, 1)),
              TRectangle::fromDots(150, 0, 160, 1));

    // An area counts if it or its copy lies in the view port: 10..20 is outside, but its copy at
    // 110..120 is inside. With a port starting at 150 neither one is.
    const TRectangle viewPort = TRectangle::fromDots(100, 0, 199, 1);
    EXPECT_TRUE(stereo->isAreaWithinCanvasViewPort(TRectangle::fromDots(120, 0, 130, 0), viewPort));
    EXPECT_TRUE(stereo->isAreaWithinCanvasViewPort(TRectangle::fromDots(10, 0, 20, 0), viewPort));
    EXPECT_FALSE(stereo->isAreaWithinCanvasViewPort(TRectangle::fromDots(10, 0, 20, 0),
                                                    TRectangle::fromDots(150, 0, 199, 1)));
}

// Red comes from the right pixel, green and blue from the left. The alphas add up to at most 255,
// as in 0x40 + 0x30 = 0x70. If just one pixel has alpha 0, its channels become zero and the
// other's alpha is halved, 0xFF to 0x7F.
TEST(StereoAnaglyphTest, PixelsCombine)
{
    struct Case {
        uint32_t left;
        uint32_t right;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {0x00123456u, 0x00ABCDEFu, 0x00123456u}, // both transparent: the left pixel
        {0xFF123456u, 0xFFABCDEFu, 0xFFAB3456u}, // both opaque: alpha saturates, no wrap to 254
        {0x40123456u, 0x30ABCDEFu, 0x70AB3456u},
        {0x00123456u, 0xFFABCDEFu, 0x7FAB0000u}, // only the right one: red only, half alpha
        {0xFF123456u, 0x00ABCDEFu, 0x7F003456u}, // only the left one: green and blue, half alpha
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(TStereoDrawProcessor::combineAnaglyphPixel(cases[i].left, cases[i].right), cases[i].expected)
            << "case " << i;
}

TEST_F(StereoDrawProcessorTest, ThreeDViewShowsTheStereoPictureLeftAndClearsOrClonesTheRight)
{
    // With width 4 the base offset is 2, so column x of the left image pairs with column x + 2.
    makeProject(4);
    ASSERT_EQ(stereo->settings().baseOffset, 2);
    TBaseBitmap source;
    ASSERT_TRUE(source.resize(4, 2, true));
    // Left image columns 0-1, right image columns 2-3; row 0 opaque, row 1 green/blue.
    for (int32_t x = 0; x < 4; ++x) {
        source.setPixel(x, 0, 0xFF000000u | uint32_t(x + 1) << 16 | uint32_t(x + 1) << 8 | uint32_t(x + 1));
        source.setPixel(x, 1, 0xFF000000u | uint32_t(10 + x));
    }
    const auto render = [&](TStereoDrawMode mode, TStereoDraw3dDisplayMode display, int32_t scale) {
        stereo->settings().mode = mode;
        stereo->settings().displayMode = display;
        auto canvas = std::make_unique<TBaseBitmap>();
        EXPECT_TRUE(canvas->resize(4 * scale, 2 * scale, true));
        // The canvas starts with a value other than 0, so the checks for 0 prove clearing rather
        // than untouched pixels.
        canvas->fill(TPixel::fromDword(0x11111111u));
        stereo->render3dImageToCanvas(source, TRectangle::fromValues(4, 2), *canvas, TPoint(0, 0), scale, scale,
                                      canvas->getSizeAsRectangle(), TPoint(0, 0));
        return canvas;
    };
    const auto pixel = [](const TBaseBitmap &bitmap, int32_t x, int32_t y) {
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    };

    auto anaglyph = render(tdmCopy, tddRedBlueAnaglyph, 1);
    EXPECT_EQ(pixel(*anaglyph, 0, 0), 0xFF030101u); // red of column 2, green/blue of column 0
    EXPECT_EQ(pixel(*anaglyph, 1, 0), 0xFF040202u);
    EXPECT_EQ(pixel(*anaglyph, 2, 0), 0u); // right side cleared
    EXPECT_EQ(pixel(*anaglyph, 3, 1), 0u);

    auto clone = render(tdmClone, tddRedBlueAnaglyph, 1);
    EXPECT_EQ(pixel(*clone, 2, 0), pixel(source, 0, 0)); // the left image as the clone source
    EXPECT_EQ(pixel(*clone, 3, 1), pixel(source, 1, 1));

    // Line-interleaved at 2 x 2: even canvas rows from the left image, odd ones from the right.
    auto display = render(tdmCopy, tdd3dDisplay, 2);
    EXPECT_EQ(pixel(*display, 0, 0), pixel(source, 0, 0));
    EXPECT_EQ(pixel(*display, 1, 0), pixel(source, 0, 0));
    EXPECT_EQ(pixel(*display, 0, 1), pixel(source, 2, 0));
    // Canvas column 2 is image column 1 and canvas row 3 is source row 1; the canvas row is odd,
    // so the right image is read, at column 1 + 2 = 3.
    EXPECT_EQ(pixel(*display, 2, 3), pixel(source, 3, 1));
    EXPECT_EQ(pixel(*display, 4, 0), 0u);
}

} // namespace
