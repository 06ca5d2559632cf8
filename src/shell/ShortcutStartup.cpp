/*
 * Settles the keyboard shortcuts at start-up and puts them into the menu. Layers are applied in
 * order: the defaults, the user's settings, the window layout items, the Alt key choice and last
 * the changed defaults. Only then does the menu receive the result, so it shows the final state.
 */
#include "shell/ShortcutStartup.h"

#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "shell/KeyboardShortcuts.h"

// Searches depth first, the item itself before its children, and answers the first match or null.
IShortcutMenuItem *findShortcutMenuItem(IShortcutMenuItem &menu, const QString &name)
{
    if (menu.name() == name)
        return &menu;
    for (int32_t i = 0; i < menu.count(); ++i)
        if (IShortcutMenuItem *child = menu.item(i))
            if (IShortcutMenuItem *found = findShortcutMenuItem(*child, name))
                return found;
    return nullptr;
}

void updateShortcutsAtStartup(TKeyboardShortcuts &current, const TKeyboardShortcuts &defaults,
                              IShortcutMenuItem &menu, const std::function<void()> &updateShortcutDefinitions)
{
    current.assign(defaults);
    current.updateFromUserSettings();

    // The layout items may have been renamed by the user's layouts since the defaults were read.
    for (int layout = 1; layout <= 10; ++layout)
        if (IShortcutMenuItem *item = findShortcutMenuItem(menu, QStringLiteral("miUseWindowLayout%1").arg(layout)))
            current.addFromMenuItem(*item, true);

    bool saveUserSettings = false;
    if (appPresets.redefineAltKeyUsage) {
        const int32_t pipette = current.findByName(QStringLiteral("shortCutTemporaryPipette")).index;
        const int32_t layerMover = current.findByName(QStringLiteral("shortCutTemporaryLayerMover")).index;
        if (appPresets.altPickColorMode) {
            current.redefine(pipette, altKeyShortCut);
            current.redefine(layerMover, ctrlKeyShortCut);
        } else {
            current.redefine(pipette, ctrlKeyShortCut);
            current.redefine(layerMover, altKeyShortCut);
        }
        // Cleared so that the Alt and Ctrl assignment is made once and later changes by the user
        // are not overwritten.
        appPresets.redefineAltKeyUsage = false;
        saveUserSettings = true;
    }

    // Runs after the redefinition above, so it sees those two shortcuts with their new keys.
    if (current.overrideUnchangedWithNewDefaults(defaults))
        saveUserSettings = true;
    if (saveUserSettings)
        current.saveAsUserSettings();

    current.storeToMenu(menu);
    if (updateShortcutDefinitions)
        updateShortcutDefinitions();
    defaults.saveDefault();
}
