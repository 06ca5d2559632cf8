/*
 * Tells which queued canvas events make one another superfluous, and passes two requests of the
 * canvas windows on through replaceable hooks.
 */
#include "canvas/CanvasWindowState.h"

#include <utility>

bool homeScreenVisible = false;

bool TIndicatorLayerEvent::canDismiss(const TAppEvent &other) const
{
    return dynamic_cast<const TIndicatorLayerEvent *>(&other) != nullptr;
}

bool TSimpleOperationTriggerEvent::canDismiss(const TAppEvent &other) const
{
    const auto *trigger = dynamic_cast<const TSimpleOperationTriggerEvent *>(&other);
    // The cast gives null for other kinds of event, and even another trigger is dismissed only
    // when it asks for the same command.
    return trigger && trigger->FTrigger == FTrigger;
}

namespace {
std::function<void(TProject *)> &closeProjectHook()
{
    // Created at first use, so a hook can be set during start-up whatever the order of static
    // initialisation.
    static std::function<void(TProject *)> hook;
    return hook;
}

std::function<void()> &transparencyUpdateHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setCanvasCloseProjectHook(std::function<void(TProject *project)> hook)
{
    closeProjectHook() = std::move(hook);
}

void canvasCloseProject(TProject *project)
{
    if (closeProjectHook())
        closeProjectHook()(project);
}

void setCanvasTransparencyUpdateHook(std::function<void()> hook)
{
    transparencyUpdateHook() = std::move(hook);
}

void updateCanvasTransparency()
{
    if (transparencyUpdateHook())
        transparencyUpdateHook()();
}
