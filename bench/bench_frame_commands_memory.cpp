// What the C library allocator's mapping bound costs a command that runs over every frame: a
// project of 2048 x 2048 pixels without alpha, 8 layers and 100 frames (3.2 GiB of colour planes)
// gets a new palette in every frame, then Colors > Remap over all frames of all layers, Undo and
// Redo, each timed on its own with the minor page faults it caused. The remap changes the pixels
// in place and writes its undo records; undo and redo read every frame's record into a block of
// the frame's size (4 MiB) before they write it back, and a dithered remap (the second argument)
// dithers every frame into such a block first. Whether these whole-frame temporaries are fresh
// mappings, whose pages fault in on first touch and go back on free, or are reused from the heap
// is what the allocator's bound decides.
//
// The bound is set before the project is made (first argument): 0 leaves glibc's default (a
// bound that rises to the largest mapped block freed so far), 1 fixes it at 1 MiB, 2 does what
// the program does at start-up (configureLargeBlockAllocation). Once set, the bound cannot go back
// to glibc's default, and the heap remembers what ran before: run each case in a process of its
// own, e.g. --benchmark_filter='BM_RemapAllFrames/bound:0/dither:0$', and interleave the runs.

#include <benchmark/benchmark.h>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/MemoryRelease.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t benchSide = 2048;
constexpr int32_t benchLayers = 8;
constexpr int32_t benchFrames = 100;

enum TBound : int { bGlibcDefault, bFixed1MiB, bProgram };

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The bound of the first case run in this process; -1 before.
int configuredBound = -1;

bool configureBound(TBound bound)
{
    if (configuredBound >= 0)
        return configuredBound == bound;
    configuredBound = bound;
    switch (bound) {
    case bGlibcDefault:
        break;
    case bFixed1MiB:
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
        break;
    case bProgram:
        configureLargeBlockAllocation();
        break;
    }
    return true;
}

// Painted layers: flat runs broken by short noisy stretches, different in every frame.
void paintFrame(TFrame &frame, int32_t layer, int32_t frameIndex)
{
    uint8_t *p = frame.Picture.Address();
    const int64_t count = int64_t(frame.width()) * frame.height();
    uint32_t state = 7u + uint32_t(layer) * 7919u + uint32_t(frameIndex) * 104729u;
    int64_t k = 0;
    while (k < count) {
        state = state * 1103515245u + 12345u;
        const int64_t flat = 20 + (state >> 16) % 300;
        const auto value = static_cast<uint8_t>(state >> 8);
        for (int64_t j = 0; j < flat && k < count; ++j)
            p[k++] = value;
        for (int64_t j = 0; j < 8 && k < count; ++j)
            p[k++] = static_cast<uint8_t>(value + (j & 1));
    }
}

// 256 different colours, turned by shift places: every pixel keeps its colour under a new index.
TRGBTable8 turnedPalette(int32_t shift)
{
    TRGBTable8 table{};
    for (int32_t i = 0; i < 256; ++i) {
        const auto c = uint8_t((i + shift) & 255);
        table[size_t(i)] = TRGBTableEntry{c, uint8_t(255 - c), uint8_t(c * 7), 0};
    }
    return table;
}

std::unique_ptr<TProject> makeProject()
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(benchSide, benchSide, benchFrames))
        return nullptr;
    TProjectLayerStack &stack = project->getLayerStack();
    while (stack.count() < benchLayers)
        if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
            return nullptr;
    const TRGBTable8 palette = turnedPalette(0);
    for (int32_t l = 0; l < benchLayers; ++l)
        for (int32_t f = 1; f <= benchFrames; ++f) {
            TFrame *frame = stack.layerAt(l)->framePlanes()->getFrame(fctIndexedColor, f);
            if (!frame || !frame->Picture.Address())
                return nullptr;
            paintFrame(*frame, l, f);
            frame->setPalette(&palette, fpsOverrideBackup);
        }
    return project;
}

// The palette edit before the remap: the old table stays as the frames' backup.
void giveNewPalette(TProject &project, int32_t shift)
{
    const TRGBTable8 palette = turnedPalette(shift);
    TProjectLayerStack &stack = project.getLayerStack();
    for (int32_t l = 0; l < stack.count(); ++l)
        for (int32_t f = 1; f <= benchFrames; ++f)
            if (TFrame *frame = stack.layerAt(l)->framePlanes()->getFrame(fctIndexedColor, f))
                frame->setPalette(&palette, fpsBackupCurrent);
}

struct TStepMeasure {
    double seconds = 0;
    double faults = 0;
};

template <typename F>
bool measure(TStepMeasure &total, F &&step)
{
    using TClock = std::chrono::steady_clock;
    const long faultsBefore = minorFaults();
    const TClock::time_point start = TClock::now();
    const bool done = step();
    total.seconds += std::chrono::duration<double>(TClock::now() - start).count();
    total.faults += double(minorFaults() - faultsBefore);
    return done;
}

void BM_RemapAllFrames(benchmark::State &state)
{
    if (!configureBound(TBound(state.range(0)))) {
        state.SkipWithError("another bound was set in this process: run each case in its own process");
        return;
    }
    const bool dither = state.range(1) != 0;
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
    std::unique_ptr<TProject> project = makeProject();
    if (!project) {
        state.SkipWithError("the project could not be made");
        return;
    }
    TOperationHistory *history = project->operationHistory();
    TStepMeasure remap, undo, redo;
    int32_t shift = 0;
    for (auto _ : state) {
        giveNewPalette(*project, ++shift);
        const double secondsBefore = remap.seconds + undo.seconds + redo.seconds;
        const int32_t position = history->getPosition();
        bool done = measure(remap, [&] { return project->remapColors(1, benchFrames, flsAll, nullptr, dither); });
        done = done && history->getPosition() == position + 1;
        done = done && measure(undo, [&] {
                   history->undo();
                   return history->getPosition() == position;
               });
        done = done && measure(redo, [&] {
                   history->redo();
                   return history->getPosition() == position + 1;
               });
        if (!done) {
            state.SkipWithError("remap, undo or redo did not run");
            return;
        }
        // The undo records of earlier rounds would only fill the disk.
        history->clear();
        state.SetIterationTime(remap.seconds + undo.seconds + redo.seconds - secondsBefore);
    }
    const auto perRound = [&](double value) { return value / double(state.iterations()); };
    state.counters["remap_s"] = perRound(remap.seconds);
    state.counters["undo_s"] = perRound(undo.seconds);
    state.counters["redo_s"] = perRound(redo.seconds);
    state.counters["remap_minflt"] = perRound(remap.faults);
    state.counters["undo_minflt"] = perRound(undo.faults);
    state.counters["redo_minflt"] = perRound(redo.faults);
}

} // namespace

BENCHMARK(BM_RemapAllFrames)
    ->ArgsProduct({{bGlibcDefault, bFixed1MiB, bProgram}, {0, 1}})
    ->ArgNames({"bound", "dither"})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
