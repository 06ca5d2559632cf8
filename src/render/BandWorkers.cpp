#include "render/BandWorkers.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <QThread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

TBandWorkers &TBandWorkers::shared()
{
    static TBandWorkers workers;
    return workers;
}

// The default stay-awake time is long enough to bridge back-to-back renders and short enough
// to cost little.
TBandWorkers::TBandWorkers(std::chrono::microseconds spinTime) : FSpinTime(spinTime) {}

TBandWorkers::~TBandWorkers()
{
    FStop.store(true);
    FJobWord.fetch_add(1u << countBits);
    FJobWord.notify_all();
    for (std::thread &thread : FThreads)
        thread.join();
}

void TBandWorkers::ensureThreads(int32_t count)
{
    // Thread i runs part i + 1. A new thread is given the job word from before the job it is made
    // for, however late it starts, so it takes part in that job and in none before it.
    const uint32_t word = FJobWord.load();
    while (int32_t(FThreads.size()) < count) {
        const auto index = int32_t(FThreads.size()) + 1;
        FThreads.emplace_back([this, index, word] { threadMain(index, word); });
    }
}

void TBandWorkers::run(int32_t partCount, const std::function<void(int32_t)> &part)
{
    if (partCount < 1 || partCount > maxParts)
        throw std::runtime_error("Band workers: part count out of range");
    std::unique_lock<std::mutex> runLock(FRunLock, std::try_to_lock);
    if (partCount == 1 || !runLock.owns_lock()) {
        for (int32_t index = 0; index < partCount; ++index)
            part(index);
        return;
    }
    ensureThreads(partCount - 1);
    FError = nullptr;
    FPart = &part;
    static const int32_t processors = std::max(1, QThread::idealThreadCount());
    FSpin.store(partCount <= processors);
    FPending.store(partCount - 1);
    const uint32_t word = FJobWord.load();
    FJobWord.store(((word >> countBits) + 1) << countBits | uint32_t(partCount));
    if (FSleepers.load() > 0)
        FJobWord.notify_all();
    runPart(0);
    waitForParts();
    FPart = nullptr;
    if (FError) {
        std::exception_ptr error = std::move(FError);
        FError = nullptr;
        std::rethrow_exception(error);
    }
}

void TBandWorkers::runPart(int32_t index)
{
    try {
        (*FPart)(index);
    } catch (...) {
        std::lock_guard<std::mutex> guard(FErrorLock);
        if (!FError)
            FError = std::current_exception();
    }
}

void TBandWorkers::waitForParts()
{
    const auto until = std::chrono::steady_clock::now() + FSpinTime;
    for (int32_t spins = 0; FSpin.load() && FPending.load() != 0; ++spins) {
        pauseBriefly();
        if ((spins & 63) == 63 && std::chrono::steady_clock::now() >= until)
            break;
    }
    // The last part's thread wakes the caller only when it has said it sleeps, and the caller
    // looks at the count again after saying so: one of the two always sees the other.
    FCallerSleeping.store(true);
    for (int32_t pending = FPending.load(); pending != 0; pending = FPending.load())
        FPending.wait(pending);
    FCallerSleeping.store(false);
}

uint32_t TBandWorkers::waitForJob(uint32_t seen)
{
    auto until = std::chrono::steady_clock::now() + FSpinTime;
    for (int32_t spins = 0;; ++spins) {
        const uint32_t word = FJobWord.load(std::memory_order_acquire);
        if (word != seen)
            return word;
        if (FSpin.load(std::memory_order_relaxed)) {
            pauseBriefly();
            if ((spins & 63) != 63 || std::chrono::steady_clock::now() < until)
                continue;
        }
        // The publisher wakes sleepers only when it counts one, and a sleeper looks at the word
        // again after being counted: one of the two always sees the other.
        FSleepers.fetch_add(1);
        if (FJobWord.load() == seen)
            FJobWord.wait(seen);
        FSleepers.fetch_sub(1);
        until = std::chrono::steady_clock::now() + FSpinTime;
    }
}

void TBandWorkers::threadMain(int32_t index, uint32_t seen)
{
    for (;;) {
        seen = waitForJob(seen);
        if (FStop.load())
            return;
        if (index >= int32_t(seen & countMask))
            continue;
        runPart(index);
        if (FPending.fetch_sub(1) == 1 && FCallerSleeping.load())
            FPending.notify_one();
    }
}
