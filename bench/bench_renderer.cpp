// Layer composition into the viewport: a full 1920 x 1080 frame of 8 indexed layers with alpha
// (normal blend, opacity 80 %) on one thread (with four instruction choices) and in row bands, a
// 64 x 64 dirty area, and as yardsticks in the same run: QPainter and pixman composing the same
// eight layers as premultiplied 32-bit images with opacity 0.8, and a memcpy of the output
// bytes. The "Against" and "SpeedUp" runs take two renders in turns and report their ratio,
// which holds on a busy machine where figures of separate runs do not. Items are output pixels;
// "layerPixels" counts every composed layer pixel. The "Stroke" runs give the top layer sprites
// (discs) with a stroke effect around them.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/ProcessorFeatures.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "render/BandWorkers.h"
#include "render/LayerRenderer.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/StrokeEffect.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLayers = 8;

// The top layer becomes discs of radius 30 on a 120-pixel grid, opaque on a clear ground, with a
// 3-pixel stroke around them.
void addStrokedSprites(TProject &project)
{
    registerStrokeEffect();
    TProjectLayer &layer = *project.getLayerStack().layerAt(0);
    TFrame *color = layer.framePlanes()->getFrame(fctIndexedColor, 1);
    TFrame *alpha = layer.framePlanes()->getFrame(fctAlpha, 1);
    std::vector<uint8_t> colors(kWidth), alphas(kWidth);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t dx = x % 120 - 60, dy = y % 120 - 60;
            const bool inside = dx * dx + dy * dy <= 30 * 30;
            colors[size_t(x)] = inside ? uint8_t(x + y) : 0;
            alphas[size_t(x)] = inside ? 255 : 0;
        }
        color->setPixels(0, y, colors.data(), kWidth);
        alpha->setPixels(0, y, alphas.data(), kWidth);
    }
    layer.setTransparentColor(0);
    TLayerEffectStack *effects = layer.effectStack();
    effects->setEnableEffects(true);
    auto *stroke = static_cast<TStrokeEffectRenderer *>(
        effects->addEffectRenderer(TLayerEffectTypeIds::stroke, &project, &layer));
    stroke->FEnabled = true;
    stroke->FSize = 3;
    stroke->FColor = 200;
}

// Built once per kind for all benchmarks: the project takes a while to fill.
TProject &benchProject(bool withStroke)
{
    static std::unique_ptr<TProject> projects[2];
    std::unique_ptr<TProject> &project = projects[withStroke ? 1 : 0];
    if (project)
        return *project;
    project = [withStroke] {
        initializeTextTable();
        if (!isAppEventQueueInitialized())
            initializeAppEventQueue();
        auto p = std::make_unique<TProject>();
        TProjectLayerStack &stack = p->getLayerStack();
        while (stack.count() < kLayers)
            stack.appendLayer(TProjectLayer::ltMultiFrame);
        p->setSize(kWidth, kHeight, 1);
        p->enableAlpha(true, 8);
        stack.setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
        stack.backGroundMode = lbmTransparencyPattern;
        TRGBTable8 palette{};
        for (int i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
        int32_t n = 0;
        for (const auto &layer : stack.layers()) {
            layer->setVisible(true);
            layer->opacity = 80;
            TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, 1);
            TFrame *alpha = layer->framePlanes()->getFrame(fctAlpha, 1);
            color->setPalette(&palette, fpsOverrideBackup);
            std::vector<uint8_t> colors(kWidth), alphas(kWidth);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    colors[size_t(x)] = uint8_t(x + y + n * 31);
                    // A quarter transparent, the rest graded, so every layer shows through.
                    const int32_t level = (x * 3 + y + n * 17) & 0xFF;
                    alphas[size_t(x)] = uint8_t(level < 64 ? 0 : level);
                }
                color->setPixels(0, y, colors.data(), kWidth);
                alpha->setPixels(0, y, alphas.data(), kWidth);
            }
            ++n;
        }
        if (withStroke)
            addStrokedSprites(*p);
        return p;
    }();
    return *project;
}

void renderBenchmark(benchmark::State &state, TRectangle area, bool multiThreaded, bool withStroke = false)
{
    TProject &project = benchProject(withStroke);
    TBaseBitmap destination;
    destination.resize(area.width, area.height, true);
    TLayerRenderer renderer(project);
    renderer.setFrameIndex(1);
    preferences.enableMultiThreading = multiThreaded;
    for (auto _ : state) {
        renderer.render(destination, area, 0, 0);
        benchmark::DoNotOptimize(destination.getMemory()->Address());
        benchmark::ClobberMemory();
    }
    preferences.enableMultiThreading = false;
    const int64_t pixels = int64_t(area.width) * area.height;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["layerPixels"] =
        benchmark::Counter(double(state.iterations() * pixels * kLayers), benchmark::Counter::kIsRate);
}

void BM_RenderFullFrameSerial(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(kWidth, kHeight), false);
}
BENCHMARK(BM_RenderFullFrameSerial)->Unit(benchmark::kMillisecond);

// One thread with the processor features capped at each level (KARVELLO_CPU caps every other
// benchmark of the run the same way).
void BM_RenderFullFrameSerialAt(benchmark::State &state, TProcessorFeatureLevel level)
{
    const TProcessorFeatureLevel before = processorFeatureLimit();
    setProcessorFeatureLimit(level);
    renderBenchmark(state, TRectangle::fromValues(kWidth, kHeight), false);
    setProcessorFeatureLimit(before);
    state.SetLabel(processorFeatureLevelName(level));
}
BENCHMARK_CAPTURE(BM_RenderFullFrameSerialAt, avx2, pflAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFullFrameSerialAt, sse2, pflSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderFullFrameSerialAt, scalar, pflScalar)->Unit(benchmark::kMillisecond);

// The benchmark project's eight layers as premultiplied $AARRGGBB rows (bottom layer first), the
// form QPainter and pixman compose.
const std::vector<std::vector<uint32_t>> &premultipliedLayers()
{
    static std::vector<std::vector<uint32_t>> layers;
    if (!layers.empty())
        return layers;
    TProject &project = benchProject(false);
    const auto &stack = project.getLayerStack().layers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const TFrame &color = *(*it)->framePlanes()->getFrame(fctIndexedColor, 1);
        const TFrame &alpha = *(*it)->framePlanes()->getFrame(fctAlpha, 1);
        const TIndexedBitmapAlphaTransparency source(color, alpha);
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            source.getPixels(0, y, kWidth, pixels.data() + size_t(y) * kWidth);
        for (uint32_t &p : pixels) {
            const uint32_t a = p >> 24;
            const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
            p = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
        }
        layers.push_back(std::move(pixels));
    }
    return layers;
}

void setLayerItems(benchmark::State &state)
{
    const int64_t pixels = int64_t(kWidth) * kHeight;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["layerPixels"] =
        benchmark::Counter(double(state.iterations() * pixels * kLayers), benchmark::Counter::kIsRate);
}

// The same composition with QPainter: a cleared frame, then the eight layers at opacity 0.8.
void BM_QPainterFullFrame(benchmark::State &state)
{
    const auto &layers = premultipliedLayers();
    std::vector<QImage> images;
    for (const auto &layer : layers)
        images.emplace_back(reinterpret_cast<const uchar *>(layer.data()), kWidth, kHeight, kWidth * 4,
                            QImage::Format_ARGB32_Premultiplied);
    QImage destination(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        destination.fill(Qt::transparent);
        QPainter painter(&destination);
        painter.setOpacity(0.8);
        for (const QImage &image : images)
            painter.drawImage(0, 0, image);
        painter.end();
        benchmark::DoNotOptimize(destination.constBits());
        benchmark::ClobberMemory();
    }
    setLayerItems(state);
}
BENCHMARK(BM_QPainterFullFrame)->Unit(benchmark::kMillisecond);

// The one-thread render at each instruction level and QPainter's composition of the same layers,
// taken in turns within one benchmark so that both see the same load on a shared machine. The
// counters are the best time of each and their ratio (below 1: faster than QPainter).
void BM_RenderAgainstQPainterAt(benchmark::State &state, TProcessorFeatureLevel level)
{
    const auto &layers = premultipliedLayers();
    std::vector<QImage> images;
    for (const auto &layer : layers)
        images.emplace_back(reinterpret_cast<const uchar *>(layer.data()), kWidth, kHeight, kWidth * 4,
                            QImage::Format_ARGB32_Premultiplied);
    QImage painted(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    TProject &project = benchProject(false);
    TBaseBitmap destination;
    destination.resize(kWidth, kHeight, true);
    TLayerRenderer renderer(project);
    renderer.setFrameIndex(1);
    preferences.enableMultiThreading = false;
    const TProcessorFeatureLevel before = processorFeatureLimit();
    setProcessorFeatureLimit(level);
    using TClock = std::chrono::steady_clock;
    double bestOwn = 1e30;
    double bestQPainter = 1e30;
    for (auto _ : state) {
        TClock::time_point start = TClock::now();
        renderer.render(destination, TRectangle::fromValues(kWidth, kHeight), 0, 0);
        benchmark::DoNotOptimize(destination.getMemory()->Address());
        benchmark::ClobberMemory();
        const double own = std::chrono::duration<double>(TClock::now() - start).count();
        start = TClock::now();
        painted.fill(Qt::transparent);
        QPainter painter(&painted);
        painter.setOpacity(0.8);
        for (const QImage &image : images)
            painter.drawImage(0, 0, image);
        painter.end();
        benchmark::DoNotOptimize(painted.constBits());
        benchmark::ClobberMemory();
        const double qpainter = std::chrono::duration<double>(TClock::now() - start).count();
        bestOwn = std::min(bestOwn, own);
        bestQPainter = std::min(bestQPainter, qpainter);
        state.SetIterationTime(own + qpainter);
    }
    setProcessorFeatureLimit(before);
    state.SetLabel(processorFeatureLevelName(level));
    state.counters["own_ms"] = bestOwn * 1e3;
    state.counters["qpainter_ms"] = bestQPainter * 1e3;
    state.counters["ratio_vs_qpainter"] = bestOwn / bestQPainter;
}
BENCHMARK_CAPTURE(BM_RenderAgainstQPainterAt, avx512, pflAvx512)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RenderAgainstQPainterAt, avx2, pflAvx2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RenderAgainstQPainterAt, sse2, pflSse2)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same with pixman: OVER through a constant mask of alpha 0.8.
void BM_PixmanFullFrame(benchmark::State &state)
{
    const auto &layers = premultipliedLayers();
    std::vector<pixman_image_t *> images;
    for (const auto &layer : layers)
        images.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                  const_cast<uint32_t *>(layer.data()), kWidth * 4));
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    pixman_image_t *destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    const pixman_color_t maskColor{0, 0, 0, uint16_t(0.8 * 0xFFFF)};
    pixman_image_t *mask = pixman_image_create_solid_fill(&maskColor);
    for (auto _ : state) {
        std::memset(pixels.data(), 0, pixels.size() * 4);
        for (pixman_image_t *image : images)
            pixman_image_composite32(PIXMAN_OP_OVER, image, mask, destination, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(destination);
    for (pixman_image_t *image : images)
        pixman_image_unref(image);
    setLayerItems(state);
}
BENCHMARK(BM_PixmanFullFrame)->Unit(benchmark::kMillisecond);

void BM_RenderFullFrameBands(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(kWidth, kHeight), true);
}
BENCHMARK(BM_RenderFullFrameBands)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bands against one thread at each instruction level, taken in turns as above; the counters
// are the best wall-clock time of each and the speed-up (one thread's time over the bands').
// The speed-up needs a machine with its processors free.
void BM_RenderBandsSpeedUpAt(benchmark::State &state, TProcessorFeatureLevel level)
{
    TProject &project = benchProject(false);
    TBaseBitmap destination;
    destination.resize(kWidth, kHeight, true);
    TLayerRenderer renderer(project);
    renderer.setFrameIndex(1);
    const TProcessorFeatureLevel before = processorFeatureLimit();
    setProcessorFeatureLimit(level);
    using TClock = std::chrono::steady_clock;
    double bestSerial = 1e30;
    double bestBands = 1e30;
    const auto renderOnce = [&](bool bands) {
        preferences.enableMultiThreading = bands;
        const TClock::time_point start = TClock::now();
        renderer.render(destination, TRectangle::fromValues(kWidth, kHeight), 0, 0);
        benchmark::DoNotOptimize(destination.getMemory()->Address());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(TClock::now() - start).count();
    };
    for (auto _ : state) {
        const double serial = renderOnce(false);
        // The first render after a long pause wakes the workers; the one after it shows the rate
        // of renders in a row (scrolling, playback, a stroke).
        renderOnce(true);
        const double bands = renderOnce(true);
        bestSerial = std::min(bestSerial, serial);
        bestBands = std::min(bestBands, bands);
        state.SetIterationTime(bands);
    }
    preferences.enableMultiThreading = false;
    setProcessorFeatureLimit(before);
    state.SetLabel(processorFeatureLevelName(level));
    state.counters["serial_ms"] = bestSerial * 1e3;
    state.counters["bands_ms"] = bestBands * 1e3;
    state.counters["speed_up"] = bestSerial / bestBands;
    state.counters["threads"] = TMultiThreadingUtils::getNumCpuCores();
}
BENCHMARK_CAPTURE(BM_RenderBandsSpeedUpAt, avx512, pflAvx512)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RenderBandsSpeedUpAt, avx2, pflAvx2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RenderBandsSpeedUpAt, sse2, pflSse2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RenderBandsSpeedUpAt, scalar, pflScalar)->Unit(benchmark::kMillisecond)->UseManualTime();

// What bounds the bands: the same memory traffic as a composition (every layer's colour and
// alpha rows read, the 32-bit output read and written once per layer), done with plain loops in
// the same bands by the same workers, against one thread, taken in turns. When this speed-up is
// no higher than the composition's, the processors' shared memory path is the limit, not the
// split into bands.
void BM_MemoryTrafficBandsSpeedUp(benchmark::State &state)
{
    const size_t pixels = size_t(kWidth) * kHeight;
    std::vector<std::vector<uint8_t>> planes(size_t(kLayers) * 2, std::vector<uint8_t>(pixels, 3));
    std::vector<uint32_t> output(pixels, 0);
    const int32_t bandCount = TMultiThreadingUtils::getNumCpuCores();
    const auto traffic = [&](int32_t first, int32_t end) {
        for (int32_t layer = 0; layer < kLayers; ++layer) {
            const uint8_t *colors = planes[size_t(layer) * 2].data();
            const uint8_t *alphas = planes[size_t(layer) * 2 + 1].data();
            for (size_t i = size_t(first) * kWidth; i < size_t(end) * kWidth; ++i)
                output[i] += uint32_t(colors[i]) | uint32_t(alphas[i]) << 8;
        }
    };
    using TClock = std::chrono::steady_clock;
    const auto runOnce = [&](bool bands) {
        const TClock::time_point start = TClock::now();
        if (bands) {
            const int32_t rows = (kHeight + bandCount - 1) / bandCount;
            TBandWorkers::shared().run(bandCount, [&](int32_t part) {
                traffic(part * rows, std::min(kHeight, (part + 1) * rows));
            });
        } else {
            traffic(0, kHeight);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(TClock::now() - start).count();
    };
    double bestSerial = 1e30;
    double bestBands = 1e30;
    for (auto _ : state) {
        const double serial = runOnce(false);
        runOnce(true);
        const double bands = runOnce(true);
        bestSerial = std::min(bestSerial, serial);
        bestBands = std::min(bestBands, bands);
        state.SetIterationTime(bands);
    }
    state.counters["serial_ms"] = bestSerial * 1e3;
    state.counters["bands_ms"] = bestBands * 1e3;
    state.counters["speed_up"] = bestSerial / bestBands;
    state.counters["threads"] = bandCount;
}
BENCHMARK(BM_MemoryTrafficBandsSpeedUp)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RenderFullFrameStrokeSerial(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(kWidth, kHeight), false, true);
}
BENCHMARK(BM_RenderFullFrameStrokeSerial)->Unit(benchmark::kMillisecond);

void BM_RenderFullFrameStrokeBands(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(kWidth, kHeight), true, true);
}
BENCHMARK(BM_RenderFullFrameStrokeBands)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderDirtyArea64Stroke(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(700, 400, 64, 64), true, true);
}
BENCHMARK(BM_RenderDirtyArea64Stroke)->Unit(benchmark::kMicrosecond);

void BM_RenderDirtyArea64(benchmark::State &state)
{
    renderBenchmark(state, TRectangle::fromValues(700, 400, 64, 64), true);
}
BENCHMARK(BM_RenderDirtyArea64)->Unit(benchmark::kMicrosecond);

// The yardstick: copying the full frame's output bytes once.
void BM_MemcpyFullFrame(benchmark::State &state)
{
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_MemcpyFullFrame)->Unit(benchmark::kMillisecond);

} // namespace
