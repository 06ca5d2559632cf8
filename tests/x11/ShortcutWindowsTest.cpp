// The windows around the keyboard shortcuts, met with real key presses on the virtual X server:
// the command search comes back as it first opened whatever ran from it, the question about a key
// that several commands share names all of them, and a command given the Menu key leaves the
// context menus of other windows and keys alone.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "core/ShortCut.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "mainwindow/ui/ShortcutDialogs.h"
#include "shell/KeyboardShortcuts.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

// Key symbols (X11 keysymdef values); a Latin-1 letter's symbol is its code.
constexpr xcb_keysym_t xkMenu = 0xFF67;
constexpr xcb_keysym_t xkF10 = 0xFFC7;

// Counts the pop-up menus shown and the keys let go in text fields.
class TMenuWatch : public QObject {
public:
    TMenuWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~TMenuWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int menusShown = 0;
    QPointer<QMenu> lastMenu;
    // Keys let go in a text field.
    int fieldReleases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && qobject_cast<QLineEdit *>(watched) &&
            !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++fieldReleases;
        if (event->type() == QEvent::Show)
            if (auto *menu = qobject_cast<QMenu *>(watched)) {
                ++menusShown;
                lastMenu = menu;
            }
        return false;
    }
};

// Holds the program's answerer while a handler waits for the keys it pressed.
class TAnswererHold {
public:
    explicit TAnswererHold(TModalAnswerer &answerer) : FAnswerer(answerer) { FAnswerer.held = true; }
    ~TAnswererHold() { FAnswerer.held = false; }
    TAnswererHold(const TAnswererHold &) = delete;
    TAnswererHold &operator=(const TAnswererHold &) = delete;

private:
    TModalAnswerer &FAnswerer;
};

class ShortcutWindowsTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FInput.isValid()) << "no X test extension";
    }

    // The main window has the keyboard, as after a click on it.
    void focusMainWindow()
    {
        FInput.focus(*FForm);
        ASSERT_TRUE(serveUntil([&] { return FForm->isActiveWindow(); }));
        letTimePass(1);
    }

    // A key with modifiers pressed and let go, as the user types it.
    void type(std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t key)
    {
        for (const xcb_keysym_t modifier : modifiers)
            FInput.press(modifier);
        FInput.press(key);
        FInput.release(key);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            FInput.release(*it);
    }

    // Opens the command search with its key and hands it to the handler once it shows.
    void findCommands(const std::function<void(TDlgFindKeyboardShortCuts &)> &handler)
    {
        bool done = false;
        FAnswerer.answerOnce("TDlgFindKeyboardShortCuts", [&](QWidget &window) {
            handler(static_cast<TDlgFindKeyboardShortCuts &>(window));
            done = true;
        });
        focusMainWindow();
        type({xkControlL, xkShiftL}, 'p');
        EXPECT_TRUE(serveUntil([&] { return done && !QApplication::activeModalWidget(); }))
            << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        letTimePass();
    }

    // What of the list does not fit: a horizontal scroll bar, columns narrower than their texts.
    static QStringList cutColumns(TDlgFindKeyboardShortCuts &dialog)
    {
        QTreeWidget &list = *dialog.ListViewShortCuts;
        const QAbstractItemView &view = list;
        QStringList cut;
        if (list.horizontalScrollBar()->isVisible())
            cut << QStringLiteral("horizontal scroll bar");
        int total = 0;
        for (int column = 0; column < list.columnCount(); ++column) {
            total += list.header()->sectionSize(column);
            if (list.header()->sectionSize(column) < view.sizeHintForColumn(column))
                cut << QStringLiteral("column %1: %2 of %3")
                           .arg(column)
                           .arg(list.header()->sectionSize(column))
                           .arg(view.sizeHintForColumn(column));
        }
        if (total > list.viewport()->width())
            cut << QStringLiteral("columns %1 wide in %2").arg(total).arg(list.viewport()->width());
        return cut;
    }

    // Gives a command a key, as the shortcut editor does.
    void giveKey(const char *name, TShortCut key)
    {
        TKeyboardShortcuts &keys = *keyboardShortcuts();
        const TKeyboardShortcut entry = keys.findByName(QString::fromLatin1(name));
        ASSERT_GE(entry.index, 0) << name;
        keys.setShortCut(entry.index, key);
        TMenuShortcutAdapter menu(*FForm->mainMenu());
        keys.storeToMenu(menu);
        FForm->updateShortcutDefinitions();
        letTimePass(1);
    }

    TServerKeyboard FInput;
};

} // namespace

// Opened, a command searched for and run with Enter, opened again: the same size both times, with
// every column whole.
TEST_F(ShortcutWindowsTest, TheCommandSearchComesBackAtItsSizeAfterACommandRan)
{
    TProject *project = open(writeProject(QStringLiteral("find.klp"), 32, 24, 1, false));
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miSelectNone");
    letTimePass(1);
    ASSERT_FALSE(project->isPixelSelectionEnabled());

    QSize firstSize;
    QStringList firstCut;
    findCommands([&](TDlgFindKeyboardShortCuts &dialog) {
        firstSize = dialog.size();
        firstCut = cutColumns(dialog);
        QTest::keyClicks(dialog.editShortcutFilter, QStringLiteral("select all"));
        QTest::keyClick(dialog.editShortcutFilter, Qt::Key_Return);
    });
    ASSERT_TRUE(firstSize.isValid());
    EXPECT_TRUE(firstCut.isEmpty()) << firstCut.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(project->isPixelSelectionEnabled()) << "the command found did not run";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QSize size;
        QStringList cut;
        findCommands([&](TDlgFindKeyboardShortCuts &dialog) {
            size = dialog.size();
            cut = cutColumns(dialog);
            QTest::keyClicks(dialog.editShortcutFilter, QStringLiteral("select none"));
            QTest::keyClick(dialog.editShortcutFilter, Qt::Key_Return);
        });
        EXPECT_EQ(size, firstSize);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1String(", ")).toStdString();
    }
}

// M is the key of the zoom tool and of the rectangle and oval selections: the question lists the
// three, and the one chosen keeps the key (with the tool that shares its cycle) and runs.
TEST_F(ShortcutWindowsTest, TheQuestionAboutAKeyUsedTwiceListsEveryCommandWithIt)
{
    ASSERT_NE(open(writeProject(QStringLiteral("keys.klp"), 32, 24, 1, false)), nullptr);
    TKeyboardShortcuts &keys = *keyboardShortcuts();
    const char *const sharing[] = {"shortCutZoomTool", "shortCutRectangularSelection", "shortCutOvalSelection"};
    QStringList captions;
    for (const char *name : sharing) {
        const TKeyboardShortcut entry = keys.findByName(QString::fromLatin1(name));
        ASSERT_EQ(entry.shortCut, TShortCut('M')) << name;
        captions << entry.fullHierarchyCaption;
    }

    QStringList offered;
    FAnswerer.answerOnce("TDlgChooseDuplicatedKeyboardShortcut", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgChooseDuplicatedKeyboardShortcut &>(window);
        for (QRadioButton *choice : dialog.findChildren<QRadioButton *>())
            if (choice->isVisible())
                offered << choice->text();
        for (QRadioButton *choice : dialog.findChildren<QRadioButton *>())
            if (choice->text() == captions[2])
                choice->click();
        dialog.btnOk->click();
    });
    focusMainWindow();
    type({}, 'm');
    EXPECT_TRUE(serveUntil([&] { return !offered.isEmpty() && !QApplication::activeModalWidget(); }))
        << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    letTimePass();
    offered.sort();
    captions.sort();
    EXPECT_EQ(offered, captions);
    // The oval selection keeps M with the rectangle selection of its cycle; the zoom tool lost it.
    EXPECT_EQ(keys.findByName(QStringLiteral("shortCutOvalSelection")).shortCut, TShortCut('M'));
    EXPECT_EQ(keys.findByName(QStringLiteral("shortCutRectangularSelection")).shortCut, TShortCut('M'));
    EXPECT_EQ(keys.findByName(QStringLiteral("shortCutZoomTool")).shortCut, scNone);
    EXPECT_FALSE(keys.hasDuplicate('M'));
    const TToolIdentifier tool = toolManager()->getActiveTool(true)->getId();
    EXPECT_TRUE(tool == tlOvalSelection || tool == tlRectangleSelection) << int(tool);
}

// With the Menu key given to a command, the key runs it in the main window; in a dialog's text
// field, where the main window's keys do not work, the Menu key opens the field's own context
// menu, and Shift+F10 does there what it does without such a command.
TEST_F(ShortcutWindowsTest, AMenuKeyCommandLeavesTheContextMenusOfDialogsAlone)
{
    TProject *project = open(writeProject(QStringLiteral("menu.klp"), 32, 24, 1, false));
    ASSERT_NE(project, nullptr);
    ASSERT_NE(FInput.keyCode(xkMenu), 0) << "the server's keyboard has no Menu key";
    // The menus the key opens in the search's text field.
    const auto menusOpenedBy = [&](std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t key) {
        TMenuWatch watch;
        bool fieldFocused = false;
        findCommands([&](TDlgFindKeyboardShortCuts &dialog) {
            const TAnswererHold hold(FAnswerer);
            fieldFocused = serveUntil([&] { return dialog.editShortcutFilter->hasFocus(); });
            type(modifiers, key);
            // A menu opens before the key is let go, or not at all.
            serveUntil([&] { return watch.menusShown > 0 || watch.fieldReleases > 0; });
            if (watch.lastMenu)
                watch.lastMenu->close();
            letTimePass(1);
            dialog.reject();
        });
        EXPECT_TRUE(fieldFocused);
        return watch.menusShown;
    };
    const int shiftF10Without = menusOpenedBy({xkShiftL}, xkF10);

    giveKey("miSelectAll", TShortCut(0x5D));
    ASSERT_TRUE(keyboardShortcuts()->requiresExtraKeyUsage());
    EXPECT_EQ(menusOpenedBy({}, xkMenu), 1) << "the text field's context menu did not open";
    EXPECT_EQ(menusOpenedBy({xkShiftL}, xkF10), shiftF10Without);

    // In the main window the Menu key runs its command and opens nothing.
    FForm->triggerItem("miSelectNone");
    letTimePass(1);
    ASSERT_FALSE(project->isPixelSelectionEnabled());
    TMenuWatch watch;
    focusMainWindow();
    type({}, xkMenu);
    EXPECT_TRUE(serveUntil([&] { return project->isPixelSelectionEnabled(); }));
    letTimePass();
    EXPECT_EQ(watch.menusShown, 0);
}

namespace {

// The layers window's opacity field keeps its keys as a dialog's text field does: with the Menu
// key given to a command, the key opens the field's own context menu there and runs nothing.
TEST_F(ShortcutWindowsTest, TheMenuKeyInTheLayersOpacityFieldOpensTheFieldsMenu)
{
    TProject *project = open(writeProject(QStringLiteral("opacity.klp"), 32, 24, 1, false));
    ASSERT_NE(project, nullptr);
    ASSERT_NE(FInput.keyCode(xkMenu), 0) << "the server's keyboard has no Menu key";
    showEveryToolWindow();
    auto *layers = qobject_cast<TDlgLayers *>(FForm->layoutWindow(TAppWindowPositions::wiLayers));
    ASSERT_NE(layers, nullptr);
    ASSERT_TRUE(layers->isVisible());
    giveKey("miSelectAll", TShortCut(0x5D));
    ASSERT_TRUE(keyboardShortcuts()->requiresExtraKeyUsage());
    FForm->triggerItem("miSelectNone");
    letTimePass(1);
    ASSERT_FALSE(project->isPixelSelectionEnabled());

    FInput.focus(*layers);
    ASSERT_TRUE(serveUntil([&] { return layers->isActiveWindow(); }));
    layers->spinEditOpacity->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(serveUntil([&] { return layers->spinEditOpacity->hasFocus(); }));
    letTimePass(1);
    const int opacity = layers->spinEditOpacity->value();

    TMenuWatch menus;
    type({}, xkMenu);
    // The menu opens once the key's press is through (the program's answerer closes it again).
    EXPECT_TRUE(serveUntil([&] { return menus.menusShown > 0; })) << "the opacity field's context menu did not open";
    letTimePass();
    EXPECT_EQ(menus.menusShown, 1);
    EXPECT_FALSE(project->isPixelSelectionEnabled()) << "the main window's command ran from the field";
    EXPECT_EQ(layers->spinEditOpacity->value(), opacity);
}

} // namespace
