#pragma once

#include "core/AppEventQueue.h"

// Pen-tablet state carried through the application event queue.

// The pen pressure changed (0 none, 1 full).
class TPenPressureChangeEvent : public TAppEvent {
public:
    explicit TPenPressureChangeEvent(double pressure) : FPressure(pressure) {}

    double pressure() const { return FPressure; }
    // A queued pressure event with pressure: the newer pressure supersedes it. A queued pressure
    // of 0 (the pen lifted) is never dropped.
    bool canDismiss(const TAppEvent &other) const override;

private:
    double FPressure;
};

// A pen-pressure setting changed that the drawing framework must apply again.
class TPenPressureSettingsResetEvent : public TAppEvent {
public:
    TPenPressureSettingsResetEvent() = default;
    // Another reset request: it asks for nothing more.
    bool canDismiss(const TAppEvent &other) const override;
};
