// Preloaded into the test programs memcheck runs (scripts/memcheck.sh), nowhere else.
//
// The video codec libraries bring in a SIMD library that measures its timer as it is loaded,
// with RDTSCP. Valgrind runs that instruction only when the processor lists it among its
// features, and virtual machines often leave it out although the processor has it: the program
// then dies with SIGILL before its first test. This stands in for that one measurement (the
// library calls it through its symbol table, so the preloaded definition is the one taken). The
// value only sizes the library's own benchmark timing, which nothing here uses.
#include <cstdint>

namespace hwy::platform {

__attribute__((visibility("default"))) uint64_t TimerResolution()
{
    return 1;
}

} // namespace hwy::platform
