/*
 * Passes events of the commands to the application's event queue and shows their error boxes. A
 * refresh request is wrapped in an event by dispatchUiUpdate and takes the same way through
 * dispatchCommandEvent, which discards events while no queue exists.
 */
#include "commands/CommandEvents.h"

#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"

const TUiUpdateElementsSet layerChangeElements{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                               ueBackgroundColorSelector, ueLayers,
                                               ueLayerSelection,          ueColorPalettes};

void dispatchCommandEvent(std::unique_ptr<TAppEvent> event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

void dispatchUiUpdate(TUiUpdateElementsSet elements)
{
    dispatchCommandEvent(std::make_unique<TUiUpdateEvent>(elements));
}

void showCommandError(const char *key)
{
    messageDlg(getTextValue(QString::fromLatin1(key)), mtError, TMsgDlgButtons{mbOK});
}
