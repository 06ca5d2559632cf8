#pragma once

// The running program for the tests of the tools on its canvas: Escape and Enter cancel and finish
// an operation as the user set them, a saved project of distinct pixels is opened with the canvas
// showing all of it, and the mouse and the keys reach the canvas as the user's do.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"

#include <QKeyEvent>

#include <utility>

#include "canvas/ui/DrawingAreaFrame.h"
#include "core/ShortCut.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "shell/KeyboardShortcuts.h"

class ToolProgramTest : public ProgramLifetimeTest {
protected:
    static constexpr uint16_t vkReturn = 0x0D;
    static constexpr uint16_t vkEscape = 0x1B;

    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        TKeyboardShortcuts &keys = *keyboardShortcuts();
        for (const auto &[name, key] :
             {std::pair{"shortCutCancelOperation", vkEscape}, std::pair{"shortCutFinishOperation", vkReturn}}) {
            const TKeyboardShortcut entry = keys.findByName(QString::fromLatin1(name));
            ASSERT_GE(entry.index, 0) << name;
            keys.setShortCut(entry.index, shortCutOfKey(key, {}));
        }
        TMenuShortcutAdapter menu(*FForm->mainMenu());
        keys.storeToMenu(menu);
    }

    // A saved project whose pixels all differ from their neighbours, opened through the program
    // with the canvas showing all of it.
    TProject *openPattern(int32_t width, int32_t height)
    {
        TProject *made = projectManager()->createNewProject(width, height, 1, false, false);
        EXPECT_NE(made, nullptr);
        if (!made)
            return nullptr;
        TFrame *color = made->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                color->setPixel(x, y, uint8_t(16 + (x + 3 * y) % 200));
        const QString fileName = FHome.filePath(QStringLiteral("pattern.klp"));
        EXPECT_EQ(projectManager()->save(made, fileName, true), QString());
        projectManager()->deleteProject(made);
        TProject *project = open(fileName);
        if (project) {
            EXPECT_NE(showWhole(*project, 4.0f), nullptr);
        }
        return project;
    }

    // A key pressed and let go over the canvas window.
    static void canvasKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, modifiers);
            QCoreApplication::sendEvent(view->window(), &event);
        }
    }
};
