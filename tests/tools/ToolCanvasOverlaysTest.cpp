/*
 * Drives canvas tools and the four-point transformation handler with cursor input and checks the
 * feedback elements they leave on the project's canvas element stack. The fixture registers the
 * element kinds before the base fixture sets up, because the tests look the elements up through
 * the project made there. The two tool tests feed cursor calls straight into a tool and read the
 * overlay's dots. The handler tests follow the full cycle of set-up, refresh, showing, enabling,
 * binding to a view, cursor input and tear-down, and compare the stack's element count before and
 * after.
 */
#include "tools/FourPointTransformationElements.h"

#include <gtest/gtest.h>

#include "canvas/CanvasElements.h"
#include "canvas/PixelLineOverlays.h"
#include "canvas/ShapedOverlays.h"
#include "canvas/TestCanvasView.h"
#include "image/BaseBitmap.h"
#include "tools/SymmetryCenterTools.h"
#include "tools/ViewToolTestSupport.h"
#include "tools/ViewTools.h"

namespace {

using TQuad = TFourPointTransformation;
using THandler = TFourPointTransformationHandler;

// The project carries the tool feedback elements, and handlers get their canvas elements.
class ToolCanvasOverlaysTest : public ViewToolTestBase {
protected:
    // The four registrations come before the base SetUp, so they are in place when the project and
    // its stack are created. The closing assertion stops a test early, before stack() could
    // dereference a null pointer.
    void SetUp() override
    {
        registerProjectCanvasElementStack();
        registerPixelLineOverlays();
        registerShapedOverlays();
        registerFourPointTransformationElements();
        ViewToolTestBase::SetUp();
        ASSERT_NE(project->canvasElementStack(), nullptr);
    }
    // Undoes SetUp in reverse: the base fixture goes first, while the element kinds are still
    // registered, then the registrations are withdrawn from last to first.
    void TearDown() override
    {
        ViewToolTestBase::TearDown();
        unregisterFourPointTransformationElements();
        unregisterShapedOverlays();
        unregisterPixelLineOverlays();
        unregisterProjectCanvasElementStack();
    }

    TCanvasElementStack &stack() { return *project->canvasElementStack(); }
    // Goes through continuous painting first, so that selecting the wanted tool is a real switch
    // even if it was active already; selecting an active tool again would merely restart it.
    template <typename T>
    T &activate(TToolIdentifier id)
    {
        toolManager()->setActiveTool(tlPaintContinuous);
        toolManager()->setActiveTool(id);
        return tool<T>(id);
    }
};

TEST_F(ToolCanvasOverlaysTest, PickLayerMarksThePixelUnderTheCursorUntilItLeaves)
{
    TSinglePixelCanvasOverlay *marker = projectSinglePixel(project.get());
    ASSERT_NE(marker, nullptr);
    auto &picker = activate<TPickLayerTool>(tlPickLayer);
    picker.cursorMove(TFloatPoint{5.7, 4.2});
    picker.cursorStartDraw(cdaForeground, TFloatPoint{5.7, 4.2});
    // The dot takes the pixel that contains the cursor, not the nearest one: (5.7, 4.2) gives (5,
    // 4), where rounding would give (6, 4).
    EXPECT_TRUE(marker->dot().equals(TSelectionCrossDot{TPoint(5, 4), true}));
    picker.cursorLeave();
    EXPECT_FALSE(marker->dot().visible);
}

TEST_F(ToolCanvasOverlaysTest, MagnifyDragShowsCrossesAtCursorAndPressAndHidesThemWhenDone)
{
    TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(project.get());
    ASSERT_NE(crosses, nullptr);
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    magnify.cursorMove(TFloatPoint{2.2, 3.7});
    magnify.cursorStartDraw(cdaForeground, TFloatPoint{2.2, 3.7});
    magnify.cursorMove(TFloatPoint{9.9, 7.1});
    // The first cross follows the cursor, (9.9, 7.1) becoming pixel (9, 7), while the second stays
    // at the press, (2.2, 3.7) becoming (2, 3).
    EXPECT_TRUE(crosses->crossDot1().equals(TSelectionCrossDot{TPoint(9, 7), true}));
    EXPECT_TRUE(crosses->crossDot2().equals(TSelectionCrossDot{TPoint(2, 3), true}));
    magnify.cursorEndDraw(TFloatPoint{9.9, 7.1});
    EXPECT_FALSE(crosses->crossDot1().visible);
    EXPECT_FALSE(crosses->crossDot2().visible);
}

// A free-mode handler over the 11 x 11 quad with corners on the pixel centres (10.5, 10.5) to
// (20.5, 20.5), seen 1:1 in a view whose view port starts at canvas (50, 50).
TEST_F(ToolCanvasOverlaysTest, TransformationHandlerPutsItsElementsOnTheStackAndFollowsTheCursor)
{
    // Later counts are taken relative to this one, so elements already on the stack do not disturb
    // the test.
    const int32_t before = stack().count();
    TFakeCanvasView view;
    THandler handler(nullptr, THandler::fptmFree);
    handler.setup(&stack(), TFloatPoint{10, 10}, TPoint(11, 11), TPoint(11, 11));
    // As the handler's owners do: the overlays take the set-up quad.
    handler.refresh();
    // One interaction element, nine handles and four edges. Free mode has the full set of handles,
    // unlike the rotate-only mode tested below.
    EXPECT_EQ(stack().count(), before + 1 + 9 + 4);

    const struct {
        const char *id;
        int32_t zOrderPosition;
        bool interactive;
    } cases[] = {
        {"CANVAS_OVERLAY_FOUR_POINT_TRANSFORMATION_HANDLER_INTERACTION", 20001, true},
        {"DISTORTION_HANDLE-hetTopLeft", 20003, true},
        {"DISTORTION_HANDLE-hetLeftCenter", 20010, true},
        {"DISTORTION_HANDLE-hetReferencePoint", 20022, true},
        {"CANVAS_OVERLAY_DISTORTION_TOP_EDGE", 20000, false},
        {"CANVAS_OVERLAY_DISTORTION_LEFT_EDGE", 20000, false},
    };
    // After set-up the elements are bound to views but still hidden and disabled; showing and
    // enabling are separate steps further down. They are not freed automatically, and tearDown()
    // takes them off the stack.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        TCanvasElement *element = stack().findElement(QLatin1String(c.id));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->zOrderPosition(), c.zOrderPosition);
        EXPECT_EQ(element->interactive(), c.interactive);
        EXPECT_TRUE(element->canvasViewBound());
        EXPECT_FALSE(element->autoFree());
        EXPECT_FALSE(element->visible());
        EXPECT_FALSE(element->enabled());
    }
    // The cast yields null both for a missing element and for one of another type, so the
    // assertion below covers both cases.
    auto *topRight = dynamic_cast<TTransformationHandleCanvasOverlay *>(
        stack().findElement(QStringLiteral("DISTORTION_HANDLE-hetTopRight")));
    ASSERT_NE(topRight, nullptr);
    EXPECT_EQ(topRight->projectPos().Fx, 20.5);
    EXPECT_EQ(topRight->projectPos().Fy, 10.5);
    EXPECT_EQ(dynamic_cast<TTransformationHandleCanvasOverlay *>(
                  stack().findElement(QStringLiteral("DISTORTION_HANDLE-hetReferencePoint")))
                  ->renderMode(),
              TShapedCanvasOverlay::rmXor);
    auto *rightEdge = dynamic_cast<TDirectionLineCanvasOverlay *>(
        stack().findElement(QStringLiteral("CANVAS_OVERLAY_DISTORTION_RIGHT_EDGE")));
    ASSERT_NE(rightEdge, nullptr);
    EXPECT_TRUE(rightEdge->active());
    EXPECT_EQ(rightEdge->projectPos1().Fy, 10.5);
    EXPECT_EQ(rightEdge->projectPos2().Fy, 20.5);

    // The cursor calls below depend on these steps: elements start hidden and disabled, and they
    // need the view to turn canvas positions into project positions.
    handler.showCanvasElements();
    handler.enableElements();
    stack().bindElements(&view);
    // Canvas (74, 56) lies on the top-right handle (centred on canvas (70, 60)) and on no other.
    stack().cursorMove(TPoint(74, 56), view);
    EXPECT_EQ(handler.getActiveHandle(), TQuad::hetTopRight);
    // The handle is hit because (74, 56) is 4 pixels from its centre on each axis, within half its
    // width of 11. Being active doubles the width to 22, and leaving it restores 11.
    EXPECT_EQ(topRight->shape().getWidth(), 22);
    stack().cursorMove(TPoint(150, 120), view);
    EXPECT_TRUE(handler.isNoHandleActive());
    EXPECT_EQ(topRight->shape().getWidth(), 11);

    // Dragging the handle moves the corner by the cursor's project distance.
    stack().cursorMove(TPoint(74, 57), view);
    ASSERT_EQ(handler.getActiveHandle(), TQuad::hetTopRight);
    // The press relies on the hover just before it, since the handle had become inactive when the
    // cursor moved away.
    stack().cursorDown(TPoint(74, 57), view, embLeft, {});
    stack().cursorMove(TPoint(76, 57), view);
    stack().cursorUp(TPoint(76, 57), view, embLeft, {});
    // At 1:1 the 2 canvas pixels from 74 to 76 are 2 project pixels, enough to bring the corner
    // from 20.5 past 21. The overlay must follow the transformation without another refresh() from
    // the test.
    EXPECT_GT(handler.transformation().getPosition(TQuad::hetTopRight).Fx, 21.0);
    EXPECT_GT(topRight->projectPos().Fx, 21.0);

    handler.tearDown();
    EXPECT_EQ(stack().count(), before);
    EXPECT_EQ(stack().findElement(QStringLiteral("DISTORTION_HANDLE-hetTopRight")), nullptr);
}

TEST_F(ToolCanvasOverlaysTest, HandlersOfOtherModesGetOnlyTheirHandles)
{
    const int32_t before = stack().count();
    THandler handler(nullptr, THandler::fptmRotateOnly);
    handler.setup(&stack(), TFloatPoint{2, 2}, TPoint(5, 5), TPoint(5, 5));
    // One interaction element, a single handle and the four edges: the edges are there in this
    // mode too, but of the handles just the reference point is made.
    EXPECT_EQ(stack().count(), before + 1 + 1 + 4);
    EXPECT_NE(stack().findElement(QStringLiteral("DISTORTION_HANDLE-hetReferencePoint")), nullptr);
    EXPECT_EQ(stack().findElement(QStringLiteral("DISTORTION_HANDLE-hetTopLeft")), nullptr);
}

} // namespace
