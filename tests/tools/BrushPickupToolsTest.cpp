/*
 * Drives the rectangular, polygonal and magic-wand pickup tools through the application's tool
 * manager and checks what a pickup does to the brush, the project, the undo history and the active
 * tool. A simulated press, move and release goes to the tool, which copies canvas pixels into the
 * framework's brush; a background-button drag also cuts them from the project as one history
 * entry. The behaviour hangs on global settings, which the fixture saves and resets before each
 * test and puts back afterwards. Event counts are read after draining the queue, because
 * notifications may still be waiting there.
 */
#include "tools/BrushPickupTools.h"

#include <gtest/gtest.h>

#include "DrawToolTestSupport.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/ToolSettings.h"
#include "fileio/FileAccessorHooks.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tools/PolygonEntry.h"
#include "tools/ToolManager.h"

namespace {

// Windows virtual-key code of the Alt key. Sent to processKeyToggle, it asks for an animated
// pickup, which still depends on pickAnimBrush being on.
constexpr uint16_t vkMenu = 0x12;
constexpr uint8_t background = 7;

// What the pickups tell the rest of the program.
class TPickupEventRecorder : public TAppEventHandler {
public:
    // Admits two event types, and process() relies on that: whatever is not a brush redefinition
    // is counted as an error. Admitting a third type here would raise the error count unless
    // process() learns to tell it apart.
    bool canProcess(TAppEvent &event) override
    {
        return dynamic_cast<TBrushRedefinitionEvent *>(&event) || dynamic_cast<TNotificationDisplayEvent *>(&event);
    }
    void process(TAppEvent &event) override
    {
        if (dynamic_cast<TBrushRedefinitionEvent *>(&event))
            ++redefinitions;
        else
            ++errors;
    }
    int redefinitions = 0;
    int errors = 0;
};

// The draw-tool project (2 layers x 4 frames of 16 x 12 distinct pixels) with the application's
// tool manager, picking from the active layer; the background drawing colour is 7.
class BrushPickupToolsTest : public DrawToolTestBase {
protected:
    // The base fixture comes first because it supplies the project, framework and brush. The
    // global settings are copied before being reset, so a test starts from defaults whatever ran
    // earlier, and the recorder is registered last, once the tool manager is up.
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FSavedPickup = brushPickup;
        FSavedWand = magicWandBrushPickup;
        FSavedLayerSelection = brushPickupLayerSelection;
        FSavedPreferences = preferences;
        brushPickup = TBrushPickupSettings();
        magicWandBrushPickup = TMagicWandBrushPickupSettings();
        brushPickupLayerSelection = flsCurrent;
        preferences.SingleDot = false;
        sharedGlobalUIValues->setBackgroundDrawingColor(background);
        initializeToolManager();
        FEvents = static_cast<TPickupEventRecorder *>(
            appEventQueue().addHandler(std::make_unique<TPickupEventRecorder>()));
    }
    // Undoes SetUp in reverse order. Pending events are drained while the recorder is still
    // registered; removing the handler ends the queue's ownership, so FEvents must not be used
    // after that. The base fixture goes last, after the tool manager has been finalized.
    void TearDown() override
    {
        drainEvents();
        appEventQueue().removeHandler(FEvents);
        finalizeToolManager();
        brushPickup = FSavedPickup;
        magicWandBrushPickup = FSavedWand;
        brushPickupLayerSelection = FSavedLayerSelection;
        preferences = FSavedPreferences;
        DrawToolTestBase::TearDown();
    }

    // Activates the tool through the manager instead of constructing one, so that the switch to a
    // paint tool at the end of a pickup can be observed with activeToolId(). T must match the
    // class the manager creates for the identifier.
    template <typename T>
    T &activate(TToolIdentifier id)
    {
        toolManager()->setActiveTool(id);
        auto *tool = dynamic_cast<T *>(toolManager()->getActiveTool(false));
        EXPECT_NE(tool, nullptr);
        return *tool;
    }
    TToolIdentifier activeToolId() const { return toolManager()->getActiveTool(false)->getId(); }
    // The brush's colour frame as rows of indices.
    std::vector<std::vector<int>> brushRows(int32_t frame) const
    {
        std::vector<std::vector<int>> rows;
        // Brush frames are numbered from 1. The indices are widened to int so that a failed
        // comparison prints numbers rather than characters.
        const TFrame *f = FBrush->getFrame(fctIndexedColor, frame);
        for (int32_t y = 0; y < f->height(); ++y) {
            rows.emplace_back();
            for (int32_t x = 0; x < f->width(); ++x)
                rows.back().push_back(f->getPixel(x, y));
        }
        return rows;
    }
    // The project's rows of the area, active layer.
    std::vector<std::vector<int>> projectRows(int32_t frame, const TRectangle &area)
    {
        std::vector<std::vector<int>> rows;
        // getBottom() and getRight() are the last row and column inside the area, hence the
        // inclusive loops: {4, 3, 3, 2} yields rows 3 to 4 and columns 4 to 6. The shape matches
        // brushRows(), so the two results can be compared directly.
        for (int32_t y = area.top; y <= area.getBottom(); ++y) {
            rows.emplace_back();
            for (int32_t x = area.left; x <= area.getRight(); ++x)
                rows.back().push_back(pixel(frame, x, y));
        }
        return rows;
    }
    // Sends a complete gesture in the order a mouse produces it. The button decides the kind of
    // pickup: cdaForeground copies, cdaBackground copies and cuts.
    void drag(TCanvasTool &tool, TCursorDrawAction button, TFloatPoint from, TFloatPoint to)
    {
        tool.cursorMove(from);
        tool.cursorStartDraw(button, from);
        tool.cursorMove(to);
        tool.cursorEndDraw(to);
    }

    TPickupEventRecorder *FEvents = nullptr; // owned by the event queue

private:
    TBrushPickupSettings FSavedPickup;
    TMagicWandBrushPickupSettings FSavedWand;
    TFrameLayerSelection FSavedLayerSelection = flsCurrent;
    TPreferences FSavedPreferences;
};

// Both end pixels belong to the rectangle, and fractions are dropped: (2, 1) to (4.5, 2.5) covers
// columns 2 to 4 and rows 1 to 2, so 3 x 2 pixels. On the 16 x 12 canvas, a drag from (13.2, 9.7)
// to (20, 15) is clipped to columns 13 to 15 and rows 9 to 11. Even a pickup that finds nothing
// leaves the tool, and SingleDot selects the paint tool that follows.
TEST_F(BrushPickupToolsTest, RectanglePicksOnlyWhatLiesOnTheCanvasAndLeavesTheTool)
{
    struct Case {
        const char *name;
        TFloatPoint from;
        TFloatPoint to;
        TRectangle expectedArea; // empty: the brush stays as it was
        bool singleDot;
        TToolIdentifier next;
    };
    const Case cases[] = {
        {"inside", {2, 1}, {4.5, 2.5}, {2, 1, 3, 2}, false, tlPaintContinuous},
        {"dragged up and left", {4.5, 2.5}, {2, 1}, {2, 1, 3, 2}, false, tlPaintContinuous},
        {"partly outside", {13.2, 9.7}, {20, 15}, {13, 9, 3, 3}, true, tlPaintDotted},
        {"wholly outside", {17, 13}, {20, 15}, TRectangle::emptyRectangle(), false, tlPaintContinuous},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A known 3 x 3 brush lets the case outside the canvas prove that the old brush survived,
        // and keeps the result of one case from leaking into the next.
        makeSolidBrush(3, 3, 1);
        preferences.SingleDot = c.singleDot;
        toolManager()->setActiveTool(tlPaintContinuous);
        // Events caused by the preparation are delivered before the counter is cleared; otherwise
        // they would be counted as redefinitions made by the pickup.
        drainEvents();
        FEvents->redefinitions = 0;
        const int32_t historyBefore = history().getCount();

        drag(activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup), cdaForeground, c.from, c.to);
        drainEvents();

        EXPECT_EQ(activeToolId(), c.next);
        EXPECT_EQ(history().getCount(), historyBefore) << "a plain pickup changes no pixels";
        // Nothing on the canvas was covered, so the brush keeps its size and colour and no
        // redefinition is announced.
        if (c.expectedArea.isEmpty()) {
            EXPECT_EQ(FBrush->width(), 3);
            EXPECT_EQ(brushRows(1)[0][0], brushColor);
            EXPECT_EQ(FEvents->redefinitions, 0);
            continue;
        }
        ASSERT_EQ(FBrush->width(), c.expectedArea.width);
        ASSERT_EQ(FBrush->height(), c.expectedArea.height);
        EXPECT_EQ(brushRows(1), projectRows(1, c.expectedArea));
        EXPECT_EQ(FBrush->transparentColor(), background) << "bptSecondColor";
        EXPECT_EQ(FEvents->redefinitions, 1);
        EXPECT_EQ(FFramework->latestBrushPickPlacePosition(), c.expectedArea.getTopLeft());
    }
}

// Checks which frames a cutting pickup reads and which it clears. Several frames are taken only
// with Alt held and pickAnimBrush on together; either one alone gives a single frame. All cleared
// frames must come back with a single undo.
TEST_F(BrushPickupToolsTest, RightButtonCutsTheGrabbedFramesAsOneUndoStep)
{
    const TRectangle area{4, 3, 3, 2};
    struct Case {
        const char *name;
        bool altHeld;
        bool animPickupOn;
        int32_t selectedFirst; // 0: no frame range
        int32_t selectedLast;
        std::vector<int32_t> brushFrames; // project frames the brush frames come from
        std::vector<int32_t> cutFrames;
    };
    // Frame 3 of 4 is active. Grabbing three frames reads 3, 4 and then 1 by wrapping, but clears
    // just 3 and 4. In the last case the selected range 1 to 2 overrides both the active frame and
    // the count of three.
    const Case cases[] = {
        {"single frame", false, true, 0, 0, {3}, {3}},
        {"Alt without anim pickup", true, false, 0, 0, {3}, {3}},
        // The brush wraps past the last frame; the cut stops there.
        {"frames to grab", true, true, 0, 0, {3, 4, 1}, {3, 4}},
        {"frame range", true, true, 1, 2, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        brushPickup.pickAnimBrush = c.animPickupOn;
        brushPickup.animBrushFramesToGrab = 3;
        FProject->setActiveFrameIndex(3);
        FProject->backupActiveFrameData();
        TItemSelection &frames = FProject->timeLine()->selection();
        frames.clear();
        if (c.selectedFirst > 0)
            frames.select(c.selectedFirst, c.selectedLast, true);
        std::vector<std::vector<std::vector<int>>> before;
        // Snapshot taken before the cut, used both as the expected brush content and as the
        // expected state after undo. Frame f is stored at index f - 1.
        for (int32_t f = 1; f <= frameCount; ++f)
            before.push_back(projectRows(f, area));
        const int32_t historyBefore = history().getCount();

        auto &tool = activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup);
        tool.processKeyToggle(vkMenu, TShiftState{ssAlt}, c.altHeld);
        drag(tool, cdaBackground, {4, 3}, {6, 4});

        ASSERT_EQ(FBrush->getFrameCount(), int32_t(c.brushFrames.size()));
        for (size_t i = 0; i < c.brushFrames.size(); ++i)
            EXPECT_EQ(brushRows(int32_t(i) + 1), before[size_t(c.brushFrames[i] - 1)]) << "brush frame " << i + 1;
        const std::vector<std::vector<int>> cutOut(2, std::vector<int>(3, background));
        for (int32_t f = 1; f <= frameCount; ++f) {
            const bool cut = std::find(c.cutFrames.begin(), c.cutFrames.end(), f) != c.cutFrames.end();
            EXPECT_EQ(projectRows(f, area), cut ? cutOut : before[size_t(f - 1)]) << "frame " << f;
        }
        // Column 7 is the first one right of the area, which ends at column 6. Its value is 37 +
        // 33 + 7 + 48 = 125, and a cut one column too wide would turn it into 7.
        EXPECT_EQ(pixel(3, 7, 3), uint8_t(37 + 33 + 7 + 48)) << "next to the area";
        ASSERT_EQ(history().getCount(), historyBefore + 1);

        history().undo();
        for (int32_t f = 1; f <= frameCount; ++f)
            EXPECT_EQ(projectRows(f, area), before[size_t(f - 1)]) << "undone, frame " << f;
        // Discards the undone cut, so the next case starts without a leftover redo entry.
        history().removeRedoOperations();
    }
}

// With the stencil switched on, a cut through a selection takes exactly what the brush took: the
// selected pixels minus, frame by frame, those in a protected colour.
TEST_F(BrushPickupToolsTest, RightButtonCutThroughASelectionSparesStencilColours)
{
    const TRectangle area{4, 3, 4, 3};
    // Frame 1 holds 100 at (4, 3), 117 at (5, 4) and 119 at (7, 4); frame 2 holds 129 at (6, 4).
    // Elsewhere in the area these colours do not occur.
    for (const uint8_t protectedColour : {100, 117, 119, 129})
        FProject->stencil()->setStencil(protectedColour);
    // Guards the premise of the test: with the stencil off, the protected colours would be cut
    // like the others and the expected tables would not apply.
    ASSERT_TRUE(FProject->stencil()->isEnabled(true));
    brushPickup.pickAnimBrush = true;
    brushPickup.animBrushFramesToGrab = 2;
    FProject->timeLine()->selection().clear();

    using TRows = std::vector<std::vector<int>>;
    constexpr int o = background; // cut
    struct Case {
        const char *name;
        bool selection; // columns 4 to 6 of the area; column 7 stays unselected
        bool updateStencil;
        TRows frame1;
        TRows frame2;
    };
    // Row 4 of frame 1 starts as 116, 117, 118, 119. The first two cases clear 116 and 118; 117 is
    // selected but protected, so it survives only while the stencil narrows the selection, and 119
    // stays because column 7 is unselected. In frame 2 the protected 129 at (6, 4) is spared
    // instead, which shows that the mask is worked out per frame.
    const Case cases[] = {
        {"stencil narrows the selection", true, true,
         {{100, o, o, 103}, {o, 117, o, 119}, {o, o, o, 135}},
         {{o, o, o, 114}, {o, o, 129, 130}, {o, o, o, 146}}},
        {"stencil left out of the selection", true, false,
         {{o, o, o, 103}, {o, o, o, 119}, {o, o, o, 135}},
         {{o, o, o, 114}, {o, o, o, 130}, {o, o, o, 146}}},
        // Without a selection there is no mask to narrow: the whole rectangle goes.
        {"no selection", false, true, TRows(3, std::vector<int>(4, o)), TRows(3, std::vector<int>(4, o))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With this preset off the stencil itself stays on but no longer narrows the selection, so
        // the protected 100 at (4, 3) is cut as well.
        appPresets.autoUpdateStencilOnSwitch = c.updateStencil;
        FProject->setActiveFrameIndex(1);
        FProject->backupActiveFrameData();
        // The selection is drawn after the last backup, as a selection tool leaves it.
        ASSERT_EQ(FProject->enablePixelSelection(c.selection), c.selection);
        if (c.selection) {
            // Replaces the whole mask, since the pixel selection may still hold what the previous
            // case left. The fill covers columns 4 to 6 and rows 3 to 5.
            TBooleanMap &selection = *FProject->pixelSelection()->map();
            selection.clear();
            selection.fill(TRectangle{4, 3, 3, 3}, true);
        }
        const TRows before[] = {projectRows(1, area), projectRows(2, area)};
        const int32_t historyBefore = history().getCount();

        auto &tool = activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup);
        tool.processKeyToggle(vkMenu, TShiftState{ssAlt}, true);
        drag(tool, cdaBackground, {4, 3}, {7, 5});

        ASSERT_EQ(FBrush->getFrameCount(), 2);
        ASSERT_EQ(FBrush->transparentColor(), background);
        const TRows expected[] = {c.frame1, c.frame2};
        for (int32_t f = 1; f <= 2; ++f) {
            const TRows &cut = expected[size_t(f - 1)];
            EXPECT_EQ(projectRows(f, area), cut) << "frame " << f;
            // The brush holds exactly the pixels that were cut.
            TRows picked = before[size_t(f - 1)];
            // Derives the expected brush from the snapshot: where the project kept a pixel, the
            // brush must show its transparent colour 7. In the first case, row 3 of frame 1 goes
            // from 100, 101, 102, 103 to 7, 101, 102, 7. The comparison with o works because 7
            // does not occur in the area before the cut.
            for (size_t y = 0; y < picked.size(); ++y)
                for (size_t x = 0; x < picked[y].size(); ++x)
                    if (cut[y][x] != o)
                        picked[y][x] = background;
            EXPECT_EQ(brushRows(f), picked) << "brush frame " << f;
        }
        ASSERT_EQ(history().getCount(), historyBefore + 1);
        history().undo();
        EXPECT_EQ(projectRows(1, area), before[0]);
        EXPECT_EQ(projectRows(2, area), before[1]);
        history().removeRedoOperations();
    }
}

// A lock blocks the write to the layer but not the read from it. The cut therefore collects no
// changes, and no undo step may be left behind.
TEST_F(BrushPickupToolsTest, CutSkipsLockedLayersButPicksFromThem)
{
    activeLayer().setLocked(true);
    const TRectangle area{1, 1, 2, 2};
    const auto before = projectRows(1, area);
    const int32_t historyBefore = history().getCount();

    drag(activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup), cdaBackground, {1, 1}, {2, 2});

    EXPECT_EQ(brushRows(1), before);
    EXPECT_EQ(projectRows(1, area), before);
    EXPECT_EQ(history().getCount(), historyBefore) << "an empty combined operation vanishes";
}

// With the option on, the handle becomes custom at the release pixel, measured from the
// rectangle's top-left pixel (5, 4). With it off, a custom handle falls back to the centre,
// because its offset belonged to the old brush, while the other handle types are kept.
TEST_F(BrushPickupToolsTest, AutoHandleTakesTheReleasePointWithinTheRectangle)
{
    struct Case {
        const char *name;
        bool autoHandle;
        TBrushHandleType handleBefore;
        TFloatPoint lastMove;
        TFloatPoint release;
        TBrushHandleType handleType;
        TPoint offset;
    };
    // Releasing in pixel (9, 7) gives 9 - 5 = 4 and 7 - 4 = 3. Releasing in pixel (3, 2) would
    // give -2 in both directions, which is raised to 0. The third case expects 18 - 5 = 13, so the
    // limit is the dragged rectangle and not the part of it on the canvas. With the option off the
    // stored offset (1, 1) is left alone.
    const Case cases[] = {
        {"bottom-right corner", true, bhtCenter, {9.5, 7.5}, {9.5, 7.5}, bhtCustom, {4, 3}},
        {"released left of and above the rectangle", true, bhtCenter, {9.5, 7.5}, {3.7, 2.9}, bhtCustom, {0, 0}},
        {"rectangle reaching past the canvas", true, bhtCenter, {18.2, 7.5}, {18.2, 7.5}, bhtCustom, {13, 3}},
        {"custom handle goes back to the centre", false, bhtCustom, {9.5, 7.5}, {9.5, 7.5}, bhtCenter, {1, 1}},
        {"other handles stay", false, bhtTopLeft, {9.5, 7.5}, {9.5, 7.5}, bhtTopLeft, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        brushPickup.assignHandleOnBrushPickup = c.autoHandle;
        FBrush->handle = TBrushHandle{TPoint(1, 1), c.handleBefore};
        auto &tool = activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup);
        tool.cursorMove({5, 4});
        tool.cursorStartDraw(cdaForeground, {5, 4});
        tool.cursorMove(c.lastMove);
        tool.cursorEndDraw(c.release);

        EXPECT_EQ(FBrush->handle.handleType, c.handleType);
        EXPECT_EQ(FBrush->handle.customCenterOffset, c.offset);
    }
}

// The points (2, 2), (9, 2) and (9, 9) form a triangle that autoClose closes on release. The brush
// takes its bounding box, columns and rows 2 to 9, hence 8 x 8. Pixels of the box outside the
// outline get the brush's transparent colour, which the auto mode takes from the layer, here 5
// instead of the background colour 7.
TEST_F(BrushPickupToolsTest, PolygonPicksItsInsideAndAutoTransparencyActsAsTheLayerColour)
{
    activeLayer().setTransparentColor(5);
    brushPickup.brushPickupTransparencyMode = bptAuto;
    brushPickup.autoClose = true;
    brushPickup.trimOnBrushPickup = false;
    FBrush->handle = TBrushHandle{TPoint(0, 0), bhtCustom};

    auto &tool = activate<TPolygonalBrushPickupTool>(tlPolygonalBrushPickup);
    tool.cursorMove({2, 2});
    tool.cursorStartDraw(cdaForeground, {2, 2});
    tool.cursorMove({9, 2});
    tool.cursorMove({9, 9});
    tool.cursorEndDraw({9, 9});
    drainEvents();

    ASSERT_EQ(FBrush->width(), 8);
    ASSERT_EQ(FBrush->height(), 8);
    EXPECT_EQ(FBrush->transparentColor(), 5);
    const auto rows = brushRows(1);
    // Brush position (6, 1) is canvas pixel (8, 3), above the closing diagonal. Position (1, 6),
    // checked next, is canvas pixel (3, 8), below it.
    EXPECT_EQ(rows[1][6], pixel(1, 8, 3)) << "inside the triangle";
    EXPECT_EQ(rows[6][1], 5) << "outside the triangle, inside its bounding box";
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
    EXPECT_EQ(FEvents->redefinitions, 1);
    EXPECT_EQ(activeToolId(), tlPaintContinuous);
}

// A failed pickup must stop before its follow-up steps: no trim, no handle reset, no cut and no
// redefinition event. It reports one error and still returns to the paint tool.
TEST_F(BrushPickupToolsTest, PickupThatCannotTakeTheAreaLeavesTheBrushUntouched)
{
    // Two layers to merge and no merger: the pickup fails.
    ASSERT_FALSE(temporaryLayerMerger());
    // Picking from the selected layers with both of them selected calls for a merge, which cannot
    // happen without a merger.
    brushPickupLayerSelection = flsSelected;
    FProject->getLayerStack().selectAll();
    FProject->getLayerStack().storeSelectionStatesToLayers();
    brushPickup.autoClose = true;
    brushPickup.trimOnBrushPickup = true;
    makeSolidBrush(3, 3, 2);
    // A transparent first row, which a trim would remove.
    for (int32_t f = 1; f <= 2; ++f)
        FBrush->getFrame(fctIndexedColor, f)->fill(TRectangle{0, 0, 3, 1}, FBrush->transparentColor());
    FBrush->handle = TBrushHandle{TPoint(2, 1), bhtCustom};
    const auto rowsBefore = brushRows(1);

    auto &tool = activate<TPolygonalBrushPickupTool>(tlPolygonalBrushPickup);
    tool.cursorMove({2, 2});
    tool.cursorStartDraw(cdaBackground, {2, 2});
    tool.cursorMove({9, 2});
    tool.cursorMove({9, 9});
    // Read just before the release, because that is when the polygon is closed and the pickup,
    // with its cut, would take place.
    const int32_t historyBefore = history().getCount();
    tool.cursorEndDraw({9, 9});
    drainEvents();

    EXPECT_EQ(FBrush->getFrameCount(), 2);
    EXPECT_EQ(brushRows(1), rowsBefore) << "neither replaced nor trimmed";
    EXPECT_EQ(FBrush->handle.handleType, bhtCustom) << "the handle is not reset";
    EXPECT_EQ(FBrush->handle.customCenterOffset, TPoint(2, 1));
    EXPECT_EQ(FEvents->redefinitions, 0);
    EXPECT_EQ(FEvents->errors, 1);
    EXPECT_EQ(history().getCount(), historyBefore) << "nothing is cut";
    EXPECT_EQ(activeToolId(), tlPaintContinuous);
}

// The wand starts from pixel (4, 4) and, with tolerance 0 and isolated on, takes the connected
// block of colour 9: columns 3 to 5 and rows 4 to 5, so a 3 x 2 brush. A press and release without
// any movement in between is enough.
TEST_F(BrushPickupToolsTest, MagicWandPicksAndCutsTheConnectedArea)
{
    TFrame *frame = activeLayer().framePlanes()->getFrame(fctIndexedColor, 1);
    for (int32_t y = 4; y <= 5; ++y)
        for (int32_t x = 3; x <= 5; ++x)
            frame->setPixel(x, y, 9);
    frame->setPixel(12, 10, 9); // same colour, not connected
    // Brings the backup up to date with the pixels just written, so that undoing the cut returns
    // to the 9s and not to the original picture.
    FProject->backupActiveFrameData();
    magicWandBrushPickup.limitType = 0;
    magicWandBrushPickup.isolated = true;
    magicWandBrushPickup.tolerance = 0;
    FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
    const int32_t historyBefore = history().getCount();

    auto &tool = activate<TMagicWandBrushPickupTool>(tlMagicWandBrushPickup);
    tool.cursorMove({4.5, 4.5});
    tool.cursorStartDraw(cdaBackground, {4.5, 4.5});
    tool.cursorEndDraw({4.5, 4.5});

    ASSERT_EQ(FBrush->width(), 3);
    ASSERT_EQ(FBrush->height(), 2);
    EXPECT_EQ(brushRows(1), std::vector<std::vector<int>>(2, std::vector<int>(3, 9)));
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
    // The cut fills with the brush's transparent colour. That colour has to differ from 9, or the
    // cleared area would look the same as the picked one.
    const uint8_t cut = FBrush->transparentColor();
    EXPECT_NE(cut, 9);
    EXPECT_EQ(projectRows(1, {3, 4, 3, 2}), std::vector<std::vector<int>>(2, std::vector<int>(3, cut)));
    EXPECT_EQ(pixel(1, 12, 10), 9) << "not connected";
    EXPECT_EQ(history().getCount(), historyBefore + 1);
    history().undo();
    EXPECT_EQ(pixel(1, 4, 4), 9);
    EXPECT_EQ(activeToolId(), tlPaintContinuous);
}

// Checks two links between pickups and tile maps: a still brush that covers one tile takes over
// that tile's number, and in tile-placing mode a cut works on map cells. A project of its own, 16
// x 8 pixels with 4 x 4 tiles, replaces the fixture's project for the duration.
TEST_F(BrushPickupToolsTest, TileMapPickupOfOneFrameNamesTheTileUnderIt)
{
    registerTileMapEngineHooks();
    auto tileProject = std::make_unique<TProject>();
    ASSERT_TRUE(tileProject->setSize(16, 8, 2));
    ASSERT_TRUE(tileProject->initTileMappingEnine(4, 4));
    tileProject->projectType = ptTileMap;
    tileProject->ensureBackupFrames();
    tileProject->backupActiveFrameData();
    const QString layerId = tileProject->getLayerStack().getActiveLayer()->id();
    // Map coordinates count tiles, not pixels: cell (1, 1) covers pixels (4, 4) to (7, 7), the
    // rectangle picked below.
    tileProject->tileMapEngine()->getTileMap(layerId, 1)->fill(TRectangle{1, 1, 1, 1}, 6);
    TProject *previous = FFramework->project;
    // The framework holds a plain pointer, while tileProject is destroyed when the test ends. The
    // previous project is therefore put back before that happens.
    FFramework->project = tileProject.get();

    struct Case {
        const char *name;
        bool anim;
        TFloatPoint from;
        TFloatPoint to;
        uint16_t tileNumber;
    };
    const Case cases[] = {
        {"a whole tile", false, {4, 4}, {7, 7}, 6},
        {"an animated brush keeps its number", true, {0, 0}, {3, 3}, 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        brushPickup.pickAnimBrush = true;
        brushPickup.animBrushFramesToGrab = 2;
        // A number that the map does not use, so a kept number can be told from one that was read
        // from the map.
        FBrush->setTileNumber(42);
        auto &tool = activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup);
        tool.processKeyToggle(vkMenu, TShiftState{ssAlt}, c.anim);
        drag(tool, cdaForeground, c.from, c.to);
        EXPECT_EQ(FBrush->width(), 4);
        EXPECT_EQ(FBrush->tileNumber(), c.tileNumber);
    }

    // While tiles are placed, a cut empties the map cells instead of painting pixels.
    TTileMapEngine &engine = *tileProject->tileMapEngine();
    engine.setUpdateMode(tmumPlaceTiles);
    auto solid = std::make_unique<TTile>(4, 4, false);
    solid->colorFrame().fill(5);
    ASSERT_TRUE(engine.getTileLibrary()->addTile(std::move(solid)));
    const int32_t solidIndex = engine.getTileLibrary()->getTileCount() - 1;
    TTileMap &map = *engine.getTileMap(layerId, 1);
    map.setTile(1, 1, solidIndex);
    // Draws the placed tile into the frame pixels, which is where the pickup gets its colour 5.
    // The backup is refreshed afterwards so that it matches the rendered picture.
    engine.renderMaps(false);
    tileProject->backupActiveFrameData();
    TOperationHistory &tileHistory = *tileProject->operationHistory();
    const int32_t historyBefore = tileHistory.getCount();
    auto &tool = activate<TRectangularBrushPickupTool>(tlRectangularBrushPickup);
    drag(tool, cdaBackground, {4, 4}, {7, 7});
    EXPECT_EQ(brushRows(1), std::vector<std::vector<int>>(4, std::vector<int>(4, 5)));
    // The cut resets the cell to tile index 0, and one undo brings back the index of the solid
    // tile.
    EXPECT_EQ(map.getTile(1, 1)->tileIndex, 0);
    EXPECT_EQ(tileHistory.getCount(), historyBefore + 1);
    tileHistory.undo();
    EXPECT_EQ(map.getTile(1, 1)->tileIndex, solidIndex);
    FFramework->project = previous;
    unregisterTileMapEngineHooks();
}

} // namespace
