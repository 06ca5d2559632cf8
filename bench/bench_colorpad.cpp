// The colour editor's pads re-render their 256 x 256 main picture whenever the slider moves.
// Each benchmark renders the picture again for a new slider position and reports pixels per
// second; the yardstick converts the same 65,536 pixels from HSV to RGB with QColor.

#include <benchmark/benchmark.h>

#include <QColor>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/ColorPad.h"

namespace {

constexpr int32_t padSize = 256;
constexpr int64_t padPixels = int64_t(padSize) * padSize;

// Two slider positions far enough apart to give the square pad two hues.
template <typename Pad>
void renderAfterSliderChange(benchmark::State &state, Pad &pad)
{
    int32_t i = 0;
    for (auto _ : state) {
        pad.sliderPosition = (i++ & 1) ? 60 : 190;
        pad.updateMainPadBitmap();
        benchmark::DoNotOptimize(&pad.mainPadBitmap());
    }
    state.SetItemsProcessed(state.iterations() * padPixels);
}

void BM_SquarePad(benchmark::State &state)
{
    TColorPadSquare pad(padSize, 20);
    renderAfterSliderChange(state, pad);
}

void BM_HsbWheel(benchmark::State &state)
{
    TColorPadRGBWheel pad(padSize, 20, 0xF0F0F0);
    pad.setSelectedColorRGB(200, 100, 50);
    renderAfterSliderChange(state, pad);
}

void BM_RybWheel(benchmark::State &state)
{
    TColorPadRYBWheel pad(padSize, 20, 0xF0F0F0);
    pad.setSelectedColorRGB(200, 100, 50);
    renderAfterSliderChange(state, pad);
}

void BM_LChWheel(benchmark::State &state)
{
    TColorPadCieLChWheel pad(padSize, 20, 0xF0F0F0);
    pad.setSelectedColorRGB(200, 100, 50);
    renderAfterSliderChange(state, pad);
}

// The yardstick: one QColor HSV-to-RGB conversion per pixel of the same picture.
void BM_QColorHsvToRgb(benchmark::State &state)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(padPixels));
    int32_t value = 0;
    for (auto _ : state) {
        value = value == 255 ? 128 : 255;
        size_t n = 0;
        for (int32_t y = 0; y < padSize; ++y)
            for (int32_t x = 0; x < padSize; ++x)
                pixels[n++] = QColor::fromHsv((x * 359) / padSize, y, value).rgb();
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * padPixels);
}

} // namespace

BENCHMARK(BM_QColorHsvToRgb);
BENCHMARK(BM_SquarePad);
BENCHMARK(BM_HsbWheel);
BENCHMARK(BM_RybWheel);
BENCHMARK(BM_LChWheel);
