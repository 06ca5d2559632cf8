/*
 * Times drawing a box grid over a full-HD bitmap at two zoom factors, next to one memcpy of as
 * many bytes as the view holds. A stub view supplies the geometry; settings, bitmap and renderer
 * are built once, and only the render call repeats. Both benchmarks report kViewBytes per
 * iteration, so their rates compare directly.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "canvas/GridOverlay.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingFramework.h"
#include "project/GridSettings.h"

namespace {

constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
// Four bytes per pixel: 1920 * 1080 * 4 = 8,294,400.
constexpr int64_t kViewBytes = int64_t(kViewWidth) * kViewHeight * 4;

// A full-HD view showing the project from its origin at a whole zoom factor.
class TBenchView : public ICanvasViewInformation {
public:
    explicit TBenchView(int32_t zoom) : FZoom(zoom) {}
    using ICanvasViewInformation::isCursorCaptured;
    // The whole canvas is visible, so the visible areas and view ports equal the full ones and
    // nothing is scrolled or clipped.
    TRectangle getCanvasArea() const override { return canvas(); }
    TRectangle getVisibleCanvasArea() const override { return canvas(); }
    TRectangle getVisibleProjectArea() const override { return project(); }
    TRectangle getViewPortCanvas() const override { return canvas(); }
    TRectangle getViewPortProject() const override { return project(); }
    float getScale() const override { return float(FZoom); }
    TPoint getPixelSize() const override { return TPoint(1, 1); }
    QString getCanvasId() const override { return QStringLiteral("workWindow"); }
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

    static TRectangle canvas() { return TRectangle{0, 0, kViewWidth, kViewHeight}; }
    TRectangle project() const
    {
        // Rounds up so that a project pixel cut by the edge still counts: zoom 7 gives 275 x 155,
        // while zoom 8 divides evenly into 240 x 135. The zoom must not be 0.
        return TRectangle{0, 0, (kViewWidth + FZoom - 1) / FZoom, (kViewHeight + FZoom - 1) / FZoom};
    }

private:
    int32_t FZoom;
};

// A 16 x 16 box grid over the whole view, redrawn as the canvas does after a full composition.
void BM_BoxGrid16(benchmark::State &state)
{
    const auto zoom = static_cast<int32_t>(state.range(0));
    TGridSettings settings;
    settings.enabled = true;
    auto entry = std::make_unique<TGridEntry>();
    entry->enabled = true;
    entry->mode = grBox;
    entry->boxWidth = entry->boxHeight = 16;
    entry->horizontalRule = entry->verticalRule = true;
    // All three colour bytes are equal, so their order makes no difference.
    entry->color = 0x505050;
    settings.grids.push_back(std::move(entry));
    TBenchView view(zoom);
    TBaseBitmap bitmap;
    bitmap.resize(kViewWidth, kViewHeight, true);
    // The renderer gets the settings by address; they are declared earlier and so outlive it.
    TGridRenderer renderer(&settings);
    for (auto _ : state) {
        // The bitmap is not cleared between rounds: from the second on, the grid is drawn over its
        // own lines.
        renderer.render(bitmap, view.canvas(), view.project(), view, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kViewBytes);
}
BENCHMARK(BM_BoxGrid16)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The yardstick: copying the view's bytes once.
void BM_MemcpyViewBytes(benchmark::State &state)
{
    // Filling both vectors touches their memory before the timing starts.
    std::vector<uint8_t> source(size_t(kViewBytes), 0x5A);
    std::vector<uint8_t> target(size_t(kViewBytes), 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kViewBytes);
}
BENCHMARK(BM_MemcpyViewBytes)->Unit(benchmark::kMicrosecond);

} // namespace
