/*
 * Measures how fast a layer's colour indexes can be renumbered over 100 full-HD frames, with and
 * without an undo record, beside a memcpy of the same number of bytes. Each renumbering run builds
 * its project outside the timed loop, then every pass creates a mover, gives it the reversed map
 * and applies it to the active layer. All passes work on the same project, so each starts from the
 * pixels the previous one left.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "commands/PixelMover.h"
#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

constexpr int32_t frameWidth = 1920;
constexpr int32_t frameHeight = 1080;
constexpr int32_t frameCount = 100;

void prepare()
{
    // Runs again whenever the benchmark function is entered; the event queue is set up only if it
    // does not exist yet.
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
}

// 100 full-HD frames sharing one palette; the reversed map (v -> 255 - v) moves every pixel.
std::unique_ptr<TProject> makeProject()
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(frameWidth, frameHeight, frameCount))
        return nullptr;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
    for (int32_t f = 1; f <= frameCount; ++f) {
        TFrame *frame = plane->getFrame(f);
        uint8_t *pixels = frame->Picture.Address();
        // The factor 7 is odd, so any 256 neighbouring pixels hold all 256 indexes; frame 1 starts
        // 1, 8, 15.
        for (int64_t i = 0; i < int64_t(frameWidth) * frameHeight; ++i)
            pixels[i] = uint8_t((i * 7 + f) & 0xFF);
    }
    layer->setIndexedColorTablesEqual(true);
    return project;
}

TIntArray8 reversedMap()
{
    TIntArray8 map;
    // No index maps to itself, since 255 - j = j has no whole solution: 0 becomes 255, 127 becomes
    // 128.
    for (int32_t j = 0; j < 256; ++j)
        map[size_t(j)] = 255 - j;
    return map;
}

void renumber(benchmark::State &state, bool withUndo)
{
    prepare();
    const std::unique_ptr<TProject> project = makeProject();
    if (!project) {
        state.SkipWithError("setSize refused");
        return;
    }
    TOperationHistory *history = project->operationHistory();
    const QString layerId = project->getLayerStack().getActiveLayer()->id();
    for (auto _ : state) {
        // Declared before the mover, which gets the raw pointer, so it is destroyed after it. It
        // stays null without undo.
        std::unique_ptr<TCombinedOperation> operation;
        if (withUndo)
            operation = std::make_unique<TCombinedOperation>(history, QString());
        TPixelMover mover(&project->getLayerStack(), operation.get());
        mover.setRepositionMap(reversedMap());
        if (!mover.applyMovement(layerId, 1)) {
            state.SkipWithError("undo record failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    // One byte per pixel: 1920 x 1080 x 100 = 207,360,000 bytes a pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * frameWidth * frameHeight * frameCount);
}

void BM_PixelMoverWithoutUndo(benchmark::State &state)
{
    renumber(state, false);
}
BENCHMARK(BM_PixelMoverWithoutUndo)->Unit(benchmark::kMillisecond);

void BM_PixelMoverWithUndo(benchmark::State &state)
{
    renumber(state, true);
}
BENCHMARK(BM_PixelMoverWithUndo)->Unit(benchmark::kMillisecond);

// The yardstick: copying the same bytes, frame by frame.
void BM_MemcpySameBytes(benchmark::State &state)
{
    const size_t frameBytes = size_t(frameWidth) * frameHeight;
    // Both sides are filled before timing starts, so the loop does not pay for first touching the
    // memory.
    std::vector<std::vector<uint8_t>> source(frameCount, std::vector<uint8_t>(frameBytes, 1));
    std::vector<std::vector<uint8_t>> target(frameCount, std::vector<uint8_t>(frameBytes, 0));
    for (auto _ : state) {
        for (int32_t f = 0; f < frameCount; ++f)
            std::memcpy(target[size_t(f)].data(), source[size_t(f)].data(), frameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frameBytes) * frameCount);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
