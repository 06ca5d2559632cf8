// The brush container's link to the main window: the keys it handles itself while it is the
// active window, the check mark of its show item and the colour editor of its background menu.
// Kept here because the window sits below the main window.
#include "tools/ui/DlgBrushContainer.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>

#include "commands/ui/DlgSingleColorEdit.h"
#include "mainwindow/ui/MainForm.h"

void installBrushContainerWindow(TMainForm &form)
{
    if (brushContainerWindow() == nullptr)
        new TDlgBrushContainer(&form); // owned by the main window, its parent

    QPointer<TMainForm> host(&form);
    setBrushContainerHostHooks({
        [host](const char *itemName) {
            const QAction *item = host ? host->menuItem(QString::fromLatin1(itemName)) : nullptr;
            return item != nullptr ? keySequenceToShortCut(item->shortcut()) : scNone;
        },
        [host](const std::vector<TShortCut> &shortcuts) {
            if (host)
                host->FWindowSpecificShortcuts = shortcuts;
        },
        [host](bool shown) {
            if (QAction *item = host ? host->menuItem(QStringLiteral("miShowBrushContainer")) : nullptr)
                item->setChecked(shown);
        },
        [](uint32_t &color) {
            const uint32_t old = color;
            color = editColor(old, QStringLiteral("colorEdit.picks.rulers"));
            return color != old;
        },
    });
}

// The main window's file host asks about the program-wide container on closing and names it in
// the session file.
void TMainForm::saveModifiedBrushContainer()
{
    askSaveModifiedBrushContainer();
}

QString TMainForm::brushContainerFileName()
{
    return globalBrushContainerFileName();
}
