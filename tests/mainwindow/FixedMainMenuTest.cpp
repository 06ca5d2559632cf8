#include "mainwindow/ui/FixedMainMenu.h"

#include "core/WidgetTestApplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace {

constexpr TShortCut ctrlN = 'N' | scCtrl;
constexpr TShortCut keyK = 'K';

void giveKey(QAction *action, TShortCut shortCut)
{
    action->setProperty(shortCutCodeProperty, int(shortCut));
}

// File (New Ctrl+N, Export > Tiles K), a hidden list of shortcut items; every click is logged.
class FixedMainMenuTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FOwner = std::make_unique<QWidget>();
        FMenu = new TFixedMainMenu(FOwner.get());
        FFile = addMenu(FMenu, "miFile");
        FNew = addCommand(FFile, "miNewProject", ctrlN);
        FExport = addSubmenu(FFile, "miExport");
        FTiles = addCommand(FExport, "miExportTiles", keyK);
        FOther = addMenu(FMenu, "miOtherShortcuts");
        FOther->menuAction()->setVisible(false);
        FCancel = addCommand(FOther, "shortCutCancelOperation", 27);
    }

    void TearDown() override
    {
        TFixedMainMenu::setClickExceptionHandler({});
        FOwner.reset();
        WidgetTestFixture::TearDown();
    }

    QMenu *addMenu(QMenuBar *bar, const char *name)
    {
        auto *menu = new QMenu(QString::fromLatin1(name), FOwner.get());
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        watchShowing(menu);
        bar->addMenu(menu);
        return menu;
    }

    QMenu *addSubmenu(QMenu *parent, const char *name)
    {
        auto *menu = new QMenu(QString::fromLatin1(name), FOwner.get());
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        watchShowing(menu);
        parent->addMenu(menu);
        return menu;
    }

    QAction *addCommand(QMenu *menu, const char *name, TShortCut shortCut)
    {
        auto *action = new QAction(QString::fromLatin1(name), FOwner.get());
        action->setObjectName(QString::fromLatin1(name));
        giveKey(action, shortCut);
        QObject::connect(action, &QAction::triggered, FOwner.get(),
                         [this, action] { FLog.append(QStringLiteral("run ") + action->objectName()); });
        menu->addAction(action);
        return action;
    }

    void watchShowing(QMenu *menu)
    {
        QObject::connect(menu, &QMenu::aboutToShow, FOwner.get(),
                         [this, menu] { FLog.append(QStringLiteral("show ") + menu->menuAction()->objectName()); });
    }

    std::unique_ptr<QWidget> FOwner;
    TFixedMainMenu *FMenu = nullptr;
    QMenu *FFile = nullptr;
    QAction *FNew = nullptr;
    QMenu *FExport = nullptr;
    QAction *FTiles = nullptr;
    QMenu *FOther = nullptr;
    QAction *FCancel = nullptr;
    QStringList FLog;
};

TEST_F(FixedMainMenuTest, ClicksThroughTheParentsBeforeTheCommand)
{
    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(FLog, (QStringList{"show miFile", "show miExport", "run miExportTiles"}));

    FLog.clear();
    EXPECT_TRUE(FMenu->IsShortCut(27)) << "items of the hidden menu carry keys too";
    EXPECT_EQ(FLog, (QStringList{"show miOtherShortcuts", "run shortCutCancelOperation"}));

    FLog.clear();
    EXPECT_FALSE(FMenu->IsShortCut('Q'));
    EXPECT_FALSE(FMenu->IsShortCut(scNone));
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(FixedMainMenuTest, DisabledItemOrParentIsFoundButNotClicked)
{
    FTiles->setEnabled(false);
    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(FLog, (QStringList{"show miFile", "show miExport"}));

    FTiles->setEnabled(true);
    FExport->menuAction()->setEnabled(false);
    FLog.clear();
    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(FLog, (QStringList{"show miFile"}));
}

struct TRebuildCase {
    const char *what;
    // The old item is freed with its submenu, or only taken out of the menu (still carrying
    // the key).
    bool freeOldItem;
};
// The case's what in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TRebuildCase &c, std::ostream *out)
{
    *out << c.what;
}

class FixedMainMenuRebuildTest : public FixedMainMenuTest, public ::testing::WithParamInterface<TRebuildCase> {};

// The File menu rebuilds its Export submenu every time it is opened: the item found before the
// click is no longer in the menu, and the key is on the new item.
TEST_P(FixedMainMenuRebuildTest, RebuiltSubmenuStillGetsTheKeyAfterTheParentClick)
{
    QObject::connect(FFile, &QMenu::aboutToShow, FOwner.get(), [this] {
        FFile->removeAction(FExport->menuAction());
        delete FExport;
        if (GetParam().freeOldItem)
            delete FTiles;
        FExport = addSubmenu(FFile, "miExport");
        FTiles = addCommand(FExport, "miExportTilesRebuilt", keyK);
    });

    EXPECT_TRUE(FMenu->IsShortCut(keyK)) << GetParam().what;
    EXPECT_EQ(FLog, (QStringList{"show miFile", "show miExport", "run miExportTilesRebuilt"})) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedMainMenuRebuildTest,
                         ::testing::Values(TRebuildCase{"old item freed", true},
                                           TRebuildCase{"old item kept outside the menu", false}));

TEST_F(FixedMainMenuTest, KeyMovedToAnotherItemByTheParentClickRunsThatItem)
{
    QAction *other = nullptr;
    QObject::connect(FFile, &QMenu::aboutToShow, FOwner.get(), [this, &other] {
        if (other)
            return;
        giveKey(FTiles, scNone);
        other = addCommand(FFile, "miImportTiles", keyK);
    });

    // The new item sits directly in File: the search starts again from it.
    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(FLog, (QStringList{"show miFile", "show miFile", "run miImportTiles"}));
}

TEST_F(FixedMainMenuTest, KeyFreedByTheParentClickRunsNothing)
{
    QObject::connect(FFile, &QMenu::aboutToShow, FOwner.get(), [this] { giveKey(FTiles, scNone); });

    FMenu->IsShortCut(keyK);
    EXPECT_FALSE(FLog.contains(QStringLiteral("run miExportTiles")));
}

// A command that rebuilds its own menu (deleting itself) must still run once, not again on the
// new item that carries its key.
TEST_F(FixedMainMenuTest, CommandThatReplacesItsOwnItemRunsOnce)
{
    QObject::connect(FTiles, &QAction::triggered, FOwner.get(), [this] {
        FExport->removeAction(FTiles);
        delete FTiles;
        FTiles = addCommand(FExport, "miExportTiles", keyK);
    });

    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(FLog.count(QStringLiteral("run miExportTiles")), 1);
}

struct TDestroyCase {
    const char *what;
    bool inParentClick;
};
// The case's what in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TDestroyCase &c, std::ostream *out)
{
    *out << c.what;
}

class FixedMainMenuDestroyTest : public FixedMainMenuTest, public ::testing::WithParamInterface<TDestroyCase> {};

// The window that owns the menu closes during the click (the command closes it, or a menu
// handler does): the search stops without touching the freed menu.
TEST_P(FixedMainMenuDestroyTest, ClickThatDestroysTheMenuStopsSafely)
{
    const auto destroy = [this] { FOwner.reset(); };
    if (GetParam().inParentClick)
        QObject::connect(FFile, &QMenu::aboutToShow, FFile, destroy, Qt::DirectConnection);
    else
        QObject::connect(FTiles, &QAction::triggered, FTiles, destroy, Qt::DirectConnection);

    EXPECT_TRUE(FMenu->IsShortCut(keyK)) << GetParam().what;
    EXPECT_EQ(FOwner, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedMainMenuDestroyTest,
                         ::testing::Values(TDestroyCase{"command closes the window", false},
                                           TDestroyCase{"menu handler closes the window", true}));

TEST_F(FixedMainMenuTest, ExceptionOfACommandGoesToTheHandlerAndEndsTheSearch)
{
    QStringList caught;
    TFixedMainMenu::setClickExceptionHandler([&caught](const std::exception &error) {
        caught.append(QString::fromUtf8(error.what()));
    });
    // Thrown by the submenu's rebuild: the command below it must not run.
    QObject::connect(FExport, &QMenu::aboutToShow, FOwner.get(), [] { throw std::runtime_error("disk full"); });

    EXPECT_TRUE(FMenu->IsShortCut(keyK));
    EXPECT_EQ(caught, QStringList{QStringLiteral("disk full")});
    EXPECT_FALSE(FLog.contains(QStringLiteral("run miExportTiles")));
    // The menu keeps working.
    FLog.clear();
    EXPECT_TRUE(FMenu->IsShortCut(ctrlN));
    EXPECT_TRUE(FLog.contains(QStringLiteral("run miNewProject")));
}

TEST_F(FixedMainMenuTest, ParentsEnabledAndClickHandler)
{
    EXPECT_TRUE(isMenuItemEnabledWithParents(FTiles));
    FFile->menuAction()->setEnabled(false);
    EXPECT_FALSE(isMenuItemEnabledWithParents(FTiles));
    EXPECT_FALSE(isMenuItemEnabledWithParents(FExport->menuAction()));
    EXPECT_TRUE(isMenuItemEnabledWithParents(FCancel));

    FCancel->setEnabled(false);
    EXPECT_FALSE(isMenuItemEnabledWithParents(FCancel)) << "disabled while hidden";
    EXPECT_FALSE(FOther->menuAction()->isVisible()) << "reading the state left the hidden menu shown";

    // An item in menus, a group and a tool bar, with nothing connected, has no handler of its
    // own even though they all watch its signal.
    auto *bare = new QAction(QStringLiteral("bare"), FOwner.get());
    FOther->addAction(bare);
    FFile->addAction(bare);
    auto *group = new QActionGroup(FOwner.get());
    group->addAction(bare);
    auto *toolBar = new QToolBar(FOwner.get());
    toolBar->addAction(bare);
    EXPECT_FALSE(hasClickHandler(bare));
    QObject::connect(bare, &QAction::triggered, FOwner.get(), [] {});
    EXPECT_TRUE(hasClickHandler(bare));
    EXPECT_TRUE(hasClickHandler(FCancel));
}

TEST(ShortCutOfKeyEvent, ModifierAloneCountsWithItself)
{
    struct TCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TShortCut expected;
    };
    const TCase cases[] = {
        {Qt::Key_Control, Qt::NoModifier, 0x11 | scCtrl},
        {Qt::Key_Alt, Qt::NoModifier, 0x12 | scAlt},
        {Qt::Key_Shift, Qt::ShiftModifier, 0x10 | scShift},
        {Qt::Key_N, Qt::ControlModifier, ctrlN},
        {Qt::Key_F24, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, 0x87 | scCtrl | scShift | scAlt},
    };
    for (const TCase &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(shortCutOfKeyEvent(event), c.expected) << c.key;
    }
}

TEST(FocusedControlKinds, EditAndTabStopControls)
{
    ASSERT_NE(widgetTestApplication(), nullptr);
    QWidget window;
    auto *line = new QLineEdit(&window);
    auto *memo = new QPlainTextEdit(&window);
    auto *spin = new QSpinBox(&window);
    auto *fixedCombo = new QComboBox(&window);
    auto *editableCombo = new QComboBox(&window);
    editableCombo->setEditable(true);
    auto *button = new QPushButton(&window);
    auto *check = new QCheckBox(&window);
    auto *label = new QLabel(&window);

    for (QWidget *edit : {static_cast<QWidget *>(line), static_cast<QWidget *>(memo), static_cast<QWidget *>(spin),
                          static_cast<QWidget *>(editableCombo)})
        EXPECT_TRUE(isEditControl(edit)) << edit->metaObject()->className();
    for (QWidget *other : {static_cast<QWidget *>(fixedCombo), static_cast<QWidget *>(button),
                           static_cast<QWidget *>(label), static_cast<QWidget *>(nullptr)})
        EXPECT_FALSE(isEditControl(other));

    EXPECT_TRUE(isTabStopControl(button));
    EXPECT_TRUE(isTabStopControl(check));
    EXPECT_FALSE(isTabStopControl(label));
    button->setFocusPolicy(Qt::ClickFocus);
    EXPECT_FALSE(isTabStopControl(button));
}

} // namespace

namespace {

// The key press and the focused control decide together: Space types a space in an edit field
// and presses a focused button, but is a shortcut over a control that takes no keys.
TEST(KeyContextOfEvent, FocusedControlDecidesSpaceAndLetters)
{
    ASSERT_NE(widgetTestApplication(), nullptr);
    QWidget toolBar;
    auto *edit = new QLineEdit(&toolBar);
    auto *button = new QPushButton(&toolBar);
    auto *label = new QLabel(&toolBar);

    struct TCase {
        const char *what;
        QWidget *focus;
        Qt::Key key;
        bool ready;
        TShortcutDecision expected;
    };
    const TCase cases[] = {
        {"Space in an edit field", edit, Qt::Key_Space, true, sdNotShortCut},
        {"letter in an edit field", edit, Qt::Key_K, true, sdNotShortCut},
        {"Space on a button", button, Qt::Key_Space, true, sdNotShortCut},
        {"letter on a button", button, Qt::Key_K, true, sdSearchMenu},
        {"Space over a label", label, Qt::Key_Space, true, sdSearchMenu},
        {"no focus", nullptr, Qt::Key_Left, true, sdSearchMenu},
        {"before ready", nullptr, Qt::Key_K, false, sdNotShortCut},
    };
    for (const TCase &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
        const TShortcutKeyContext context = keyContextOfEvent(event, c.focus, c.ready);
        EXPECT_EQ(decideShortCut(context).decision, c.expected) << c.what;
    }

    const QKeyEvent repeatedCtrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    const TShortcutKeyContext context = keyContextOfEvent(repeatedCtrl, nullptr, true);
    EXPECT_EQ(context.shortCut, TShortCut(0x11 | scCtrl));
    EXPECT_EQ(decideShortCut(context).decision, sdNotShortCut);
}

// In a field the program's keys still act (the command settles the field's edit first), while the
// field keeps the keys it types and edits with, its own copy and undo among them.
TEST(KeyContextOfEvent, AFieldKeepsItsEditingKeysAndLetsTheProgramsKeysThrough)
{
    ASSERT_NE(widgetTestApplication(), nullptr);
    QWidget toolWindow;
    auto *edit = new QLineEdit(&toolWindow);
    struct TCase {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TShortcutDecision expected;
    };
    const TCase cases[] = {
        {"Ctrl+S saves", Qt::Key_S, Qt::ControlModifier, sdSearchMenu},
        {"Ctrl+Q quits", Qt::Key_Q, Qt::ControlModifier, sdSearchMenu},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, sdSearchMenu},
        {"F1", Qt::Key_F1, Qt::NoModifier, sdSearchMenu},
        {"Ctrl+C copies the text", Qt::Key_C, Qt::ControlModifier, sdNotShortCut},
        {"Ctrl+Z undoes the typing", Qt::Key_Z, Qt::ControlModifier, sdNotShortCut},
        {"Ctrl+V pastes", Qt::Key_V, Qt::ControlModifier, sdNotShortCut},
        {"Ctrl+Left moves by a word", Qt::Key_Left, Qt::ControlModifier, sdNotShortCut},
        {"Shift+K types a capital", Qt::Key_K, Qt::ShiftModifier, sdNotShortCut},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, sdNotShortCut},
    };
    for (const TCase &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        const TShortcutKeyContext context = keyContextOfEvent(event, edit, true);
        EXPECT_EQ(decideShortCut(context).decision, c.expected) << c.what;
    }
}

} // namespace
