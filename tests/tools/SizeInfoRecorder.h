#pragma once

// The size the status display was last told, for tests of the tools that report one.

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Point.h"

namespace tooltest {

class TSizeInfoRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TObjectSizeInfoEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        auto &size = static_cast<TObjectSizeInfoEvent &>(event);
        last = TPoint(size.width(), size.height());
    }
    TPoint last{-1, -1};
};

} // namespace tooltest
