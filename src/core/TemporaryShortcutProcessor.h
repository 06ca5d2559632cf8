#pragma once

#include <functional>
#include <memory>

#include "core/ShortCut.h"

class QTimer;

// Restores the state a held-key shortcut switched away from. dataToPass is whatever the caller
// handed to activate (the previous state), borrowed.
using TShortcutRollbackMethod = std::function<void(void *dataToPass)>;

// A shortcut that switches a mode either for good or only while its key is held: a quick tap
// (when toggling is allowed) keeps the new mode; holding the key for the check interval makes the
// switch temporary, and the next key release restores the previous state through the rollback
// method. Any key release ends the pending activation, not only the activating key's. UI thread
// only; the timer runs on the event loop.
class TTemporaryShortcutProcessor {
public:
    static constexpr int checkInterval = 300; // ms

    TTemporaryShortcutProcessor();
    ~TTemporaryShortcutProcessor();
    TTemporaryShortcutProcessor(const TTemporaryShortcutProcessor &) = delete;
    TTemporaryShortcutProcessor &operator=(const TTemporaryShortcutProcessor &) = delete;

    // A held-key shortcut has just switched a mode: stores what to roll back and (re)starts the
    // timer. A second activation before the release replaces the stored method and data.
    void activate(TShortCut shortcut, TShortcutRollbackMethod rollbackMethod, bool allowToggle, void *dataToPass);
    // Every key release in the application: rolls back when the key was held long enough or
    // toggling is not allowed, then forgets the activation.
    void processKeyUp();

    // The timer's work: the key has been held long enough for the switch to count as temporary.
    // Connected to the timer; tests call it to stand for the interval passing.
    void checkTimerTimer();

    TShortCut activeShortcut() const { return FShortcut; }
    bool shortcutOnlyTemporary() const { return FShortcutOnlyTemporary; }
    bool isCheckTimerActive() const;

private:
    std::unique_ptr<QTimer> FCheckTimer;
    bool FAllowToggle = false;
    bool FShortcutOnlyTemporary = false;
    TShortCut FShortcut = 0;
    TShortcutRollbackMethod FRollbackMethod;
    void *FDataToPass = nullptr;
};
