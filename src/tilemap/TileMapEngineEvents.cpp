/*
 * Lets one event replace another of the same project whose elements it already covers.
 */
#include "tilemap/TileMapEngineEvents.h"

bool TTileMapEngineEvent::canDismiss(const TAppEvent &other) const
{
    const auto *otherEvent = dynamic_cast<const TTileMapEngineEvent *>(&other);
    return otherEvent != nullptr && otherEvent->FProject == FProject && otherEvent->FElements.isSubsetOf(FElements);
}
