#pragma once

#include <QString>

#include <functional>

class IShortcutMenuItem;
class TKeyboardShortcuts;

// Start-up update of the shortcut set, after the notice of changed defaults:
// - current becomes a copy of defaults with the user's settings applied;
// - the window-layout items (miUseWindowLayout1..10) found in the menu replace their entries;
// - a pending request to redefine the Alt key (preset redefineAltKeyUsage) gives the temporary
//   pipette and layer mover the Alt and Ctrl keys alone (which one gets which follows
//   altPickColorMode) and clears the request;
// - entries the user never changed take new default keys; the user settings are saved when that
//   or the redefinition changed something;
// - the set is stored into the menu, updateShortcutDefinitions runs (may be empty) and the
//   defaults are saved as the reference for the next start.
void updateShortcutsAtStartup(TKeyboardShortcuts &current, const TKeyboardShortcuts &defaults,
                              IShortcutMenuItem &menu, const std::function<void()> &updateShortcutDefinitions);

// The item of that component name in the menu tree (the root included); null when there is none.
IShortcutMenuItem *findShortcutMenuItem(IShortcutMenuItem &menu, const QString &name);
