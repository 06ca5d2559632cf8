// Tile searches against the library's hash index. The yardstick in the same run is the least a
// search must do for one 16 x 16 tile: one CRC-32 over its 256 bytes and one memcmp of them.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>

#include "image/Frame.h"
#include "tilemap/TileLibrary.h"

namespace {

constexpr int32_t tileSize = 16;

struct TBenchLibrary {
    std::shared_ptr<TTileLibrary> library = std::make_shared<TTileLibrary>();
    TFrame hitArea;  // shows a library tile from the middle, mirrored both ways
    TFrame missArea; // shows no tile
};

void randomPixels(TFrame &frame, std::mt19937 &random)
{
    uint8_t *pixels = frame.Picture.Address();
    for (int64_t i = 0; i < int64_t(frame.width()) * frame.height(); ++i)
        pixels[i] = uint8_t(random());
}

std::unique_ptr<TBenchLibrary> makeLibrary(int32_t tileCount)
{
    auto bench = std::make_unique<TBenchLibrary>();
    std::mt19937 random(4242);
    bench->library->initialize(tileSize, tileSize, false);
    bench->library->setAllowMirrorX(true);
    bench->library->setAllowMirrorY(true);
    TFrame source;
    source.resize(tileSize, tileSize);
    while (bench->library->getTileCount() < tileCount) {
        randomPixels(source, random);
        bench->library->addTile(source, nullptr, TPoint(0, 0));
    }
    bench->hitArea.resize(tileSize, tileSize);
    bench->library->getTile(tileCount / 2)->placeData(bench->hitArea, nullptr, TPoint(0, 0),
                                                      makeTileOrientation(true, true), nullptr);
    bench->missArea.resize(tileSize, tileSize);
    randomPixels(bench->missArea, random);
    // The first search builds the index; the figures are for searches after that.
    bench->library->findMatchingTile(bench->missArea, nullptr, TPoint(0, 0));
    return bench;
}

void BM_Reference_Crc32AndMemcmp(benchmark::State &state)
{
    std::mt19937 random(1);
    uint8_t a[256], b[256];
    for (auto &value : a)
        value = uint8_t(random());
    std::memcpy(b, a, sizeof(a));
    for (auto _ : state) {
        uLong crc = ::crc32(0L, a, sizeof(a));
        benchmark::DoNotOptimize(crc);
        int equal = std::memcmp(a, b, sizeof(a));
        benchmark::DoNotOptimize(equal);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_Reference_Crc32AndMemcmp);

// Canvas area against the library (the engine's search while painting).
void BM_FindMatchingTile_Area(benchmark::State &state)
{
    auto bench = makeLibrary(int32_t(state.range(0)));
    const bool hit = state.range(1) != 0;
    const TFrame &area = hit ? bench->hitArea : bench->missArea;
    for (auto _ : state) {
        TTileReference found = bench->library->findMatchingTile(area, nullptr, TPoint(0, 0));
        benchmark::DoNotOptimize(found);
    }
    if (hit != bench->library->findMatchingTile(area, nullptr, TPoint(0, 0)).isFound())
        state.SkipWithError("unexpected search result");
    state.SetBytesProcessed(int64_t(state.iterations()) * tileSize * tileSize);
}
BENCHMARK(BM_FindMatchingTile_Area)->ArgNames({"tiles", "hit"})->ArgsProduct({{64, 4096}, {1, 0}});

// A tile whose content just changed (its hash is computed anew on each search).
void BM_FindMatchingTile_ChangedTile(benchmark::State &state)
{
    auto bench = makeLibrary(int32_t(state.range(0)));
    const bool hit = state.range(1) != 0;
    TTile probe(tileSize, tileSize, false);
    probe.setData(hit ? bench->hitArea : bench->missArea, nullptr, TPoint(0, 0));
    for (auto _ : state) {
        probe.resetHashes();
        TTileReference found = bench->library->findMatchingTile(probe);
        benchmark::DoNotOptimize(found);
    }
    if (hit != bench->library->findMatchingTile(probe).isFound())
        state.SkipWithError("unexpected search result");
    state.SetBytesProcessed(int64_t(state.iterations()) * tileSize * tileSize);
}
BENCHMARK(BM_FindMatchingTile_ChangedTile)->ArgNames({"tiles", "hit"})->ArgsProduct({{64, 4096}, {1, 0}});

} // namespace
