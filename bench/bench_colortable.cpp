// Nearest-colour searches of the colour table: the per-pixel question of painting, colour
// reduction and import. "Hot" asks questions already answered (served from the table's cache);
// "cold" empties the table's caches before every question, so each one is a full search over
// the palette (the L*a*b* cache of the colour conversions stays as the program keeps it).
// Each benchmark reports look-ups per second.

#include <benchmark/benchmark.h>

#include "image/ColorProcessing.h"
#include "image/ColorTable.h"

#include <cstdint>
#include <vector>

namespace {

// A palette of 256 distinct colours spread over the RGB cube.
void loadSpreadPalette(TColorTable &table)
{
    TRGBTable8 palette{};
    for (int i = 0; i < 256; ++i) {
        TRGBTableEntry &e = palette[static_cast<size_t>(i)];
        e.red = static_cast<uint8_t>((i & 7) * 36);
        e.green = static_cast<uint8_t>(((i >> 3) & 7) * 36);
        e.blue = static_cast<uint8_t>((i >> 6) * 85);
    }
    table.setPalette(&palette);
}

// 256 random colours: no lattice the search's first guess could profit from.
void loadRandomPalette(TColorTable &table)
{
    TRGBTable8 palette{};
    uint32_t seed = 777;
    for (TRGBTableEntry &e : palette) {
        seed = seed * 1103515245u + 12345u;
        e.red = static_cast<uint8_t>(seed >> 24);
        e.green = static_cast<uint8_t>(seed >> 16);
        e.blue = static_cast<uint8_t>(seed >> 8);
    }
    table.setPalette(&palette);
}

// `count` query colours, none of them exactly in the palette.
std::vector<int32_t> queryColors(int64_t count)
{
    std::vector<int32_t> colors(static_cast<size_t>(count));
    uint32_t seed = 12345;
    for (int32_t &c : colors) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<int32_t>((seed >> 8) & 0xFFFFFF) | 0x010101;
    }
    return colors;
}

// Creates and frees the global L*a*b* cache around one benchmark run.
struct TCieLabCacheScope {
    TCieLabCacheScope() { initializeCieLabCache(); }
    ~TCieLabCacheScope() { finalizeCieLabCache(); }
};

void BM_NearestColorRgbHot(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    loadSpreadPalette(table);
    const std::vector<int32_t> colors = queryColors(state.range(0));
    for (int32_t c : colors)
        table.getNearestColor(c, -1);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.getNearestColor(colors[i], -1));
        if (++i == colors.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestColorRgbHot)->Arg(64)->Arg(4096);

void BM_NearestColorRgbCold(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    loadSpreadPalette(table);
    const std::vector<int32_t> colors = queryColors(4096);
    const auto endIndex = static_cast<uint8_t>(state.range(0) - 1);
    size_t i = 0;
    for (auto _ : state) {
        table.invalidateCaches();
        const int32_t c = colors[i];
        benchmark::DoNotOptimize(table.getNearestColor(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                       static_cast<uint8_t>(c), 0, endIndex, -1));
        if (++i == colors.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// The number of palette entries searched.
BENCHMARK(BM_NearestColorRgbCold)->Arg(16)->Arg(256);

// The yardstick for the cold search: the plain scan of every entry with the palette's L*a*b*
// values computed once beforehand, one CIEDE2000 per entry, on the same query colours as the
// cold search above. Compare its rate with BM_NearestColorRgbCold/256
// (argument 0) and BM_NearestColorRgbColdRandomPalette (argument 1).
void BM_NearestColorPlainScan(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    if (state.range(0) == 0)
        loadSpreadPalette(table);
    else
        loadRandomPalette(table);
    float paletteL[256], paletteA[256], paletteB[256];
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry &e = (*table.rgbTable())[static_cast<size_t>(i)];
        TColorProcessing::RGB2CIELAB(e.red, e.green, e.blue, paletteL[i], paletteA[i], paletteB[i]);
    }
    const std::vector<int32_t> colors = queryColors(4096);
    size_t i = 0;
    for (auto _ : state) {
        const int32_t c = colors[i];
        float l, a, b;
        TColorProcessing::RGB2CIELAB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, l, a, b);
        int32_t answer = 0;
        double bestDistance = 100000.0;
        for (int32_t k = 0; k < 256; ++k) {
            const double distance =
                TColorProcessing::getDistanceDeltaE2000(l, a, b, paletteL[k], paletteA[k], paletteB[k]);
            if (distance < bestDistance) {
                bestDistance = distance;
                answer = k;
            }
        }
        benchmark::DoNotOptimize(answer);
        if (++i == colors.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// Argument: 0 the spread palette, 1 the random one.
BENCHMARK(BM_NearestColorPlainScan)->Arg(0)->Arg(1);

// The cold search over all 256 entries of the random palette; compare with BM_NearestColorPlainScan/1.
void BM_NearestColorRgbColdRandomPalette(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    loadRandomPalette(table);
    const std::vector<int32_t> colors = queryColors(4096);
    size_t i = 0;
    for (auto _ : state) {
        table.invalidateCaches();
        benchmark::DoNotOptimize(table.getNearestColor(colors[i], -1));
        if (++i == colors.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestColorRgbColdRandomPalette);

// The HSL search behind the derived colours (brighter, hue and saturation shifts).
void BM_NearestColorHslHot(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    loadSpreadPalette(table);
    for (int index = 0; index < 256; ++index)
        table.getBrighterColor(static_cast<uint8_t>(index), 10, -1);
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.getBrighterColor(static_cast<uint8_t>(index), 10, -1));
        index = (index + 1) & 0xFF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestColorHslHot);

void BM_NearestColorHslCold(benchmark::State &state)
{
    TCieLabCacheScope cacheScope;
    TColorTable table;
    loadSpreadPalette(table);
    int index = 0;
    for (auto _ : state) {
        table.invalidateCaches();
        benchmark::DoNotOptimize(table.getBrighterColor(static_cast<uint8_t>(index), 10, -1));
        index = (index + 1) & 0xFF;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestColorHslCold);

} // namespace
