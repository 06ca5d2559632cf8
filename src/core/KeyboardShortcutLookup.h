#pragma once

#include "core/ShiftState.h"
#include "core/ShortCut.h"

#include <QString>
#include <cstdint>

// A named keyboard shortcut ("shortCutCancelOperation", "miFlipFramesHorizontal", ...) with the
// key combination assigned to it now; scNone when the name has no key.
struct TKeyboardShortcut {
    QString name;
    TShortCut shortCut = scNone;
};

// The table of named shortcuts belongs to the shell, far above the tools and selections that ask
// it whether a key is one of them. The shell installs itself here; until it does, every name
// answers no shortcut and nothing matches.
class IKeyboardShortcutLookup {
public:
    virtual ~IKeyboardShortcutLookup() = default;
    // The combination assigned to the name; scNone for an unknown name or one without a key.
    virtual TShortCut shortCutOfName(const QString &name) const = 0;
};

// Installs (or, with nullptr, removes) the lookup. The caller keeps ownership and removes it
// before destroying it.
void setKeyboardShortcutLookup(const IKeyboardShortcutLookup *lookup);
const IKeyboardShortcutLookup *keyboardShortcutLookup();

// The stored form of a virtual key pressed with the given modifiers (only Shift, Ctrl and Alt
// count); scNone for key 0.
TShortCut shortCutOfKey(uint16_t key, TShiftState extraKeys);

// True when the named shortcut is exactly that key with those modifiers as assigned now; never
// for a name without a key.
bool matchesNamedShortCut(const QString &name, uint16_t key, TShiftState extraKeys);
bool matchesNamedShortCut(const QString &name, TShortCut shortCut);
// The record of a name; its shortCut is scNone when the name is unknown or no lookup is installed.
TKeyboardShortcut findNamedShortCut(const QString &name);
