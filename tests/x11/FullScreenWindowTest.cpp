// Full-screen mode as the X server shows it: the view reaches the screen and covers it, and leaving
// it gives the rest of the interface back, with the semi-transparent canvas on and off.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "platform/InputUtils.h"
#include "shell/KeyboardShortcuts.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

namespace {

class FullScreenWindowTest : public ProgramLifetimeTest {
protected:
    // Shows full screen through the command and waits until the window is on the screen with the
    // keys.
    TfullScreenMagnifyWindow *showFullScreen(const char *item)
    {
        FForm->triggerItem(item);
        TfullScreenMagnifyWindow *window = nullptr;
        EXPECT_TRUE(serveUntil([&] {
            window = fullScreenWindow();
            return window && window->windowHandle() && window->windowHandle()->isExposed() &&
                   QApplication::activeWindow() == window;
        })) << "the full-screen window never reached the screen with the keys";
        return window;
    }

    TfullScreenMagnifyWindow *fullScreenWindow() const
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TfullScreenMagnifyWindow *>(window); found && found->isVisible())
                return found;
        return nullptr;
    }

    // Whether the main window and every shown tool window can be seen and clicked again.
    void expectInterfaceBack()
    {
        EXPECT_FALSE(FForm->isHidden());
        EXPECT_TRUE(FForm->mask().isEmpty() || FForm->mask().boundingRect().intersects(FForm->rect()));
        for (TToolingForm *window : toolingForms)
            if (window) {
                EXPECT_FALSE(window->fullyTransparent()) << window->objectName().toStdString();
            }
        QWindow *main = FForm->windowHandle();
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(serveUntil([main] { return main->isExposed(); }));
    }
};

// The command shows a window that the server maps and exposes over the whole screen, whose view
// is the framework's main view and takes the keys; the same command (or the other canvas
// shortcut) brings the interface back.
TEST_F(FullScreenWindowTest, FullScreenCoversTheScreenAndLeavingItGivesTheInterfaceBack)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(open(writeProject(QStringLiteral("view.klp"), 64, 48, 2)), nullptr);
    struct TCase {
        bool semiTransparent;
        const char *item;
    };
    for (const TCase c : {TCase{false, "shortCutToggleFullScreen"}, TCase{true, "shortCutToggleFullScreen"},
                          TCase{false, "shortCutFullScreen"}, TCase{true, "shortCutFullScreen"}}) {
        SCOPED_TRACE(testing::Message() << c.item << (c.semiTransparent ? " semi-transparent" : " opaque"));
        appPresets.semiTransparentCanvas = c.semiTransparent;
        FForm->updateCanvasTransparency();
        FForm->triggerItem(c.item);
        TfullScreenMagnifyWindow *window = nullptr;
        ASSERT_TRUE(serveUntil([&] {
            window = fullScreenWindow();
            return window && window->windowHandle() && window->windowHandle()->isExposed();
        })) << "the full-screen window never reached the screen";
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(serveUntil([&] { return window->frameGeometry().contains(screen); }))
            << "covers " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_TRUE(serveUntil([&] { return QApplication::activeWindow() == window; }))
            << "the keys go elsewhere";
        EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, static_cast<IDrawingArea *>(window->drawingAreaFrame));
        // What the window shows is the canvas, half transparent only with the setting.
        EXPECT_EQ(window->windowOpacity() < 1.0, c.semiTransparent);

        FForm->triggerItem(c.item);
        EXPECT_TRUE(serveUntil([this] { return fullScreenWindow() == nullptr; }));
        expectInterfaceBack();
        if (TmagnifyWindow *canvas = FForm->findChild<TmagnifyWindow *>()) {
            EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, static_cast<IDrawingArea *>(canvas->drawingAreaFrame));
        }
    }
}

// The key the user gave the command ends full screen from inside the full-screen window: the
// window the key went to is freed while the key is still being delivered. The same holds for the
// key that View > Find shortcut... sends to the focused window for the command it found.
TEST_F(FullScreenWindowTest, TheCommandsKeyLeavesFullScreenFromTheFullScreenWindow)
{
    TServerKeyboard keyboard;
    ASSERT_TRUE(keyboard.isValid()) << "no X test extension";
    ASSERT_NE(keyboard.keyCode(xkF11), 0);
    ASSERT_NE(open(writeProject(QStringLiteral("view.klp"), 64, 48, 2)), nullptr);
    constexpr TShortCut keyF11 = 0x7A;
    TKeyboardShortcuts &shortcuts = *keyboardShortcuts();
    const int32_t entry = shortcuts.findByName(QStringLiteral("shortCutToggleFullScreen")).index;
    ASSERT_GE(entry, 0);
    shortcuts.redefine(entry, keyF11);
    TMenuShortcutAdapter menu(*FForm->mainMenu());
    shortcuts.storeToMenu(menu);
    ASSERT_EQ(FForm->mainMenu()->FindItem(keyF11), FForm->menuItem(QStringLiteral("shortCutToggleFullScreen")));

    struct TCase {
        const char *how;
        std::function<void()> send;
    };
    const TCase cases[] = {
        {"the key pressed",
         [&keyboard] {
             keyboard.press(xkF11);
             keyboard.release(xkF11);
         }},
        {"the key sent for the command found", [keyF11] { TInputUtils::sendShortcut(keyF11); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.how);
        TfullScreenMagnifyWindow *window = showFullScreen("shortCutToggleFullScreen");
        ASSERT_NE(window, nullptr);
        // The key goes to the full-screen window, as the window system sends the user's keys.
        keyboard.focus(*window);
        c.send();
        EXPECT_TRUE(serveUntil([this] { return fullScreenWindow() == nullptr; })) << "still full screen";
        expectInterfaceBack();
        if (TmagnifyWindow *canvas = FForm->findChild<TmagnifyWindow *>()) {
            EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, static_cast<IDrawingArea *>(canvas->drawingAreaFrame));
        }
    }
}

} // namespace
