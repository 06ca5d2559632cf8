// Shapes drawn with the symmetry on, in the running program, while a pixel block cannot be had:
// the shape is stored whole with its mirrored copy, or nothing changes and the user hears once that
// memory ran short. The project's modification map keeps the project's size either way (a map
// left empty would keep the flood fill, the magic wand and once-per-stroke paint modes from
// working until the project is resized).

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <vector>

#include "core/BooleanMap.h"
#include "core/Symmetry.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"

namespace {

class SymmetricCopiesMemoryInProgramTest : public ToolProgramTest {
protected:
    std::vector<uint8_t> colors(TProject &project)
    {
        std::vector<uint8_t> values;
        const TFrame &frame = activeColorFrame(project);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                values.push_back(frame.getPixel(x, y));
        return values;
    }
};

TEST_F(SymmetricCopiesMemoryInProgramTest, AShapeIsStoredWithItsCopiesOrNotAtAll)
{
    struct TCase {
        const char *name;
        TToolIdentifier tool;
    };
    const TCase cases[] = {{"outlined rectangle", tlRectangle}, {"filled rectangle", tlFilledRectangle}};
    constexpr int32_t width = 64;
    constexpr int32_t height = 40;
    const QString outOfMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    TProject *project = openPattern(width, height);
    ASSERT_NE(project, nullptr);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        chooseTool(c.tool);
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
        // The shape and its copy as drawn when nothing fails: pixels on both sides of the middle.
        const std::vector<uint8_t> pattern = colors(*project);
        drag(TPoint(4, 6), TPoint(14, 16));
        letTimePass(1);
        const std::vector<uint8_t> whole = colors(*project);
        int32_t left = 0;
        int32_t right = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != pattern[i])
                ++(int32_t(i % width) < width / 2 ? left : right);
        ASSERT_GT(left, 0);
        ASSERT_EQ(right, left);
        FForm->triggerItem("miUndo");
        letTimePass(1);
        ASSERT_EQ(colors(*project), pattern);
        TAllocationFailure failure;
        int32_t n = 0;
        for (;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_LT(n, 400);
            const std::vector<uint8_t> before = colors(*project);
            const int32_t steps = history.getPosition();
            collectMessages();
            failure.arm(n);
            drag(TPoint(4, 6), TPoint(14, 16));
            const bool reached = failure.disarm() > n;
            letTimePass(1);
            const TBooleanMap &map = *project->modificationMap();
            EXPECT_EQ(map.width(), width);
            EXPECT_EQ(map.height(), height);
            const std::vector<uint8_t> after = colors(*project);
            if (history.getPosition() == steps) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(FMessages, QStringList{outOfMemory});
            } else {
                EXPECT_EQ(history.getPosition(), steps + 1);
                EXPECT_EQ(after, whole);
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                FForm->triggerItem("miUndo");
                letTimePass(1);
                EXPECT_EQ(colors(*project), before);
            }
            if (!reached || HasFailure())
                break;
        }
        EXPECT_GT(n, 0);
    }
}

} // namespace
