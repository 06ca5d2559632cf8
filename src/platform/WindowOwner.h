#pragma once

class QWindow;

// Names the window that a window belongs to (its transient parent), so that a window manager
// keeps it above that one and moves it up with it. Qt tells the window system only when it maps a
// window; for a window already on the screen the X11 property is written here as well, and a
// window manager follows the change at once. Null names no window.
void setWindowOwner(QWindow &window, QWindow *owner);
