#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The threads that render the bands of a large area together with the calling thread.
//
// A render of a full frame takes well under a millisecond on several processors, so handing its
// bands to a general thread pool loses much of the gain to starting the tasks and waking their
// threads. These threads instead stay awake for a short while after each job, so a render that
// follows soon after (scrolling, zooming, a stroke, several views) starts at once; then they sleep
// until the next job. They spin only while there are no more participants than processors.
//
// One job runs at a time. A job asked for while another is running (a render nested in a band,
// or two threads rendering at once) runs every part on its own calling thread instead.
class TBandWorkers {
public:
    // The workers shared by every render, created on first use.
    static TBandWorkers &shared();

    // spinTime: how long the threads stay awake after a job (and the caller polls for the last
    // parts) before they sleep.
    explicit TBandWorkers(std::chrono::microseconds spinTime = std::chrono::microseconds(200));
    ~TBandWorkers();
    TBandWorkers(const TBandWorkers &) = delete;
    TBandWorkers &operator=(const TBandWorkers &) = delete;

    // Runs part(0) … part(partCount - 1) at once, part 0 on the calling thread, and returns when
    // all have finished. An exception thrown by a part reaches the caller (the first one, after
    // every part has ended). partCount is 1 to maxParts.
    void run(int32_t partCount, const std::function<void(int32_t)> &part);

    static constexpr int32_t maxParts = 16;

private:
    // The job's generation and part count in one word, so that a thread sees both at once.
    static constexpr uint32_t countBits = 5;
    static constexpr uint32_t countMask = (1u << countBits) - 1;

    void ensureThreads(int32_t count);
    void threadMain(int32_t index, uint32_t seen);
    // Waits until the job word differs from `seen` and returns it.
    uint32_t waitForJob(uint32_t seen);
    void runPart(int32_t index);
    void waitForParts();

    const std::chrono::microseconds FSpinTime;
    std::mutex FRunLock;
    std::vector<std::thread> FThreads;
    std::atomic<uint32_t> FJobWord{0};
    std::atomic<int32_t> FPending{0};
    std::atomic<int32_t> FSleepers{0};
    std::atomic<bool> FCallerSleeping{false};
    std::atomic<bool> FSpin{false};
    std::atomic<bool> FStop{false};
    // Written before the job word is published and read after it is seen.
    const std::function<void(int32_t)> *FPart = nullptr;
    std::mutex FErrorLock;
    std::exception_ptr FError;
};
