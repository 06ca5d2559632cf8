#pragma once

#include "core/Notifications.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <cstdint>

class QFrame;
class QLabel;
class QTimer;

// The notification window: borderless, on top of all windows at the top centre of the screen,
// one text in the colours of its kind. It closes itself after its time, on Escape, on its close
// mark, or on its acknowledgement link (which, for a notification with an id, suppresses it for
// good); Enter acts like the link. Every close deletes the window.
class TDlgNotification : public TBaseForm {
    Q_OBJECT

public:
    TDlgNotification(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &moreInfoPage,
                     const QString &regId, int32_t closeTimeMs);

    // Shows the notification unless it is suppressed (shouldShowNotification); a suppressed one
    // deletes itself and must not be used afterwards. True when shown.
    bool show();

    const QString &moreInfoPage() const { return FMoreInfoPage; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void closeTimerTimer();
    void labelGotItClick();
    void Label1Click();

private:
    void applyKindColors();
    void FormShow();

    QFrame *panelBorder;
    QFrame *panelContent;
    QLabel *textArea;
    QTimer *closeTimer;
    QLabel *labelGotIt;
    QLabel *labelMoreInfo;
    QLabel *Label1;

    QString FText;
    TNotificationKind FKind;
    QString FMoreInfoPage;
    QString FRegId;
    bool FOncePerSession;
    bool FShownOnce = false;
};

// The notification display of the window layer (install it with setNotificationDisplay): creates
// a TDlgNotification and shows it; the window manages its own lifetime.
void showNotificationWindow(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &regId,
                            const QString &moreInfoPage, int32_t closeTimeMs);
