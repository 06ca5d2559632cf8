/*
 * Keeps one installed lookup for the whole program and answers questions about named shortcuts
 * through it. A key press is first packed into a TShortCut by shortCutOfKey, then compared with
 * the combination findNamedShortCut gets from the lookup at that moment.
 */
#include "core/KeyboardShortcutLookup.h"

namespace {
const IKeyboardShortcutLookup *installedLookup = nullptr;
}

void setKeyboardShortcutLookup(const IKeyboardShortcutLookup *lookup) { installedLookup = lookup; }

const IKeyboardShortcutLookup *keyboardShortcutLookup() { return installedLookup; }

TShortCut shortCutOfKey(uint16_t key, TShiftState extraKeys)
{
    if (key == 0)
        return scNone;
    TShortCut result = TShortCut(key & 0xFF);
    if (extraKeys.contains(ssShift))
        result |= scShift;
    if (extraKeys.contains(ssCtrl))
        result |= scCtrl;
    if (extraKeys.contains(ssAlt))
        result |= scAlt;
    return result;
}

bool matchesNamedShortCut(const QString &name, TShortCut shortCut)
{
    if (shortCut == scNone)
        return false;
    const TShortCut assigned = findNamedShortCut(name).shortCut;
    return assigned != scNone && assigned == shortCut;
}

bool matchesNamedShortCut(const QString &name, uint16_t key, TShiftState extraKeys)
{
    return matchesNamedShortCut(name, shortCutOfKey(key, extraKeys));
}

// Fills in just the name, the combination and the menu action; the other fields keep their
// defaults, so index stays -1 even for a known name.
TKeyboardShortcut findNamedShortCut(const QString &name)
{
    TKeyboardShortcut result;
    result.name = name;
    if (installedLookup) {
        result.shortCut = installedLookup->shortCutOfName(name);
        result.executionElement = installedLookup->executionElementOfName(name);
    }
    return result;
}
