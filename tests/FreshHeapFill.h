#pragma once

#include <malloc.h>

#include <cstdint>
#include <utility>

// Runs code with every heap block it allocates starting as the given byte (calloc excepted), and
// returns what the code returns. Running the same work under two different bytes and comparing
// the results shows a read of memory nobody wrote: in the release build a fresh block holds
// whatever the allocator had, so such a read gives results that change from run to run.
// (Under the sanitizers the allocator is replaced and the byte is ignored; both runs then read the
// sanitizer's own fill and agree.)
template <class F>
auto withFreshHeapBlocksFilledWith(uint8_t byte, F &&work)
{
    struct TScope {
        explicit TScope(uint8_t b) { mallopt(M_PERTURB, int(uint8_t(~b))); }
        ~TScope() { mallopt(M_PERTURB, 0); }
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;
    } scope(byte);
    return std::forward<F>(work)();
}
