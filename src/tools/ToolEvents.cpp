/*
 * Coverage is decided by set difference, so a tool event without elements is covered by any other.
 */
#include "tools/ToolEvents.h"

bool TToolEvent::canDismiss(const TAppEvent &other) const
{
    const auto *toolEvent = dynamic_cast<const TToolEvent *>(&other);
    return toolEvent && (toolEvent->FElements - FElements).isEmpty();
}
