/*
 * Drives the rectangle and oval tools through cursor and key calls, as a canvas would, then reads
 * the result back from the pixels of a small project and from its operation history. The fixture
 * builds the project, brush, drawing framework and global settings; each test makes a tool,
 * presses, moves and releases, and compares the inked pixels with an expected outline. The tests
 * follow a shape through its stages: a preview that leaves the history alone, an optional extended
 * mode in which its frame is edited, and a commit or a cancel. Tests that loop over cases undo or
 * reset the project between rounds, because the rounds share one project and one history.
 */
#include "tools/OutlinedShapeTools.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using TPoints = std::vector<TPoint>;

// Both inks must differ from this value, because inked() recognises a drawn pixel only by its
// difference from the background.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;
constexpr uint8_t kBackgroundInk = 77;
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkShift = 16;
constexpr uint16_t vkControl = 17;

TFloatPoint at(int32_t x, int32_t y)
{
    return TFloatPoint{double(x), double(y)};
}

using tooltest::TShortcutTable;

// The border pixels of the rectangle from (left, top) to (right, bottom), row by row.
TPoints border(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The order matches that of inked(), so the two lists can be compared directly. A corner
    // passes two of the tests but is added once, and a rectangle one pixel high gives a single row
    // without duplicates.
    TPoints result;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (y == top || y == bottom || x == left || x == right)
                result.emplace_back(x, y);
    return result;
}

// The result holds left, top, width and height, with both end pixels counted: points from (3, 2)
// to (15, 10) give {3, 2, 13, 9}. Without points it stays the empty rectangle.
TRectangle boundsOf(const TPoints &points)
{
    TRectangle result = TRectangle::emptyRectangle();
    for (const TPoint &point : points)
        result.include(point);
    return result;
}

// A 24 x 16 project of two frames filled with kBackground, a 1 x 1 brush of kInk with its handle
// at the top-left (a stamp inks the dot), the test drawing framework, and the global settings the
// tools read (each put back at the end).
class OutlinedShapeToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        // The two settings objects are held by global unique pointers, so they are moved aside and
        // replaced by fresh ones, while lineSettings is a plain value and is copied. TearDown puts
        // all three back, so a test may change them freely.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        sharedGlobalUIValues->setBackgroundDrawingColor(kBackgroundInk);
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        FSavedLineSettings = lineSettings;
        lineSettings.dottingSettings = TDottingSettings{0, DContinous};
        lineSettings.extendedEditMode = false;
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(24, 16, 2));
        // Frame numbers start at 1. color() follows the active frame, so each frame has to be made
        // active before it can be filled.
        for (int32_t f = 1; f <= 2; ++f) {
            project->setActiveFrameIndex(f);
            color()->fill(kBackground);
        }
        // The fills go straight to the planes. The backup is therefore taken after them, with
        // frame 1 active again, and the history is cleared last, so that the filled frame is the
        // starting state and historyCount() begins at 0.
        project->setActiveFrameIndex(1);
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        brush = std::make_unique<TBitmapBrush>();
        setBrushSize(1, 1);
        // The framework gets plain pointers to the project and the brush, so both must exist
        // before it and outlive it.
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->currentPaintMode = PMPaint;
        setKeyboardShortcutLookup(&FShortcuts);
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
    }
    void TearDown() override
    {
        // The lookup points at a member of this fixture, so it is unset before the fixture goes
        // away. The objects then go in reverse order of dependence: the tool first, then the
        // framework, and only then the project and brush it points to.
        setKeyboardShortcutLookup(nullptr);
        tool.reset();
        framework.reset();
        project.reset();
        brush.reset();
        lineSettings = FSavedLineSettings;
        paintModeSettings = std::move(FSavedPaintModeSettings);
        sharedGlobalUIValues = std::move(FSavedUiValues);
        finalizeInputUtils();
    }

    // Also puts the handle back to the top-left, so a test that needs another handle must set it
    // after this call. The fill is repeated for each size because it has to cover the resized
    // plane.
    void setBrushSize(int32_t w, int32_t h)
    {
        ASSERT_TRUE(brush->resize(w, h, 1, TPlaneTypeSet{fctIndexedColor}));
        brush->setColors(kInk, 0);
        brush->getFrame(fctIndexedColor, 1)->fill(kInk);
        brush->handle.handleType = bhtTopLeft;
    }
    // Replaces the tool of the previous round, which destroys it. A reference from an earlier call
    // is invalid from then on, so each loop round has to take the new one.
    THollowBoundingRectangleShapeTool &makeTool(bool oval)
    {
        if (oval)
            tool = std::make_unique<TOvalTool>(nullptr);
        else
            tool = std::make_unique<TRectangleTool>(nullptr);
        tool->prepare();
        return *tool;
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // Takes in pixels of either ink, row by row from the top, and looks at the active frame only.
    TPoints inked() const
    {
        TPoints result;
        for (int32_t y = 0; y < color()->height(); ++y)
            for (int32_t x = 0; x < color()->width(); ++x)
                if (color()->getPixel(x, y) != kBackground)
                    result.emplace_back(x, y);
        return result;
    }
    // Reads a frame by its number without making it active, so a test can check that frame 2 is
    // untouched while frame 1 is being drawn on. It returns the values themselves, so a change
    // from one ink to another shows up too.
    std::vector<uint8_t> framePixels(int32_t frame) const
    {
        const TFrame *plane = project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, frame);
        std::vector<uint8_t> result;
        for (int32_t y = 0; y < plane->height(); ++y)
            for (int32_t x = 0; x < plane->width(); ++x)
                result.push_back(plane->getPixel(x, y));
        return result;
    }
    // Undo steps (entry 0 of the history is its start).
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }

    // Declared first and therefore destroyed last, after the other members of the fixture.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
    TLineSettings FSavedLineSettings;
    TShortcutTable FShortcuts;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<THollowBoundingRectangleShapeTool> tool;
};

} // namespace

TEST_F(OutlinedShapeToolsTest, DraggedRectangleFollowsTheCursorAndCommitsAsOneUndoStep)
{
    // Both rounds drag the same shape and must end in the same pixels and the same single undo
    // step. They differ only in whether the release commits the shape or finish() does.
    for (bool extendedEditMode : {false, true}) {
        SCOPED_TRACE(extendedEditMode ? "extended edit mode set" : "extended edit mode off");
        lineSettings.extendedEditMode = extendedEditMode;
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        shapeTool.cursorMove(at(2, 2));
        shapeTool.cursorStartDraw(cdaForeground, at(2, 2));
        // The press alone is a one-pixel rectangle.
        EXPECT_EQ(inked(), (TPoints{{2, 2}}));
        shapeTool.cursorMove(at(12, 10));
        EXPECT_EQ(inked(), border(2, 2, 12, 10));
        // Shrinking again leaves nothing of the larger preview behind.
        shapeTool.cursorMove(at(7, 5));
        EXPECT_EQ(inked(), border(2, 2, 7, 5));
        // The preview is on the canvas by now, but nothing may enter the history before the
        // commit.
        EXPECT_EQ(historyCount(), 0);
        shapeTool.cursorEndDraw(at(7, 5));
        if (extendedEditMode) {
            // The frame stays open for editing until it is finished; untouched, it commits the
            // shape as dragged.
            EXPECT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmExtended);
            EXPECT_EQ(historyCount(), 0);
            shapeTool.finish();
        }

        EXPECT_EQ(inked(), border(2, 2, 7, 5));
        EXPECT_EQ(historyCount(), 1);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // From here on the tool must be as it was before the press: initial mode, no bookmark, no
        // modified area and no active button. Anything left over would leak into the next stroke.
        EXPECT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmInitialAreaSelection);
        EXPECT_EQ(shapeTool.undoHistoryBookmark(), 0);
        EXPECT_TRUE(shapeTool.modifiedArea().isEmpty());
        EXPECT_EQ(shapeTool.activeDrawAction(), cdaNone);

        // One undo has to remove the whole outline, which shows that the stroke was stored as a
        // single step. The clear then lets the next round count from 0 again.
        project->operationHistory()->undo();
        EXPECT_TRUE(inked().empty());
        project->operationHistory()->clear();
    }
}

TEST_F(OutlinedShapeToolsTest, OvalStaysInsideItsRectangleAndTouchesEverySide)
{
    THollowBoundingRectangleShapeTool &shapeTool = makeTool(true);
    shapeTool.cursorStartDraw(cdaForeground, at(3, 2));
    shapeTool.cursorMove(at(15, 10));
    shapeTool.cursorEndDraw(at(15, 10));
    const TPoints result = inked();
    // Both end pixels belong to the shape, so the width is 15 - 3 + 1 = 13 and the height 10 - 2 +
    // 1 = 9.
    EXPECT_EQ(boundsOf(result), (TRectangle{3, 2, 13, 9}));
    // An outline, not a filled oval: the centre stays free.
    EXPECT_EQ(std::find(result.begin(), result.end(), TPoint(9, 6)), result.end());
    // Mirror-symmetric about both axes of the rectangle.
    for (const TPoint &p : result) {
        // Mirroring maps x to left + right - x, here 3 + 15 = 18, and y to top + bottom - y, here
        // 2 + 10 = 12. The pixel (3, 6) therefore needs a partner at (15, 6).
        EXPECT_NE(std::find(result.begin(), result.end(), TPoint(18 - p.x, p.y)), result.end()) << p.x << "," << p.y;
        EXPECT_NE(std::find(result.begin(), result.end(), TPoint(p.x, 12 - p.y)), result.end()) << p.x << "," << p.y;
    }
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(OutlinedShapeToolsTest, ButtonsAndDottingReachTheStamps)
{
    struct TCase {
        const char *name;
        TCursorDrawAction action;
        TDottingSettings dotting;
        // Counts distinct pixels, not stamps: dots that fall on the same pixel of the row count
        // once, so the continuous line gives 10, for x from 2 to 11.
        size_t inkedCount;
        uint8_t ink;
    };
    // The rectangle from (2, 2) to (11, 2) is one row, run forwards and back: 20 dots on 10 pixels.
    const TCase cases[] = {
        {"foreground button", cdaForeground, {0, DContinous}, 10, kInk},
        {"background button paints the background colour", cdaBackground, {0, DContinous}, 10, kBackgroundInk},
        {"4 evenly spread dots", cdaForeground, {4, DNDots}, 4, kInk},
        {"every 3rd pixel", cdaForeground, {3, DNthPixel}, 4, kInk},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the tool is made and the stroke starts. Each case assigns its own dotting, so
        // nothing has to be reset between rounds.
        lineSettings.dottingSettings = c.dotting;
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        shapeTool.cursorStartDraw(c.action, at(2, 2));
        shapeTool.cursorMove(at(11, 2));
        shapeTool.cursorEndDraw(at(11, 2));
        const TPoints result = inked();
        EXPECT_EQ(result.size(), c.inkedCount);
        for (const TPoint &p : result)
            EXPECT_EQ(color()->getPixel(p.x, p.y), c.ink);
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        EXPECT_TRUE(inked().empty());
        project->operationHistory()->clear();
    }
}

TEST_F(OutlinedShapeToolsTest, ShiftMakesASquareAndCtrlCentresOnThePress)
{
    struct TCase {
        const char *name;
        uint16_t key;
        bool beforePress;
        TPoint press, cursor;
        // The expected bounds while the key is down and after it is let go, as left, top, width
        // and height, with the cursor in the same place for both.
        TRectangle whileHeld;
        TRectangle afterRelease;
    };
    // Shift takes the longer side for both: (2, 2) to (8, 5) is 7 x 4 and becomes 7 x 7. The press
    // corner stays fixed, so dragging from (12, 12) to (9, 4) grows the 4 x 9 shape leftwards to
    // {4, 4, 9, 9}. Ctrl mirrors the distance about the press: (10, 8) to (13, 10) is 3 and 2
    // away, which gives (7, 6) to (13, 10), or 7 x 5.
    const TCase cases[] = {
        {"Shift before the press", vkShift, true, {2, 2}, {8, 5}, {2, 2, 7, 7}, {2, 2, 7, 4}},
        {"Shift during the drag", vkShift, false, {2, 2}, {8, 5}, {2, 2, 7, 7}, {2, 2, 7, 4}},
        {"Shift dragging up-left", vkShift, false, {12, 12}, {9, 4}, {4, 4, 9, 9}, {9, 4, 4, 9}},
        {"Ctrl before the press", vkControl, true, {10, 8}, {13, 10}, {7, 6, 7, 5}, {10, 8, 4, 3}},
        {"Ctrl during the drag", vkControl, false, {10, 8}, {13, 10}, {7, 6, 7, 5}, {10, 8, 4, 3}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        // A key pressed before the stroke must be remembered and applied once the drag begins. In
        // the other cases the key arrives after the last move, so the toggle itself has to redraw
        // the preview.
        if (c.beforePress)
            shapeTool.processKeyToggle(c.key, {}, true);
        shapeTool.cursorStartDraw(cdaForeground, at(c.press.x, c.press.y));
        shapeTool.cursorMove(at(c.cursor.x, c.cursor.y));
        if (!c.beforePress)
            shapeTool.processKeyToggle(c.key, {}, true);
        EXPECT_EQ(boundsOf(inked()), c.whileHeld);
        // Letting go returns to the free rectangle at once, without another move.
        shapeTool.processKeyToggle(c.key, {}, false);
        EXPECT_EQ(boundsOf(inked()), c.afterRelease);
        shapeTool.cursorEndDraw(at(c.cursor.x, c.cursor.y));
        EXPECT_EQ(boundsOf(inked()), c.afterRelease);
        project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}

TEST_F(OutlinedShapeToolsTest, ShapesHalfOutsideTheCanvasKeepTheirInsidePart)
{
    struct TCase {
        const char *name;
        TPoint press, cursor;
        TPoints expected;
    };
    // The lists are in the row order of inked(). On the 24 x 16 canvas the first shape keeps its
    // top row for x from 20 to 23 and its left column down to y = 15; its right and bottom sides
    // lie outside. The second keeps only its right column and bottom row, which meet in (3, 3).
    const TCase cases[] = {
        {"beyond the bottom-right corner",
         {20, 12},
         {30, 20},
         {{20, 12}, {21, 12}, {22, 12}, {23, 12}, {20, 13}, {20, 14}, {20, 15}}},
        {"across the top-left corner",
         {3, 3},
         {-4, -2},
         {{3, 0}, {3, 1}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        shapeTool.cursorStartDraw(cdaForeground, at(c.press.x, c.press.y));
        shapeTool.cursorMove(at(c.cursor.x, c.cursor.y));
        // The same list is checked before and after the release, because clipping must not differ
        // between the preview and the committed shape.
        EXPECT_EQ(inked(), c.expected);
        shapeTool.cursorEndDraw(at(c.cursor.x, c.cursor.y));
        EXPECT_EQ(inked(), c.expected);
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        EXPECT_TRUE(inked().empty());
        project->operationHistory()->clear();
    }
}

TEST_F(OutlinedShapeToolsTest, SymmetricCopiesAreDrawnAndStoredWithTheShape)
{
    // A 3 x 3 brush centred on its handle: each stamp reaches one pixel beyond its dot.
    setBrushSize(3, 3);
    brush->handle.handleType = bhtCenter;
    project->symmetry()->setEnabled(true);
    project->symmetry()->setSymmetryType(stXMirror);
    project->symmetry()->setCenter({12.0, 8.0});
    THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
    shapeTool.cursorStartDraw(cdaForeground, at(3, 3));
    // The outline spans x from 3 to 7, and with the wide brush the stamps cover 2 to 8. Shape and
    // copy therefore stay clear of the axis and of each other, so the pixel counts on the two
    // sides can be compared.
    shapeTool.cursorMove(at(7, 9));

    const TPoints preview = inked();
    // The copy mirrors the shape about x = 12: as many pixels on either side of the axis.
    const auto onTheLeft = std::count_if(preview.begin(), preview.end(), [](TPoint p) { return p.x < 12; });
    EXPECT_GT(onTheLeft, 0);
    EXPECT_EQ(size_t(onTheLeft) * 2, preview.size());
    // Every pixel the copy inked, the outer rim of its stamps included, is in the project's
    // modification map: the store and the post-processing see the copy as modified.
    const TBooleanMap &map = *project->modificationMap();
    for (const TPoint &p : preview)
        EXPECT_TRUE(map.getValue(p.x, p.y)) << p.x << "," << p.y;

    shapeTool.cursorEndDraw(at(7, 9));
    // The commit must neither lose nor add pixels of the copy, and the single undo below must take
    // away the shape and its copy together.
    EXPECT_EQ(inked(), preview);
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
}

TEST_F(OutlinedShapeToolsTest, CancelLeavesCanvasAndHistoryAsBeforeThePress)
{
    enum TCancel { byKey, byOtherButton, byStop };
    struct TCase {
        const char *name;
        TCancel how;
    };
    const TCase cases[] = {{"cancel key", byKey}, {"other button", byOtherButton}, {"tool stop", byStop}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The round before leaves its committed shape on frame 1, so both frames are filled
        // afresh, and the backup is taken again after the direct fills.
        project->operationHistory()->clear();
        for (int32_t f = 1; f <= 2; ++f) {
            project->setActiveFrameIndex(f);
            color()->fill(kBackground);
        }
        project->setActiveFrameIndex(1);
        project->backupActiveFrameData();
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        // One committed shape first, so that the history has something a cancel could disturb.
        shapeTool.cursorStartDraw(cdaForeground, at(1, 1));
        shapeTool.cursorMove(at(4, 4));
        shapeTool.cursorEndDraw(at(4, 4));
        const std::vector<uint8_t> frame1 = framePixels(1);
        const std::vector<uint8_t> frame2 = framePixels(2);
        // Count and position are both kept: a cancel that only stepped back would restore the
        // position but leave an extra entry in the history.
        const int32_t count = project->operationHistory()->getCount();
        const int32_t position = project->operationHistory()->getPosition();

        // The temporary pipette is allowed between strokes but refused while a shape is being
        // dragged.
        EXPECT_TRUE(shapeTool.allowsTemporaryPipette());
        shapeTool.cursorStartDraw(cdaForeground, at(2, 2));
        shapeTool.cursorMove(at(14, 9));
        EXPECT_FALSE(shapeTool.allowsTemporaryPipette());
        // Shows that the preview really changed the frame. Without this the comparisons after the
        // cancel would also pass if nothing had been drawn.
        EXPECT_NE(framePixels(1), frame1);
        switch (c.how) {
        case byKey:
            // The cancel takes effect on the call with false, the same value that lets go of Shift
            // and Ctrl in the modifier test, and the tool reports the key as handled.
            EXPECT_TRUE(shapeTool.processKeyToggle(vkEscape, {}, false));
            break;
        case byOtherButton:
            // Pressing the second button during the drag cancels the shape instead of starting a
            // new one, and that button's own release must not commit anything either.
            shapeTool.cursorStartDraw(cdaBackground, at(14, 9));
            shapeTool.cursorEndDraw(at(14, 9));
            break;
        case byStop:
            shapeTool.stop(false);
            break;
        }
        EXPECT_EQ(framePixels(1), frame1);
        EXPECT_EQ(framePixels(2), frame2);
        EXPECT_EQ(project->operationHistory()->getCount(), count);
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(shapeTool.activeDrawAction(), cdaNone);
        EXPECT_TRUE(shapeTool.modifiedArea().isEmpty());
        // A release after the cancel adds nothing.
        shapeTool.cursorEndDraw(at(14, 9));
        EXPECT_EQ(framePixels(1), frame1);
        EXPECT_EQ(project->operationHistory()->getCount(), count);
    }
}

TEST_F(OutlinedShapeToolsTest, CreationTableMakesBothTools)
{
    std::map<TToolIdentifier, bool> found;
    for (const TToolCreationRow &row : toolCreationTable()) {
        if (row.id != tlRectangle && row.id != tlOval)
            continue;
        // Stops the test here if the row has no creator, since the next line calls it.
        ASSERT_TRUE(row.create) << int(row.id);
        const std::unique_ptr<TCanvasTool> made = row.create(nullptr);
        EXPECT_EQ(made->getId(), row.id);
        EXPECT_EQ(made->getCursor(), row.id == tlOval ? 6 : 4);
        found[row.id] = true;
    }
    // Indexing the map adds a missing id as false, so a tool without a row in the table fails here
    // even though the loop above never met it.
    EXPECT_TRUE(found[tlRectangle]);
    EXPECT_TRUE(found[tlOval]);
}

namespace {

// Drags a handle of the tool's four-point frame by the given distance, as the canvas would.
void dragFrameHandle(TFourPointTransformationHandler &handler, TFourPointTransformation::THandleType handle,
                     TFloatPoint distance)
{
    // The start point comes from the frame as it is now, so consecutive drags build on each other.
    // The calls keep the order of a real drag: the cursor enters the handle before the press and
    // leaves it after the release, so no handle stays hovered afterwards.
    const TFloatPoint from = handler.transformation().getPosition(handle);
    const TFloatPoint to = from.add(distance);
    handler.elementCursorEnter(handle, from);
    handler.elementCursorDown(handle, from, embLeft, {});
    handler.elementCursorMove(handle, to);
    handler.elementCursorUp(handle, to, embLeft, {});
    handler.elementCursorLeave(handle);
}

} // namespace

TEST_F(OutlinedShapeToolsTest, ExtendedModeEditsTheFrameWithUndoStepsThatEndWithIt)
{
    constexpr uint16_t vkReturn = 0x0D;
    FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
    TOperationHistory &history = *project->operationHistory();
    // The standard undo, which lets each step post its own events.
    TProcessedOperationUiConnector connector(project.get());
    using THandle = TFourPointTransformation;
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "cancelled");
        history.clear();
        color()->fill(kBackground);
        project->backupActiveFrameData();
        // Turned off so that the first shape commits on release; it is turned on again below for
        // the shape whose frame is edited.
        lineSettings.extendedEditMode = false;
        THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
        shapeTool.setActive(true);
        // A committed shape first: the mode's undo must stop short of it.
        shapeTool.cursorStartDraw(cdaForeground, at(14, 10));
        shapeTool.cursorMove(at(16, 12));
        shapeTool.cursorEndDraw(at(16, 12));
        const TPoints committed = border(14, 10, 16, 12);
        ASSERT_EQ(inked(), committed);
        ASSERT_EQ(historyCount(), 1);

        lineSettings.extendedEditMode = true;
        shapeTool.cursorStartDraw(cdaForeground, at(2, 2));
        shapeTool.cursorMove(at(7, 5));
        shapeTool.cursorEndDraw(at(7, 5));
        ASSERT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmExtended);
        EXPECT_TRUE(shapeTool.mustBeFinishedFirst()) << "the main window waits for the shape";
        // The bookmark is the history position at which the mode began, here 1 for the one
        // committed shape. Undo may not go below it while the mode lasts.
        EXPECT_EQ(shapeTool.undoHistoryBookmark(), 1);
        TFourPointTransformationHandler &handler = shapeTool.fourPointTransformationHandler();
        // Joins the edited shape with the committed one and sorts by row, then column, to match
        // inked(). Shared pixels would appear twice, so the two shapes must not overlap; here the
        // edited one ends at (11, 8) and the other starts at (14, 10).
        auto preview = [&](TPoints shape) {
            shape.insert(shape.end(), committed.begin(), committed.end());
            std::sort(shape.begin(), shape.end(), [](TPoint a, TPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
            return shape;
        };
        EXPECT_EQ(inked(), preview(border(2, 2, 7, 5)));

        // Only the side that belongs to the handle moves: the right edge goes from 7 to 11, and
        // the next drag takes the bottom edge from 5 to 8.
        dragFrameHandle(handler, THandle::hetRightCenter, TFloatPoint{4, 0});
        EXPECT_EQ(inked(), preview(border(2, 2, 11, 5)));
        dragFrameHandle(handler, THandle::hetBottomCenter, TFloatPoint{0, 3});
        EXPECT_EQ(inked(), preview(border(2, 2, 11, 8)));
        // The committed shape plus one step for each of the two frame edits.
        EXPECT_EQ(historyCount(), 3);

        // Undo walks back through the frame edits, then stops at the start of the mode.
        history.undo(&connector);
        EXPECT_EQ(inked(), preview(border(2, 2, 11, 5)));
        history.undo(&connector);
        EXPECT_EQ(inked(), preview(border(2, 2, 7, 5)));
        // Both edits are already undone, so this third undo has to leave the position at the
        // bookmark and the first shape in place.
        history.undo(&connector);
        EXPECT_EQ(history.getPosition(), 1);
        EXPECT_EQ(inked(), preview(border(2, 2, 7, 5)));
        history.redo(&connector);
        EXPECT_EQ(inked(), preview(border(2, 2, 11, 5)));

        if (finish) {
            EXPECT_TRUE(shapeTool.processKeyToggle(vkReturn, {}, false));
            EXPECT_EQ(inked(), preview(border(2, 2, 11, 5)));
            // Only the stroke stays: no frame edit is left in the history.
            EXPECT_EQ(historyCount(), 2);
            // A single undo removes the whole edited shape, not just its last frame edit, and
            // leaves the shape that was committed before it.
            history.undo(&connector);
            EXPECT_EQ(inked(), committed);
        } else {
            EXPECT_TRUE(shapeTool.processKeyToggle(vkEscape, {}, false));
            EXPECT_EQ(inked(), committed);
            EXPECT_EQ(historyCount(), 1);
            EXPECT_EQ(history.getPosition(), 1);
        }
        EXPECT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmInitialAreaSelection);
        EXPECT_FALSE(shapeTool.mustBeFinishedFirst());
        EXPECT_FALSE(history.isCombinedOperationOpen());
        // Done before the next round, where makeTool() destroys this tool.
        shapeTool.setActive(false);
    }
}

TEST_F(OutlinedShapeToolsTest, ExtendedModeTakesTheFrameKeysAndTurnsTheShape)
{
    lineSettings.extendedEditMode = true;
    constexpr uint16_t vkQ = 'Q';
    FShortcuts.table["miRotateFrames90Ccw"] = shortCutOfKey(vkQ, {});
    THollowBoundingRectangleShapeTool &shapeTool = makeTool(false);
    shapeTool.setActive(true);
    // The key is claimed only while a frame is open, so outside the extended mode it stays free
    // for its normal command. The same question is asked again after the release.
    EXPECT_FALSE(shapeTool.isShortCutUsed(shortCutOfKey(vkQ, {})));
    shapeTool.cursorStartDraw(cdaForeground, at(4, 6));
    shapeTool.cursorMove(at(12, 8));
    shapeTool.cursorEndDraw(at(12, 8));
    ASSERT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmExtended);
    EXPECT_TRUE(shapeTool.isShortCutUsed(shortCutOfKey(vkQ, {})));
    // Over a handle the tool shows the handle's cursor and hint, elsewhere its own cursor and
    // the hint that names the finish key.
    TFourPointTransformationHandler &handler = shapeTool.fourPointTransformationHandler();
    const QString finishHint = shapeTool.getHint();
    EXPECT_FALSE(finishHint.isEmpty());
    handler.elementCursorEnter(TFourPointTransformation::hetTopLeft,
                               handler.transformation().getPosition(TFourPointTransformation::hetTopLeft));
    EXPECT_EQ(shapeTool.getCursor(), 52);
    EXPECT_NE(shapeTool.getHint(), finishHint);
    handler.elementCursorLeave(TFourPointTransformation::hetTopLeft);
    EXPECT_EQ(shapeTool.getCursor(), TRectangleTool::rectangleCursor);
    // A quarter turn about the centre makes the 9 x 3 outline stand upright: 3 x 9.
    EXPECT_TRUE(shapeTool.processKeyToggle(vkQ, {}, true));
    // The outline from (4, 6) to (12, 8) is 9 wide and 3 high, so the turn swaps the two sizes.
    const TRectangle bounds = boundsOf(inked());
    EXPECT_EQ(bounds.width, 3);
    EXPECT_EQ(bounds.height, 9);
    EXPECT_EQ(historyCount(), 1);
    shapeTool.finish();
    EXPECT_EQ(boundsOf(inked()), bounds);
    // The count is 1 before and after the finish, but for different reasons: first it is the turn
    // as a frame edit, then the finished stroke that takes its place.
    EXPECT_EQ(historyCount(), 1);
    shapeTool.setActive(false);
}

TEST_F(OutlinedShapeToolsTest, ExtendedModePreviewFollowsPaintModeSettingUpdatesWhileActive)
{
    lineSettings.extendedEditMode = true;
    THollowBoundingRectangleShapeTool &shapeTool = makeTool(true);
    shapeTool.cursorStartDraw(cdaForeground, at(3, 3));
    shapeTool.cursorMove(at(11, 9));
    shapeTool.cursorEndDraw(at(11, 9));
    ASSERT_EQ(shapeTool.modificationMode(), THollowBoundingRectangleShapeTool::mmExtended);
    const TPoints oval = inked();
    ASSERT_FALSE(oval.empty());
    // Handles the event at once instead of queueing it, so the canvas can be checked right after
    // each call.
    auto dispatch = [](TUiUpdateElements element) {
        TUiUpdateEvent event(TUiUpdateElementsSet{element});
        appEventQueue().process(event);
    };
    // An inactive tool leaves the frames alone.
    dispatch(ueBeforePaintModeSettingUpdate);
    EXPECT_EQ(inked(), oval);

    shapeTool.setActive(true);
    // Before the setting changes the preview is taken away, after it the preview is painted anew.
    dispatch(ueBeforePaintModeSettingUpdate);
    EXPECT_TRUE(inked().empty());
    dispatch(uePaintModeSettingUpdate);
    EXPECT_EQ(inked(), oval);
    // Taking the preview away and painting it again must not leave undo steps.
    EXPECT_EQ(historyCount(), 0);
    // Stopping with false discards the open shape, so the canvas ends empty although the frame was
    // never finished.
    shapeTool.stop(false);
    EXPECT_TRUE(inked().empty());
    shapeTool.setActive(false);
}
