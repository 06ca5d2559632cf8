#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>


#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "painting/FloodFillAreaDetector.h"
#include "painting/PaintModeFillHandler.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include "BenchHome.h"

namespace {

constexpr int32_t side = 4096;
constexpr int64_t framePixels = int64_t(side) * side;

enum TPicture { pOneRegion, pMaze };

// One region: a frame of one colour. Maze: a corridor a pixel wide winding up and down the
// columns (every even column open, the odd ones open one pixel at the bottom or the top in turn),
// so every span is a single pixel and half the frame is taken.
void paintPicture(TFrame &frame, TPicture picture)
{
    if (picture == pOneRegion) {
        frame.fill(1);
        return;
    }
    frame.fill(0);
    for (int32_t x = 0; x < side; x += 2)
        frame.fill(TRectangle::fromValues(x, 0, 1, side), 1);
    for (int32_t x = 1; x < side; x += 2)
        frame.setPixel(x, (x / 2) % 2 == 0 ? side - 1 : 0, 1);
}

int64_t takenPixels(TPicture picture)
{
    return picture == pOneRegion ? framePixels : framePixels / 2 + side / 2;
}

// memset's byte rate over the frame's bytes, best of a few passes, measured in the same run as
// the detection it is compared with.
double memsetBytesPerSecond()
{
    std::vector<uint8_t> bytes(static_cast<size_t>(framePixels));
    double best = 0;
    for (int pass = 0; pass < 8; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        std::memset(bytes.data(), pass, bytes.size());
        benchmark::ClobberMemory();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::max(best, double(bytes.size()) / elapsed.count());
    }
    benchmark::DoNotOptimize(bytes.data());
    return best;
}

// The paint-mode fill of the detected area, row by row as the fill front end hands it over.
void paintArea(TPaintModeFillHandler &handler, TFrame &frame, const TBooleanMap &map, const TRectangle &area,
               std::vector<uint8_t> &colorRow, std::vector<uint8_t> &maskRow)
{
    for (int32_t y = area.top; y <= area.getBottom(); ++y) {
        map.getAsBytes(area.left, y, area.width, maskRow.data());
        frame.getPixels(area.left, y, colorRow.data(), area.width);
        handler.apply(colorRow.data(), nullptr, maskRow.data(), area.width, area.left, y);
        frame.setPixels(area.left, y, colorRow.data(), area.width, maskRow.data());
    }
}

void runFill(benchmark::State &state, TPicture picture, bool paint)
{
    prepareBenchHome();
    const double memsetRate = memsetBytesPerSecond();
    TProject project;
    if (!project.setSize(side, side, 1)) {
        state.SkipWithError("no project");
        return;
    }
    TFrame &frame = *project.getSelectedFramePlane(fctIndexedColor);
    paintPicture(frame, picture);
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    TBooleanMap map;
    map.resize(side, side, false);
    TPaintModeFillHandler handler;
    handler.setForegroundColor(2);
    handler.setOpacity255(255);
    handler.prepare(&project, frame.getRgbTablePtr(), PMPaint, false);
    std::vector<uint8_t> colorRow(side);
    std::vector<uint8_t> maskRow(side);

    for (auto _ : state) {
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer);
        detector.setFrameIndex(1);
        detector.setStartPosition({0, 0});
        detector.setIsolate(true);
        detector.setMap(&map);
        const TRectangle area = detector.process();
        if (paint)
            paintArea(handler, frame, map, area, colorRow, maskRow);
        benchmark::DoNotOptimize(area);
    }
    const double pixels = double(state.iterations()) * double(takenPixels(picture));
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    // Frames hold a byte per pixel: pixels per second against memset's bytes per second.
    state.counters["memset_bytes/s"] = memsetRate;
    state.counters["ratio_vs_memset"] = benchmark::Counter(pixels / memsetRate, benchmark::Counter::kIsRate);
}

void BM_DetectOneRegion(benchmark::State &state)
{
    runFill(state, pOneRegion, false);
}
void BM_DetectMaze(benchmark::State &state)
{
    runFill(state, pMaze, false);
}
void BM_DetectAndPaintOneRegion(benchmark::State &state)
{
    runFill(state, pOneRegion, true);
}
void BM_DetectAndPaintMaze(benchmark::State &state)
{
    runFill(state, pMaze, true);
}

// The yardstick on its own: memset of the frame's bytes.
void BM_MemsetFrameBytes(benchmark::State &state)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(framePixels));
    int value = 0;
    for (auto _ : state) {
        std::memset(bytes.data(), ++value, bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * framePixels);
}

} // namespace

BENCHMARK(BM_DetectOneRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectMaze)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectAndPaintOneRegion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectAndPaintMaze)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetFrameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
