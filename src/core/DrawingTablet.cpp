#include "core/DrawingTablet.h"

void TAbstractDrawingTablet::setButtonState(bool pressed, TPenButton button)
{
    // The set holds bits 0 to 7 only.
    if (static_cast<uint8_t>(button) > 7)
        return;
    if (pressed)
        FButtonState.include(button);
    else
        FButtonState.exclude(button);
}
