// Continuous painting through the tool, against bare brush stamping of the same brush.
//
// The tool benchmarks press a 16 x 16 round brush in PMSingleColor on a 1920 x 1080 project and
// drive TPaintContinuousTool through 1,000 or 10,000 cursor moves of 3 pixels each along rows
// that zig-zag down the project; only the moves are timed (the press and the release, which
// stores the undo step of the whole stroke, are outside the timing). Every move draws a brush
// line of 4 dots (its first dot is the previous move's last), so items are stamps.
//
// The bare benchmark is the work of the painting benchmark's BM_StrokeSingleColor16: one stroke
// of a paint-mode draw handler along a line of dots, one stamp per pixel step. The tool
// benchmarks also time such bare strokes in the same process and report their own rate as a
// share of it ("ratio_vs_bare"), and the time per move ("ns/move"), which should not grow with
// the stroke's length.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <QtGlobal>

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/FlcFramePlanesStore.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "tools/FreehandTools.h"

#include "BenchHome.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kBrushSize = 16;
constexpr uint8_t kBrushColor = 200;
constexpr int32_t kStep = 3;       // pixels per cursor move
constexpr int32_t kRowPitch = 24;  // rows between the zig-zag lines
constexpr int32_t kMargin = 40;


std::unique_ptr<TProject> makeProject()
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(kWidth, kHeight, 1))
        return nullptr;
    TFrame *color = project->getSelectedFramePlane(fctIndexedColor);
    if (!color)
        return nullptr;
    std::vector<uint8_t> row(kWidth);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            row[size_t(x)] = uint8_t((x * 3 + y * 5) ^ (x >> 3));
        color->setPixels(0, y, row.data(), kWidth);
    }
    project->backupActiveFrameData();
    return project;
}

std::unique_ptr<TBitmapBrush> makeBrush()
{
    auto brush = std::make_unique<TBitmapBrush>();
    if (!brush->createCircle(kBrushSize, kBrushSize))
        return nullptr;
    brush->setColors(kBrushColor, brush->transparentColor());
    brush->handle.handleType = bhtTopLeft;
    return brush;
}

// The views' side of the drawing framework, without views: areas planned for display are
// dropped, nothing scrolls.
class TBenchDrawingFramework : public IDrawingFramework {
public:
    TBenchDrawingFramework(TProject *project, TBitmapBrush *brush) : FProject(project), FBrush(brush)
    {
        setDrawingFramework(this);
    }
    ~TBenchDrawingFramework() override { setDrawingFramework(nullptr); }

    TProject *getProject() const override { return FProject; }
    TBitmapBrush *brush() const override { return FBrush; }
    TPaintMode paintMode() const override { return PMSingleColor; }
    IDrawingArea *activeDrawingArea() const override { return nullptr; }
    TFloatPoint getMouseProjectPos() const override { return TFloatPoint{0, 0}; }
    TFloatPoint latestProjectPos() const override { return TFloatPoint{0, 0}; }
    TFloatPoint latestProjectCursorUpPosition() const override { return TFloatPoint::asEmpty(); }
    TPoint latestBrushPickPlacePosition() const override { return FPickPlace; }
    void setLatestBrushPickPlacePosition(const TPoint &position) override { FPickPlace = position; }
    TShortCut activeShortCut() const override { return scNone; }
    bool isTileModificationToolInUse() const override { return false; }
    void includeForViewUpdate(TViewUpdateMode, const TRectangle &) override { ++plannedUpdates; }
    void processPendingViewUpdates() override {}
    void cursorRefresh(bool) override {}
    void repositionViews(const TRectangle &, bool) override {}
    void repositionViews(const TFloatPoint &, bool) override {}
    const std::vector<int32_t> &stereoDrawingShiftValues() const override { return FShiftValues; }
    void applyLatestOffsetToStereoDrawingShiftValue(int32_t) override {}
    void removeFirstStereoDrawingShiftValue() override {}
    void resetStereoDrawingShiftValues() override {}
    void processAnimPaintingFrameSwitch() override {}
    IDrawingArea *getMagnifyFrame() const override { return nullptr; }
    IDrawingArea *getAnimationFrame() const override { return nullptr; }
    void updateViews(TViewUpdateMode) override {}

    int64_t plannedUpdates = 0;

private:
    TProject *FProject;
    TBitmapBrush *FBrush;
    TPoint FPickPlace{0, 0};
    std::vector<int32_t> FShiftValues;
};

// Cursor positions 3 pixels apart along rows, right then left, each row kRowPitch lower, all
// with the whole brush inside the project.
std::vector<TFloatPoint> cursorPath(int32_t count)
{
    const int32_t minX = kMargin, maxX = kWidth - kMargin - kBrushSize;
    const int32_t minY = kMargin, maxY = kHeight - kMargin - kBrushSize;
    std::vector<TFloatPoint> path;
    path.reserve(size_t(count));
    int32_t x = minX, y = minY, direction = 1;
    for (int32_t i = 0; i < count; ++i) {
        path.push_back(TFloatPoint{x + 0.5, y + 0.5});
        x += direction * kStep;
        if (x > maxX || x < minX) {
            x -= direction * kStep;
            direction = -direction;
            y += kRowPitch;
            if (y > maxY)
                y = minY;
        }
    }
    return path;
}

// Bare stamping as the painting benchmark does it: the stamps per second of one stroke along a
// row of dots, the best of a few runs.
double bareStampsPerSecond(TProject &project, TBitmapBrush &brush)
{
    std::vector<TPoint> dots;
    for (int32_t x = kMargin; x <= kWidth - kMargin - kBrushSize; ++x)
        dots.emplace_back(x, kHeight / 2);
    TPaintModeDrawHandler handler;
    handler.setPaintModeSettings(paintModeSettings.get());
    handler.setOpacity255(255);
    double best = 0;
    for (int run = 0; run < 20; ++run) {
        const auto start = std::chrono::steady_clock::now();
        handler.prepare(&project, &brush, dots.front(), PMSingleColor, false, false);
        handler.prepareStroke();
        const int32_t count = int32_t(dots.size());
        for (int32_t i = 0; i < count; ++i) {
            handler.applyStrokeScalingOperations(i, count);
            benchmark::DoNotOptimize(handler.paintBrush(dots[size_t(i)]));
        }
        handler.finalizeStroke();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best = std::max(best, double(dots.size()) / seconds.count());
    }
    return best;
}

void BM_BareStamp16SingleColor(benchmark::State &state)
{
    prepareBenchDrawing();
    std::unique_ptr<TProject> project = makeProject();
    std::unique_ptr<TBitmapBrush> brush = makeBrush();
    if (!project || !brush) {
        state.SkipWithError("could not build the project or the brush");
        return;
    }
    brush->setProject(project.get());
    std::vector<TPoint> dots;
    for (int32_t x = kMargin; x <= kWidth - kMargin - kBrushSize; ++x)
        dots.emplace_back(x, kHeight / 2);
    TPaintModeDrawHandler handler;
    handler.setPaintModeSettings(paintModeSettings.get());
    handler.setOpacity255(255);
    for (auto _ : state) {
        handler.prepare(project.get(), brush.get(), dots.front(), PMSingleColor, false, false);
        handler.prepareStroke();
        const int32_t count = int32_t(dots.size());
        for (int32_t i = 0; i < count; ++i) {
            handler.applyStrokeScalingOperations(i, count);
            benchmark::DoNotOptimize(handler.paintBrush(dots[size_t(i)]));
        }
        handler.finalizeStroke();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dots.size()));
    state.counters["stamps/s"] =
        benchmark::Counter(double(state.iterations() * int64_t(dots.size())), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareStamp16SingleColor)->Unit(benchmark::kMillisecond);

void continuousToolBenchmark(benchmark::State &state)
{
    const int32_t moves = int32_t(state.range(0));
    prepareBenchDrawing();
    std::unique_ptr<TProject> project = makeProject();
    std::unique_ptr<TBitmapBrush> brush = makeBrush();
    if (!project || !brush) {
        state.SkipWithError("could not build the project or the brush");
        return;
    }
    brush->setProject(project.get());
    TBenchDrawingFramework framework(project.get(), brush.get());
    TPaintContinuousTool tool(nullptr, false);
    tool.prepare();
    const std::vector<TFloatPoint> path = cursorPath(moves + 1);
    const int64_t dotsPerMove = kStep + 1;

    // Once outside the timing: the stroke really paints and stores one undo step.
    const uint8_t before = project->getSelectedFramePlane(fctIndexedColor)->getPixel(kMargin + 8, kMargin + 8);
    tool.cursorStartDraw(cdaForeground, path.front());
    for (size_t i = 1; i < path.size(); ++i)
        tool.cursorMove(path[i]);
    tool.cursorEndDraw(path.back());
    const uint8_t after = project->getSelectedFramePlane(fctIndexedColor)->getPixel(kMargin + 8, kMargin + 8);
    if (after != kBrushColor || before == kBrushColor || project->operationHistory()->getPosition() != 1) {
        state.SkipWithError("the stroke did not paint the brush colour as one undo step");
        return;
    }

    double movingSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        project->operationHistory()->clear();
        tool.cursorStartDraw(cdaForeground, path.front());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 1; i < path.size(); ++i)
            tool.cursorMove(path[i]);
        movingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        tool.cursorEndDraw(path.back());
        state.ResumeTiming();
    }
    const double stamps = double(state.iterations()) * double(moves) * double(dotsPerMove);
    state.SetItemsProcessed(int64_t(stamps));
    state.counters["stamps/s"] = benchmark::Counter(stamps, benchmark::Counter::kIsRate);
    state.counters["ns/move"] = movingSeconds * 1e9 / (double(state.iterations()) * moves);
    // The bare rate, measured now in this process on the same project and brush.
    const double bare = bareStampsPerSecond(*project, *brush);
    state.counters["bare_stamps/s"] = bare;
    state.counters["ratio_vs_bare"] = movingSeconds > 0 ? stamps / movingSeconds / bare : 0;
}

void BM_PaintContinuousTool(benchmark::State &state)
{
    continuousToolBenchmark(state);
}
BENCHMARK(BM_PaintContinuousTool)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
