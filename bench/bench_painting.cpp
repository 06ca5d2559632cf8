// Brush stamping: one stroke of a round brush along a line of dots across a 1920 x 1080 project
// (prepare, prepareStroke, a paintBrush per dot, finalizeStroke), for a plain colour fill on a
// colour-only project and on one with alpha, a palette look-up mode (brighten) and a 3 x 3
// filter (blur); and the alpha union of one 1920-pixel row on its own. Items are brush pixels
// stamped (brush width x height per dot; every dot lies wholly inside the project), or row pixels
// for the alpha union.
//
// Every stamp reads the frame as it was before the stroke (the backup), so each timed stroke
// does the same work; the colour table's look-up caches are warm after the first stroke, as they
// are while the user keeps drawing with one palette.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QtGlobal>

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "painting/RgbaProcessing.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include "BenchHome.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint8_t kBrushColor = 200;

// A colourful palette, so that brightening and filtering search among distinct colours.
TRGBTable8 benchPalette()
{
    TRGBTable8 palette{};
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
    return palette;
}

// A textured 1920 x 1080 project. With alpha, the alpha plane holds 0..127 (never opaque, so
// the union always has work) and strokes edit colour and alpha.
std::unique_ptr<TProject> makeProject(bool withAlpha)
{
    prepareBenchHome();
    auto project = std::make_unique<TProject>();
    if (!project->setSize(kWidth, kHeight, 1))
        return nullptr;
    if (withAlpha) {
        if (!project->enableAlpha(true, 8))
            return nullptr;
        project->getLayerStack().setPlaneEditMode(pemColorAndAlpha);
    }
    TFrame *color = project->getSelectedFramePlane(fctIndexedColor);
    TFrame *alpha = withAlpha ? project->getSelectedFramePlane(fctAlpha) : nullptr;
    if (!color || (withAlpha && !alpha))
        return nullptr;
    const TRGBTable8 palette = benchPalette();
    color->setPalette(&palette, fpsOverrideBackup);
    std::vector<uint8_t> colors(kWidth), alphas(kWidth);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            colors[size_t(x)] = uint8_t((x * 3 + y * 5) ^ (x >> 3));
            alphas[size_t(x)] = uint8_t((x ^ y) & 127);
        }
        color->setPixels(0, y, colors.data(), kWidth);
        if (alpha)
            alpha->setPixels(0, y, alphas.data(), kWidth);
    }
    project->backupActiveFrameData();
    return project;
}

// A filled circle in the brush colour; the transparent index is whatever createCircle chose.
std::unique_ptr<TBitmapBrush> makeCircleBrush(int32_t size)
{
    auto brush = std::make_unique<TBitmapBrush>();
    if (!brush->createCircle(size, size))
        return nullptr;
    brush->setColors(kBrushColor, brush->transparentColor());
    brush->handle.handleType = bhtTopLeft;
    return brush;
}

// Top-left positions of a stroke, one dot per pixel step along the long axis, from (40, 40)
// towards the far corner so that the last brush still fits.
std::vector<TPoint> strokeDots(int32_t brushSize)
{
    const int32_t x0 = 40, y0 = 40;
    const int32_t x1 = kWidth - 40 - brushSize, y1 = kHeight - 40 - brushSize;
    const int32_t steps = std::max(x1 - x0, y1 - y0);
    std::vector<TPoint> dots;
    dots.reserve(size_t(steps) + 1);
    for (int32_t i = 0; i <= steps; ++i)
        dots.emplace_back(x0 + int32_t(int64_t(x1 - x0) * i / steps), y0 + int32_t(int64_t(y1 - y0) * i / steps));
    return dots;
}

std::vector<uint8_t> framePixels(const TFrame &frame)
{
    const uint8_t *pixels = frame.Picture.Address();
    return {pixels, pixels + size_t(frame.width()) * size_t(frame.height())};
}

size_t countChanged(const std::vector<uint8_t> &before, const TFrame &frame)
{
    const uint8_t *after = frame.Picture.Address();
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i] ? 1 : 0;
    return changed;
}

struct TStrokeCase {
    int32_t brushSize;
    TPaintMode mode;
    bool withAlpha;
    int32_t opacity255;
    int32_t brighten; // the brighten strength, per cent points
};

void runStroke(TPaintModeDrawHandler &handler, TProject &project, TBitmapBrush &brush, TPaintMode mode,
               const std::vector<TPoint> &dots)
{
    handler.prepare(&project, &brush, dots.front(), mode, false, false);
    handler.prepareStroke();
    const int32_t dotCount = int32_t(dots.size());
    for (int32_t i = 0; i < dotCount; ++i) {
        handler.applyStrokeScalingOperations(i, dotCount);
        benchmark::DoNotOptimize(handler.paintBrush(dots[size_t(i)]));
    }
    handler.finalizeStroke();
}

// Empty when the stroke did what it should: the frame changed under the dots, a plain fill
// left the brush colour at the first dot's centre, and an alpha stroke raised the alpha there.
const char *checkStroke(const TStrokeCase &c, TProject &project, const std::vector<TPoint> &dots,
                        const std::vector<uint8_t> &colorBefore, const std::vector<uint8_t> &alphaBefore)
{
    const TFrame *color = project.getSelectedFramePlane(fctIndexedColor);
    const TPoint centre(dots.front().x + c.brushSize / 2, dots.front().y + c.brushSize / 2);
    const size_t centreIndex = size_t(centre.y) * kWidth + size_t(centre.x);
    // A stroke covers at least the brush's area; far fewer changed pixels means stamps went missing.
    const size_t minimumChanged = size_t(c.brushSize) * size_t(c.brushSize) / 2;
    if (countChanged(colorBefore, *color) < minimumChanged)
        return "the stroke left the colour plane (almost) unchanged";
    if (c.mode == PMSingleColor && color->Picture.Address()[centreIndex] != kBrushColor)
        return "the brush colour is missing at the first dot";
    if (c.withAlpha) {
        const TFrame *alpha = project.getSelectedFramePlane(fctAlpha);
        if (countChanged(alphaBefore, *alpha) < minimumChanged)
            return "the stroke left the alpha plane (almost) unchanged";
        if (alpha->Picture.Address()[centreIndex] <= alphaBefore[centreIndex])
            return "the alpha did not rise at the first dot";
    }
    return nullptr;
}

void strokeBenchmark(benchmark::State &state, const TStrokeCase &c)
{
    std::unique_ptr<TProject> project = makeProject(c.withAlpha);
    std::unique_ptr<TBitmapBrush> brush = makeCircleBrush(c.brushSize);
    if (!project || !brush) {
        state.SkipWithError("could not build the project or the brush");
        return;
    }
    brush->setProject(project.get());
    TPaintModeSettings settings;
    settings.Brighten = c.brighten;
    TPaintModeDrawHandler handler;
    handler.setPaintModeSettings(&settings);
    handler.setOpacity255(c.opacity255);
    const std::vector<TPoint> dots = strokeDots(c.brushSize);

    // Once outside the timed loop: the stroke really paints.
    const std::vector<uint8_t> colorBefore = framePixels(*project->getSelectedFramePlane(fctIndexedColor));
    const std::vector<uint8_t> alphaBefore =
        c.withAlpha ? framePixels(*project->getSelectedFramePlane(fctAlpha)) : std::vector<uint8_t>{};
    runStroke(handler, *project, *brush, c.mode, dots);
    if (handler.paintMode() != c.mode) {
        state.SkipWithError("the handler resolved another paint mode");
        return;
    }
    if (const char *error = checkStroke(c, *project, dots, colorBefore, alphaBefore)) {
        state.SkipWithError(error);
        return;
    }

    for (auto _ : state) {
        runStroke(handler, *project, *brush, c.mode, dots);
        benchmark::ClobberMemory();
    }
    const int64_t pixelsPerStroke = int64_t(dots.size()) * c.brushSize * c.brushSize;
    state.SetItemsProcessed(state.iterations() * pixelsPerStroke);
    state.counters["dots"] = double(dots.size());
    state.counters["stamps/s"] =
        benchmark::Counter(double(state.iterations() * int64_t(dots.size())), benchmark::Counter::kIsRate);
}

void BM_StrokeSingleColor16(benchmark::State &state)
{
    strokeBenchmark(state, {16, PMSingleColor, false, 255, 0});
}
BENCHMARK(BM_StrokeSingleColor16)->Unit(benchmark::kMillisecond);

void BM_StrokeSingleColor16Alpha(benchmark::State &state)
{
    strokeBenchmark(state, {16, PMSingleColor, true, 128, 0});
}
BENCHMARK(BM_StrokeSingleColor16Alpha)->Unit(benchmark::kMillisecond);

void BM_StrokeBrighten32(benchmark::State &state)
{
    strokeBenchmark(state, {32, PMBrighten, false, 255, 20});
}
BENCHMARK(BM_StrokeBrighten32)->Unit(benchmark::kMillisecond);

void BM_StrokeBlur32(benchmark::State &state)
{
    strokeBenchmark(state, {32, PMBlur, false, 255, 0});
}
BENCHMARK(BM_StrokeBlur32)->Unit(benchmark::kMillisecond);

// The alpha union of one row (the work each stamp row does on a project with alpha), with the
// mask all set and with no mask. The row is restored before each pass (a 1920-byte copy, inside
// the timing) so that every pass unites the same values rather than an ever more opaque row.
void alphaUnionBenchmark(benchmark::State &state, bool masked)
{
    constexpr int32_t kRow = 1920;
    std::vector<uint8_t> pristine(kRow), base(kRow), brushAlpha(kRow), mask(kRow, 1);
    for (int32_t i = 0; i < kRow; ++i) {
        pristine[size_t(i)] = uint8_t((i * 37) % 255); // 0..254: never skipped as opaque
        brushAlpha[size_t(i)] = uint8_t(255 - (i * 11) % 256);
    }
    TByteArray8 identity{};
    for (int i = 0; i < 256; ++i)
        identity[size_t(i)] = uint8_t(i);
    constexpr uint8_t opacity = 128;

    // Once outside the timed loop: pixel 0 has base 0 and brush 255, so it becomes 255 x 128 /
    // 255 = 128; pixel 1 (base 37, brush 244) rises.
    base = pristine;
    TRgbaProcessing::applyAlphaUnion(base.data(), brushAlpha.data(), mask.data(), kRow, opacity, identity, identity);
    if (base[0] != 128 || base[1] <= pristine[1]) {
        state.SkipWithError("the alpha union gave an unexpected result");
        return;
    }

    for (auto _ : state) {
        std::memcpy(base.data(), pristine.data(), size_t(kRow));
        if (masked)
            TRgbaProcessing::applyAlphaUnion(base.data(), brushAlpha.data(), mask.data(), kRow, opacity, identity,
                                             identity);
        else
            TRgbaProcessing::applyAlphaUnion(base.data(), brushAlpha.data(), kRow, opacity, identity, identity);
        benchmark::DoNotOptimize(base.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

void BM_AlphaUnionRow1920Masked(benchmark::State &state)
{
    alphaUnionBenchmark(state, true);
}
BENCHMARK(BM_AlphaUnionRow1920Masked);

void BM_AlphaUnionRow1920(benchmark::State &state)
{
    alphaUnionBenchmark(state, false);
}
BENCHMARK(BM_AlphaUnionRow1920);

} // namespace
