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
