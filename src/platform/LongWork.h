#pragma once

#include <cstdint>

class QEvent;

// Long work on the UI thread: from the moment the first job opens on the progress channel until
// the last one ends. The work handles no events by itself, so between its steps (each progress
// report) keepResponsive lets the windows be painted again: what a closed dialog covered, the busy
// display, a window uncovered meanwhile. A round hands on only the paints and exposes of what the
// windows hold (and the layout and bookkeeping the toolkit needs for them). The user's input in
// that time is held back, as a window blocked by a modal one holds it: presses are dropped, the
// release of a key or button that went down before the work is handed on when the work ends (so
// nothing stays held), and a press of Escape is remembered until the work ends, however short the
// tap, for the work to stop at its next check (TInputUtils::isEscapeDown). The pointer entering
// and leaving windows is dropped as its moves are. Every other event sent to the windows or the
// program in a round (a window shown, resized, moved, activated or asked to close, a posted
// event, a timer) waits for the end of the work and is handed on then, in its order; a window
// shown and hidden again meanwhile gets only its last state. Queued calls, which the toolkit gives
// no copy of, run; the work queued for the projects (TQueuedWorkHold), timers and socket notifiers
// wait as they did. A modal window the work opens has its own event loop and gets its events as
// usual.
//
// A service registered for the rounds (ILongWorkRoundService) is served in each of them, inside
// the round: what it hands to the windows waits like the rest.
class ILongWorkRoundService {
public:
    virtual ~ILongWorkRoundService() = default;
    // What the service does here must touch no project: the work holds them half changed.
    virtual void serveInRound() = 0;
};

class TLongWork {
public:
    // The first job opened: Escape presses before it do not count.
    static void begin();
    // The last job ended: the releases held back are handed on.
    static void end();
    static bool isRunning();
    // Inside keepResponsive's handling of events: what the event loop runs now runs in the
    // middle of the work.
    static bool isInRound();

    // Handles what is waiting for the program's windows, at most every interval (and at once on
    // the first call after begin). Nothing outside long work and inside its own round.
    static void keepResponsive();
    static int32_t intervalMs();

    // Escape went down during the work (a press the work held back).
    static bool escapePressed();

    // Registers a service for the rounds (borrowed: removed by its owner before it goes).
    static void addRoundService(ILongWorkRoundService *service);
    static void removeRoundService(ILongWorkRoundService *service);
};

// The key and button tracker's account of an input event (TInputUtils, whose own filter sees
// every event but those the work holds back).
void trackHeldBackInput(QEvent *event);
