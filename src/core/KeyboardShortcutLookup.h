#pragma once

#include "core/ShiftState.h"
#include "core/ShortCut.h"

#include <QString>
#include <cstdint>

class QObject;

// A named keyboard shortcut ("shortCutCancelOperation", "miFlipFramesHorizontal", ...) with the
// key combination assigned to it now (scNone when the name has no key) and where it sits in the
// main menu. Records compare by value, the menu item by identity.
struct TKeyboardShortcut {
    // Position in its list; -1 in a search result that found nothing.
    int32_t index = -1;
    QString name;
    // Two entries collide only within one group; 0 is the main menu.
    int32_t groupId = 0;
    // Tool entries of one non-zero cycle may share a key.
    int32_t cycleId = 0;
    TShortCut shortCut = scNone;
    QString caption;
    QString parentHierarchyCaption;
    QString fullHierarchyCaption;
    QString hint;
    // A modifier key alone (Ctrl, Shift or Alt) may be this entry's key.
    bool allowExtraKeyOnly = false;
    // The menu action that carries out the command; borrowed from the main window.
    QObject *executionElement = nullptr;

    bool operator==(const TKeyboardShortcut &) const = default;
};

// One item of a menu as the shortcut list reads and writes it; the main window wraps its menus
// and actions in this, tests build plain trees. The menu itself is the root: the item without a
// parent, with an empty name.
class IShortcutMenuItem {
public:
    virtual ~IShortcutMenuItem() = default;
    // The component name, the identity of a shortcut entry.
    virtual QString name() const = 0;
    // "-" for a separator; may hold "&" accelerator marks.
    virtual QString caption() const = 0;
    virtual QString hint() const = 0;
    // -1 keeps the item's submenu out of the list; 1 leaves the level out of menu paths.
    virtual int32_t tag() const = 0;
    virtual int32_t groupIndex() const = 0;
    virtual bool isVisible() const = 0;
    virtual TShortCut shortCut() const = 0;
    virtual void setShortCut(TShortCut shortCut) = 0;
    virtual IShortcutMenuItem *parent() const = 0;
    virtual int32_t count() const = 0;
    virtual IShortcutMenuItem *item(int32_t index) const = 0;
    virtual QObject *executionElement() const = 0;
};

// The table of named shortcuts belongs to the shell, far above the tools and selections that ask
// it whether a key is one of them. The shell installs itself here; until it does, every name
// answers no shortcut and nothing matches.
class IKeyboardShortcutLookup {
public:
    virtual ~IKeyboardShortcutLookup() = default;
    // The combination assigned to the name; scNone for an unknown name or one without a key.
    virtual TShortCut shortCutOfName(const QString &name) const = 0;
    // The menu action of the name (borrowed); null for an unknown name.
    virtual QObject *executionElementOfName(const QString &) const { return nullptr; }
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
