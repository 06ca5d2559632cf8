/*
 * Checks what the focused rectangle overlay paints and which canvas areas it asks to have
 * repainted. The fixture registers the element makers first and creates the project afterwards, so
 * the project's stack already holds the overlays when a test looks them up. A test then sets a
 * focused area and either renders the overlay onto a black canvas and compares pixels, or takes
 * the areas recorded by the stack. Makers are global state, so the previous ones are saved before
 * registration and put back after the project is gone.
 */
#include "canvas/FocusedRectangleOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "OverlayTestSupport.h"
#include "ProjectTestHome.h"
#include "canvas/PixelLineOverlays.h"
#include "canvas/ShapedOverlays.h"
#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "project/Project.h"

namespace {

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t contrast = 0xFF606060; // of black

// Black shaded half-way toward mid-gray, whatever the blend's rounding.
bool isShaded(uint32_t pixel)
{
    // Red has to lie within one step of 0x40, and green and blue must equal it, so 0xFF404040
    // passes while 0xFF404140 does not.
    const uint32_t red = (pixel >> 16) & 0xFF;
    return (pixel >> 24) == 0xFF && red >= 0x3F && red <= 0x41 && (pixel & 0xFF) == red &&
           ((pixel >> 8) & 0xFF) == red;
}

// A 20 x 10 project made while the overlays are registered, shown 1:1 with its view port at
// canvas (5, 5) on a black 30 x 20 canvas.
class FocusedRectangleOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The makers must be read before the register calls below replace them, otherwise TearDown
        // would restore the overlays' own makers.
        for (const QString &id : ids)
            FSavedMakers.push_back(projectCanvasElementMaker(id));
        registerProjectCanvasElementStack();
        registerShapedOverlays();
        registerPixelLineOverlays();
        registerFocusedRectangleOverlay();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(20, 10, 1));
        // The margin of 5 on each side gives the 30 x 20 canvas and is the offset that at() adds.
        canvas.setUp(20, 10, 1, 5, black);
    }
    void TearDown() override
    {
        // The project goes first, while the makers of its elements are still registered; the
        // registrations are then undone in reverse order.
        project.reset();
        unregisterFocusedRectangleOverlay();
        unregisterPixelLineOverlays();
        unregisterShapedOverlays();
        unregisterProjectCanvasElementStack();
        for (size_t i = 0; i < ids.size(); ++i)
            registerProjectCanvasElementMaker(ids[i], FSavedMakers[i]);
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    TCanvasElementStack &stack() { return *project->canvasElementStack(); }
    TFocusedRectangleCanvasOverlay &focus()
    {
        TFocusedRectangleCanvasOverlay *found = projectFocusedRectangle(project.get());
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // The canvas pixel of a project pixel.
    uint32_t at(int32_t x, int32_t y) const { return canvas.pixel(x + 5, y + 5); }

    // Restoring pairs this list with FSavedMakers by index, so an overlay added to the fixture
    // needs its id here too.
    const std::vector<QString> ids{focusedRectangleElementId, limeShapeElementId, selectionCrossesElementId,
                                   singlePixelPositionElementId, directionLineElementId};
    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    OverlayCanvas canvas;

private:
    std::vector<TCanvasElementMaker> FSavedMakers;
};

TEST_F(FocusedRectangleOverlayTest, ProjectsGetTheToolFeedbackElements)
{
    EXPECT_NE(projectLimeShape(project.get()), nullptr);
    EXPECT_NE(projectSelectionCrosses(project.get()), nullptr);
    EXPECT_NE(projectSinglePixel(project.get()), nullptr);
    EXPECT_NE(projectDirectionLine(project.get()), nullptr);
    // Only the focused rectangle starts hidden, which goes with the empty focused area checked
    // after the loop.
    const struct {
        QString id;
        int32_t zOrderPosition;
        bool visible;
    } cases[] = {{focusedRectangleElementId, 100, false}, {limeShapeElementId, 100, true},
                 {selectionCrossesElementId, 100, true}, {singlePixelPositionElementId, 100, true},
                 {directionLineElementId, 200, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        TCanvasElement *element = stack().findElement(c.id);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->zOrderPosition(), c.zOrderPosition);
        EXPECT_EQ(element->visible(), c.visible);
        EXPECT_FALSE(element->interactive());
        EXPECT_FALSE(element->canvasViewBound());
    }
    EXPECT_TRUE(focus().focusedArea().isEmpty());
    EXPECT_EQ(projectFocusedRectangle(nullptr), nullptr);
}

TEST_F(FocusedRectangleOverlayTest, ShadesTheProjectOutsideTheFocusAndMarksItsCornerRowsAndColumns)
{
    // The rectangle is left, top, width, height: it covers columns 4 to 9 (4 + 6 - 1) and rows 2
    // to 6 (2 + 5 - 1).
    focus().setFocusedArea(TRectangle{4, 2, 6, 5});
    EXPECT_TRUE(focus().visible());
    canvas.render(focus(), {TRectangle{0, 0, 20, 10}});
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inFocus = x >= 4 && x <= 9 && y >= 2 && y <= 6;
            // The marked rows and columns run across the whole project, not just along the focus,
            // so (4, 8) counts as on the cross although it lies below the focus.
            const bool onCross = x == 4 || x == 9 || y == 2 || y == 6;
            // Three outcomes are told apart: (7, 4) inside the focus stays black, (0, 0) outside
            // is shaded, and (4, 8) is a marked pixel over shading, for which this test only asks
            // that it is not black.
            if (inFocus)
                EXPECT_EQ(at(x, y), onCross ? contrast : black);
            else if (!onCross)
                EXPECT_TRUE(isShaded(at(x, y))) << std::hex << at(x, y);
            else
                EXPECT_NE(at(x, y), black);
        }
    // The canvas beyond the project stays as it was.
    for (const TPoint &p : canvas.pixelsOtherThan(black))
        EXPECT_TRUE(canvas.view.viewPortCanvas.isInArea(p)) << p.x << "," << p.y;
}

TEST_F(FocusedRectangleOverlayTest, FocusOnTheWholeProjectOrOnOnePixel)
{
    // The whole project: nothing shaded, the crosses on its outer rows and columns.
    focus().setFocusedArea(TRectangle{0, 0, 20, 10});
    canvas.render(focus(), {TRectangle{0, 0, 20, 10}});
    // Two rows of 20 and two columns of 10 share the four corner pixels, so 60 - 4 = 56 pixels
    // differ from black.
    EXPECT_EQ(canvas.pixelsOtherThan(black).size(), size_t(2 * 20 + 2 * 10 - 4));
    EXPECT_EQ(at(0, 5), contrast);
    EXPECT_EQ(at(19, 9), contrast);
    EXPECT_EQ(at(5, 5), black);

    // One pixel: both crosses pass through it and it changes once.
    canvas.bitmap.fill(TPixel::fromDword(black));
    // With width and height 1 the first and last column are both 3, as are the first and last row,
    // so the lines of the two corners coincide.
    focus().setFocusedArea(TRectangle{3, 3, 1, 1});
    canvas.render(focus(), {TRectangle{0, 0, 20, 10}});
    EXPECT_EQ(at(3, 3), contrast);
    // Outside the focus the cross marks the shaded pixel.
    EXPECT_TRUE(isShaded(at(4, 8)));
    // The neighbour (4, 8) is shaded but unmarked, so it supplies the color (3, 8) had before
    // marking; this shows that shading comes before the contrast is taken.
    EXPECT_EQ(at(3, 8), TInversePixelLineProcessor::contrastColor(at(4, 8)));
}

TEST_F(FocusedRectangleOverlayTest, ChangingOrHidingTheFocusRepaintsTheWholeProject)
{
    const TRectangle wholeProject{0, 0, 20, 10};
    // The result is dropped on purpose: areas recorded up to here do not belong to the change
    // under test.
    takeRecordedAreas(stack());
    focus().setFocusedArea(TRectangle{4, 2, 6, 5});
    // Showing it plans the focus and the corner crosses through the stack.
    const std::vector<TRectangle> shown = takeRecordedAreas(stack());
    EXPECT_NE(std::find(shown.begin(), shown.end(), TRectangle{4, 2, 6, 5}), shown.end());
    // Cross lines are planned with a length of 32768 rather than cut to the project: row 2 is the
    // top of the focus, and column 9 below is its last column.
    EXPECT_NE(std::find(shown.begin(), shown.end(), TRectangle{0, 2, 32768, 1}), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), TRectangle{9, 0, 1, 32768}), shown.end());
    // Showing the focus for the first time must not list the whole project as an area of its own,
    // unlike the move and the hiding that follow.
    EXPECT_EQ(std::find(shown.begin(), shown.end(), wholeProject), shown.end());

    focus().setFocusedArea(TRectangle{1, 1, 3, 3});
    const std::vector<TRectangle> moved = takeRecordedAreas(stack());
    ASSERT_FALSE(moved.empty());
    // Moving the focus changes the shading both where it was and where it goes, so the whole
    // project has to be planned, and as the first area.
    EXPECT_EQ(moved.front(), wholeProject);

    // An empty area is how the focus is switched off; it must hide the crosses along with the
    // overlay.
    focus().setFocusedArea(TRectangle::emptyRectangle());
    EXPECT_FALSE(focus().visible());
    EXPECT_FALSE(focus().selectionCrossOverlay().visible());
    const std::vector<TRectangle> hidden = takeRecordedAreas(stack());
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.front(), wholeProject);
    // Nothing was rendered earlier in this test, so any pixel that is not black would come from
    // the hidden overlay.
    canvas.render(focus(), {wholeProject});
    EXPECT_TRUE(canvas.pixelsOtherThan(black).empty());
}

} // namespace
