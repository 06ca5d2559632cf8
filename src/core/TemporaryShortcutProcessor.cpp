/*
 * Tells a tap from a held key with a repeating timer: activate stores the rollback and starts the
 * timer, a timeout sets FShortcutOnlyTemporary, and processKeyUp reads that flag to choose between
 * keeping the mode and rolling back.
 */
#include "core/TemporaryShortcutProcessor.h"

#include <QTimer>

TTemporaryShortcutProcessor::TTemporaryShortcutProcessor() : FCheckTimer(std::make_unique<QTimer>())
{
    FCheckTimer->setInterval(checkInterval);
    FCheckTimer->setSingleShot(false);
    QObject::connect(FCheckTimer.get(), &QTimer::timeout, [this] { checkTimerTimer(); });
}

TTemporaryShortcutProcessor::~TTemporaryShortcutProcessor()
{
    FCheckTimer->stop();
}

void TTemporaryShortcutProcessor::activate(TShortCut shortcut, TShortcutRollbackMethod rollbackMethod,
                                           bool allowToggle, void *dataToPass)
{
    FShortcut = shortcut;
    FRollbackMethod = std::move(rollbackMethod);
    FAllowToggle = allowToggle;
    FDataToPass = dataToPass;
    // Starting a running timer restarts it: activations at 0 and 200 ms time out at 500 ms, not
    // 300.
    FCheckTimer->start();
}

void TTemporaryShortcutProcessor::checkTimerTimer()
{
    FShortcutOnlyTemporary = true;
    // The timer is not single-shot, so without this stop it would fire again every interval.
    FCheckTimer->stop();
}

void TTemporaryShortcutProcessor::processKeyUp()
{
    FCheckTimer->stop();
    if ((FShortcutOnlyTemporary || !FAllowToggle) && FRollbackMethod) {
        // Called through a copy: the rollback may activate again and so replace the stored one.
        const TShortcutRollbackMethod method = FRollbackMethod;
        method(FDataToPass);
    }
    FRollbackMethod = nullptr;
    FDataToPass = nullptr;
    FShortcutOnlyTemporary = false;
    FShortcut = 0;
}

bool TTemporaryShortcutProcessor::isCheckTimerActive() const
{
    return FCheckTimer->isActive();
}
