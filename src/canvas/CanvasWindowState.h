#pragma once

#include <functional>

#include "core/AppEventQueue.h"

class TProject;

// The home screen is showing in the canvas window (kept with the main window's state; the
// canvas window clears it when it is closed without a project).
extern bool homeScreenVisible;

// The project's indicator frame (the colour-constraint error display) was switched on or off; the
// canvas window shows or hides it. Carries nothing.
class TIndicatorLayerEvent : public TAppEvent {
public:
    TIndicatorLayerEvent() = default;
    explicit TIndicatorLayerEvent(const void *sender) : TAppEvent(sender) {}
    // A newer switch makes any other queued event of this kind superfluous; other kinds never.
    bool canDismiss(const TAppEvent &other) const override;
};

// Asks the main window to run one of its commands; the resize button of a drawing area has it
// processed at once.
class TSimpleOperationTriggerEvent : public TAppEvent {
public:
    enum TTrigger : uint8_t { trResizeProject };

    explicit TSimpleOperationTriggerEvent(TTrigger trigger) : FTrigger(trigger) {}
    TTrigger trigger() const { return FTrigger; }
    // A newer request for the same command makes a queued one superfluous.
    bool canDismiss(const TAppEvent &other) const override;

private:
    TTrigger FTrigger;
};

// What the canvas windows ask of the main window. Each is empty until the main window registers
// it; an empty one does nothing (there is then no project to close and no other window whose
// transparency would need to follow).
//
// Closes the given project (null: the current one, or none) the way the main window's close
// command does, asking to save first.
void setCanvasCloseProjectHook(std::function<void(TProject *project)> hook);
void canvasCloseProject(TProject *project);
// Updates the transparency of every canvas window after semiTransparentCanvas changed.
void setCanvasTransparencyUpdateHook(std::function<void()> hook);
void updateCanvasTransparency();
