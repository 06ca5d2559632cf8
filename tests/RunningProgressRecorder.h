#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

// Records every progress report while it lives. Between a job's start and its end (-1) every
// value must be a running share, 1 to 99: the main window takes 0 or 100 as the end of the job and
// drops the busy indicator while the job still works.
class TRunningProgressRecorder final : public IProgressSink {
public:
    TRunningProgressRecorder() : FPrevious(progressSink()) { setProgressSink(this); }
    ~TRunningProgressRecorder() override { setProgressSink(FPrevious); }
    TRunningProgressRecorder(const TRunningProgressRecorder &) = delete;
    TRunningProgressRecorder &operator=(const TRunningProgressRecorder &) = delete;

    int32_t progress(int32_t id, int32_t value) override
    {
        reports.emplace_back(id, value);
        return 0;
    }

    // The reports that ended a running job early, as "id: value"; only those of one reporter when
    // it is given. A job runs from a first report of 1 to 99; a reporter that starts at 0 counts
    // the rows of a picture of its own and is left alone until its end.
    std::vector<std::string> endedMidJob(int32_t only = -1) const
    {
        enum TState { sIdle, sRunning, sRows };
        std::vector<std::string> result;
        std::map<int32_t, TState> state;
        for (const auto &[id, value] : reports) {
            if (only != -1 && id != only)
                continue;
            TState &current = state[id];
            if (value == -1)
                current = sIdle;
            else if (current == sIdle)
                current = value >= 1 && value <= 99 ? sRunning : sRows;
            else if (current == sRunning && (value < 1 || value > 99))
                result.push_back(std::to_string(id) + ": " + std::to_string(value));
        }
        return result;
    }
    // How many jobs were ended with -1.
    int32_t endedJobs() const
    {
        int32_t count = 0;
        for (const auto &report : reports)
            count += report.second == -1 ? 1 : 0;
        return count;
    }

    std::vector<std::pair<int32_t, int32_t>> reports;

private:
    IProgressSink *FPrevious;
};
