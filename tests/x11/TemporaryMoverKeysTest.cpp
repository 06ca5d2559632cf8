// The temporary layer mover driven with the X server's keyboard and pointer: Ctrl held over the
// canvas with the selection tool drags the selected block. Whatever the keys, the focus and the
// program's windows do in the middle of the drag (another key pressed, the mover's key let go,
// another program's window taking the focus, a modal window opening over the canvas), the drag
// says nothing, leaves no action unfinished, makes one step that one undo takes back, and the next
// stroke of the pencil draws as a step of its own.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"
#include "CanvasPointer.h"
#include "core/UserAction.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "project/ProjectLayerStack.h"
#include "tools/ui/Toolbox.h"

#include <QGuiApplication>

#include <functional>
#include <vector>

namespace {

constexpr uint8_t ink = 250;

// The pixels of the active frame, row by row.
std::vector<uint8_t> framePixels(TProject &project)
{
    const TFrame &frame = activeColorFrame(project);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            pixels.push_back(frame.getPixel(x, y));
    return pixels;
}

class TemporaryMoverKeysTest : public CanvasPointerTest {
protected:
    // A saved project whose pixels all differ from their neighbours, opened and shown.
    TProject *openPattern()
    {
        TProject *made = projectManager()->createNewProject(48, 36, 1, false, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TFrame *color = made->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < color->height(); ++y)
            for (int32_t x = 0; x < color->width(); ++x)
                color->setPixel(x, y, uint8_t(16 + (x + 3 * y) % 200));
        const QString fileName = FHome.filePath(QStringLiteral("pattern.klp"));
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);
        return open(fileName);
    }

    // The tool, with a brush of one pixel in a colour the picture does not have.
    void toolWithInk(TToolIdentifier tool)
    {
        chooseTool(tool);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setCurrentFrameIndex(1);
        brush.setColors(ink, 0);
        letTimePass(1);
    }
};

struct TMidDrag {
    const char *name;
    // Runs with the button down halfway; returns whether Ctrl is still held after it.
    std::function<bool(TServerKeyboard &)> midway;
    // The drag ends there (the rest of the hand's movement and its release find no drag).
    bool cutsTheDragShort = false;
};

TEST_F(TemporaryMoverKeysTest, WhateverTheKeysDoMidDragTheDragIsOneQuietStep)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    TProject *project = openPattern();
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showOnScreen(*project);
    ASSERT_NE(view, nullptr);
    FInput.focus(*view->window());
    ASSERT_TRUE(serveUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    TPaintBoxWatch watch(*view->paintBox());
    TOperationHistory &history = *project->operationHistory();
    const xcb_window_t other = FInput.otherProgramWindow();

    const TMidDrag cases[] = {
        {"nothing else happens", [](TServerKeyboard &) { return true; }},
        {"another key pressed and let go",
         [](TServerKeyboard &input) {
             input.press(xkK);
             input.release(xkK);
             return true;
         }},
        {"the mover's key let go",
         [](TServerKeyboard &input) {
             input.release(xkControlL);
             return false;
         }},
        {"another program's window taking the focus",
         [other](TServerKeyboard &input) {
             input.focus(other);
             EXPECT_TRUE(serveUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }))
                 << "the program never heard it lost the focus";
             return true;
         }},
        {"a modal window opening over the canvas",
         [this](TServerKeyboard &) {
             FForm->triggerItem("miProjectSettings");
             letTimePass(1);
             return true;
         },
         true},
    };
    for (const TMidDrag &row : cases) {
        SCOPED_TRACE(row.name);
        chooseTool(tlRectangleSelection);
        drag(*view, watch, TPoint(6, 5), TPoint(13, 11));
        ASSERT_TRUE(project->isPixelSelectionEnabled());
        const std::vector<uint8_t> before = framePixels(*project);
        const int32_t position = history.getPosition();
        const int64_t unfinished = actionsLeftUnfinishedCount();
        const qsizetype seen = FAnswerer.seen.size();

        moveTo(*view, watch, TPoint(8, 7));
        FInput.press(xkControlL);
        press(watch);
        travel(*view, watch, TPoint(8, 7), TPoint(10, 8), false);
        const bool ctrlHeld = row.midway(FInput);
        if (row.cutsTheDragShort) {
            // The window stood in the way: the hand goes on and lets go where no drag is left.
            FInput.movePointer(screenOf(*view, TPoint(12, 9)));
            FInput.releaseButton(1);
        } else {
            travel(*view, watch, TPoint(10, 8), TPoint(12, 9), false);
            release(watch);
        }
        letTimePass(1);
        if (ctrlHeld)
            FInput.release(xkControlL);
        FInput.focus(*view->window());
        ASSERT_TRUE(serveUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
        letTimePass(1);

        EXPECT_EQ(messageBoxesSince(seen), 0) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(actionsLeftUnfinishedCount(), unfinished) << "an action was left unfinished";
        EXPECT_FALSE(TUserAction::running());
        EXPECT_EQ(history.getPosition(), position + 1);
        EXPECT_NE(framePixels(*project), before) << "the block did not move";

        // The next stroke draws, as a step of its own.
        toolWithInk(tlPaintContinuous);
        drag(*view, watch, TPoint(30, 25), TPoint(38, 25));
        EXPECT_EQ(messageBoxesSince(seen), 0) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(pixelsOf(*project, ink).size(), 9) << "the stroke after the drag drew nothing";
        EXPECT_EQ(history.getPosition(), position + 2);

        // One undo each takes the stroke and the drag back.
        run("miUndo");
        EXPECT_TRUE(pixelsOf(*project, ink).isEmpty());
        run("miUndo");
        EXPECT_EQ(framePixels(*project), before) << "one undo did not take the drag back";
        EXPECT_EQ(messageBoxesSince(seen), 0) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        run("miSelectNone");
    }
}

// A stroke of the pencil that a modal window cuts short, the pointer resting over the canvas: the
// stroke ends where it was as one step (the window took its release), and the next stroke draws
// as a step of its own.
TEST_F(TemporaryMoverKeysTest, AStrokeAModalWindowCutsShortEndsThere)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    TProject *project = openPattern();
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showOnScreen(*project);
    ASSERT_NE(view, nullptr);
    TPaintBoxWatch watch(*view->paintBox());
    TOperationHistory &history = *project->operationHistory();
    toolWithInk(tlPaintContinuous);
    const int32_t position = history.getPosition();
    const qsizetype seen = FAnswerer.seen.size();

    moveTo(*view, watch, TPoint(4, 4));
    press(watch);
    travel(*view, watch, TPoint(4, 4), TPoint(10, 4), false);
    FForm->triggerItem("miProjectSettings");
    letTimePass(1);
    FInput.releaseButton(1);
    letTimePass(1);
    EXPECT_FALSE(toolManager()->isOperationRunning()) << "the stroke still waits for its release";
    EXPECT_EQ(history.getPosition(), position + 1);
    EXPECT_EQ(pixelsOf(*project, ink).size(), 7);

    drag(*view, watch, TPoint(4, 20), TPoint(12, 20));
    EXPECT_EQ(history.getPosition(), position + 2) << "the next stroke did not draw a step of its own";
    EXPECT_EQ(pixelsOf(*project, ink).size(), 16);
    EXPECT_EQ(messageBoxesSince(seen), 0) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
    run("miUndo");
    EXPECT_EQ(pixelsOf(*project, ink).size(), 7);
}

} // namespace
