/*
 * Keeps one replaceable callback for the help viewer and calls it on request, reporting whether
 * one was registered.
 */
#include "tools/ui/DialogHooks.h"

#include <utility>

namespace {

THelpContextHook &helpHook()
{
    static THelpContextHook hook;
    return hook;
}

} // namespace

void registerHelpContextHook(THelpContextHook show)
{
    helpHook() = std::move(show);
}

bool showHelpContext(int32_t helpContext)
{
    if (!helpHook())
        return false;
    helpHook()(helpContext);
    return true;
}
