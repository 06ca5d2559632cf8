// The tile palette's link to the main window: its show command and the shortcuts it handles
// itself while it is the active window. Kept here because the palette sits below the main window.
#include "tilemap/ui/DlgTilePalette.h"

#include <QAction>
#include <QKeySequence>

#include "core/Preferences.h"
#include "mainwindow/ui/MainForm.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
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
    // Shows the window (it is closed by its own close mark); a window that was never placed yet
    // goes by the canvas window.
    form.registerCommand("miShowTilePaletteWindow", [item, host] {
        TDlgTilePalette *window = tilePaletteWindow();
        if (window != nullptr)
            window->setProject(currentProject);
        const bool tileMapping = currentProject != nullptr && currentProject->isTileMappingEnabled();
        if (item != nullptr)
            item->setChecked(window != nullptr && window->isVisible());
        if (!tileMapping)
            return;
        const bool neverPlaced = window != nullptr && window->hasInitialPosition();
        appPresets.showTileLibraryWindow = true;
        showTilePaletteWindow(currentProject);
        window = tilePaletteWindow();
        if (window != nullptr && neverPlaced)
            window->setDefaultPosition(host->canvasWindow());
        if (item != nullptr)
            item->setChecked(true);
    });
}
