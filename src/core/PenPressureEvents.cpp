/*
 * Decides by runtime type which queued pen events a new one replaces; events of other types give
 * null and stay.
 */
#include "core/PenPressureEvents.h"

bool TPenPressureChangeEvent::canDismiss(const TAppEvent &other) const
{
    const auto *pressureEvent = dynamic_cast<const TPenPressureChangeEvent *>(&other);
    return pressureEvent && pressureEvent->FPressure != 0;
}

bool TPenPressureSettingsResetEvent::canDismiss(const TAppEvent &other) const
{
    return dynamic_cast<const TPenPressureSettingsResetEvent *>(&other) != nullptr;
}
