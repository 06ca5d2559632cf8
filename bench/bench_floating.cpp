/*
 * Times lifting a block of pixels off every layer and frame of a project and anchoring it again,
 * next to one memcpy of the same number of bytes. Both benchmarks report pixelsPerLift per
 * iteration as items and bytes, so their rates compare directly. Painting and selecting happen
 * once; each round then lifts, hands the operation to the history, anchors, and empties the
 * history with the clock stopped.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>


#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"

#include "BenchHome.h"

namespace {

constexpr int32_t blockSide = 1024;
constexpr int32_t layerCount = 4;
constexpr int32_t frameCount = 10;
// 1024 * 1024 * 4 * 10 = 41,943,040. An indexed pixel takes one byte, so the same number serves as
// item count and byte count.
constexpr int64_t pixelsPerLift = int64_t(blockSide) * blockSide * layerCount * frameCount;

// Runs of 8 pixels that differ per layer and frame: the undo data compresses, but not to nothing.
void paint(TFrame &frame, int32_t seed)
{
    std::vector<uint8_t> row(size_t(frame.width()));
    for (int32_t y = 0; y < frame.height(); ++y) {
        // The sum wraps at 256 in the cast. With seed 1, the pixel at x 16, y 8 gets 2 + 3 + 1 =
        // 6.
        for (int32_t x = 0; x < frame.width(); ++x)
            row[size_t(x)] = uint8_t((x / 8) + (y / 8) * 3 + seed);
        frame.setPixels(0, y, row.data(), frame.width());
    }
}

// Lifts the whole 1024 x 1024 block of 4 layers x 10 frames out of the layers (cutting it) and
// anchors it again: the lift, the cut, the remove file and the placement with their undo data.
void BM_FloatingLiftCutAnchor(benchmark::State &state)
{
    prepareBenchHome();
    registerFloatingSelectionHooks();
    {
        // On a full run the inner scope destroys the project before the hooks are unregistered
        // below.
        TProject project;
        if (!project.setSize(blockSide, blockSide, frameCount)) {
            state.SkipWithError("setSize refused");
            unregisterFloatingSelectionHooks();
            return;
        }
        project.setUid(QStringLiteral("bench-floating"));
        TProjectLayerStack &stack = project.getLayerStack();
        // Starts at 1 because the project already has its first layer: three more make layerCount.
        for (int32_t i = 1; i < layerCount; ++i)
            stack.appendLayer(TProjectLayer::ltMultiFrame);
        // Counts on through layers and frames, from 1 to 40, so no two frames hold the same
        // picture.
        int32_t seed = 0;
        for (const auto &layer : stack.layers())
            for (int32_t f = 1; f <= frameCount; ++f)
                paint(*layer->framePlanes()->getFrame(fctIndexedColor, f), ++seed);
        // Layers, frames and pixels are selected separately; all three must cover everything, or
        // pixelsPerLift would overstate the work.
        stack.selectAll();
        project.timeLine()->selection().select(1, frameCount, true);
        project.pixelSelection()->selectAll();
        TOperationHistory &history = *project.operationHistory();
        for (auto _ : state) {
            std::unique_ptr<TFloatingSelectionCreateOperation> lift =
                TFloatingSelectionUtils::createFromSelection(project, true, true);
            // Leaves by break rather than return, so that the hooks are still unregistered after
            // the loop.
            if (!lift) {
                state.SkipWithError("nothing lifted");
                break;
            }
            history.append(std::move(lift));
            TFloatingSelectionUtils::fixate(project, false, true);
            // A block that still floats would give the next round a different starting state, so
            // the run ends here.
            if (project.floatingPixelDefinition()->isActive()) {
                state.SkipWithError("block not anchored");
                break;
            }
            // Dropping the undo data is not part of the measured work, but without it the records
            // would pile up from round to round.
            state.PauseTiming();
            history.clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * pixelsPerLift);
        state.SetBytesProcessed(state.iterations() * pixelsPerLift);
    }
    unregisterFloatingSelectionHooks();
}
BENCHMARK(BM_FloatingLiftCutAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: copying the same pixel bytes once with memcpy.
void BM_MemcpySamePixelBytes(benchmark::State &state)
{
    // Constructing the vectors writes to both, so their memory is already touched before the
    // timing starts.
    std::vector<uint8_t> source(static_cast<size_t>(pixelsPerLift), 7);
    std::vector<uint8_t> target(static_cast<size_t>(pixelsPerLift));
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        // Together with ClobberMemory this makes the copied bytes count as used; otherwise the
        // compiler could drop the memcpy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixelsPerLift);
    state.SetBytesProcessed(state.iterations() * pixelsPerLift);
}
BENCHMARK(BM_MemcpySamePixelBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
