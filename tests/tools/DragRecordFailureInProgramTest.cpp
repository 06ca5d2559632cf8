// Drags that paint over several frames, in the running program, whose undo records cannot be
// written (the disk full from write n on, each n in turn): anim painting with Alt held, one
// segment per frame (and the Ctrl+Alt stamp of the pencil over the frames of an animated brush). Either the
// drag is there on every frame it reached, as one step whose undo gives back every frame, or it
// is on none of them, with no step; the user hears of the failure once for the whole drag.

#include <gtest/gtest.h>

#include "../FileWriteFailure.h"
#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <QKeyEvent>

#include <vector>

#include "core/ToolSettings.h"
#include "painting/BitmapBrush.h"

namespace {

constexpr int32_t frameCount = 4;
constexpr uint8_t ink = 250;

class DragRecordFailureInProgramTest : public ToolProgramTest {
protected:
    void SetUp() override
    {
        ToolProgramTest::SetUp();
        FMiscSettings = globalMiscToolSettings;
    }

    void TearDown() override
    {
        globalMiscToolSettings = FMiscSettings;
        ToolProgramTest::TearDown();
    }

    // A saved project of frameCount frames whose pixels all differ from their neighbours and from
    // frame to frame, opened through the program with the canvas showing all of it.
    TProject *openFrames(int32_t width, int32_t height)
    {
        TProject *made = projectManager()->createNewProject(width, height, frameCount, false, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TFramePlanes &planes = *made->getLayerStack().getActiveLayer()->framePlanes();
        for (int32_t f = 1; f <= frameCount; ++f) {
            TFrame *color = planes.getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    color->setPixel(x, y, uint8_t(16 + (x + 3 * y + 7 * f) % 200));
        }
        const QString fileName = FHome.filePath(QStringLiteral("frames.klp"));
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);
        TProject *project = open(fileName);
        if (project) {
            EXPECT_EQ(project->getFrameCount(), frameCount);
            EXPECT_NE(showWhole(*project, 4.0f), nullptr);
        }
        return project;
    }

    // The pencil with a brush of one pixel in a colour no frame has, of brushFrames frames.
    void choosePencil(int32_t brushFrames)
    {
        chooseTool(tlPaintContinuous);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, brushFrames, TPlaneTypeSet{fctIndexedColor}));
        for (int32_t f = 1; f <= brushFrames; ++f)
            brush.getFrame(fctIndexedColor, f)->fill(ink);
        brush.setCurrentFrameIndex(1);
        brush.setColors(ink, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
        letTimePass(1);
    }

    // The pixels of every frame of the active layer.
    static std::vector<std::vector<uint8_t>> allFrames(TProject &project)
    {
        std::vector<std::vector<uint8_t>> frames;
        TFramePlanes &planes = *project.getLayerStack().getActiveLayer()->framePlanes();
        for (int32_t f = 1; f <= planes.frameCount(); ++f) {
            const TFrame &frame = *planes.getFrame(fctIndexedColor, f);
            std::vector<uint8_t> pixels;
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    pixels.push_back(frame.getPixel(x, y));
            frames.push_back(std::move(pixels));
        }
        return frames;
    }

    // Modifier keys pressed or let go over the canvas window, as the keyboard sends them.
    static void modifierKey(Qt::Key key, bool down, Qt::KeyboardModifiers heldAfter)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, heldAfter);
        QCoreApplication::sendEvent(view->window(), &event);
    }

    TGlobalMiscToolSettings FMiscSettings;
};

struct TDragCase {
    const char *name;
    bool stamp; // else anim painting
};

// Each drag runs with the disk full from write n on, n = 0, 1, ... until the drag no longer
// reaches write n; a first run without a failure shows what the whole drag makes.
TEST_F(DragRecordFailureInProgramTest, ADragOverSeveralFramesWhoseRecordsCannotBeWritten)
{
    const TDragCase cases[] = {{"anim painting with Alt", false}, {"a Ctrl+Alt stamp over the frames", true}};
    for (const TDragCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = openFrames(32, 24);
        ASSERT_NE(project, nullptr);
        globalMiscToolSettings.stampAnimBrush = c.stamp;
        globalMiscToolSettings.animPainting = !c.stamp;
        choosePencil(c.stamp ? 3 : 1);
        ASSERT_FALSE(HasFatalFailure());
        TOperationHistory &history = *project->operationHistory();

        const Qt::KeyboardModifiers held = c.stamp ? Qt::ControlModifier | Qt::AltModifier : Qt::AltModifier;
        // Two places taken in turn: the brush does not stamp twice in a row where it stamped last.
        // Nothing is said while the button is down: a box would take the release.
        const auto runDrag = [&](int32_t place) {
            const TPoint from(5 + place, 6);
            project->setActiveFrameIndex(1);
            if (c.stamp)
                modifierKey(Qt::Key_Control, true, Qt::ControlModifier);
            modifierKey(Qt::Key_Alt, true, held);
            // A stamp is a click.
            const TPoint to = c.stamp ? from : TPoint(from.x + 11, from.y + 5);
            mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from, held);
            mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from, held);
            for (int32_t x = from.x + 1; x <= to.x; ++x)
                mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton,
                        TPoint(x, from.y + (to.y - from.y) * (x - from.x) / (to.x - from.x)), held);
            EXPECT_TRUE(FMessages.isEmpty()) << "said while the button was down: "
                                             << FMessages.join(QLatin1Char('\n')).toStdString();
            mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to, held);
            modifierKey(Qt::Key_Alt, false, c.stamp ? Qt::ControlModifier : Qt::NoModifier);
            if (c.stamp)
                modifierKey(Qt::Key_Control, false, Qt::NoModifier);
            letTimePass(1);
        };

        const std::vector<std::vector<uint8_t>> before = allFrames(*project);
        std::vector<std::vector<uint8_t>> whole[2];
        int32_t position = history.getPosition();
        for (int32_t place : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "place " << place);
            collectMessages();
            runDrag(place);
            ASSERT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(history.getPosition(), position + 1) << "the drag is one step";
            whole[place] = allFrames(*project);
            int32_t framesReached = 0;
            for (size_t f = 0; f < before.size(); ++f)
                framesReached += whole[place][f] != before[f] ? 1 : 0;
            ASSERT_GE(framesReached, 3) << "the drag paints on several frames";
            run("miUndo");
            ASSERT_TRUE(allFrames(*project) == before);
            run("miRedo");
            ASSERT_TRUE(allFrames(*project) == whole[place]);
            run("miUndo");
        }

        int32_t refused = 0;
        for (int32_t n = 0; n < 100; ++n) {
            SCOPED_TRACE(testing::Message() << "the disk full from write " << n);
            position = history.getPosition();
            collectMessages();
            TFileWriteFailure diskFull;
            const bool reached = diskFull.run(n, [&] { runDrag(n % 2); }, true);
            const std::vector<std::vector<uint8_t>> after = allFrames(*project);
            if (history.getPosition() == position) {
                ++refused;
                EXPECT_TRUE(after == before) << "a frame kept a part of the drag without a step";
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
            } else {
                EXPECT_EQ(history.getPosition(), position + 1);
                EXPECT_TRUE(after == whole[n % 2]) << "the step holds a part of the drag";
                EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                run("miUndo");
                EXPECT_TRUE(allFrames(*project) == before) << "the undo did not give back every frame";
            }
            if (!reached || HasFailure())
                break;
        }
        EXPECT_GT(refused, 0);
        closeCurrentProject();
    }
}

} // namespace
