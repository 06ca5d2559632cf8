// Layer flattening and frame scaling: merging 8 layers of 512 x 512 pixels into one image, and
// resampling a 512 x 512 frame to twice its size with each kernel. Items are pixels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "image/Scaling.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"

namespace {

constexpr int32_t kSize = 512;
constexpr int32_t kLayers = 8;

TRGBTable8 rampPalette()
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
    return table;
}

// One frame of a layer: a diagonal pattern of indices with a quarter of the pixels transparent
// (index 0), so that every layer shows through the ones above it; with alpha, graded levels.
std::unique_ptr<TFramePlanes> layerPlanes(int32_t layer, bool alpha)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    planes->setDimensions(set, kSize, kSize, 1);
    const TRGBTable8 palette = rampPalette();
    TFrame *color = planes->getFrame(fctIndexedColor, 1);
    color->setPalette(&palette, fpsOverrideBackup);
    TFrame *alphaFrame = alpha ? planes->getFrame(fctAlpha, 1) : nullptr;
    if (alphaFrame)
        alphaFrame->setGrayPalette(8);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const bool transparent = (x + y + layer) % 4 == 0;
            color->setPixel(x, y, transparent ? 0 : uint8_t(1 + (x * 7 + y * 13 + layer * 31) % 255));
            if (alphaFrame)
                alphaFrame->setPixel(x, y, transparent ? 0 : uint8_t(64 + (x + y) % 192));
        }
    return planes;
}

TFrameProviderList layerList(bool alpha)
{
    TFrameProviderList list;
    for (int32_t layer = 0; layer < kLayers; ++layer) {
        auto provider = std::make_shared<TStandardFrameProvider>();
        provider->setSourceFramePlanes(layerPlanes(layer, alpha).release(), true);
        provider->setTransparentColorIndex(0);
        provider->refresh();
        list.push_back(provider);
    }
    return list;
}

void setLayerPixelsProcessed(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kLayers) * kSize * kSize);
}

void BM_FlattenIntoBitmap(benchmark::State &state)
{
    const bool alpha = state.range(0) != 0;
    TFrameProviderList layers = layerList(alpha);
    TBaseBitmap bitmap;
    bitmap.resize(kSize, kSize, true);
    for (auto _ : state) {
        TFrameFlattener::flatten(layers, bitmap, 1);
        benchmark::ClobberMemory();
    }
    setLayerPixelsProcessed(state);
}
BENCHMARK(BM_FlattenIntoBitmap)->Arg(0)->Arg(1)->ArgName("alpha")->Unit(benchmark::kMillisecond);

// All layers share one palette and the target has no alpha plane: indices are merged directly.
void BM_FlattenIndexed(benchmark::State &state)
{
    TFrameProviderList layers = layerList(false);
    TFramePlanes target(false);
    target.setDimensions(TPlaneTypeSet{fctIndexedColor}, kSize, kSize, 1);
    for (auto _ : state) {
        TFrameFlattener::flatten(layers, target, 1, 1);
        benchmark::ClobberMemory();
    }
    setLayerPixelsProcessed(state);
}
BENCHMARK(BM_FlattenIndexed)->Unit(benchmark::kMillisecond);

// An alpha target: merged in true colour and quantised back into the planes.
void BM_FlattenTrueColor(benchmark::State &state)
{
    TFrameProviderList layers = layerList(true);
    TFramePlanes target(false);
    target.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, kSize, kSize, 1);
    target.getFrame(fctAlpha, 1)->setGrayPalette(8);
    for (auto _ : state) {
        TFrameFlattener::flatten(layers, target, 1, 1);
        benchmark::ClobberMemory();
    }
    setLayerPixelsProcessed(state);
}
BENCHMARK(BM_FlattenTrueColor)->Unit(benchmark::kMillisecond);

// A 512 x 512 frame resampled to 1024 x 1024 and mapped back onto its palette.
void BM_ScaleFrame(benchmark::State &state)
{
    const auto sampleMode = static_cast<TSampleMode>(state.range(0));
    std::unique_ptr<TFramePlanes> source = layerPlanes(0, false);
    TFramePlanes dest(false);
    dest.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2 * kSize, 2 * kSize, 1);
    for (auto _ : state) {
        TScaling::applyScaling(*source, dest, 1, TScaling::rsmResample, sampleMode, false, 0, 0, 1, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(4) * kSize * kSize);
}
BENCHMARK(BM_ScaleFrame)
    ->Arg(smNone)
    ->Arg(smBilinear)
    ->Arg(smBicubic)
    ->Arg(smLanczos)
    ->ArgName("sampleMode")
    ->Unit(benchmark::kMillisecond);

// The nearest-neighbour stretch of the indices to the same size.
void BM_SimpleScaleFrame(benchmark::State &state)
{
    std::unique_ptr<TFramePlanes> source = layerPlanes(0, true);
    for (auto _ : state) {
        std::unique_ptr<TFramePlanes> result = TScaling::simpleScale(*source, 1, TPoint(2 * kSize, 2 * kSize));
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(4) * kSize * kSize);
}
BENCHMARK(BM_SimpleScaleFrame)->Unit(benchmark::kMillisecond);

} // namespace
