#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Preferences.h"
#include "core/ShiftState.h"

class IDrawingArea;

// What the wheel needs to know of the windows (Qt Widgets, above the model); the user interface
// registers it. Without it no form is thought to have a wheel handling of its own and no modal
// form to be open.
struct TMouseWheelFormQueries {
    // The form under the mouse (the active form when it is modal, else the top-level form under
    // the cursor) handles the wheel itself.
    std::function<bool()> formUnderMouseHasOwnWheelHandling;
    std::function<bool()> isModalFormOpen;
};
void registerMouseWheelFormQueries(TMouseWheelFormQueries queries);

// The brush container window selecting the brush steps slots further; registered by that window.
// Without it the wheel option does nothing.
using TBrushContainerWheelSelection = std::function<void(int32_t steps)>;
void registerBrushContainerWheelSelection(TBrushContainerWheelSelection selection);

// The mouse wheel over the canvas: one of ten actions chosen per modifier key in the
// preferences. Several steps are also offered to the main window's shortcuts.
class TMouseWheelProcessing {
public:
    // Wheel steps at or above this distance (screen pixels) from the last anchor take a new one.
    static constexpr int32_t zoomAnchorDistance = 16;

    TMouseWheelProcessing() = default;

    // The wheel entry point; delta is the raw wheel delta, parts of a notch (below 120) adding up
    // with the next deltas of the same direction. Answers whether the event was handled.
    // The application's hook calls it with skipFormsHavingIndividualProcessing true, the canvas
    // window's own wheel handling with false. The modifiers and the middle button are read from
    // the input tracker.
    bool processCanvasMouseWheelAction(int32_t delta, bool skipFormsHavingIndividualProcessing);
    // The same with the held modifiers and buttons given (ssShift, ssCtrl, ssAlt, ssMiddle count).
    bool processCanvasMouseWheelAction(int32_t delta, bool skipFormsHavingIndividualProcessing,
                                       TShiftState heldKeysAndButtons);

    // Delta / 120, truncated toward zero.
    static int32_t decodeMouseWheelDelta(int32_t delta);

    // The actions, each with a number of wheel steps (positive: wheel away from the user).
    void modifyZoomLevel(int32_t delta, bool centerToMouse);
    static void modifyBrushSize(int32_t delta);
    static void cycleColorSlot(int32_t delta);
    static void cycleGradientColorSlot(int32_t delta);
    static void switchBrushTile(int32_t delta);
    static void switchHalftonePatternSlot(int32_t delta);
    static void switchFrame(int32_t delta);
    static void switchAnimBrushFrame(int32_t delta);

    // Sets the shared foreground drawing colour and its force-transparent flag and announces the
    // change at once.
    static void setForegroundColor(int32_t color, bool forceTransparent);

    // The option the modifiers select (Shift before Ctrl before Alt).
    static TMouseWheelOptions optionForKeys(TShiftState heldKeys);

    TFloatPoint mouseWheelProjectPos() const { return FMouseWheelProjectPos; }

private:
    TFloatPoint FMouseWheelProjectPos{0, 0};
    // No anchor yet: the first wheel step takes one wherever the mouse is.
    TPoint FZoomMouseScreenPos = undefinedPoint;
    // The part of a notch the deltas so far added up to (its sign is their direction).
    int32_t FWheelDeltaRemainder = 0;
};

// The application's instance, from initializeMouseWheelProcessing (start-up) to
// finalizeMouseWheelProcessing (shutdown); null outside.
TMouseWheelProcessing *mouseWheelProcessing();
void initializeMouseWheelProcessing();
void finalizeMouseWheelProcessing();
