#pragma once

#include "core/ShortCut.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class IKeyboardShortcutLookup;

// In a tool window's list of claimed shortcuts: every key belongs to that window.
constexpr TShortCut allShortcutsClaimed = 0xFFFF;

// Ctrl+Shift+Alt+F24: lent for a moment to a command that has neither a click handler nor a key,
// so that it can be run from the shortcut search as if its key had been pressed.
constexpr TShortCut temporaryExecutionShortCut = 0x87 | scCtrl | scShift | scAlt;
// How long the loan lasts (the main window's reset timer).
constexpr int temporaryShortcutResetInterval = 1000;

// The active tool window claimed the shortcut (or every key) for its own shortcut handling.
bool isWindowSpecificShortCut(const std::vector<TShortCut> &windowSpecificShortcuts, TShortCut shortCut);

// The active tool window as the key decision sees it.
enum TToolWindowState : uint8_t {
    twsNone,
    // Embedded into the main window: it gets the keys it claimed.
    twsDocked,
    // A window of its own: its keys are its own business, not the main window's.
    twsFloating
};

// Everything the main window's key decision looks at for one key press; the main window fills it
// for the press at hand (the shortcut being that press's key with its Shift, Ctrl and Alt).
struct TShortcutKeyContext {
    bool applicationReady = false;
    // The virtual-key code of the pressed key and whether the press is an auto-repeat.
    uint16_t virtualKey = 0;
    bool autoRepeat = false;
    TShortCut shortCut = scNone;

    // A temporary tool (held-key pipette, mover, ...) is active and whether the active tool uses
    // the shortcut itself.
    bool temporaryToolActive = false;
    bool activeToolUsesShortCut = false;
    // The drawing framework uses the shortcut, and the key its temporary-shortcut processor holds.
    bool frameworkUsesShortCut = false;
    TShortCut heldTemporaryShortCut = scNone;

    // The current shortcut set gives this shortcut to two commands.
    bool hasDuplicate = false;

    // Borrowed: the shortcuts the active tool window claimed (may hold allShortcutsClaimed).
    const std::vector<TShortCut> *windowSpecificShortcuts = nullptr;
    TToolWindowState toolWindow = twsNone;

    // The focused control is an edit control, resp. one reached with Tab. A field keeps the keys
    // it types and edits with; keys with Ctrl or Alt beyond those, and the function keys, are the
    // program's there too.
    bool focusInEditControl = false;
    bool focusOnTabStop = false;
    // The key is one of a text field's own editing keys (select all, copy, cut, paste, undo,
    // redo as the desktop defines them).
    bool textEditingKey = false;

    bool mouseButtonDown = false;
    // Borrowed: the shortcuts that still act while a mouse button is held.
    const std::vector<TShortCut> *allowedWhenMouseDown = nullptr;
    // The drawing framework's key that changes what the mouse buttons do; it acts while a
    // button is held.
    TShortCut mouseButtonBehaviorShortCut = scNone;
};

enum TShortcutDecision : uint8_t {
    // Not a shortcut: the key goes on to the focused control.
    sdNotShortCut,
    // Two commands share the key: ask the user which one keeps it, then post the key again.
    // The press itself is not a shortcut.
    sdAskDuplicate,
    // The docked tool window's own shortcut handling decides.
    sdToolWindow,
    // Search the main menu for the item with the shortcut and click it.
    sdSearchMenu
};

struct TShortcutDecisionResult {
    TShortcutDecision decision = sdNotShortCut;
    // The active temporary tool is to be released (the key is not one of its keys). Holds
    // whatever the decision is.
    bool releaseTemporaryTool = false;
    // The shortcut reached the stage that records the last used shortcut.
    bool recordAsLatest = false;
};

// The main window's decision for a key press, in the order that keeps the held-key tools and the
// drawing framework first, then a text field's own editing keys, duplicates, the docked tool
// window, focused controls, the held mouse button and last the menus.
TShortcutDecisionResult decideShortCut(const TShortcutKeyContext &context);

// The names of the shortcuts that still act while a mouse button is held (colour, brush size,
// view movement and other adjustments made in the middle of a stroke).
const QStringList &allowedShortcutNamesWhenMouseDown();
// Their keys as the lookup assigns them now; names without a key are left out.
std::vector<TShortCut> shortcutsAllowedWhenMouseDown(const IKeyboardShortcutLookup &lookup);

// What running an entry chosen in the shortcut search does.
enum TFoundShortcutRun : uint8_t {
    // Trigger its menu item: it has a handler of its own.
    fsrClickItem,
    // Send its key as input: someone who watches for that key carries it out.
    fsrSendShortCut,
    // It has neither: lend it temporaryExecutionShortCut, send that, take it back a second later.
    fsrSendTemporaryShortCut
};
TFoundShortcutRun chooseFoundShortcutRun(bool itemHasClickHandler, TShortCut shortCut);
