/*
 * Passes counts to a sink that implements IProgressCountSink; otherwise, also without a sink,
 * falls back to postProgress.
 */
#include "core/ProgressCount.h"

#include "core/Log.h"

int32_t postProgressCount(int32_t id, int64_t done, int64_t total)
{
    if (auto *counting = dynamic_cast<IProgressCountSink *>(progressSink()))
        return counting->progressCount(id, done, total);
    return postProgress(id, runningProgressValue(done, total));
}
