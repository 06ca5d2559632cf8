// A filled polygon drawn with the symmetry on, in the running program, while a pixel block cannot be
// had: the polygon is stored with its mirrored copy as one step whose undo gives back the picture,
// or nothing changes and the user hears once that memory ran short.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <vector>

#include "core/Symmetry.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"

namespace {

class FilledPolygonSymmetryInProgramTest : public ToolProgramTest {
protected:
    void SetUp() override
    {
        ToolProgramTest::SetUp();
        FFillMode = shapeFillModeSettings->fillMode;
    }
    void TearDown() override
    {
        shapeFillModeSettings->fillMode = FFillMode;
        ToolProgramTest::TearDown();
    }

    static std::vector<uint8_t> colors(TProject &project)
    {
        std::vector<uint8_t> values;
        const TFrame &frame = activeColorFrame(project);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                values.push_back(frame.getPixel(x, y));
        return values;
    }

    static void click(TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        mouseAt(QEvent::MouseButtonPress, button, button, pixel);
        mouseAt(QEvent::MouseButtonRelease, button, Qt::NoButton, pixel);
    }

    // The corners clicked in turn, the pointer moving between them; the right button closes it.
    static void polygon(const std::vector<TPoint> &corners)
    {
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, corners[0]);
        click(corners[0]);
        for (size_t i = 1; i < corners.size(); ++i) {
            mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, corners[i]);
            click(corners[i]);
        }
        click(corners.back(), Qt::RightButton);
    }

    TShapeFillMode FFillMode = ftPaintMode;
};

TEST_F(FilledPolygonSymmetryInProgramTest, ThePolygonIsStoredWithItsCopiesOrNotAtAll)
{
    constexpr int32_t width = 64;
    constexpr int32_t height = 40;
    const QString outOfMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    TProject *project = openPattern(width, height);
    ASSERT_NE(project, nullptr);
    chooseTool(tlFilledPolygon);
    shapeFillModeSettings->fillMode = ftPaintMode;
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(250);
    brush.setColors(250, 0);
    sharedGlobalUIValues->setForegroundDrawingColor(250);
    // Mirrored about the middle column: pixel x has its copy at width - 1 - x.
    project->symmetry()->setEnabled(true);
    project->symmetry()->setSymmetryType(stXMirror);
    project->symmetry()->setCenter({(width - 1) / 2.0, (height - 1) / 2.0});
    letTimePass(1);
    TOperationHistory &history = *project->operationHistory();
    const std::vector<TPoint> corners = {TPoint(4, 4), TPoint(22, 6), TPoint(12, 20)};

    // The polygon and its copy as drawn when nothing fails: the same count on both sides.
    const std::vector<uint8_t> pattern = colors(*project);
    const int32_t position = history.getPosition();
    polygon(corners);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlFilledPolygon) << "a plain fill is stored at once";
    ASSERT_EQ(history.getPosition(), position + 1);
    const std::vector<uint8_t> whole = colors(*project);
    int32_t left = 0;
    int32_t right = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i] != pattern[i])
            ++(int32_t(i % width) < width / 2 ? left : right);
    ASSERT_GT(left, 20);
    // Rasterised apart, the copy may differ from the polygon by a pixel per row.
    ASSERT_GT(right, left / 2);
    FForm->triggerItem("miUndo");
    letTimePass(1);
    ASSERT_EQ(colors(*project), pattern);

    TAllocationFailure failure;
    int32_t refused = 0;
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(::testing::Message() << "pixel block " << n << " fails");
        ASSERT_LT(n, 400);
        const int32_t steps = history.getPosition();
        collectMessages();
        const bool reached = failure.run(n, [&] { polygon(corners); });
        letTimePass(1);
        const std::vector<uint8_t> after = colors(*project);
        if (history.getPosition() == steps) {
            ++refused;
            EXPECT_EQ(after, pattern) << "a part of the polygon stayed without a step";
            EXPECT_EQ(FMessages, QStringList{outOfMemory});
        } else {
            EXPECT_EQ(history.getPosition(), steps + 1);
            EXPECT_EQ(after, whole) << "the step holds a part of the polygon";
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            FForm->triggerItem("miUndo");
            letTimePass(1);
            EXPECT_EQ(colors(*project), pattern);
        }
        if (!reached || HasFailure())
            break;
    }
    EXPECT_GT(refused, 0);
}

} // namespace
