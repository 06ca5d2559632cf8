#pragma once

#include "core/ShortCut.h"

#include <QString>

#include <cstdint>
#include <span>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

enum TMainMenuItemFlag : uint8_t {
    mifSeparator = 0x01,
    mifCheckable = 0x02,
    // Checked at start (radio items: the one of the group that starts checked).
    mifChecked = 0x04,
    // Not shown (and so not gathered into the shortcut list) until something shows it.
    mifHidden = 0x08,
    // A root that is a pop-up menu of the main window, not a menu of the menu bar.
    mifPopup = 0x10,
};

// One row of the main window's menu table. Rows come in menu order; a row's parent is an earlier
// row (empty for the top-level menus and the pop-up roots). A row that a later row names as its
// parent becomes a submenu.
struct TMainMenuItemDefinition {
    // The object name of the action (for a submenu: of its QMenu and its menuAction); empty for
    // an unnamed separator.
    const char *name;
    const char *parentName;
    // English caption with "&" accelerator marks; "-" for a separator.
    const char *caption;
    // The designed default key; scNone for none.
    TShortCut shortCut;
    uint8_t flags;
    // Checkable items of one non-zero group within one menu exclude each other.
    uint8_t radioGroup;
    // -1: the submenu's items stay out of the shortcut list (they are built at run time);
    // 1: the level is left out of menu paths.
    int8_t tag;
    // Non-zero on a submenu whose items' keys are scoped apart from the main menu's (the keys of
    // a tool window, which act only while that window is active).
    uint8_t groupIndex;
};

// Every item of the main menu, the hidden shortcut menu and the main window's pop-up menus.
std::span<const TMainMenuItemDefinition> mainMenuDefinition();
// The row of that name; nullptr when there is none.
const TMainMenuItemDefinition *findMainMenuDefinition(const QString &name);

// Names of the dynamic properties the builder sets (besides the shortcut code property of the
// main menu): the tag and the group index the shortcut list reads.
inline constexpr char menuTagProperty[] = "menuTag";
inline constexpr char menuGroupIndexProperty[] = "menuGroupIndex";

// Builds the 15 menus of the menu bar with all their items. Every action is a child of the owner
// and starts disabled; top-level menus and submenus start enabled. Keys are shown on the actions
// but never fire them by themselves: the main window's key decision triggers them.
void buildMainMenu(QMenuBar &menuBar, QWidget &owner);
// Fills a pop-up menu of the table (popupMenuBrushTips, PopupMenuProjectTab, ...) the same way;
// the menu takes the popup's name. False for a name that is no pop-up root.
bool buildMainMenuPopup(QMenu &menu, QWidget &owner, const QString &popupName);

// The action of that object name anywhere in the menu bar's menus (a submenu answers its
// menuAction); nullptr when there is none.
QAction *findMenuAction(const QMenuBar &menuBar, const QString &name);
QAction *findMenuAction(const QMenu &menu, const QString &name);

// Sets an action's shortcut code and the key it shows (an empty key for scNone).
void setActionShortCut(QAction &action, TShortCut shortCut);
