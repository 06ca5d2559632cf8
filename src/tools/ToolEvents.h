#pragma once

#include <cstdint>

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "core/Set.h"

enum TToolEventElements : uint8_t {
    teToolChanged,
    teToolSettingsRequested,
    teLockGridSettingsRequested,
    teSymmetrySettingsRequested,
    teSelectGivenTool,
    teToolCanvasOptionsChanged,
    teStereoDrawingSettingsChanged
};
using TToolEventElementsSet = TSet<TToolEventElements, 7>;

// A change of the active tool, a request to show tool settings, or changed on-canvas options of
// a tool; the toolbox, the tool-options window and the drawing areas receive it.
class TToolEvent : public TAppEvent {
public:
    explicit TToolEvent(TToolEventElementsSet elements, TToolIdentifier toolIdentifier = tlUndefined)
        : FElements(elements), FToolIdentifier(toolIdentifier)
    {
    }

    TToolEventElementsSet elements() const { return FElements; }
    TToolIdentifier toolIdentifier() const { return FToolIdentifier; }
    // A queued tool event whose elements are all among this one's (identifiers not compared).
    bool canDismiss(const TAppEvent &other) const override;

private:
    TToolEventElementsSet FElements;
    TToolIdentifier FToolIdentifier;
};
