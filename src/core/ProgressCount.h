#pragma once

#include <cstdint>

// The count of a running job on the progress channel (frames read of all the file holds): shown
// by a sink that can show it; any other sink gets the share as a running value.
class IProgressCountSink {
public:
    virtual ~IProgressCountSink() = default;
    virtual int32_t progressCount(int32_t id, int64_t done, int64_t total) = 0;
};

// Reports done of total for the job as postProgress reports a value, and answers as it does.
int32_t postProgressCount(int32_t id, int64_t done, int64_t total);
