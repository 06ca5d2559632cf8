#pragma once

#include "core/AppEventQueue.h"
#include "core/HashMap.h"

#include <QString>

#include <cstdint>
#include <functional>

// Short errors and hints are shown as notifications: small windows at the top of the screen that
// never block the caller and close themselves after a while. Any code posts a
// TNotificationDisplayEvent to the application event queue or calls showNotification; the window
// layer installs the display that shows them.
//
// A notification may carry an id. Acknowledging it ("Hints" section of the settings store, value 1)
// suppresses it for good; with oncePerSession it is offered at most once per run.

enum TNotificationKind : uint8_t { nkInfo, nkWarning, nkError };

class TNotificationDisplayEvent : public TAppEvent {
public:
    TNotificationDisplayEvent(TNotificationKind kind, const QString &text, int32_t closeTimeMs);

    TNotificationKind kind() const { return FKind; }
    const QString &text() const { return FText; }
    int32_t closeTimeMs() const { return FCloseTimeMs; }
    bool oncePerSession() const { return FOncePerSession; }
    void setOncePerSession(bool value) { FOncePerSession = value; }
    const QString &regId() const { return FRegId; }
    void setRegId(const QString &value) { FRegId = value; }

    // True for another notification event with the same text and kind.
    bool canDismiss(const TAppEvent &other) const override;

private:
    TNotificationKind FKind;
    QString FText;
    int32_t FCloseTimeMs;
    bool FOncePerSession = false;
    QString FRegId;
};

// Shows every TNotificationDisplayEvent through showNotification.
class TNotificationDisplayEventHandler : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;
};

// Shows one notification; installed by the window layer. The display decides with
// shouldShowNotification whether to show it.
using TNotificationDisplay =
    std::function<void(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &regId,
                       const QString &moreInfoPage, int32_t closeTimeMs)>;
// An empty display removes it; without one, notifications are not shown.
void setNotificationDisplay(TNotificationDisplay display);

// Hands the notification to the installed display and returns at once.
void showNotification(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &regId,
                      const QString &moreInfoPage, int32_t closeTimeMs);

// The decision whether a notification with this id is shown, which also records the id as
// offered in this run: an empty id is always shown; with oncePerSession an id already offered is
// not; an id acknowledged in the "Hints" section is not.
bool shouldShowNotification(const QString &regId, bool oncePerSession);
// Writes 1 to the id's value in the "Hints" section; nothing for an empty id.
void acknowledgeNotification(const QString &regId);

// The ids offered since the start (value 1); null outside initializeNotifications and
// finalizeNotifications.
THashMap<QString, int32_t> *shownNotificationIds();
// Creates the table and registers a TNotificationDisplayEventHandler with the application event
// queue (when it exists), which owns it.
void initializeNotifications();
void finalizeNotifications();

