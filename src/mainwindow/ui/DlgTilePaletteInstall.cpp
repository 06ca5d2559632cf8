// The tile palette's link to the main window: its show command and the shortcuts it handles
// itself while it is the active window. Kept here because the palette sits below the main window.
#include "tilemap/ui/DlgTilePalette.h"

#include <QAction>
#include <QKeySequence>

#include "core/Preferences.h"
#include "mainwindow/ui/MainForm.h"
#include "project/CurrentProject.h"
#include "shell/WindowLayout.h"

void installTilePaletteWindow(TMainForm &form)
{
    TDlgTilePalette *palette = tilePaletteWindow();
    if (palette == nullptr)
        palette = new TDlgTilePalette(&form); // owned by the main window, its parent

    TMainForm *host = &form;
    setTilePaletteHostHooks({
        [host](const char *itemName) {
            const QAction *item = host->menuItem(QString::fromLatin1(itemName));
            return item != nullptr ? keySequenceToShortCut(item->shortcut()) : scNone;
        },
        [host](const std::vector<TShortCut> &shortcuts) { host->FWindowSpecificShortcuts = shortcuts; },
    });

    // The default arrangement places the window by the canvas window.
    tilePaletteLayoutHooks().setDefaultPosition = [](QWidget *canvasWindow) {
        if (TDlgTilePalette *window = tilePaletteWindow())
            window->setDefaultPosition(canvasWindow);
    };

    QAction *item = form.menuItem(QStringLiteral("miShowTilePaletteWindow"));
    if (item != nullptr) {
        item->setCheckable(true);
        // The check mark follows the window, however it was shown or closed.
        palette->setCloseEventHandler([item](QObject *) { item->setChecked(false); });
    }
    form.registerCommand("miShowTilePaletteWindow", [item] {
        TDlgTilePalette *window = tilePaletteWindow();
        if (window != nullptr && window->isVisible()) {
            window->close();
            return;
        }
        appPresets.showTileLibraryWindow = true;
        showTilePaletteWindow(currentProject);
        if (item != nullptr)
            item->setChecked(true);
    });
}
