/*
 * Tests two tools that act on one click: the one that sets the symmetry centre and the one that
 * picks a layer from the canvas. Each test activates the tool through the tool manager, sends
 * cursor or key events, and then reads the project, the active tool and the recorder, which
 * collects UI updates, project events and shown positions. A click that succeeds hands over to the
 * tool that was active before; a cancelled press, a pick that finds nothing or a pick with Shift
 * held leaves the tool active. The recorder is cleared just before the step under test wherever
 * earlier steps could have filled it.
 */
#include "tools/SymmetryCenterTools.h"

#include "canvas/CanvasElements.h"
#include "canvas/RulerOverlays.h"
#include "core/Symmetry.h"
#include "project/ItemSelection.h"
#include "tools/ViewToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

class SymmetryCenterToolsTest : public ViewToolTestBase {
protected:
    // Makes the tool active with continuous painting as the tool to return to.
    template <typename T>
    T &activate(TToolIdentifier id)
    {
        // The order matters: the manager returns to the tool that was active before, so continuous
        // painting must come first for the later checks of activeToolId() to hold.
        toolManager()->setActiveTool(tlPaintContinuous);
        toolManager()->setActiveTool(id);
        EXPECT_EQ(toolManager()->getActiveTool(false)->getId(), id);
        return tool<T>(id);
    }
    TToolIdentifier activeToolId() const { return toolManager()->getActiveTool(false)->getId(); }
    // Layer 0 (top) and 1 transparent at the pixel, so that layer 2 shows there.
    void clearUpperLayersAt(TPoint pixel)
    {
        for (int32_t position : {0, 1}) {
            // A pixel is see-through when it holds its layer's transparent colour, so both the
            // setting and the pixel are needed.
            layer(position)->setTransparentColor(0);
            colorFrame(position)->setPixel(pixel.x, pixel.y, 0);
        }
    }
    bool selected(int32_t position) const { return project->getLayerStack().selection().isSelected(position); }
};

// --- symmetry centre -----------------------------------------------------------------------------

TEST_F(SymmetryCenterToolsTest, ClickSetsTheCentreOnHalfPixelsAndSwitchesSymmetryOn)
{
    // Coordinates go to the nearest half, and ties go up: 10.2 doubled is 20.4, which gives 20 and
    // so 10.0; 10.3 gives 20.6, 21 and 10.5. The tie 3.25 gives 6.5, 7 and 3.5, where rounding to
    // even would give 3.0. Halves are exact in a double, so the results can be compared with
    // EXPECT_EQ.
    const struct {
        double clicked, center;
    } cases[] = {{10.2, 10.0}, {10.3, 10.5}, {10.8, 11.0}, {10.75, 11.0}, {3.25, 3.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clicked);
        // Switched off again for each case, since the settings are only asked to refresh when the
        // click turns the symmetry on.
        project->symmetry()->setEnabled(false);
        recorder->uiUpdates.clear();
        recorder->projectEvents.clear();
        // Activated anew in each round because the click before it has returned to continuous
        // painting.
        auto &centerTool = activate<TSymmetryCenterDefinitionTool>(tlSetSymmetryCenter);
        click(centerTool, TFloatPoint{c.clicked, c.clicked});
        EXPECT_EQ(project->symmetry()->center().Fx, c.center);
        EXPECT_EQ(project->symmetry()->center().Fy, c.center);
        EXPECT_TRUE(project->symmetry()->enabled());
        EXPECT_TRUE(recorder->projectEventWith(peSymmetryCenterPicked));
        EXPECT_TRUE(recorder->askedFor(ueSymmetrySettings));
        EXPECT_EQ(activeToolId(), tlPaintContinuous);
    }
}

TEST_F(SymmetryCenterToolsTest, PreviewShowsTheCentreAClickWouldSetAndAnEnabledSymmetryStaysQuiet)
{
    project->symmetry()->setEnabled(true);
    auto &centerTool = activate<TSymmetryCenterDefinitionTool>(tlSetSymmetryCenter);
    // Drops whatever activation reported, so that back() is the position shown for this move.
    recorder->positions.clear();
    centerTool.cursorMove(TFloatPoint{4.3, 7.9});
    ASSERT_FALSE(recorder->positions.empty());
    // The preview rounds just as the click does: 4.3 becomes 4.5 and 7.9 becomes 8.0.
    EXPECT_EQ(recorder->positions.back().position.Fx, 4.5);
    EXPECT_EQ(recorder->positions.back().position.Fy, 8.0);
    EXPECT_TRUE(recorder->positions.back().showFraction);

    recorder->uiUpdates.clear();
    centerTool.cursorStartDraw(cdaForeground, TFloatPoint{4.3, 7.9});
    centerTool.cursorEndDraw(TFloatPoint{4.3, 7.9});
    EXPECT_EQ(project->symmetry()->center().Fx, 4.5);
    EXPECT_EQ(project->symmetry()->center().Fy, 8.0);
    EXPECT_FALSE(recorder->askedFor(ueSymmetrySettings));
}

TEST_F(SymmetryCenterToolsTest, CancelKeyDuringThePressSetsNothing)
{
    // A centre far from the press at (6, 6), so that a centre set by mistake would show.
    project->symmetry()->setCenter(TFloatPoint{1, 1});
    auto &centerTool = activate<TSymmetryCenterDefinitionTool>(tlSetSymmetryCenter);
    centerTool.cursorStartDraw(cdaForeground, TFloatPoint{6, 6});
    EXPECT_TRUE(centerTool.processKeyToggle(vkEscape, {}, false));
    // The release after Escape must do nothing: the centre stays and the tool does not hand over,
    // unlike after a completed click.
    centerTool.cursorEndDraw(TFloatPoint{6, 6});
    EXPECT_EQ(project->symmetry()->center().Fx, 1);
    EXPECT_EQ(activeToolId(), tlSetSymmetryCenter);
}

// The preview is the project's definition overlay: it follows the cursor on the centre a click
// would set, and goes when the cursor leaves or the click has set the centre.
TEST_F(SymmetryCenterToolsTest, PreviewMovesTheProjectsDefinitionOverlay)
{
    struct TRegistration {
        TRegistration()
        {
            registerProjectCanvasElementStack();
            registerRulerOverlays();
        }
        ~TRegistration()
        {
            unregisterRulerOverlays();
            unregisterProjectCanvasElementStack();
        }
    } registration;
    // The project is made only after the registration, so that it gets its canvas element stack
    // with the overlay in it.
    makeProject(false);
    ASSERT_NE(project->canvasElementStack(), nullptr);
    // Gives null both when the element is absent and when it is of another type; the assertion
    // below catches either. The stack keeps ownership.
    auto *overlay = dynamic_cast<TRulerCrossLineCanvasOverlay *>(
        project->canvasElementStack()->findElement(symmetryPositionSelectionElementId));
    ASSERT_NE(overlay, nullptr);
    auto &centerTool = activate<TSymmetryCenterDefinitionTool>(tlSetSymmetryCenter);

    centerTool.cursorMove(TFloatPoint{4.3, 7.9});
    EXPECT_EQ(overlay->crossCenter().Fx, 4.5);
    EXPECT_EQ(overlay->crossCenter().Fy, 8.0);
    centerTool.cursorLeave();
    // An empty centre means that the overlay has no cross to show.
    EXPECT_TRUE(overlay->crossCenter().isEmpty());

    centerTool.cursorMove(TFloatPoint{10.2, 3.3});
    EXPECT_EQ(overlay->crossCenter().Fx, 10.0);
    EXPECT_EQ(overlay->crossCenter().Fy, 3.5);
    click(centerTool, TFloatPoint{10.2, 3.3});
    EXPECT_TRUE(overlay->crossCenter().isEmpty());
    EXPECT_EQ(project->symmetry()->center().Fx, 10.0);
    EXPECT_EQ(project->symmetry()->center().Fy, 3.5);
}

// --- pick layer ----------------------------------------------------------------------------------

TEST_F(SymmetryCenterToolsTest, PickActivatesTheTopmostOpaqueLayerAndReturns)
{
    clearUpperLayersAt(TPoint(5, 4));
    auto &picker = activate<TPickLayerTool>(tlPickLayer);
    // (5.7, 4.2) lies in pixel (5, 4), the one cleared in the two upper layers.
    click(picker, TFloatPoint{5.7, 4.2});
    EXPECT_EQ(project->getLayerStack().getActiveLayer(), layer(2));
    EXPECT_TRUE(selected(2));
    // A plain pick replaces the selection, so layer 0 loses its place in it.
    EXPECT_FALSE(selected(0));
    EXPECT_TRUE(recorder->askedFor(ueLayers));
    EXPECT_EQ(activeToolId(), tlPaintContinuous);
}

TEST_F(SymmetryCenterToolsTest, ShiftPickTogglesTheSelectionAndStays)
{
    clearUpperLayersAt(TPoint(5, 4));
    auto &picker = activate<TPickLayerTool>(tlPickLayer);
    // Held over both clicks: the first adds layer 2 to the selection, the second takes it out
    // again. It is let go at the end so that the key does not stay down.
    key(Qt::Key_Shift, true);
    click(picker, TFloatPoint{5, 4});
    EXPECT_EQ(project->getLayerStack().getActiveLayer(), layer(2));
    EXPECT_TRUE(selected(2));
    EXPECT_TRUE(selected(0)); // the others keep theirs
    EXPECT_EQ(activeToolId(), tlPickLayer);

    click(picker, TFloatPoint{5, 4});
    EXPECT_FALSE(selected(2));
    EXPECT_TRUE(selected(0));
    EXPECT_EQ(activeToolId(), tlPickLayer);
    key(Qt::Key_Shift, false);
}

TEST_F(SymmetryCenterToolsTest, PickWhereEveryLayerIsTransparentChangesNothing)
{
    for (int32_t position = 0; position < 3; ++position) {
        layer(position)->setTransparentColor(0);
        colorFrame(position)->setPixel(1, 1, 0);
    }
    auto &picker = activate<TPickLayerTool>(tlPickLayer);
    // Cleared after activation, so that only the click could ask for a layer refresh.
    recorder->uiUpdates.clear();
    click(picker, TFloatPoint{1, 1});
    EXPECT_EQ(project->getLayerStack().getActiveLayer(), layer(0));
    EXPECT_FALSE(recorder->askedFor(ueLayers));
    EXPECT_EQ(activeToolId(), tlPickLayer);
}

} // namespace
