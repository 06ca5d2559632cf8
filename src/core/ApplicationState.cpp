/*
 * Holds the process-wide flags and counts the live TQueuedWorkHold objects, so queued work resumes
 * when none remains.
 */
#include "core/ApplicationState.h"

bool applicationClosing = false;
bool applicationReady = false;
bool splashWindowExists = false;

namespace {

int queuedWorkHolds = 0;

} // namespace

TQueuedWorkHold::TQueuedWorkHold()
{
    ++queuedWorkHolds;
}

TQueuedWorkHold::~TQueuedWorkHold()
{
    --queuedWorkHolds;
}

bool queuedWorkHeld()
{
    return queuedWorkHolds > 0;
}
