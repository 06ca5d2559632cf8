#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"

#include <QPointer>

#include <Qt>
#include <cstdint>

class QKeyEvent;
class QObject;
class TAbstractDrawingTablet;

// Keyboard and mouse state as tools and views ask for it, and the program's one pen tablet.
// Escape, Shift, Ctrl and Alt are read from the keyboard at the moment of the call where the
// window system can be asked (X11): a long job that handles no events sees a press made during
// it, and a release that never reached the program cannot leave a key held. The other keys and
// the buttons, and these four where there is no such query, come from a tracker that an
// application-wide event filter feeds (installed by initializeInputUtils); what the window
// system reports on request (QGuiApplication::queryKeyboardModifiers, mouseButtons) is joined to
// it, so a key pressed while another program had the focus still counts. Losing the
// application's focus clears the tracker; a modal window closing sets the tracked Escape, Shift,
// Ctrl and Alt to the real state. Key codes are the virtual-key codes of TShortCut's low byte.
class TInputUtils {
public:
    // Without renew: the current tablet (null before the first renewal and after shutdown).
    // With renew: frees the current one and makes a new Qt tablet driver, whatever tablet type
    // the preferences hold (Qt reads every pen through one interface); its pressure changes go to
    // the shared UI values.
    static TAbstractDrawingTablet *getDrawingTablet(bool renew);

    // Posts a press and release of the shortcut's key, with its modifiers, to the window that
    // has the focus; nothing for 0, an unmapped key or no focus window. Never system-wide input.
    static void sendShortcut(TShortCut shortcut);

    static bool isShiftDown();
    static bool isCtrlDown();
    static bool isAltDown();
    static bool isKeyDown(uint16_t vk);
    // For Shift: Ctrl or Alt held; for Ctrl: Shift or Alt; for Alt: Shift or Ctrl; else false.
    static bool isOtherModifierDown(uint16_t key);
    // Any of Shift, Ctrl, Alt that is in the set and held; false for an empty set.
    static bool isAnyModifierDown(TShiftState shift);
    // An empty set: true without looking at the keys; else each of Shift, Ctrl, Alt is held
    // exactly when it is in the set.
    static bool isExactModifierState(TShiftState shift);
    // The shortcut's key is held and its modifiers exactly (none of Shift, Ctrl, Alt for a plain
    // key); false for 0.
    static bool isShortCutDown(TShortCut shortcut);
    static bool isEscapeDown();
    static bool isAnyMouseButtonDown();
    static bool isMiddleMouseButtonDown();
    static TExtendedMouseButton toExtendedMouseButton(Qt::MouseButton button);
    // The virtual-key code of a key event, as the held-key tracker records it: number-pad keys
    // keep their own codes (the pad's "*" is 106, not the "8" its character shares), the 102nd
    // key is told by its native key code, and Shift, Ctrl and Alt (AltGr too) are keys of their
    // own; 0 for a key without a code.
    static uint16_t virtualKeyOf(const QKeyEvent &event);

    // Sends a press (down) or release of key to the window while the held modifiers and mouse
    // buttons read as shift (Shift, Alt, Ctrl, ssLeft, ssRight, ssMiddle count), then restores
    // the tracked state. A window that is gone (null) gets nothing and nothing changes.
    // extended (a key of the extended block) has no counterpart in Qt's events and is ignored.
    static void postKeyMessage(const QPointer<QObject> &window, uint16_t key, TShiftState shift, bool extended,
                               bool down);

    // Forgets every held key and button (what losing the focus does).
    static void clearTrackedState();
    // Sets the tracked Escape, Shift, Ctrl and Alt to the keyboard's real state (or, where the
    // window system cannot be asked, to the modifiers it last reported): releases that arrived
    // while a modal window blocked the window they went to are never delivered. Done whenever a
    // modal window closes.
    static void synchronizeHeldKeys();
};

// Start-up: installs the event filter on the application (when one exists) and makes the tablet;
// shutdown: removes the filter and frees the tablet. Both may be called again.
void initializeInputUtils();
void finalizeInputUtils();
bool isInputUtilsInitialized();
