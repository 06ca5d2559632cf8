#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "image/ColorQuantization.h"

// Lets one block of the colour quantiser fail while the object lives: block n, counted from 0 once
// armed (none while disarmed), as TAllocationFailure does for pixel blocks.
class TQuantizerAllocationFailure {
public:
    TQuantizerAllocationFailure() { setQuantizerAllocationHookForTesting(failTheChosenOne); }
    ~TQuantizerAllocationFailure()
    {
        failing() = -1;
        setQuantizerAllocationHookForTesting(nullptr);
    }
    TQuantizerAllocationFailure(const TQuantizerAllocationFailure &) = delete;
    TQuantizerAllocationFailure &operator=(const TQuantizerAllocationFailure &) = delete;

    void arm(int32_t n)
    {
        asked() = 0;
        failing() = n;
    }
    // Answers how many blocks were asked for while armed.
    int32_t disarm()
    {
        failing() = -1;
        return asked().load();
    }
    // Runs the step with block n failing; answers whether it asked for that many.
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
