#pragma once

#include <cstdint>
#include <functional>

class QSpinBox;

// Services the tool dialogs use that windows further up provide: the pop-up track bar of spin
// edits (the canvas windows) and the help viewer. Until they are registered they do nothing.

using TSpinEditTrackBarHook = std::function<void(QSpinBox *spinEdit)>;
// Registers the pair that attaches and removes the track bar; empty functions remove them.
void registerSpinEditTrackBarHooks(TSpinEditTrackBarHook add, TSpinEditTrackBarHook remove);
void addSpinEditTrackBar(QSpinBox *spinEdit);
void removeSpinEditTrackBar(QSpinBox *spinEdit);

using THelpContextHook = std::function<void(int32_t helpContext)>;
void registerHelpContextHook(THelpContextHook show);
// Shows the help page of the context; false when no help viewer is registered.
bool showHelpContext(int32_t helpContext);
