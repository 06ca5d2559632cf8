#pragma once

#include "core/AppEvents.h"

#include <memory>

class TAppEvent;

// What the commands share for telling the windows and the user about a change.

// The elements a change of the layer list refreshes.
extern const TUiUpdateElementsSet layerChangeElements;

// Dispatches the event at once; nothing while there is no event queue (headless tools).
void dispatchCommandEvent(std::unique_ptr<TAppEvent> event);
void dispatchUiUpdate(TUiUpdateElementsSet elements);
// A modal error box with the text-table text of key.
void showCommandError(const char *key);
