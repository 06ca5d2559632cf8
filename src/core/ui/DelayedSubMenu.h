#pragma once

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QTimer;
class QWidget;

// Turns a held mouse press on a button into the opening of a pop-up menu beside it, so that one
// button both acts on a click and offers a menu of alternatives after a press of 200 ms. Idle
// (timer stopped, nothing stored) or armed (timer running, menu and control stored). UI thread.
class TDelayedSubMenuHandler {
public:
    static constexpr int subMenuOpenDelay = 200; // ms

    // Shows the menu with its top-left corner at a screen position and returns when it closes.
    using TMenuPopupMethod = std::function<void(QMenu *menu, const QPoint &screenPosition)>;

    TDelayedSubMenuHandler();
    ~TDelayedSubMenuHandler();
    TDelayedSubMenuHandler(const TDelayedSubMenuHandler &) = delete;
    TDelayedSubMenuHandler &operator=(const TDelayedSubMenuHandler &) = delete;

    // Arms the opening; a timer that already runs keeps running (the first arming's 200 ms count),
    // but the latest control and menu win. Both are borrowed.
    void enableSubMenuDelayedOpen(QWidget *initiatingControl, QMenu *menuToUse);
    // Disarms, except while the menu is being opened (the release sent to the button before the
    // menu opens must not cancel it).
    void disableSubMenuDelayedOpen();

    // The timer's work: releases the button and opens the menu at the button's top-right corner.
    // Public so that the owner (and tests) can run it without waiting for the timer.
    void subMenuOpenTimerFired();

    // Replaces QMenu::exec (tests show nothing); an empty method restores it.
    void setMenuPopupMethod(TMenuPopupMethod method) { FMenuPopupMethod = std::move(method); }

    bool isArmed() const;
    QTimer *subMenuOpenTimer() const { return FSubMenuOpenTimer.get(); }
    QMenu *subMenuToOpenDelayed() const { return FSubMenuToOpenDelayed; }
    QWidget *subMenuOpeningControl() const { return FSubMenuOpeningControl; }
    bool menuOpeningInProgress() const { return FMenuOpeningInProgess; }

private:
    std::unique_ptr<QTimer> FSubMenuOpenTimer;
    // Guarded: a button or menu freed while armed must not be touched when the timer fires.
    QPointer<QMenu> FSubMenuToOpenDelayed;
    QPointer<QWidget> FSubMenuOpeningControl;
    bool FMenuOpeningInProgess = false;
    TMenuPopupMethod FMenuPopupMethod;
};

// The top-level menus whose direct entries a TMenuStateController handles.
using TMenuItemArray = std::vector<QMenu *>;

// Remembers the enabled state of the entries of given menus, disables them, and later gives every
// entry back its remembered state, so that locking the menus (no project open, a tool to finish)
// does not lose which entries were disabled for reasons of their own.
class TMenuStateController {
public:
    TMenuStateController() = default;
    TMenuStateController(const TMenuStateController &) = delete;
    TMenuStateController &operator=(const TMenuStateController &) = delete;

    // Stores each direct entry's enabled state (overwriting an older one). Hidden entries are
    // passed over: neither stored nor disabled.
    void storeSubMenuEntryStates(const TMenuItemArray &menuItems);
    // The same, disabling each entry after storing it.
    void storeSubMenuEntryStatesAndDisable(const TMenuItemArray &menuItems);
    // Gives each direct entry with a stored state that state; others stay as they are. The
    // stored states are kept.
    void restoreSubMenuEntryStates(const TMenuItemArray &menuItems);
    // Replaces the stored state of an entry that has one (an entry whose command arrives while its
    // menu is locked must come back enabled); false when the entry has no stored state.
    bool replaceStoredState(const QAction *entry, bool enabled);

    bool isEmpty() const { return FMenuStates.isEmpty(); }

private:
    void store(const TMenuItemArray &menuItems, bool disable);

    QHash<const QAction *, bool> FMenuStates;
};
