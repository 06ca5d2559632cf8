// The moving selection outline: a selection of 400 scattered discs and rectangles outlined over a
// whole 1920 x 1080 view at zoom 1 and at zoom 8, and as the yardstick in the same run a memcpy of
// the view's bytes. Bytes are those of the view's canvas (1920 x 1080 x 4), so the rates compare
// directly with the copy's.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "canvas/SelectionOverlays.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

namespace {

// Times repeated redraws of a selection overlay into one bitmap and sets them against a plain copy
// of the same number of bytes. A shared routine builds a fixture holding the project, its
// selection map and the overlay, then pairs it with a stub view that differs between runs only in
// scale and visible project rectangle. Each pass renders and then advances the animation phase,
// which is static state outside the fixture. The fixture starts the global services before the
// project and takes them down in reverse.
constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr int32_t kShapes = 400;

class TBenchView : public ICanvasViewInformation {
public:
    TRectangle getCanvasArea() const override { return TRectangle{0, 0, kViewWidth, kViewHeight}; }
    TRectangle getVisibleCanvasArea() const override { return getCanvasArea(); }
    TRectangle getVisibleProjectArea() const override { return viewPortProject; }
    TRectangle getViewPortCanvas() const override { return getCanvasArea(); }
    TRectangle getViewPortProject() const override { return viewPortProject; }
    float getScale() const override { return scale; }
    TPoint getPixelSize() const override { return TPoint{1, 1}; }
    QString getCanvasId() const override { return QStringLiteral("workWindow"); }
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

    // Must agree with scale: its size times scale has to give the 1920 x 1080 canvas.
    TRectangle viewPortProject;
    float scale = 1.0f;
};

// Everything a project needs, and a 1920 x 1080 project whose selection holds the shapes.
struct TOutlineFixture {
    TOutlineFixture()
    {
        // Set before anything is initialised, so that settings and documents resolve into the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("KL_DOCS_PATH", home.filePath("docs").toUtf8());
        initializeTextTable();
        initializeAppEventQueue();
        appPresets.showMaskSelection = true;
        TSelectionPatternGenerator::startAnimation();
        project = std::make_unique<TProject>();
        project->setSize(kViewWidth, kViewHeight, 1);
        project->enablePixelSelection(true);
        TBooleanMap &map = *project->pixelSelection()->map();
        // Fixed pseudo-random places and sizes, so every run outlines the same shapes.
        uint32_t seed = 12345;
        // The seed is captured by reference, so each draw advances the sequence; the first draw
        // with range 1920 gives 918. An extra or reordered draw would change the shapes after it.
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return int32_t((seed >> 8) % range);
        };
        for (int32_t i = 0; i < kShapes; ++i) {
            const int32_t cx = next(kViewWidth), cy = next(kViewHeight), r = 4 + next(40);
            if (i % 2) {
                // Odd shapes are rectangles twice as wide as high: r = 10 gives 20 x 10, starting
                // at cx - 10, cy - 5.
                map.fill(TRectangle{cx - r, cy - r / 2, 2 * r, r}, true);
                continue;
            }
            for (int32_t y = -r; y <= r; ++y)
                for (int32_t x = -r; x <= r; ++x)
                    if (x * x + y * y <= r * r)
                        map.setValue(cx + x, cy + y);
        }
        overlay = std::make_unique<TPixelSelectionCanvasOverlay>(QStringLiteral("outline"), 9010, project.get());
        bitmap.resize(kViewWidth, kViewHeight, true);
    }
    ~TOutlineFixture()
    {
        // The overlay was given a raw pointer to the project, so it goes first.
        overlay.reset();
        project.reset();
        TSelectionPatternGenerator::stopAnimation();
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    QTemporaryDir home;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TPixelSelectionCanvasOverlay> overlay;
    TBaseBitmap bitmap;
};

void runOutline(benchmark::State &state, int32_t zoom)
{
    // The library may call a benchmark function several times to settle its iteration count, so
    // each call builds a new fixture, outside the timed loop.
    TOutlineFixture fixture;
    TBenchView view;
    view.scale = float(zoom);
    // Zoom 8 shows 240 x 135 project pixels from (800, 400), which again fill the whole canvas.
    view.viewPortProject = TRectangle{zoom == 1 ? 0 : 800, zoom == 1 ? 0 : 400, kViewWidth / zoom, kViewHeight / zoom};
    TRectangleList areas;
    areas.add(view.viewPortProject);
    for (auto _ : state) {
        fixture.overlay->render(areas, fixture.bitmap, view);
        TSelectionPatternGenerator::advancePhase();
        benchmark::ClobberMemory();
    }
    // Counted in 64 bits: at 8,294,400 bytes a pass, 32 signed bits would overflow after 258
    // passes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kViewWidth * kViewHeight * 4);
    state.SetItemsProcessed(int64_t(state.iterations()) * kViewWidth * kViewHeight);
}

void BM_SelectionOutlineZoom1(benchmark::State &state)
{
    runOutline(state, 1);
}
BENCHMARK(BM_SelectionOutlineZoom1)->Unit(benchmark::kMicrosecond);

void BM_SelectionOutlineZoom8(benchmark::State &state)
{
    runOutline(state, 8);
}
BENCHMARK(BM_SelectionOutlineZoom8)->Unit(benchmark::kMicrosecond);

void BM_ViewMemcpy(benchmark::State &state)
{
    const size_t bytes = size_t(kViewWidth) * kViewHeight * 4;
    // Both buffers are written here, which keeps first-touch page faults out of the timing.
    std::vector<uint8_t> source(bytes, 0x5A), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        // Together with the clobber below, this stops the compiler from dropping a copy whose
        // result is never read.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * kViewWidth * kViewHeight);
}
BENCHMARK(BM_ViewMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
