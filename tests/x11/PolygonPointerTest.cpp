// The polygon tool driven with the X server's own pointer: the chain takes the mouse capture
// between its corners there, which no event a test hands to a window goes through. Every pixel of
// each straight segment is painted, in the preview while the pointer waits on the next corner and
// once the corner is clicked.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"
#include "CanvasPointer.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/Toolbox.h"

#include <QGuiApplication>

namespace {

using PolygonPointerTest = CanvasPointerTest;

// Corners clicked one after the other with the left button, the chain ended with the right one:
// each segment is painted whole, with the pointer passing every pixel and with a quick hand that
// jumps from corner to corner.
TEST_F(PolygonPointerTest, AChainClickedWithTheServersPointerPaintsEachSegmentWhole)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    TProject *project = open(writeProject(QStringLiteral("chain.klp"), 64, 48, 1));
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showOnScreen(*project);
    ASSERT_NE(view, nullptr);
    FForm->toolbox->selectTool(tlPolygon);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPolygon);

    const uint8_t paper = activeColorFrame(*project).getPixel(0, 0);
    const uint8_t ink = paper == 7 ? 8 : 7;
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(ink);
    brush.setColors(ink, paper);

    TPaintBoxWatch watch(*view->paintBox());
    const std::vector<TPoint> corners = {TPoint(4, 44), TPoint(39, 44), TPoint(39, 20), TPoint(12, 20)};
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "the pointer jumps from corner to corner" : "the pointer passes every pixel");
        const int32_t position = project->operationHistory()->getPosition();
        moveTo(*view, watch, corners[0]);
        click(watch);
        for (size_t i = 1; i < corners.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "corner " << i);
            travel(*view, watch, corners[i - 1], corners[i], jump);
            letTimePass(1);
            const std::vector<TPoint> previewed(corners.begin(), corners.begin() + std::ptrdiff_t(i) + 1);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "preview";
            click(watch);
            EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(previewed)) << "clicked";
        }
        click(watch, 3);
        EXPECT_EQ(pixelsOf(*project, ink), segmentPixels(corners));
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);

        FForm->triggerItem("miUndo");
        letTimePass(1);
        EXPECT_TRUE(pixelsOf(*project, ink).isEmpty());
    }
}

} // namespace
