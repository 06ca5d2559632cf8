// The painting tools as a user meets them in the running program: the tool chosen with its key,
// the mouse on the canvas window, the history and the unsaved mark as the menus see them.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"

#include <QMouseEvent>

#include "canvas/ui/DrawingAreaFrame.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/Toolbox.h"

namespace {

class ToolsInProgramTest : public ProgramLifetimeTest {
protected:
    // The polygon tool, chosen in the toolbox.
    void choosePolygonTool()
    {
        ASSERT_NE(FForm->toolbox, nullptr);
        FForm->toolbox->selectTool(tlPolygon);
        letTimePass(1);
    }

    // A one-pixel brush of the colour: what the user picks before drawing thin lines.
    static void useOnePixelBrush(uint8_t ink, uint8_t transparent)
    {
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, transparent);
    }

    static void mouse(TDrawingAreaFrame &view, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                      TPoint pixel)
    {
        canvasMouse(view, type, button, buttons, TFloatPoint::from(pixel.x, pixel.y));
    }

    // The mouse moved without a button from one pixel to another, through the pixels between; a
    // quick hand (jump) reaches the end in a single move, as the window system reports it.
    static void moveTo(TDrawingAreaFrame &view, TPoint from, TPoint to, bool jump = false)
    {
        const int32_t steps = jump ? 1 : std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (int32_t i = 1; i <= steps; ++i)
            mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton,
                  TPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
    }

    static void click(TDrawingAreaFrame &view, TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(view, QEvent::MouseButtonPress, button, button, pixel);
        mouse(view, QEvent::MouseButtonRelease, button, Qt::NoButton, pixel);
    }
};

// --- polygon -------------------------------------------------------------------------------------

// A chain clicked corner by corner paints every pixel of each straight segment, in the preview
// while the mouse waits on the next corner as well as when the corner is clicked; a click of the
// other button ends the chain as one step.
TEST_F(ToolsInProgramTest, APolygonChainPaintsEachSegmentWhole)
{
    TProject *project = openProject(64, 64);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    choosePolygonTool();
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPolygon);
    const uint8_t paper = activeColorFrame(*project).getPixel(0, 0);
    const uint8_t ink = paper == 7 ? 8 : 7;
    useOnePixelBrush(ink, paper);
    const std::vector<TPoint> corners = {TPoint(4, 44), TPoint(39, 44), TPoint(39, 20), TPoint(12, 20)};
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "the mouse jumps from corner to corner" : "the mouse passes every pixel");
        const int32_t position = project->operationHistory()->getPosition();
        mouse(*view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, corners[0]);
        click(*view, corners[0]);
        for (size_t i = 1; i < corners.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "corner " << i);
            moveTo(*view, corners[i - 1], corners[i], jump);
            const std::vector<TPoint> previewed(corners.begin(), corners.begin() + std::ptrdiff_t(i) + 1);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "preview";
            click(*view, corners[i]);
            letTimePass(1);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "clicked";
        }
        click(*view, corners.back(), Qt::RightButton);
        letTimePass(1);
        EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(corners));
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
        EXPECT_TRUE(project->unsavedChanges());

        run("miUndo");
        EXPECT_TRUE(pixelsOf(*project, ink).isEmpty());
    }
}

// --- flood fill ----------------------------------------------------------------------------------

// Filling a region with the colour it already has changes nothing: no step, no unsaved mark,
// and closing asks nothing. A fill that does change pixels is a step and marks the project.
TEST_F(ToolsInProgramTest, AFillWithTheRegionsOwnColourRecordsNothingAndCloseAsksNothing)
{
    TProject *project = openProject(32, 24);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    run("shortCutFloodFill");
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlfloodfill);
    const uint8_t paper = activeColorFrame(*project).getPixel(0, 0);
    const uint8_t ink = paper == 7 ? 8 : 7;
    TOperationHistory &history = *project->operationHistory();
    const int32_t position = history.getPosition();

    // The region's own colour.
    useOnePixelBrush(paper, ink);
    sharedGlobalUIValues->setForegroundDrawingColor(paper);
    click(*view, TPoint(10, 10));
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), position);
    EXPECT_FALSE(project->unsavedChanges());
    EXPECT_FALSE(FForm->windowTitle().contains(QLatin1Char('*'))) << FForm->windowTitle().toStdString();

    // Another colour: one step; filled again with it, nothing more.
    useOnePixelBrush(ink, paper);
    sharedGlobalUIValues->setForegroundDrawingColor(ink);
    click(*view, TPoint(10, 10));
    letTimePass(1);
    ASSERT_EQ(history.getPosition(), position + 1);
    EXPECT_EQ(pixelsOf(*project, ink).size(), 32 * 24);
    run("miSaveProject");
    ASSERT_FALSE(project->unsavedChanges());
    click(*view, TPoint(20, 5));
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), position + 1);
    EXPECT_FALSE(project->unsavedChanges());

    const qsizetype answered = FAnswerer.seen.size();
    FForm->triggerItem("miCloseProject");
    letTimePass();
    EXPECT_FALSE(projectManager()->exists(project));
    EXPECT_EQ(FAnswerer.seen.size(), answered) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
}

// --- stencil keys --------------------------------------------------------------------------------

// A stencil key in the middle of a polygon chain leaves the chain's combined step open: the chain
// goes on and ends as the step it is, and undo takes back the chain with the stencil change.
TEST_F(ToolsInProgramTest, AStencilKeyDuringAPolygonChainLeavesTheChainsStepOpen)
{
    TProject *project = openProject(48, 48);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    choosePolygonTool();
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPolygon);
    const uint8_t paper = activeColorFrame(*project).getPixel(0, 0);
    const uint8_t ink = paper == 7 ? 8 : 7;
    useOnePixelBrush(ink, paper);
    TOperationHistory &history = *project->operationHistory();
    const int32_t position = history.getPosition();
    const QString stencilBefore = project->stencil()->toString();

    const std::vector<TPoint> corners = {TPoint(4, 30), TPoint(30, 30), TPoint(30, 6)};
    mouse(*view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, corners[0]);
    click(*view, corners[0]);
    moveTo(*view, corners[0], corners[1]);
    click(*view, corners[1]);
    ASSERT_TRUE(history.isCombinedOperationOpen());
    FForm->triggerItem("shortCutInvertStencil");
    EXPECT_TRUE(history.isCombinedOperationOpen());
    EXPECT_NE(project->stencil()->toString(), stencilBefore);
    moveTo(*view, corners[1], corners[2]);
    click(*view, corners[2]);
    click(*view, corners[2], Qt::RightButton);
    letTimePass(1);
    EXPECT_FALSE(history.isCombinedOperationOpen());
    EXPECT_EQ(history.getPosition(), position + 1);

    run("miUndo");
    EXPECT_EQ(history.getPosition(), position);
    EXPECT_TRUE(pixelsOf(*project, ink).isEmpty());
    EXPECT_EQ(project->stencil()->toString(), stencilBefore);
}

} // namespace
