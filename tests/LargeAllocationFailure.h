#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Lets one large allocation made through operator new (a vector's or a map's growth, a copy of a
// list, an object of its own) fail while the object lives: the n-th of those at least
// largeAllocationBytes long, counted from 0 once armed, on any thread; or, armed lasting, every one
// from the n-th on until disarmed. The pixel blocks have their own seam (TAllocationFailure); this
// one reaches what they do not.
//
// A test file that includes this header links tests/LargeAllocationFailure.cpp, which replaces
// the global operator new and delete of its test program (see tests/CMakeLists.txt).
constexpr std::size_t largeAllocationBytes = 64 * 1024;

namespace large_allocation_detail {
void arm(int32_t n, bool fromThenOn = false);
int32_t disarm();
bool available();
} // namespace large_allocation_detail

class TLargeAllocationFailure {
public:
    TLargeAllocationFailure() = default;
    ~TLargeAllocationFailure() { large_allocation_detail::disarm(); }
    TLargeAllocationFailure(const TLargeAllocationFailure &) = delete;
    TLargeAllocationFailure &operator=(const TLargeAllocationFailure &) = delete;

    // Whether the test program's operator new is the replacement (under valgrind it is
    // valgrind's own, and nothing can be made to fail).
    static bool available() { return large_allocation_detail::available(); }
    // n < 0: every allocation succeeds. fromThenOn: every large allocation from n on fails too,
    // not only allocation n.
    void arm(int32_t n, bool fromThenOn = false) { large_allocation_detail::arm(n, fromThenOn); }
    // Answers how many large allocations were asked for while armed.
    int32_t disarm() { return large_allocation_detail::disarm(); }
    // Runs the step with large allocation n (or, fromThenOn, every one from n on) failing; answers
    // whether it asked for that many.
    bool run(int32_t n, const std::function<void()> &step, bool fromThenOn = false)
    {
        arm(n, fromThenOn);
        step();
        return disarm() > n;
    }
};
