// The keyboard context menus while a command has the Menu key: the one the window system asks for
// together with the Menu key's press is not opened, every other one is, a moment later; nothing
// is held while no command has the key or while a modal dialog is open.

#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "mainwindow/ui/MenuKeyContextMenus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// A window that counts the context menus it is handed.
class TMenuCountingWindow : public QWidget {
public:
    int menus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        ++menus;
        event->accept();
    }
};

struct TCase {
    const char *name;
    bool menuKeyTaken;  // a command has the Menu key
    bool modalOpen;     // a modal dialog is open meanwhile
    bool mouse;         // the menu comes from the mouse, else from the keyboard
    int keyAfter;       // the key whose press follows the request (0: none)
    int menusAtOnce;    // handed on before the event loop turns
    int menusAfterward; // handed on in all
};

class MenuKeyContextMenusTest : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { ASSERT_NE(widgetTestApplication(), nullptr); }
};

} // namespace

TEST_P(MenuKeyContextMenusTest, OnlyTheMenuKeysOwnContextMenuStaysClosed)
{
    const TCase &c = GetParam();
    TMenuCountingWindow window;
    window.resize(120, 80);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    QObject owner;
    const bool taken = c.menuKeyTaken;
    new TMenuKeyContextMenus(&owner, [taken] { return taken; }); // owned by owner
    std::unique_ptr<QDialog> modal;
    if (c.modalOpen) {
        modal = std::make_unique<QDialog>();
        modal->setModal(true);
        modal->show();
        ASSERT_EQ(QApplication::activeModalWidget(), modal.get());
    }

    const QPoint at(10, 10);
    if (c.mouse) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, window.mapToGlobal(at));
        QCoreApplication::sendEvent(&window, &request);
    } else {
        // As the window system asks: to the window, which hands it to its focus widget.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, window.mapToGlobal(at));
        QCoreApplication::sendEvent(window.windowHandle(), &request);
    }
    if (c.keyAfter != 0) {
        QKeyEvent press(QEvent::KeyPress, c.keyAfter, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, c.keyAfter, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
    }
    EXPECT_EQ(window.menus, c.menusAtOnce);
    modal.reset();
    processEventsUntil([] { return false; }, 3);
    EXPECT_EQ(window.menus, c.menusAfterward);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuKeyContextMenusTest,
    ::testing::Values(TCase{"menuKeysOwn", true, false, false, Qt::Key_Menu, 0, 0},
                      TCase{"keyboardWithoutAKey", true, false, false, 0, 0, 1},
                      TCase{"keyboardWithAnotherKey", true, false, false, Qt::Key_F10, 0, 1},
                      TCase{"noCommandHasTheKey", false, false, false, Qt::Key_Menu, 1, 1},
                      TCase{"inAModalDialog", true, true, false, Qt::Key_Menu, 1, 1},
                      TCase{"mouse", true, false, true, 0, 1, 1}),
    [](const ::testing::TestParamInfo<TCase> &info) { return std::string(info.param.name); });
