#pragma once

// The mark a form sets when it handles the wheel itself (setOwnWheelHandling) is with the UI
// helpers, so that windows of every layer can set it.
#include "core/ui/UiUtils.h"

// Lets the wheel actions ask the windows: the form under the mouse (the modal form while one is
// open, else the top-level window under the cursor) and whether a modal form is open. Registered
// at UI start-up, removed before the windows go.
void registerMouseWheelForms();
void unregisterMouseWheelForms();
