/*
 * Passes notifications from the event queue or direct callers to one installed display, and keeps
 * track of which ids were offered or acknowledged. The queue handler unpacks an event and calls
 * showNotification, which forwards to the display; the display then asks shouldShowNotification.
 * Ids offered in this run live in a table, acknowledged ones in the settings store. The table
 * exists between initializeNotifications and finalizeNotifications, while the display is set and
 * removed on its own.
 */
#include "core/Notifications.h"

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"

#include <memory>

namespace {

const QString hintsSection = QStringLiteral("Hints");

std::unique_ptr<THashMap<QString, int32_t>> theShownNotificationIds;
TNotificationDisplay theNotificationDisplay;
// The handler registered at start-up and its queue, so that a later start on the same queue
// does not add a second one (each would show every notification again).
TAppEventHandler *theDisplayEventHandler = nullptr;
TAppEventQueue *theDisplayEventQueue = nullptr;

} // namespace

TNotificationDisplayEvent::TNotificationDisplayEvent(TNotificationKind kind, const QString &text, int32_t closeTimeMs)
    : FKind(kind), FText(text), FCloseTimeMs(closeTimeMs)
{
}

// Close time, id and the once-per-session flag are not compared, so events that differ just in
// these count as the same.
bool TNotificationDisplayEvent::canDismiss(const TAppEvent &other) const
{
    const auto *notification = dynamic_cast<const TNotificationDisplayEvent *>(&other);
    return notification && notification->FText == FText && notification->FKind == FKind;
}

bool TNotificationDisplayEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TNotificationDisplayEvent *>(&event) != nullptr;
}

void TNotificationDisplayEventHandler::process(TAppEvent &event)
{
    auto *notification = dynamic_cast<TNotificationDisplayEvent *>(&event);
    if (!notification)
        return;
    showNotification(notification->text(), notification->kind(), notification->oncePerSession(),
                     notification->regId(), QString(), notification->closeTimeMs());
}

void setNotificationDisplay(TNotificationDisplay display)
{
    theNotificationDisplay = std::move(display);
}

void showNotification(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &regId,
                      const QString &moreInfoPage, int32_t closeTimeMs)
{
    // An error or warning shown in the notification area tells the user as much as a box.
    if (kind != nkInfo)
        noteMessageShown(kind == nkError ? mtError : mtWarning);
    if (theNotificationDisplay)
        theNotificationDisplay(text, kind, oncePerSession, regId, moreInfoPage, closeTimeMs);
}

bool shouldShowNotification(const QString &regId, bool oncePerSession)
{
    if (regId.isEmpty())
        return true;
    if (theShownNotificationIds) {
        if (oncePerSession && theShownNotificationIds->ContainsKey(regId))
            return false;
        // The id is recorded whatever oncePerSession says, and before the store is read: an id
        // offered with false is refused on a later call with true.
        theShownNotificationIds->putValue(regId, 1);
    }
    const TRegIniFile registry(getRegistryBaseKey());
    // A missing value reads as 0, so an id that was not acknowledged is shown.
    return registry.ReadInteger(hintsSection, regId, 0) == 0;
}

void acknowledgeNotification(const QString &regId)
{
    if (regId.isEmpty())
        return;
    TRegIniFile registry(getRegistryBaseKey());
    registry.WriteInteger(hintsSection, regId, 1);
}

THashMap<QString, int32_t> *shownNotificationIds()
{
    return theShownNotificationIds.get();
}

void initializeNotifications()
{
    theShownNotificationIds = std::make_unique<THashMap<QString, int32_t>>();
    // The queue must exist by now for the handler to be registered. Run finalizeNotifications
    // before another call: the stored pointer is overwritten, and the earlier handler could no
    // longer be removed.
    if (isAppEventQueueInitialized()) {
        theDisplayEventQueue = &appEventQueue();
        theDisplayEventHandler = theDisplayEventQueue->addHandler(std::make_unique<TNotificationDisplayEventHandler>());
    }
}

void finalizeNotifications()
{
    theShownNotificationIds.reset();
    // A queue that has gone already freed the handler with it.
    if (theDisplayEventHandler && isAppEventQueueInitialized() && &appEventQueue() == theDisplayEventQueue)
        theDisplayEventQueue->removeHandler(theDisplayEventHandler);
    // Cleared so that a second call removes nothing.
    theDisplayEventHandler = nullptr;
    theDisplayEventQueue = nullptr;
}
