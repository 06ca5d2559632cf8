#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/MemoryAllocationHook.h"

// Lets allocations through one of the program's allocation hooks fail while the object lives:
// allocation n, counted from 0 once armed (none while disarmed), or, armed lasting, every one from
// n on (memory that stays short) until disarmed. How many were asked for while armed tells whether
// a command got as far as the failing one. Allocations may be made on other threads (render bands).
// SetHook installs the hook (a null hook: every allocation succeeds); each hook has its own count.
template <void (*SetHook)(TMemoryAllocationHook)>
class TCountedAllocationFailure {
public:
    TCountedAllocationFailure() { SetHook(failTheChosenOnes); }
    ~TCountedAllocationFailure()
    {
        failing() = -1;
        SetHook(nullptr);
    }
    TCountedAllocationFailure(const TCountedAllocationFailure &) = delete;
    TCountedAllocationFailure &operator=(const TCountedAllocationFailure &) = delete;

    // n < 0: every allocation succeeds. fromThenOn: every allocation from n on fails too, not
    // only allocation n.
    void arm(int32_t n, bool fromThenOn = false)
    {
        asked() = 0;
        lasting() = fromThenOn;
        failing() = n;
    }
    // Answers how many allocations were asked for while armed.
    int32_t disarm()
    {
        failing() = -1;
        return asked().load();
    }
    // Runs the step with allocation n (or, fromThenOn, every one from n on) failing; answers
    // whether it asked for that many.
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
    static std::atomic<bool> &lasting()
    {
        static std::atomic<bool> value{false};
        return value;
    }
    static bool failTheChosenOnes(int64_t)
    {
        const int32_t n = failing().load();
        if (n < 0)
            return true;
        const int32_t index = asked().fetch_add(1);
        return lasting().load() ? index < n : index != n;
    }
};

// The pixel blocks (TMemory).
using TAllocationFailure = TCountedAllocationFailure<setMemoryAllocationHookForTesting>;
