#pragma once

#include "core/ShortCut.h"
#include "mainwindow/ShortcutDispatch.h"

#include <QMenuBar>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

// The name of the dynamic property that carries an action's shortcut code (int; absent or 0: none).
inline constexpr char shortCutCodeProperty[] = "shortCutCode";

// The shortcut code an action carries; scNone without one.
TShortCut actionShortCut(const QAction *action);

// The main menu. Qt's own shortcut matching never fires its actions: the main window's key
// decision calls IsShortCut, which finds the item carrying the key and clicks it through its
// parents, so that a menu that rebuilds its items when it is opened has done so before the item
// is clicked.
class TFixedMainMenu : public QMenuBar {
    Q_OBJECT

public:
    // How a click through the parents ended.
    enum TClickResult : uint8_t {
        crDisabled,
        crClicked,
        // A parent's click took the key away from the item found (rebuilt or moved it).
        crShortcutMoved,
        // After a parent's click no item carries the key any more.
        crShortcutFreed,
        // The click threw; the exception went to the exception handler.
        crFailed
    };

    explicit TFixedMainMenu(QWidget *parent = nullptr);
    ~TFixedMainMenu() override;

    // Clicks the item carrying the shortcut; true when one was found (even a disabled one, which
    // is not clicked) or when the menu was destroyed by the click.
    bool IsShortCut(TShortCut shortCut);

    // The first item (depth first, in menu order) whose shortcut code is the given one.
    QAction *FindItem(TShortCut shortCut) const;
    // The item whose submenu holds the action; null for a top-level item or one not in this menu.
    QAction *parentItem(const QAction *action) const;

    // Where an exception thrown by a command clicked through a shortcut goes; without a handler
    // it is logged. The click search ends either way.
    static void setClickExceptionHandler(std::function<void(const std::exception &)> handler);

private:
    TClickResult clickWithParents(QAction *item, int32_t level, QPointer<QAction> &clicked);
    // Clicks one item: a submenu announces it is about to show (where menus rebuild their
    // items), a command is triggered.
    void clickItem(QAction *item);
    bool shortcutItemStillCarriesKey() const;
    bool isInMenu(const QAction *action) const;

    TShortCut FShortCut = scNone;
    // The item found carrying the key; becomes null when a click deletes it.
    QPointer<QAction> FShortcutItem;
};

// The shortcut of a key press (its key with Shift, Ctrl and Alt). A modifier pressed alone counts
// with its own modifier, as the shortcut set stores it (Ctrl alone: Ctrl + the Ctrl key).
TShortCut shortCutOfKeyEvent(const QKeyEvent &event);

// The parts of the key decision's context that the key press and the focused control give: the
// ready flag, the key and its repeat, the shortcut, edit and tab-stop focus and the held mouse
// buttons. The caller adds the tool, framework, duplicate and tool-window parts.
TShortcutKeyContext keyContextOfEvent(const QKeyEvent &event, const QWidget *focusWidget, bool applicationReady);

// Whether the widget takes typed text (line edits, text edits, spin boxes, editable combo boxes).
bool isEditControl(const QWidget *widget);
// Whether the key is one of a text field's own editing keys as the desktop defines them (select
// all, copy, cut, paste, undo, redo, deleting by word or line).
bool isTextEditingKey(const QKeyEvent &event);
// Whether the widget is reached with the Tab key (and thus uses Space and the arrows itself).
bool isTabStopControl(const QWidget *widget);

// Whether the action and every item above it in its menus is enabled (a hidden item counts as
// enabled unless it was disabled).
bool isMenuItemEnabledWithParents(const QAction *action);
// Whether something is connected to the action's triggered signal.
bool hasClickHandler(const QAction *action);
