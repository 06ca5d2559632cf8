#pragma once

class QWidget;

// The dynamic property (bool) by which a form says it handles the mouse wheel itself, so that the
// application-wide wheel actions leave the wheel to it. Qt cannot tell whether a form overrides
// its wheel handling, hence the explicit mark.
inline constexpr char ownWheelHandlingProperty[] = "ownWheelHandling";

void setOwnWheelHandling(QWidget *form, bool value);
// The form (its window, for a child widget) carries the mark.
bool hasOwnWheelHandling(const QWidget *form);

// Lets the wheel actions ask the windows: the form under the mouse (the modal form while one is
// open, else the top-level window under the cursor) and whether a modal form is open. Registered
// at UI start-up, removed before the windows go.
void registerMouseWheelForms();
void unregisterMouseWheelForms();
