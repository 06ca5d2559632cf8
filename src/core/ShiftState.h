#pragma once

#include "core/Set.h"

#include <cstdint>

// The modifier keys and mouse buttons held during an input event, as the program's click and
// key rules take them.
enum TShiftStateFlag : uint8_t {
    ssShift,
    ssAlt,
    ssCtrl,
    ssLeft,
    ssRight,
    ssMiddle,
    ssDouble,
    ssTouch,
    ssPen,
    ssCommand,
    ssHorizontal
};
using TShiftState = TSet<TShiftStateFlag, 16>;
