#include "tools/ui/DialogHooks.h"

#include <utility>

namespace {

TSpinEditTrackBarHook &addHook()
{
    static TSpinEditTrackBarHook hook;
    return hook;
}

TSpinEditTrackBarHook &removeHook()
{
    static TSpinEditTrackBarHook hook;
    return hook;
}

THelpContextHook &helpHook()
{
    static THelpContextHook hook;
    return hook;
}

} // namespace

void registerSpinEditTrackBarHooks(TSpinEditTrackBarHook add, TSpinEditTrackBarHook remove)
{
    addHook() = std::move(add);
    removeHook() = std::move(remove);
}

void addSpinEditTrackBar(QSpinBox *spinEdit)
{
    if (addHook() && spinEdit)
        addHook()(spinEdit);
}

void removeSpinEditTrackBar(QSpinBox *spinEdit)
{
    if (removeHook() && spinEdit)
        removeHook()(spinEdit);
}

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
