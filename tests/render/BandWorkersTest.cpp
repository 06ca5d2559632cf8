#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "render/BandWorkers.h"

namespace {

using namespace std::chrono_literals;

// Waits (yielding) until every part of the job has arrived; false when they do not all arrive
// within a generous time, which means the parts were not running at once.
bool meetAll(std::atomic<int32_t> &arrived, int32_t partCount)
{
    arrived.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (arrived.load() < partCount) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Workers that stay awake between jobs and workers that sleep at once after each: the second
// take the wake-up path every time.
class BandWorkersTest : public ::testing::TestWithParam<std::chrono::microseconds> {};

TEST_P(BandWorkersTest, EveryPartRunsOnceAndAllAtOnceJobAfterJob)
{
    TBandWorkers workers(GetParam());
    for (int32_t job = 0; job < 300; ++job) {
        // Part counts go up and down, so threads join late and sit some jobs out.
        const int32_t partCount = 1 + (job * 7) % TBandWorkers::maxParts;
        std::array<std::atomic<int32_t>, TBandWorkers::maxParts> runs{};
        std::atomic<int32_t> arrived{0};
        std::atomic<bool> together{true};
        workers.run(partCount, [&](int32_t part) {
            runs[size_t(part)].fetch_add(1);
            if (!meetAll(arrived, partCount))
                together = false;
        });
        ASSERT_TRUE(together.load()) << "job " << job;
        for (int32_t part = 0; part < TBandWorkers::maxParts; ++part)
            ASSERT_EQ(runs[size_t(part)].load(), part < partCount ? 1 : 0) << "job " << job << " part " << part;
    }
}

TEST_P(BandWorkersTest, AnExceptionReachesTheCallerAfterEveryPartHasEnded)
{
    TBandWorkers workers(GetParam());
    for (const int32_t thrower : {0, 3}) {
        std::atomic<int32_t> finished{0};
        EXPECT_THROW(workers.run(6,
                                 [&](int32_t part) {
                                     if (part == thrower)
                                         throw std::runtime_error("band failed");
                                     finished.fetch_add(1);
                                 }),
                     std::runtime_error);
        EXPECT_EQ(finished.load(), 5) << "thrower " << thrower;
    }
    // The workers go on with the next job.
    std::atomic<int32_t> runs{0};
    workers.run(6, [&](int32_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 6);
}

TEST_P(BandWorkersTest, ANestedOrConcurrentJobRunsOnItsOwnThread)
{
    TBandWorkers workers(GetParam());
    std::atomic<int32_t> innerRuns{0};
    workers.run(4, [&](int32_t) {
        // The workers are busy with the outer job: the inner one runs here, part after part.
        const std::thread::id here = std::this_thread::get_id();
        workers.run(3, [&](int32_t) {
            EXPECT_EQ(std::this_thread::get_id(), here);
            innerRuns.fetch_add(1);
        });
    });
    EXPECT_EQ(innerRuns.load(), 12);

    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int32_t caller = 0; caller < 3; ++caller)
        callers.emplace_back([&] {
            for (int32_t job = 0; job < 100; ++job)
                workers.run(5, [&](int32_t part) { total.fetch_add(part + 1); });
        });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 3 * 100 * 15);
}

INSTANTIATE_TEST_SUITE_P(SpinTimes, BandWorkersTest, ::testing::Values(200us, 0us));

TEST(BandWorkers, APartCountOutOfRangeIsRefused)
{
    TBandWorkers workers;
    for (const int32_t count : {0, -1, TBandWorkers::maxParts + 1})
        EXPECT_THROW(workers.run(count, [](int32_t) {}), std::runtime_error) << count;
}

} // namespace
