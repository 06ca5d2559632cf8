#pragma once

#include "core/ui/SpinEditTrackBar.h"

#include <cstdint>
#include <functional>

// The help viewer, a service the tool dialogs use that a window further up provides. Until it is
// registered showing help does nothing. The pop-up track bar of spin edits is reached directly.

using THelpContextHook = std::function<void(int32_t helpContext)>;
void registerHelpContextHook(THelpContextHook show);
// Shows the help page of the context; false when no help viewer is registered.
bool showHelpContext(int32_t helpContext);
