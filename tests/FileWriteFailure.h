#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <QString>

#include "core/FileWriteHook.h"

// Lets one write of the program's own data files (undo records, chunk files) fail while the object
// lives, as a full disk would: write n, counted from 0 once armed (none while disarmed). How many
// were asked for while armed tells whether a command got as far as the failing one.
class TFileWriteFailure {
public:
    TFileWriteFailure() { setFileWriteHookForTesting(failTheChosenOne); }
    ~TFileWriteFailure()
    {
        failing() = -1;
        setFileWriteHookForTesting(nullptr);
    }
    TFileWriteFailure(const TFileWriteFailure &) = delete;
    TFileWriteFailure &operator=(const TFileWriteFailure &) = delete;

    // n < 0: every write succeeds. fromThenOn: every write from n on fails too (a disk that
    // stays full), not only write n.
    void arm(int32_t n, bool fromThenOn = false)
    {
        asked() = 0;
        persistent() = fromThenOn;
        failing() = n;
    }
    // Answers how many writes were asked for while armed.
    int32_t disarm()
    {
        failing() = -1;
        return asked().load();
    }
    // Runs the step with write n failing; answers whether it asked for that many.
    bool run(int32_t n, const std::function<void()> &step, bool fromThenOn = false)
    {
        arm(n, fromThenOn);
        step();
        return disarm() > n;
    }

private:
    static std::atomic<int32_t> &failing()
    {
        static std::atomic<int32_t> value{-1};
        return value;
    }
    static std::atomic<int32_t> &asked()
    {
        static std::atomic<int32_t> value{0};
        return value;
    }
    static std::atomic<bool> &persistent()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static bool failTheChosenOne(const QString &)
    {
        const int32_t n = failing().load();
        if (n < 0)
            return true;
        const int32_t index = asked().fetch_add(1);
        return persistent().load() ? index < n : index != n;
    }
};
