#pragma once

#include "core/AppEventQueue.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TCustomIniFile;

// Posted after the key combinations of the named shortcuts changed, so that windows showing
// shortcuts on their own actions take the new keys.
class TShortCutDefinitionUpdateEvent : public TAppEvent {
public:
    TShortCutDefinitionUpdateEvent() = default;
    explicit TShortCutDefinitionUpdateEvent(const void *sender) : TAppEvent(sender) {}
};

// One entry whose designed default changed between two versions while the user kept the old one.
struct TModifiedDefaultShortcut {
    QString name;
    QString fullHierarchyCaption;
    TShortCut previousShortCut = scNone;
    TShortCut newShortCut = scNone;
};

// The named keyboard shortcuts: one entry per menu item that has no submenu, gathered from the
// main menu, written back into it, stored in section "ShortCuts" of the settings store (the
// user's key under the entry name, the designed default under "D_" + name) and exported to and
// imported from ".scc" INI files.
class TKeyboardShortcuts {
public:
    TKeyboardShortcuts();
    ~TKeyboardShortcuts();
    TKeyboardShortcuts(const TKeyboardShortcuts &) = delete;
    TKeyboardShortcuts &operator=(const TKeyboardShortcuts &) = delete;

    const std::vector<TKeyboardShortcut> &shortcuts() const { return FShortcuts; }

    // Copies the entries (menu-item references included); the hook state is not copied.
    void assign(const TKeyboardShortcuts &other);
    void loadFromMenu(IShortcutMenuItem &menu);
    void addFromMenuItem(IShortcutMenuItem &menuItem, bool deleteExisting);
    // Deletes every entry of exactly that name (case counts).
    void remove(const QString &shortCutName);
    // Sets every item's key (not below an item tagged -1): its entry's, or 0 when it has none.
    void storeToMenu(IShortcutMenuItem &menu);

    // groupId -1 matches any group; index -1 when nothing is found.
    TKeyboardShortcut findByShortcut(TShortCut shortCut, int32_t groupId) const;
    // Ignores case; index -1 and key 0 when nothing is found.
    TKeyboardShortcut findByName(const QString &name) const;
    // The entries whose path, caption, hint and key text hold every word (any case).
    std::vector<TKeyboardShortcut> findByText(const QString &wordsToFind) const;

    bool matches(const QString &shortCutName, uint16_t key, TShiftState extraKeys) const;
    // A name without an entry has the key 0, so it matches only 0.
    bool matches(const QString &shortCutName, TShortCut shortCut) const;
    bool matchesAny(const QStringList &shortCutNames, TShortCut shortCut) const;

    // An index outside the list does nothing.
    void setShortCut(int32_t indexToUpdate, TShortCut newShortCut);
    // As setShortCut, after clearing the keys it would collide with.
    void redefine(int32_t indexToUpdate, TShortCut newShortCut);
    void resetAllMatching(int32_t groupId, int32_t cycleId, TShortCut shortCut);

    bool hasDuplicate(TShortCut shortCut) const;
    TKeyboardShortcut findInDuplicated(TShortCut shortCut) const;
    TKeyboardShortcut getDuplicate(const TKeyboardShortcut &mainShortCut) const;
    // Every other entry of the main entry's group that carries its key, in list order (those of
    // its own tool cycle too): all the commands the key could be given to besides it.
    std::vector<TKeyboardShortcut> getDuplicates(const TKeyboardShortcut &mainShortCut) const;

    // Whether some entry's key is one of the keys 91, 92 or 93 (the Windows and menu keys).
    bool requiresExtraKeyUsage() const { return FExtraKeyUsageCheckRequired; }
    void updateExtraKeyUsageCheck();
    // There is no desktop-wide hook here: registering only lets handlesExtraKey answer, for the
    // application's key filter.
    void registerWindowsKeyboardHook() { FKeyboardHookRegistered = true; }
    void unregisterWindowsKeyboardHook() { FKeyboardHookRegistered = false; }
    bool isKeyboardHookRegistered() const { return FKeyboardHookRegistered; }
    // True when the key filter should take the virtual key (91, 92 or 93) as a shortcut key and
    // keep it from the system: the hook is registered and some entry uses one of those keys.
    bool handlesExtraKey(uint16_t virtualKey) const;

    void saveAsUserSettings() const;
    void saveDefault() const;
    void updateFromUserSettings();
    void loadStoredDefaultsForExistingShortcuts();

    std::vector<TModifiedDefaultShortcut> getUnchangedShortcutsHavingNewDefaults(
        const TKeyboardShortcuts &currentDefaults) const;
    bool overrideUnchangedWithNewDefaults(const TKeyboardShortcuts &currentDefaults);

    // Error text, empty on success.
    QString exportToFile(const QString &fileName) const;
    QString importFromFile(const QString &fileName);

    // Renames the stored values of older versions' entry names, once (section value "Version").
    static void migrateNames();

private:
    void renumber();
    void assignToolCycleIds();
    void updateDuplicates();
    void writeShortcutValues(bool asDefaults, TCustomIniFile &registry) const;
    void readShortcutValues(bool asDefaults, TCustomIniFile &registry);
    void storeToMenuItem(IShortcutMenuItem &item);

    bool FKeyboardHookRegistered = false;
    std::vector<TKeyboardShortcut> FShortcuts;
    bool FExtraKeyUsageCheckRequired = false;
    // The entries that share their key with another entry of their group.
    std::vector<TKeyboardShortcut> FDuplicates;
};

// Old entry name -> the name that replaced it. A new name may itself be an old name of the table;
// finalShortcutName follows such chains to their end.
const QHash<QString, QString> &legacyShortcutNameTable();
QString finalShortcutName(const QString &name);

// The virtual key (91 left Windows key, 92 right Windows key, 93 menu key) of a Qt key, or 0:
// what the application's key filter asks before handlesExtraKey.
uint16_t extraKeyOfQtKey(int qtKey);
// The same for a key event: on X11 the toolkit reports either Super key as its Meta key, told
// apart only by the key symbol (nativeVirtualKey); 0 for any other key.
uint16_t extraKeyOfKeyEvent(int qtKey, uint32_t nativeVirtualKey);

// The keys in force and the designed ones; nullptr outside initialize/finalize.
TKeyboardShortcuts *keyboardShortcuts();
TKeyboardShortcuts *defaultKeyboardShortcuts();
// The modifier keys pressed alone, as the temporary tools may use them.
constexpr TShortCut altKeyShortCut = 0x12 | scAlt;
constexpr TShortCut ctrlKeyShortCut = 0x11 | scCtrl;
constexpr TShortCut shiftKeyShortCut = 0x10 | scShift;

// Creates both lists (empty), answers the named-shortcut lookup from keyboardShortcuts and
// installs migrateNames as the settings code's name migration; finalize undoes all of it.
void initializeKeyboardShortcuts();
void finalizeKeyboardShortcuts();
