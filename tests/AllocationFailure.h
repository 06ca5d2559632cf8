#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/MemoryAllocationHook.h"

// Lets one allocation of pixel blocks fail while the object lives: allocation n, counted from 0
// once armed (none while disarmed). How many were asked for while armed tells whether a command
// got as far as the failing one. Blocks may be allocated on other threads (render bands).
class TAllocationFailure {
public:
    TAllocationFailure() { setMemoryAllocationHookForTesting(failTheChosenOne); }
    ~TAllocationFailure()
    {
        failing() = -1;
        setMemoryAllocationHookForTesting(nullptr);
    }
    TAllocationFailure(const TAllocationFailure &) = delete;
    TAllocationFailure &operator=(const TAllocationFailure &) = delete;

    // n < 0: every allocation succeeds.
    void arm(int32_t n)
    {
        asked() = 0;
        failing() = n;
    }
    // Answers how many allocations were asked for while armed.
    int32_t disarm()
    {
        failing() = -1;
        return asked().load();
    }
    // Runs the step with allocation n failing; answers whether it asked for that many.
    bool run(int32_t n, const std::function<void()> &step)
    {
        arm(n);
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
    static bool failTheChosenOne(int64_t)
    {
        return failing().load() < 0 || asked().fetch_add(1) != failing().load();
    }
};
