// Full redraw of a drawing area's view: a 1920 x 1080 visible canvas over an 8-layer project at
// zoom 1 (every layer composed), 4 and 16 (few project pixels, enlarged into blocks), and as the
// yardstick in the same run a memcpy of the view's bytes. Bytes are the visible canvas's
// 32-bit pixels per redraw.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "canvas/DrawingAreaGeometry.h"
#include "canvas/DrawingAreaRenderer.h"
#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include "BenchGeometryView.h"

namespace {

constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr int32_t kLayers = 8;
// Larger than the view, so that zoom 1 fills it.
constexpr int32_t kProjectWidth = 2400;
constexpr int32_t kProjectHeight = 1400;
// 1920 x 1080 x 4 = 8,294,400 bytes; redraw and memcpy both report this amount per iteration, so
// their byte rates compare directly at every zoom.
constexpr int64_t kViewBytes = int64_t(kViewWidth) * kViewHeight * 4;

// Builds the project on the first call and hands out the same one afterwards, so filling eight
// layers of 2400 x 1400 pixels is paid once and every zoom level draws identical content.
TProject &benchProject()
{
    static std::unique_ptr<TProject> project;
    if (project)
        return *project;
    initializeTextTable();
    // Another benchmark in the same program may already have started the queue, hence the check.
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
    project = std::make_unique<TProject>();
    TProjectLayerStack &stack = project->getLayerStack();
    // Tops the stack up to eight, counting whatever layers a new project already holds.
    while (stack.count() < kLayers)
        stack.appendLayer(TProjectLayer::ltMultiFrame);
    // Size and alpha come before the fill loop, which fetches a colour and an alpha frame from
    // each layer and writes rows of the full project width into them.
    project->setSize(kProjectWidth, kProjectHeight, 1);
    project->enableAlpha(true, 8);
    stack.setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    stack.backGroundMode = lbmTransparencyPattern;
    TRGBTable8 palette{};
    // Entry 40, for example, becomes {40, 215, 24, 0}, since 40 * 7 = 280 wraps to 24.
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
    int32_t n = 0;
    std::vector<uint8_t> colors(kProjectWidth), alphas(kProjectWidth);
    for (const auto &layer : stack.layers()) {
        layer->setVisible(true);
        layer->opacity = 80;
        TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, 1);
        TFrame *alpha = layer->framePlanes()->getFrame(fctAlpha, 1);
        color->setPalette(&palette, fpsOverrideBackup);
        for (int32_t y = 0; y < kProjectHeight; ++y) {
            for (int32_t x = 0; x < kProjectWidth; ++x) {
                // The cast keeps the low eight bits, and n shifts the diagonal pattern from layer
                // to layer: x = 200, y = 50 in layer 1 gives 281, stored as 25.
                colors[size_t(x)] = uint8_t(x + y + n * 31);
                // A quarter transparent, the rest graded, so every layer shows through.
                const int32_t level = (x * 3 + y + n * 17) & 0xFF;
                // Stored values are 0 or 64 to 255. In layer 1, x = 10, y = 10 gives level 57 and
                // becomes 0, while y = 20 gives 67 and stays.
                alphas[size_t(x)] = uint8_t(level < 64 ? 0 : level);
            }
            color->setPixels(0, y, colors.data(), kProjectWidth);
            alpha->setPixels(0, y, alphas.data(), kProjectWidth);
        }
        ++n;
    }
    return *project;
}

void BM_CanvasFullRedraw(benchmark::State &state)
{
    TProject &project = benchProject();
    setCurrentProject(&project);
    TDrawingAreaGeometry geometry(QStringLiteral("workWindow"));
    TBenchGeometryView view(geometry);
    TDrawingAreaRenderer renderer(geometry, view);
    // Both callbacks hold the renderer by reference and are installed before the size and zoom
    // calls below, so that view changes reported there reach it. The renderer is declared after
    // the geometry and therefore destroyed first, so the geometry must not fire them during its
    // own destruction.
    geometry.onRememberVisibleProjectArea = [&renderer] { renderer.rememberVisibleProjectArea(); };
    geometry.onRenderCanvasOnViewPortChanges = [&renderer] { renderer.renderCanvasOnViewPortChanges(); };
    geometry.setScrollBarSizes(0, 0);
    geometry.setProject(TPoint(kProjectWidth, kProjectHeight), TPoint(1, 1));
    geometry.setPanelSize(kViewWidth, kViewHeight);
    const int32_t zoomFactor = int32_t(state.range(0));
    // Argument 1 selects zoomHalf itself, 4 selects zoomHalf + 3 and 16 selects zoomHalf + 15.
    // Centring on (1200, 700) keeps the view inside the project: at zoom 16 it spans only 120 x
    // 67.5 project pixels.
    geometry.setZoomValueAndCenter(TDrawingAreaGeometry::zoomHalf + zoomFactor - 1,
                                   TFloatPoint::from(kProjectWidth / 2.0, kProjectHeight / 2.0));
    // Drops whatever the set-up above composed, so the counter covers the timed redraws alone.
    renderer.resetComposedPixelCount();
    for (auto _ : state) {
        const TRectangle changed = renderer.renderCanvas(-1);
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(renderer.screenBitmap().getMemory()->Address());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kViewBytes);
    // kIsRate divides the total by the elapsed time, giving composed project pixels per second.
    state.counters["composedPixels"] =
        benchmark::Counter(double(renderer.composedPixelCount()), benchmark::Counter::kIsRate);
    // The current project is program-wide state; clearing it keeps later benchmarks from picking
    // this one up. The project itself lives on in benchProject.
    setCurrentProject(nullptr);
}
BENCHMARK(BM_CanvasFullRedraw)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The yardstick: copying the visible view's bytes once.
void BM_CanvasViewMemcpy(benchmark::State &state)
{
    // One 32-bit element per pixel, 2,073,600 in all, filled before timing starts.
    std::vector<uint32_t> source(size_t(kViewBytes / 4), 0x80402010u);
    std::vector<uint32_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), size_t(kViewBytes));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kViewBytes);
}
BENCHMARK(BM_CanvasViewMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
