#pragma once

// Process-wide state of the running program that many layers read.

// Set once the main window has agreed to close; from then on the idle work, the key and message
// handling and the UI updates do nothing.
extern bool applicationClosing;
// Set at the main window's first idle moment; keyboard shortcuts and plug-in macros are ignored
// before it, and the splash window waits for it.
extern bool applicationReady;
// True from the splash window's creation until it is destroyed: the main window refuses to close
// and holds back its staged start-up work while it is set.
extern bool splashWindowExists;

// Holds back the work that reaches the projects from outside the running command, for as long as
// an object lives: the queued application events, the file queue, the staged start-up work and
// the plug-in conversation wait, and go on once the last hold is gone. A project that stands in
// a temporary form of itself while it is written (its pattern cell) holds it, since the save may
// show dialogs whose event loop would run that work on the temporary form.
class TQueuedWorkHold {
public:
    TQueuedWorkHold();
    ~TQueuedWorkHold();
    TQueuedWorkHold(const TQueuedWorkHold &) = delete;
    TQueuedWorkHold &operator=(const TQueuedWorkHold &) = delete;
};
bool queuedWorkHeld();
