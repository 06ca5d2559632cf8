#pragma once

#include <cstdint>

#include "core/AppEventQueue.h"
#include "core/Set.h"

class TProject;

enum TTileMapEngineEventElements : uint8_t {
    // A placed content matched no tile and the placement was taken back.
    tmTileMisplacementReverted,
    // A tile change was taken back because not every connected project is open.
    tmTileChangeRevertedDueToMissingProjects,
    // The brush's tile number changed.
    tmBrushTileChanged
};
using TTileMapEngineEventElementsSet = TSet<TTileMapEngineEventElements, 3>;

// What the tile-map engine and the tile tools tell the user interface: a reverted tile change or
// a changed brush tile. The project is borrowed.
class TTileMapEngineEvent : public TAppEvent {
public:
    TTileMapEngineEvent(TTileMapEngineEventElementsSet elements, TProject *project)
        : FElements(elements), FProject(project)
    {
    }

    TTileMapEngineEventElementsSet elements() const { return FElements; }
    TProject *project() const { return FProject; }

    // A queued event of the same project that says nothing this one does not say.
    bool canDismiss(const TAppEvent &other) const override;

private:
    TTileMapEngineEventElementsSet FElements;
    TProject *FProject;
};
