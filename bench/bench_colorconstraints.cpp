// Colour-constraint checks of a 1920 x 1080 frame: overall colours, the highest palette index and
// 8 x 8 tiles with tile palettes (each alone and all together). The yardstick in the same run is
// memcpy of the frame's bytes. Each benchmark reports the frame's bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/ColorConstraintProcessor.h"
#include "image/Frame.h"

namespace {

constexpr int32_t frameWidth = 1920;
constexpr int32_t frameHeight = 1080;
constexpr int64_t frameBytes = int64_t(frameWidth) * frameHeight;

// Pixel art as a target system would hold it: each 8 x 8 tile draws from one of 16 sub-palettes of
// 4 colours (colour 0 shared), with a few stray pixels of any colour, so every limit finds pixels
// to mark.
void fillPixelArt(TFrame &frame)
{
    frame.resize(frameWidth, frameHeight);
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    frame.setPalette(&table, fpsOverrideBackup);
    std::mt19937 random(1234);
    for (int32_t y = 0; y < frameHeight; ++y) {
        uint8_t *row = frame.Picture.Address() + int64_t(y) * frameWidth;
        for (int32_t x = 0; x < frameWidth; ++x) {
            const uint32_t subPalette = uint32_t((x / 8) * 7 + (y / 8) * 3) % 16;
            const uint32_t r = random();
            const uint32_t entry = r % 4;
            row[x] = (r >> 8) % 97 == 0 ? uint8_t(r >> 16) : uint8_t(entry == 0 ? 0 : subPalette * 4 + entry);
        }
    }
}

enum TLimits { lOverall = 1, lHighestIndex = 2, lTiles = 4 };

void configure(TColorConstraintSettings &settings, int limits)
{
    settings.reset();
    settings.limitOverallColors = (limits & lOverall) != 0;
    settings.overallColors = 32;
    settings.limitMaxPaletteEntry = (limits & lHighestIndex) != 0;
    settings.maxPaletteEntry = 47;
    settings.limitOnTiles = (limits & lTiles) != 0;
    settings.tileWidth = 8;
    settings.tileHeight = 8;
    settings.colorsPerTile = 4;
    settings.useTilePalettes = true;
    settings.useColor0InsteadOfTilePaletteColor0 = true;
    settings.globalColors = {0};
}

void BM_ColorConstraints(benchmark::State &state)
{
    TFrame frame;
    fillPixelArt(frame);
    TFrame indicator;
    TColorConstraintProcessor processor;
    configure(processor.settings(), int(state.range(0)));
    bool satisfied = true;
    for (auto _ : state) {
        satisfied = processor.checkConstraints(frame, indicator);
        benchmark::DoNotOptimize(indicator.Picture.Address());
    }
    state.counters["satisfied"] = satisfied ? 1 : 0;
    state.SetBytesProcessed(state.iterations() * frameBytes);
}
BENCHMARK(BM_ColorConstraints)
    ->ArgName("limits")
    ->Arg(lOverall)
    ->Arg(lHighestIndex)
    ->Arg(lTiles)
    ->Arg(lOverall | lHighestIndex | lTiles)
    ->Unit(benchmark::kMillisecond);

// The yardstick: the frame's bytes copied once.
void BM_MemcpyFrame(benchmark::State &state)
{
    std::vector<uint8_t> source(static_cast<size_t>(frameBytes), 7);
    std::vector<uint8_t> target(static_cast<size_t>(frameBytes));
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frameBytes);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

} // namespace
