// What the tools tell the rest of the running program: the sizes, angles and places the status
// strip under the canvas shows while a line, curve, polygon or brush handle is placed, and the
// Edit menu once a selection has been emptied by a tool.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QMouseEvent>

#include <functional>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/FrameCoordinateDisplay.h"
#include "core/Preferences.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "tools/ui/Toolbox.h"

namespace {

class ToolStatusInProgramTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        preferences.coordinatesStartWithOne = false;
    }

    void chooseTool(TToolIdentifier tool)
    {
        ASSERT_NE(FForm->toolbox, nullptr);
        FForm->toolbox->selectTool(tool);
        letTimePass(1);
        ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tool);
    }

    static void useSquareBrush(int32_t size, uint8_t ink)
    {
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(size, size, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, 0);
    }

    static void mouse(TDrawingAreaFrame &view, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                      TPoint pixel)
    {
        canvasMouse(view, type, button, buttons, TFloatPoint::from(pixel.x, pixel.y));
    }
    static void press(TDrawingAreaFrame &view, TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(view, QEvent::MouseButtonPress, button, button, pixel);
    }
    static void release(TDrawingAreaFrame &view, TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(view, QEvent::MouseButtonRelease, button, Qt::NoButton, pixel);
    }
    static void move(TDrawingAreaFrame &view, TPoint pixel, Qt::MouseButtons buttons = Qt::NoButton)
    {
        mouse(view, QEvent::MouseMove, Qt::NoButton, buttons, pixel);
    }
    static void click(TDrawingAreaFrame &view, TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        press(view, pixel, button);
        release(view, pixel, button);
    }

    static TFrameCoordinateDisplay *statusOf(TDrawingAreaFrame &view)
    {
        return view.coordinateDisplayFrame();
    }

    // The sub-panel's text, or "(hidden)".
    static std::string shown(QWidget *panel, QLabel *label)
    {
        return panel->isHidden() ? std::string("(hidden)") : label->text().toStdString();
    }
};

// --- status texts --------------------------------------------------------------------------------

// While a straight segment is drawn (the line tool's drag, the curve tool's first line, a
// polygon's segment towards the mouse) the status strip shows its size and angle as the mouse
// moves, at once and not only after the next idle moment; the start and end are its two ends.
TEST_F(ToolStatusInProgramTest, TheStraightSegmentsSizeAngleAndEndsShowAsTheMouseMoves)
{
    TProject *project = openProject(48, 40);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    TFrameCoordinateDisplay *status = statusOf(*view);
    ASSERT_NE(status, nullptr);
    useSquareBrush(1, 5);

    struct TCase {
        TToolIdentifier tool;
        bool drag; // the segment follows a held button (else clicks mark its corners)
    };
    for (const TCase c : {TCase{tlline, true}, TCase{tlCurve, true}, TCase{tlPolygon, false}}) {
        SCOPED_TRACE(testing::Message() << "tool " << int(c.tool));
        chooseTool(c.tool);
        const Qt::MouseButtons held = c.drag ? Qt::LeftButton : Qt::NoButton;
        move(*view, TPoint(10, 10));
        if (c.drag)
            press(*view, TPoint(10, 10));
        else
            click(*view, TPoint(10, 10));
        move(*view, TPoint(15, 12), held);
        move(*view, TPoint(20, 14), held);
        EXPECT_EQ(shown(status->panelObjectSize, status->labelObjectSize), "11x5");
        EXPECT_EQ(shown(status->panelStartPosition, status->labelStartPosition), "10:10");
        EXPECT_EQ(shown(status->panelEndPosition, status->labelEndPosition), "20:14");
        EXPECT_FALSE(status->panelAngle->isHidden());
        const QString angle = status->lableAngle->text();
        move(*view, TPoint(20, 30), held);
        EXPECT_EQ(shown(status->panelObjectSize, status->labelObjectSize), "11x21");
        EXPECT_NE(status->lableAngle->text(), angle);

        // Done with: the segment drawn, the chain ended, the curve's bend left as a line.
        if (c.drag)
            release(*view, TPoint(20, 30));
        else
            click(*view, TPoint(20, 30), Qt::RightButton);
        if (c.tool == tlCurve)
            click(*view, TPoint(20, 30));
        letTimePass(1);
        FForm->triggerItem("miUndo");
        letTimePass(1);
    }
}

// Once a polygon is ended the status strip shows no size, angle or ends of its last segment: the
// size does not come back after the clearing, at the next idle moment.
TEST_F(ToolStatusInProgramTest, AnEndedPolygonLeavesNoSegmentOnTheStatusStrip)
{
    TProject *project = openProject(48, 40);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    TFrameCoordinateDisplay *status = statusOf(*view);
    ASSERT_NE(status, nullptr);
    useSquareBrush(1, 5);
    chooseTool(tlPolygon);

    move(*view, TPoint(5, 5));
    click(*view, TPoint(5, 5));
    move(*view, TPoint(25, 8));
    click(*view, TPoint(25, 8));
    move(*view, TPoint(30, 30));
    letTimePass(1);
    ASSERT_EQ(shown(status->panelObjectSize, status->labelObjectSize), "6x23");
    click(*view, TPoint(30, 30), Qt::RightButton);
    letTimePass();
    EXPECT_EQ(shown(status->panelObjectSize, status->labelObjectSize), "(hidden)");
    EXPECT_EQ(shown(status->panelAngle, status->lableAngle), "(hidden)");
    EXPECT_EQ(shown(status->panelStartPosition, status->labelStartPosition), "(hidden)");
    EXPECT_EQ(shown(status->panelEndPosition, status->labelEndPosition), "(hidden)");
}

// The brush-handle tool shows where the brush would lie with its handle under the mouse: the
// start and end are the brush area's corners, following the mouse.
TEST_F(ToolStatusInProgramTest, TheBrushHandleToolShowsTheBrushAreaUnderTheMouse)
{
    TProject *project = openProject(48, 40);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    TFrameCoordinateDisplay *status = statusOf(*view);
    ASSERT_NE(status, nullptr);
    useSquareBrush(5, 5);
    chooseTool(tlSetBrushHandle);

    for (const TPoint at : {TPoint(12, 9), TPoint(30, 20)}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        move(*view, at);
        letTimePass(1);
        const TRectangle area =
            bitmapBrush()->getArea(bitmapBrush()->getOrigin(TFloatPoint::from(at.x, at.y), true));
        ASSERT_EQ(area.width, 5);
        EXPECT_EQ(shown(status->panelStartPosition, status->labelStartPosition),
                  QStringLiteral("%1:%2").arg(area.left).arg(area.top).toStdString());
        EXPECT_EQ(shown(status->panelEndPosition, status->labelEndPosition),
                  QStringLiteral("%1:%2").arg(area.left + 4).arg(area.top + 4).toStdString());
        EXPECT_EQ(shown(status->panelCanvasPosition, status->labelCanvasPosition),
                  QStringLiteral("%1:%2").arg(at.x).arg(at.y).toStdString());
    }
}

// --- a selection emptied by a tool ---------------------------------------------------------------

// A tool that takes away the last selected pixels switches the selection off, and the Edit menu
// and the toolbox hear of it: the selection commands are disabled as without a selection.
TEST_F(ToolStatusInProgramTest, ASelectionEmptiedByAToolIsOffForTheMenus)
{
    TProject *project = openProject(48, 40);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    const auto enabled = [this](const char *name) {
        QAction *action = FForm->menuItem(QString::fromLatin1(name));
        return action && action->isEnabled();
    };
    struct TCase {
        const char *name;
        std::function<void()> empty;
    };
    const TCase cases[] = {
        {"a right-button rectangle over the whole selection",
         [&] {
             chooseTool(tlRectangleSelection);
             move(*view, TPoint(4, 4));
             press(*view, TPoint(4, 4), Qt::RightButton);
             move(*view, TPoint(20, 20), Qt::RightButton);
             release(*view, TPoint(20, 20), Qt::RightButton);
         }},
        {"the selection paint mode's right button painted over it",
         [&] {
             FForm->triggerItem("miPaintModeSelection");
             letTimePass(1);
             ASSERT_EQ(canvasDrawingFramework()->paintMode(), PMSelection);
             useSquareBrush(9, 5);
             chooseTool(tlPaintContinuous);
             move(*view, TPoint(10, 10));
             press(*view, TPoint(10, 10), Qt::RightButton);
             move(*view, TPoint(14, 14), Qt::RightButton);
             release(*view, TPoint(14, 14), Qt::RightButton);
         }},
        {"the tile selection tool's right button on the cell",
         [&] {
             TSnapGrid &grid = project->lockGrid();
             grid.setWidth(8);
             grid.setHeight(8);
             grid.Enabled = true;
             chooseTool(tlTileSelection);
             move(*view, TPoint(10, 10));
             press(*view, TPoint(10, 10), Qt::RightButton);
             release(*view, TPoint(10, 10), Qt::RightButton);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A small selection, made with the rectangle selection tool.
        FForm->triggerItem("miPaintModePaint");
        chooseTool(tlRectangleSelection);
        move(*view, TPoint(8, 8));
        press(*view, TPoint(8, 8));
        move(*view, TPoint(14, 14), Qt::LeftButton);
        release(*view, TPoint(14, 14));
        letTimePass(1);
        ASSERT_TRUE(project->isPixelSelectionEnabled());
        ASSERT_TRUE(enabled("miCropToSelection"));
        ASSERT_TRUE(enabled("miSelectNone"));

        c.empty();
        letTimePass();
        EXPECT_FALSE(project->isPixelSelectionEnabled());
        EXPECT_FALSE(enabled("miCropToSelection"));
        EXPECT_FALSE(enabled("miInvertSelection"));
        EXPECT_FALSE(enabled("miSelectNone"));
    }
}

} // namespace
