/*
 * Draws bounded pseudo-random integers from one process-wide Mersenne Twister behind a mutex, so
 * all threads share a single sequence. Setting the same seed replays it.
 */
#include "core/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace {

struct TRandomState {
    std::mutex lock;
    // Until a seed is set, each run starts with the same sequence.
    std::mt19937 generator{5489u};
};

TRandomState &state()
{
    static TRandomState instance;
    return instance;
}

} // namespace

int32_t random(int32_t n)
{
    // Returns before drawing, so the sequence does not advance. Otherwise, with n = 10, a draw of
    // 2147483648 gives 5.
    if (n <= 0)
        return 0;
    TRandomState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Multiply-shift keeps the result below n without the modulo's bias towards small values.
    return static_cast<int32_t>((uint64_t(s.generator()) * uint64_t(n)) >> 32);
}

void setRandomSeed(uint32_t seed)
{
    TRandomState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.generator.seed(seed);
}

void randomize()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Folds the upper half of the tick count into the lower, so both affect the seed.
    setRandomSeed(static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(uint64_t(ticks) >> 32));
}
