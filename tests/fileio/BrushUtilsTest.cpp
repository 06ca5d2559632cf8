/*
 * Checks how TBrushUtils turns project frames into a brush, which index becomes transparent, and
 * how grabbing and shading change a brush. The fixture swaps in its own shared UI values with a
 * known background colour and adds an event counter to the application queue. makeProject then
 * fills the frames by a formula, so a test can compute an expected pixel from layer, frame and
 * position. The tests run TBrushUtils on that project and on FBrush, then compare pixels, sizes,
 * transparent indices and event counts. makeProject has to run before frame().
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "HistoryTestSupport.h"
#include "commands/LayerMerging.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "fileio/BrushUtils.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"

namespace {

// Counts brush redefinitions and notifications. The counts run on until a test sets them back, so
// a test that loops over cases has to reset what it wants to count per case.
class TBrushEventCounter : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override
    {
        // process() relies on this filter: what is not a brush redefinition is cast there to a
        // notification without a further check. A third event type accepted here would need its
        // own branch there.
        return dynamic_cast<TBrushRedefinitionEvent *>(&event) || dynamic_cast<TNotificationDisplayEvent *>(&event);
    }
    void process(TAppEvent &event) override
    {
        if (dynamic_cast<TBrushRedefinitionEvent *>(&event)) {
            ++redefinitions;
        } else {
            ++notifications;
            lastNotification = static_cast<TNotificationDisplayEvent &>(event).text();
        }
    }
    int redefinitions = 0;
    int notifications = 0;
    QString lastNotification;
};

// Projects of 8 x 6 pixels whose layers share one palette; pixel (x, y) of frame f of layer
// position p holds value(p, f, x, y).
class BrushUtilsTest : public ::testing::Test {
protected:
    static constexpr int32_t width = 8;
    static constexpr int32_t height = 6;
    // value() never yields 77 for the two layers and four frames used here: position 0 gives 21 to
    // 33, 41 to 53, 61 to 73 and 81 to 93, and position 1 starts at 121. A transparent index of 77
    // thus cannot be mistaken for a picture colour.
    static constexpr uint8_t background = 77;

    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        // The pointer is global, so the values found here are kept and handed back in TearDown.
        FPreviousShared = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        sharedGlobalUIValues->setBackgroundDrawingColor(background);
        FCounter = static_cast<TBrushEventCounter *>(appEventQueue().addHandler(std::make_unique<TBrushEventCounter>()));
    }
    void TearDown() override
    {
        // Events still waiting are delivered while the counter, the project and the test's UI
        // values exist, instead of being left for the next test. FCounter must not be used once
        // the handler is removed.
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(FCounter);
        // The project goes first, so that it is destroyed while the shared values it was used with
        // are still in place.
        FProject.reset();
        sharedGlobalUIValues = std::move(FPreviousShared);
        // Undoes the registration of the merging test. It runs after each test, also after those
        // that registered nothing.
        unregisterLayerMerging();
    }

    // x + y is at most 12, below the frame step of 20, and four frames add at most 92, below the
    // layer step of 100, so layers and frames never share a value. The largest one used is 1 + 100
    // + 80 + 12 = 193. Position 2 would pass 255 in frame 3 and wrap in the cast.
    static uint8_t value(int32_t p, int32_t f, int32_t x, int32_t y) { return uint8_t(1 + p * 100 + f * 20 + x + y); }

    // Leaves each layer visible, selected and without a transparent colour, with position 0 and
    // frame 1 active; tests change what they need afterwards. A second call destroys the earlier
    // project, so references taken from that one must not be used any more.
    TProject &makeProject(int32_t layers, int32_t frames, bool alpha = false)
    {
        FProject = std::make_unique<TProject>();
        EXPECT_TRUE(FProject->setSize(width, height, frames));
        if (alpha) {
            EXPECT_TRUE(FProject->enableAlpha(true, 8));
        }
        TProjectLayerStack &stack = FProject->getLayerStack();
        // Appends just what is lacking, so layers the new project already has count towards the
        // number asked for.
        while (stack.count() < layers)
            EXPECT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        for (int32_t p = 0; p < stack.count(); ++p) {
            TProjectLayer *layer = stack.layerAt(p);
            layer->setTransparentColor(-1);
            layer->setVisible(true);
            for (int32_t f = 1; f <= frames; ++f) {
                TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, f);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        color->setPixel(x, y, value(p, f, x, y));
                // Alpha depends on frame and column alone, for example 2 * 10 + 3 = 23 in frame 2
                // at x = 3. A null frame skips this step.
                if (TFrame *alphaFrame = layer->framePlanes()->getFrame(fctAlpha, f))
                    for (int32_t y = 0; y < height; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            alphaFrame->setPixel(x, y, uint8_t(f * 10 + x));
            }
            stack.selection().select(p, true);
        }
        stack.storeSelectionStatesToLayers();
        stack.setActiveLayer(stack.layerAt(0), false);
        FProject->setActiveFrameIndex(1);
        return *FProject;
    }
    TFrame &frame(int32_t position, int32_t f)
    {
        return *FProject->getLayerStack().layerAt(position)->framePlanes()->getFrame(fctIndexedColor, f);
    }
    // Every pixel of a brush frame, row by row.
    static std::vector<uint8_t> brushPixels(const TBitmapBrush &brush, int32_t f,
                                            TFrameContainerType plane = fctIndexedColor)
    {
        std::vector<uint8_t> result;
        // The brush must hold this plane and frame number, as the frame is used without a test for
        // null.
        const TFrame *frame = brush.getFrame(plane, f);
        for (int32_t y = 0; y < frame->height(); ++y)
            for (int32_t x = 0; x < frame->width(); ++x)
                result.push_back(frame->getPixel(x, y));
        return result;
    }
    static bool usedByAnyFrame(const TBitmapBrush &brush, uint8_t index)
    {
        // All frames have to be searched: an index that is free in the first frame may occur in a
        // later one, where it would become see-through.
        for (int32_t f = 1; f <= brush.getFrameCount(); ++f)
            for (uint8_t v : brushPixels(brush, f))
                if (v == index)
                    return true;
        return false;
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    TBitmapBrush FBrush;
    TBrushEventCounter *FCounter = nullptr; // owned by the queue

private:
    std::unique_ptr<TSharedGlobalUIValues> FPreviousShared;
};

TEST_F(BrushUtilsTest, PickupRepeatsTheProjectFramesFromTheFirstOne)
{
    TProject &project = makeProject(1, 4);
    // The values are left, top, width and height, so this covers columns 2 to 4 and rows 1 to 2.
    const TRectangle area = TRectangle::fromValues(2, 1, 3, 2);

    ASSERT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, area, 3, 5, false, nullptr, bptSecondColor,
                                                  flsCurrent));

    ASSERT_EQ(FBrush.getFrameCount(), 5);
    EXPECT_EQ(FBrush.width(), 3);
    EXPECT_EQ(FBrush.height(), 2);
    EXPECT_EQ(FBrush.brushType(), BtPicture);
    EXPECT_EQ(FBrush.currentFrameIndex(), 1);
    EXPECT_EQ(FBrush.transparentColor(), background);
    // Five frames are asked for from frame 3 of 4, so the pickup goes on at frame 1 after frame 4.
    // The top-left pixel is 1 + 60 + 3 = 64 in brush frame 1 and 1 + 20 + 3 = 24 in brush frame 3.
    const int32_t expectedFrames[] = {3, 4, 1, 2, 3};
    for (int32_t i = 1; i <= 5; ++i) {
        const int32_t f = expectedFrames[i - 1];
        EXPECT_EQ(brushPixels(FBrush, i),
                  (std::vector<uint8_t>{value(0, f, 2, 1), value(0, f, 3, 1), value(0, f, 4, 1), value(0, f, 2, 2),
                                        value(0, f, 3, 2), value(0, f, 4, 2)}))
            << "brush frame " << i;
    }
}

TEST_F(BrushUtilsTest, PickupOfSeveralLayersMergesThemRunByRun)
{
    registerLayerMerging();
    TProject &project = makeProject(2, 4);
    TProjectLayer &top = *project.getLayerStack().layerAt(0);
    // value() is never 0, so the pixel set at (1, 1) stays opaque while the zeros around it let
    // the lower layer show.
    top.setTransparentColor(0);
    // The top layer is see-through except at (1, 1).
    for (int32_t f = 1; f <= 4; ++f) {
        frame(0, f).fill(0);
        frame(0, f).setPixel(1, 1, value(0, f, 1, 1));
    }
    const TRectangle area = TRectangle::fromValues(0, 0, 3, 3);

    ASSERT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, area, 4, 3, false, nullptr, bptNoTransparency,
                                                  flsAll));

    ASSERT_EQ(FBrush.getFrameCount(), 3);
    // Three frames from frame 4 of 4 make two runs, frame 4 alone and then frames 1 and 2. A merge
    // that did not start again at frame 1 would fail from the second brush frame on.
    const int32_t expectedFrames[] = {4, 1, 2};
    for (int32_t i = 1; i <= 3; ++i) {
        const int32_t f = expectedFrames[i - 1];
        const TFrame &brushFrame = *FBrush.getFrame(fctIndexedColor, i);
        // For brush frame 1 the two checks expect 1 + 80 + 2 = 83 from the top layer and 1 + 100 +
        // 80 + 2 = 183 from the layer below.
        EXPECT_EQ(brushFrame.getPixel(1, 1), value(0, f, 1, 1)) << "top layer, brush frame " << i;
        EXPECT_EQ(brushFrame.getPixel(2, 0), value(1, f, 2, 0)) << "layer below, brush frame " << i;
    }
}

struct TransparencyCase {
    const char *name;
    TBrushPickupTransparencyMode mode;
    bool sameCorners;
    int32_t layerTransparentColor;
    int32_t expected; // -1: some index no brush frame uses
};

TEST_F(BrushUtilsTest, TransparentColourFollowsTheMode)
{
    const TransparencyCase cases[] = {
        {"auto with equal corners", bptAuto, true, -1, 9},
        {"auto with differing corners", bptAuto, false, -1, -1},
        {"second colour", bptSecondColor, false, -1, background},
        {"layer", bptLayer, false, 33, 33},
        {"layer without transparent colour", bptLayer, false, -1, -1},
        {"no transparency", bptNoTransparency, true, 5, -1},
    };
    const TRectangle area = TRectangle::fromValues(1, 1, 4, 3);
    for (const TransparencyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(1, 2);
        project.getLayerStack().layerAt(0)->setTransparentColor(c.layerTransparentColor);
        // The corners are painted in frame 1 alone. In frame 2 they still differ, 43 at the top
        // left and 48 at the bottom right, so the first case also shows that the first frame
        // picked up settles the automatic colour.
        if (c.sameCorners)
            for (TPoint corner : {TPoint(1, 1), TPoint(4, 1), TPoint(4, 3), TPoint(1, 3)})
                frame(0, 1).setPixel(corner.x, corner.y, 9);

        ASSERT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, area, 1, 2, false, nullptr, c.mode, flsCurrent));

        if (c.expected >= 0) {
            EXPECT_EQ(FBrush.transparentColor(), c.expected);
        } else {
            // Which free index is chosen is left open; what counts is that no picked pixel turns
            // see-through by accident.
            EXPECT_FALSE(usedByAnyFrame(FBrush, FBrush.transparentColor()))
                << "index " << int(FBrush.transparentColor()) << " is used";
        }
    }
}

// Picked up from the alpha plane, the automatic transparency is alpha 0 when the top-right,
// bottom-right and bottom-left corners hold it; what the top-left corner holds does not count.
TEST_F(BrushUtilsTest, AutomaticTransparencyOfAnAlphaPickupLooksAtThreeCorners)
{
    const struct {
        const char *name;
        uint8_t topLeft;
        uint8_t bottomRight;
        int32_t expected; // -1: some index no brush frame uses
    } cases[] = {
        {"opaque top-left corner", 200, 0, 0},
        {"all corners clear", 0, 0, 0},
        {"opaque bottom-right corner", 0, 200, -1},
    };
    const TRectangle area = TRectangle::fromValues(1, 1, 4, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(1, 1, true);
        // With alpha as the plane being edited, the pickup reads alpha values instead of colours.
        // The assertion that follows makes sure the mode took effect, since the corners set below
        // are in the alpha plane.
        project.getLayerStack().setPlaneEditMode(pemAlphaOnly);
        ASSERT_EQ(project.getLayerStack().getMainEditPlane(), fctAlpha);
        TFrame &alpha = *project.getLayerStack().layerAt(0)->framePlanes()->getFrame(fctAlpha, 1);
        // 100 differs from both corner values in the table, so the rest of the plane cannot pass
        // for a clear or an opaque corner.
        alpha.fill(100);
        alpha.setPixel(1, 1, c.topLeft);
        alpha.setPixel(4, 1, 0);
        alpha.setPixel(4, 3, c.bottomRight);
        alpha.setPixel(1, 3, 0);

        ASSERT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, area, 1, 1, false, nullptr, bptAuto, flsCurrent));

        if (c.expected >= 0) {
            EXPECT_EQ(FBrush.transparentColor(), c.expected);
        } else {
            EXPECT_FALSE(usedByAnyFrame(FBrush, FBrush.transparentColor()))
                << "index " << int(FBrush.transparentColor()) << " is used";
        }
    }
}

TEST_F(BrushUtilsTest, MaskedPickupTakesOnlyMaskedPixelsOnAnIndexTheFrameDoesNotUse)
{
    TProject &project = makeProject(1, 1);
    // This pixel lies outside the area picked up and still rules out 255, so the free index is
    // looked for in the whole frame.
    frame(0, 1).setPixel(7, 5, 255); // 255 is used now, so the highest unused index is 254
    TBooleanMap mask;
    // The mask has the size of the canvas and uses its coordinates. The two points set are the
    // first and the last of the six pixels in the area, which gives 24, four times 254, and 27.
    ASSERT_TRUE(mask.resize(width, height, false));
    mask.setValue(2, 1);
    mask.setValue(4, 2);
    const TRectangle area = TRectangle::fromValues(2, 1, 3, 2);

    ASSERT_TRUE(
        TBrushUtils::getFromRectangleArea(FBrush, project, area, 1, 1, false, &mask, bptNoTransparency, flsCurrent));

    EXPECT_EQ(FBrush.transparentColor(), 254);
    EXPECT_EQ(brushPixels(FBrush, 1),
              (std::vector<uint8_t>{value(0, 1, 2, 1), 254, 254, 254, 254, value(0, 1, 4, 2)}));
}

TEST_F(BrushUtilsTest, PickupWithAlphaCopiesTheAlphaPlane)
{
    TProject &project = makeProject(1, 2, true);
    const TRectangle area = TRectangle::fromValues(3, 0, 2, 1);

    ASSERT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, area, 2, 1, true, nullptr, bptLayer, flsCurrent));

    ASSERT_TRUE(FBrush.isAlphaEnabled());
    // Project frame 2 at columns 3 and 4 holds 2 * 10 + 3 = 23 and 24.
    EXPECT_EQ(brushPixels(FBrush, 1, fctAlpha), (std::vector<uint8_t>{23, 24}));
}

TEST_F(BrushUtilsTest, PickupWithoutAnythingToTakeLeavesTheBrushAlone)
{
    TProject &project = makeProject(2, 1);
    const auto before = brushPixels(FBrush, 1);

    // An area beside the canvas picks nothing and succeeds.
    EXPECT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, TRectangle::fromValues(20, 20, 3, 3), 1, 1, false,
                                                  nullptr, bptLayer, flsCurrent));
    // No visible layer to take from: nothing is taken, which is no failure (false means the
    // memory ran out).
    for (int32_t p = 0; p < 2; ++p)
        project.getLayerStack().layerAt(p)->setVisible(false);
    // The pickup returns true whether or not it took something, so this query is what tells a
    // caller beforehand that there is nothing to take.
    EXPECT_FALSE(TBrushUtils::hasFramesToPickUp(project, flsVisible));
    EXPECT_TRUE(TBrushUtils::getFromRectangleArea(FBrush, project, TRectangle::fromValues(0, 0, 3, 3), 1, 1, false,
                                                  nullptr, bptLayer, flsVisible));

    // 10 is the width the brush had from its construction; a pickup would have made it 3.
    EXPECT_EQ(FBrush.width(), 10);
    EXPECT_EQ(brushPixels(FBrush, 1), before);
}

TEST_F(BrushUtilsTest, CutOutColourDependsOnAlphaAndMode)
{
    struct Case {
        bool alpha;
        TBrushPickupTransparencyMode mode;
        uint8_t expected;
    };
    // The three possible sources hold different values (12, 77 and 40), so a wrong choice shows at
    // once. The layer has 12 in each case, yet it is used just in the first.
    const Case cases[] = {
        {true, bptNoTransparency, 12}, // the layer's transparent colour
        {false, bptNoTransparency, background},
        {false, bptLayer, 40}, // the colour passed in
        {false, bptAuto, 40},
    };
    for (const Case &c : cases) {
        TProject &project = makeProject(1, 1, c.alpha);
        TProjectLayer *layer = project.getLayerStack().layerAt(0);
        layer->setTransparentColor(12);
        EXPECT_EQ(TBrushUtils::getColorToUseOnCutOutArea(project, c.mode, layer, 40), c.expected)
            << "alpha " << c.alpha << ", mode " << int(c.mode);
    }
}

TEST_F(BrushUtilsTest, GrabTakesTheTimelineRangeAndAnnouncesTheBrush)
{
    TProject &project = makeProject(2, 4);
    project.timeLine()->selection().clear();
    project.timeLine()->selection().select(2, 3, true);

    TBrushUtils::grabSelectedFramesAsBrush(FBrush, project);

    ASSERT_EQ(FBrush.getFrameCount(), 2);
    EXPECT_EQ(FBrush.width(), width);
    // Both layers are selected, but the pixels come from the active one: 1 + 40 + 9 = 50 here and
    // 70 in the next frame. Position 1 would give 150 and 170.
    EXPECT_EQ(FBrush.getFrame(fctIndexedColor, 1)->getPixel(5, 4), value(0, 2, 5, 4));
    EXPECT_EQ(FBrush.getFrame(fctIndexedColor, 2)->getPixel(5, 4), value(0, 3, 5, 4));
    EXPECT_EQ(FBrush.transparentColor(), background);
    // The counts are read without running the queue first, so the announcement must have arrived
    // by the time the grab returns.
    EXPECT_EQ(FCounter->redefinitions, 1);
    EXPECT_EQ(FCounter->notifications, 0);
}

TEST_F(BrushUtilsTest, GrabWithoutALayerToTakeFromSaysSoAndKeepsTheBrush)
{
    struct Case {
        const char *name;
        bool groupActive; // else the active layer has lost its frames
    };
    for (const Case &c : {Case{"group active", true}, Case{"layer without frames", false}}) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(1, 2);
        TProjectLayerStack &stack = project.getLayerStack();
        if (c.groupActive) {
            TProjectLayer *group = stack.appendLayer(TProjectLayer::ltGroup);
            ASSERT_NE(group, nullptr);
            stack.setActiveLayer(group, true);
        } else {
            ASSERT_TRUE(stack.layerAt(0)->framePlanes()->setFrameCount(0));
        }
        const int32_t widthBefore = FBrush.width();
        // Notifications are counted afresh for each case. Redefinitions are not reset, so they
        // have to stay 0 over both.
        FCounter->notifications = 0;

        TBrushUtils::grabSelectedFramesAsBrush(FBrush, project);

        EXPECT_EQ(FBrush.width(), widthBefore);
        EXPECT_EQ(FCounter->redefinitions, 0);
        ASSERT_EQ(FCounter->notifications, 1);
        EXPECT_EQ(FCounter->lastNotification, getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess")));
        EXPECT_NE(FCounter->lastNotification, getTextValue(QStringLiteral("STRING_CONST.0016")));
    }
}

TEST_F(BrushUtilsTest, ShadingAPlainBrushPassesOverSlotsWithoutAPaletteIndex)
{
    TProject &project = makeProject(1, 1);
    TGradient *gradient = project.getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->clear();
    // The brush starts at the first slot, so both directions have to step over the empty slot
    // between 10 and 30, and the last slot offers nothing to move to.
    for (int32_t index : {10, -1, 30, -1}) {
        TGradientSlot *slot = gradient->addSlot();
        slot->paletteIndex = index;
        slot->isKeyIndex = index >= 0;
    }
    gradient->setCycleIndex(0);
    ASSERT_TRUE(FBrush.createRectangle(3, 3));
    // A plain brush is shaded through its colour, a custom one through its pixels as in the next
    // test, so the kind of brush decides what is checked here.
    ASSERT_FALSE(FBrush.isCustom());
    FBrush.setColors(10, FBrush.transparentColor());

    // Up twice: the slot with 30, then nothing with an index further on (no wrapping).
    TBrushUtils::shade(project, FBrush, true);
    EXPECT_EQ(FBrush.color(), 30);
    TBrushUtils::shade(project, FBrush, true);
    EXPECT_EQ(FBrush.color(), 30);
    TBrushUtils::shade(project, FBrush, false);
    EXPECT_EQ(FBrush.color(), 10);
}

TEST_F(BrushUtilsTest, ShadingMovesIndicesAlongMultiShadeGradientsOnly)
{
    TProject &project = makeProject(1, 1);
    TGradient *gradient = project.getGradients()->addGradient();
    gradient->clear();
    gradient->setRange(10, 12);
    gradient->multiShadeEnabled = true;
    ASSERT_TRUE(FBrush.resize(4, 1, 2, TPlaneTypeSet{fctIndexedColor}));
    FBrush.setTransparentColor(0);
    for (int32_t f = 1; f <= 2; ++f) {
        TFrame *brushFrame = FBrush.getFrame(fctIndexedColor, f);
        // One pixel for each situation: 10 can move up, 12 is already at the upper end, 40 is not
        // in the gradient, and 0 is the transparent colour.
        const uint8_t row[] = {10, 12, 40, 0};
        for (int32_t x = 0; x < 4; ++x)
            brushFrame->setPixel(x, 0, row[x]);
    }

    TBrushUtils::shade(project, FBrush, true);
    for (int32_t f = 1; f <= 2; ++f)
        EXPECT_EQ(brushPixels(FBrush, f), (std::vector<uint8_t>{11, 12, 40, 0})) << f;

    // From 11 and 12 the first step down gives 10 and 11, the second 10 and 10. Indices stop at
    // the ends of the range, so shading up and down again need not restore the picture.
    TBrushUtils::shade(project, FBrush, false);
    TBrushUtils::shade(project, FBrush, false);
    EXPECT_EQ(brushPixels(FBrush, 2), (std::vector<uint8_t>{10, 10, 40, 0}));
}

} // namespace
