// The tile palette's rendering of a library of 4,096 tiles of 16 x 16 at zoom 2 in a view 1,200 x
// 800: in full (every cell drawn, the visible part composed) and after one changed tile (that
// cell alone), with a memcpy of the tiles bitmap's bytes in the same run as the yardstick. Bytes
// are the tiles bitmap's 32-bit pixels per render.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/DlgTilePalette.h"

namespace {

constexpr int32_t kTileSize = 16;
constexpr int32_t kTileCount = 4096;

struct TBenchPalette {
    std::unique_ptr<TProject> project;
    std::unique_ptr<TDlgTilePalette> palette;
};

TBenchPalette &benchPalette()
{
    // Never destroyed: at exit a closing palette would save its window position into the user's
    // settings after Qt's own statics are gone (it crashed there).
    static TBenchPalette &bench = *new TBenchPalette;
    if (bench.palette)
        return bench;
    static int argc = 1;
    static char name[] = "bench_tilepalette";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: the palette (a static) must not outlive its application.
    static QApplication *application = new QApplication(argc, argv);
    (void)application;
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
    // The engine reaches the brush and the open projects through these, as in the program.
    registerTileMapEngineHooks();
    if (bitmapBrush() == nullptr)
        initializeBitmapBrush();

    bench.project = std::make_unique<TProject>();
    if (!bench.project->setSize(4 * kTileSize, 4 * kTileSize, 1) ||
        !bench.project->initTileMappingEnine(kTileSize, kTileSize)) {
        std::fprintf(stderr, "The tile-map project could not be made.\n");
        std::exit(1);
    }
    bench.project->projectType = ptTileMap;
    ITileLibrary &library = *bench.project->tileMapEngine()->getTileLibrary();
    // Every tile different: the index bytes run on from tile to tile.
    uint32_t seed = 12345;
    while (library.getTileCount() < kTileCount) {
        auto tile = std::make_unique<TTile>(kTileSize, kTileSize, false);
        for (int32_t y = 0; y < kTileSize; ++y)
            for (int32_t x = 0; x < kTileSize; ++x) {
                seed = seed * 1103515245u + 12345u;
                tile->colorFrame().setPixel(x, y, uint8_t(seed >> 24));
            }
        tile->resetHashes();
        library.addTile(std::move(tile));
    }
    bench.project->projectSettings()->setTileWindowZoomFactor(2.0f);
    bench.palette = std::make_unique<TDlgTilePalette>();
    bench.palette->setProject(bench.project.get());
    bench.palette->show();
    bench.palette->tilesDisplayFrame()->resize(1200, 800);
    bench.palette->updateAllTiles();
    return bench;
}

int64_t tilesBitmapBytes(TDlgTilePalette &palette)
{
    return int64_t(palette.tilesBitmap().getWidth()) * palette.tilesBitmap().getHeight() * 4;
}

void BM_TilePaletteFullRender(benchmark::State &state)
{
    TDlgTilePalette &palette = *benchPalette().palette;
    for (auto _ : state)
        palette.renderTiles(true);
    state.SetBytesProcessed(state.iterations() * tilesBitmapBytes(palette));
    state.counters["cells"] = palette.latestRenderedCellCount();
}
BENCHMARK(BM_TilePaletteFullRender)->Unit(benchmark::kMicrosecond);

void BM_TilePaletteOneChangedTile(benchmark::State &state)
{
    TBenchPalette &bench = benchPalette();
    TDlgTilePalette &palette = *bench.palette;
    TTile &tile = *bench.project->tileMapEngine()->getTileLibrary()->getTile(kTileCount / 2);
    palette.renderTiles(true);
    uint8_t value = 0;
    for (auto _ : state) {
        tile.colorFrame().setPixel(3, 3, ++value);
        tile.resetHashes();
        palette.renderTiles(false);
    }
    state.SetBytesProcessed(state.iterations() * tilesBitmapBytes(palette));
    state.counters["cells"] = palette.latestRenderedCellCount();
}
BENCHMARK(BM_TilePaletteOneChangedTile)->Unit(benchmark::kMicrosecond);

void BM_MemcpyTilesBitmap(benchmark::State &state)
{
    TDlgTilePalette &palette = *benchPalette().palette;
    const size_t bytes = size_t(tilesBitmapBytes(palette));
    std::vector<uint8_t> source(bytes, 1);
    std::vector<uint8_t> dest(bytes);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), bytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyTilesBitmap)->Unit(benchmark::kMicrosecond);

} // namespace
