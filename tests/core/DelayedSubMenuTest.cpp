/*
 * Arms, disarms and fires a delayed submenu opener, then stores, disables and restores the entry
 * states of plain menus. The opener's popup method is replaced by a recorder, so no real menu is
 * opened and each popup call becomes an entry in a list. Most opener tests call the timer's slot
 * by hand instead of waiting; only the last one lets the event loop fire it. The menu state tests
 * need no window, because they read and write the entries of the menus directly.
 */
#include "core/ui/DelayedSubMenu.h"

#include "WidgetTestApplication.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One popup call as it looked from inside. The button state has to be sampled at that moment,
// since looking at the button afterwards would not tell what it was while the menu was up.
struct TShownMenu {
    QMenu *menu;
    QPoint position;
    bool buttonDownWhileShown;
};

class DelayedSubMenuTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(200, 200);
        FFirst = new QToolButton(FWindow.get());
        FFirst->setGeometry(10, 20, 32, 32);
        FSecond = new QToolButton(FWindow.get());
        FSecond->setGeometry(10, 60, 32, 32);
        FMenuA = std::make_unique<QMenu>();
        FMenuB = std::make_unique<QMenu>();
        FWindow->show();
        FHandler = std::make_unique<TDelayedSubMenuHandler>();
        // Returning from this method counts as the menu having closed, so a test sees the
        // handler's state after closing as soon as the firing call returns.
        FHandler->setMenuPopupMethod([this](QMenu *menu, const QPoint &position) {
            // The control is asked for during the popup, while the handler still has it. If it is
            // null or not a tool button, the recorded state is simply "not down".
            auto *button = qobject_cast<QToolButton *>(FHandler->subMenuOpeningControl());
            FShown.push_back({menu, position, button && button->isDown()});
            if (onShow)
                onShow();
        });
    }

    void TearDown() override
    {
        // The handler goes first, while the buttons and menus it was given still exist. Destroying
        // the window then deletes both buttons as its children.
        FHandler.reset();
        FWindow.reset();
        WidgetTestFixture::TearDown();
    }

    std::unique_ptr<QWidget> FWindow;
    // Both buttons belong to FWindow. A test may delete one early, because a Qt child leaves its
    // parent when destroyed and is not deleted a second time.
    QToolButton *FFirst = nullptr;
    QToolButton *FSecond = nullptr;
    std::unique_ptr<QMenu> FMenuA;
    std::unique_ptr<QMenu> FMenuB;
    std::unique_ptr<TDelayedSubMenuHandler> FHandler;
    std::vector<TShownMenu> FShown;
    // Runs inside the popup call, after the call has been recorded, so a test can act while a menu
    // is opening. Left empty, it does nothing.
    std::function<void()> onShow;
};

TEST_F(DelayedSubMenuTest, DisarmingBeforeTheTimerFiresKeepsTheMenuShut)
{
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    EXPECT_TRUE(FHandler->isArmed());
    EXPECT_EQ(FHandler->subMenuOpenTimer()->interval(), 200);

    FHandler->disableSubMenuDelayedOpen();
    EXPECT_FALSE(FHandler->isArmed());
    EXPECT_EQ(FHandler->subMenuToOpenDelayed(), nullptr);
    EXPECT_EQ(FHandler->subMenuOpeningControl(), nullptr);

    // A late timer tick (already queued) finds nothing to open.
    FHandler->subMenuOpenTimerFired();
    EXPECT_TRUE(FShown.empty());
}

TEST_F(DelayedSubMenuTest, FiringOpensTheMenuAtTheButtonsTopRightWithTheButtonReleased)
{
    // Pressed on purpose beforehand: otherwise the check for a released button would pass even if
    // the handler never touched it.
    FFirst->setDown(true);
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    FHandler->subMenuOpenTimerFired();

    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].menu, FMenuA.get());
    // The button is 32 pixels wide, so local x = 32 is the column just right of its last pixel,
    // 31. In the window that is (10 + 32, 20) = (42, 20), which is then mapped to the screen.
    EXPECT_EQ(FShown[0].position, FFirst->mapToGlobal(QPoint(32, 0)));
    EXPECT_FALSE(FShown[0].buttonDownWhileShown);
    // Back to idle once the menu has closed.
    EXPECT_FALSE(FHandler->isArmed());
    EXPECT_FALSE(FHandler->menuOpeningInProgress());
    EXPECT_EQ(FHandler->subMenuToOpenDelayed(), nullptr);
}

TEST_F(DelayedSubMenuTest, ASecondArmingWinsWithoutRestartingTheTimer)
{
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    // Restarting a running QTimer registers it anew, so an unchanged id is the sign that the first
    // countdown went on. With the 200 ms delay, arming one button at 0 ms and another at 150 ms
    // opens the second menu at 200 ms, not at 350 ms.
    const int firstTimerId = FHandler->subMenuOpenTimer()->timerId();
    FHandler->enableSubMenuDelayedOpen(FSecond, FMenuB.get());
    EXPECT_EQ(FHandler->subMenuOpenTimer()->timerId(), firstTimerId);

    FHandler->subMenuOpenTimerFired();
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].menu, FMenuB.get());
    EXPECT_EQ(FShown[0].position, FSecond->mapToGlobal(QPoint(32, 0)));
}

TEST_F(DelayedSubMenuTest, ADisarmWhileTheMenuOpensIsIgnored)
{
    bool stillStoredAfterDisarm = false;
    onShow = [this, &stillStoredAfterDisarm] {
        // The release that reaches the button while the menu opens tries to disarm.
        FHandler->disableSubMenuDelayedOpen();
        // Both facts must be read inside the popup, because the handler clears them once it
        // returns. The local captured by reference is still alive then, as firing runs the popup
        // before it returns.
        stillStoredAfterDisarm = FHandler->subMenuToOpenDelayed() == FMenuA.get() &&
                                 FHandler->menuOpeningInProgress();
    };
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    FHandler->subMenuOpenTimerFired();
    EXPECT_TRUE(stillStoredAfterDisarm);
    // The disarm was ignored, yet nothing stays behind: the handler empties itself when the popup
    // returns.
    EXPECT_EQ(FHandler->subMenuToOpenDelayed(), nullptr);
}

TEST_F(DelayedSubMenuTest, AButtonFreedWhileArmedOpensNothing)
{
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    // Only the button goes away; its menu is still alive. The handler therefore has to notice the
    // lost control itself and cannot rely on the menu pointer alone.
    delete FFirst;
    FFirst = nullptr;
    FHandler->subMenuOpenTimerFired();
    EXPECT_TRUE(FShown.empty());
    // Arming again clears the opening flag, so the next menu opens normally.
    FHandler->enableSubMenuDelayedOpen(FSecond, FMenuB.get());
    FHandler->subMenuOpenTimerFired();
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].menu, FMenuB.get());
}

TEST_F(DelayedSubMenuTest, TheTimerOpensTheMenuOnItsOwn)
{
    // Without waiting: a timer due at once, fired by the next pass of the event loop.
    FHandler->subMenuOpenTimer()->setInterval(0);
    FHandler->enableSubMenuDelayedOpen(FFirst, FMenuA.get());
    ASSERT_TRUE(processEventsUntil([this] { return !FShown.empty(); }));
    EXPECT_FALSE(FHandler->isArmed());
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].menu, FMenuA.get());
}

// --- menu states -----------------------------------------------------------------------------------

class MenuStateControllerTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        // The loop runs over pointers to the members, since unique_ptrs cannot be copied into an
        // initializer list. Each menu gets three entries, all enabled and visible.
        for (auto *menu : {&FEdit, &FFrame}) {
            *menu = std::make_unique<QMenu>();
            for (int i = 0; i < 3; ++i)
                (*menu)->addAction(QString::number(i));
        }
    }

    // Reads the effective state in menu order. QAction also reports a hidden entry as disabled, so
    // a false here does not tell which of the two reasons applies.
    static std::vector<bool> states(QMenu &menu)
    {
        std::vector<bool> result;
        for (QAction *action : menu.actions())
            result.push_back(action->isEnabled());
        return result;
    }

    std::unique_ptr<QMenu> FEdit;
    std::unique_ptr<QMenu> FFrame;
    TMenuStateController FController;
};

TEST_F(MenuStateControllerTest, LockingAndUnlockingKeepsEntriesDisabledForTheirOwnReasons)
{
    // One entry is off before the lock. A restore that merely enabled everything would give true,
    // true, true instead of true, false, true.
    FEdit->actions()[1]->setEnabled(false);
    FController.storeSubMenuEntryStatesAndDisable({FEdit.get(), FFrame.get()});
    EXPECT_EQ(states(*FEdit), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(states(*FFrame), (std::vector<bool>{false, false, false}));

    FController.restoreSubMenuEntryStates({FEdit.get(), FFrame.get()});
    EXPECT_EQ(states(*FEdit), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(states(*FFrame), (std::vector<bool>{true, true, true}));
    // Restoring reads the stored states without dropping them, so the controller does not become
    // empty.
    EXPECT_FALSE(FController.isEmpty());
}

TEST_F(MenuStateControllerTest, RestoringTakesTheLatestStoredStateAndLeavesUnknownEntries)
{
    FController.storeSubMenuEntryStates({FEdit.get()});
    FEdit->actions()[0]->setEnabled(false);
    FController.storeSubMenuEntryStates({FEdit.get()}); // the second store wins
    FEdit->actions()[0]->setEnabled(true);
    FFrame->actions()[2]->setEnabled(false); // never stored

    // Entry 0 was stored as enabled, then as disabled, and is enabled now; ending up disabled
    // proves that the later store is used. The other menu has no stored states and keeps its own,
    // and the null menu is skipped.
    FController.restoreSubMenuEntryStates({FEdit.get(), FFrame.get(), nullptr});
    EXPECT_EQ(states(*FEdit), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(states(*FFrame), (std::vector<bool>{true, true, false}));
}

// A hidden entry reads as disabled; a lock taken while it is hidden must not keep it disabled
// once it is shown again (one that was disabled before it was hidden stays disabled).
TEST_F(MenuStateControllerTest, EntriesHiddenWhileLockedComeBackAsTheyWereSet)
{
    QAction *shownLater = FEdit->actions()[0];
    QAction *disabledAndHidden = FEdit->actions()[1];
    disabledAndHidden->setEnabled(false);
    // An earlier lock while both were visible leaves a stored state behind.
    FController.storeSubMenuEntryStatesAndDisable({FEdit.get()});
    FController.restoreSubMenuEntryStates({FEdit.get()});
    // Hiding makes both entries read as disabled, so from here on isEnabled() no longer tells the
    // one that was switched off from the one that was not.
    shownLater->setVisible(false);
    disabledAndHidden->setVisible(false);

    FController.storeSubMenuEntryStatesAndDisable({FEdit.get()});
    FController.restoreSubMenuEntryStates({FEdit.get()});
    // The entries are shown only after the restore, because only a visible entry reveals whether
    // it was explicitly disabled.
    shownLater->setVisible(true);
    disabledAndHidden->setVisible(true);
    EXPECT_TRUE(shownLater->isEnabled());
    EXPECT_FALSE(disabledAndHidden->isEnabled());
    EXPECT_EQ(states(*FEdit), (std::vector<bool>{true, false, true}));
}

TEST_F(MenuStateControllerTest, OnlyDirectEntriesAreHandled)
{
    // The submenu appears in its parent as a single action, and its own entries are not in the
    // parent's list. Disabling that action already blocks the way to them, so the nested entry
    // stays enabled.
    QMenu *sub = FEdit->addMenu(QStringLiteral("sub"));
    QAction *nested = sub->addAction(QStringLiteral("nested"));
    FController.storeSubMenuEntryStatesAndDisable({FEdit.get()});
    EXPECT_FALSE(sub->menuAction()->isEnabled());
    EXPECT_TRUE(nested->isEnabled());
    FController.restoreSubMenuEntryStates({FEdit.get()});
    EXPECT_TRUE(sub->menuAction()->isEnabled());
}

} // namespace
