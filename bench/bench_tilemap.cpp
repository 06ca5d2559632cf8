// Tile searches against the library's hash index. The yardstick in the same run is the least a
// search must do for one 16 x 16 tile: one CRC-32 over its 256 bytes and one memcmp of them.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileModificationRecorders.h"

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

// ---------------------------------------------------------------------------------------------
// One painting step of a tile-map layer in modify mode: a 16 x 16 dab across the corner of four
// cells, propagation of the changed tiles to every cell that shows them, then the tile and map
// update. The yardstick in the same run is a memcpy of the whole 1024 x 1024 frame.
namespace {

constexpr int32_t layerSize = 1024;
constexpr int32_t cellCount = layerSize / tileSize;

class TBenchOpenProjects final : public IOpenProjects {
public:
    TProject *project = nullptr;

    bool exists(const TProject *p) const override { return p == project; }
    TProject *findByUid(const QString &uid) const override
    {
        return project != nullptr && project->uid() == uid ? project : nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        return project != nullptr && !fileName.isEmpty() && project->fileName() == fileName ? project : nullptr;
    }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return project != nullptr ? 1 : 0; }
    TProject *getProject(int32_t) const override { return project; }
};

// A 1024 x 1024 tile-map project whose cells show tileCount random tiles (1..tileCount, a square
// number) in repeated square blocks: with 64 tiles each tile shows in 64 cells spread over the
// layer, with 4,096 every tile shows once.
class TPaintingBench {
public:
    explicit TPaintingBench(int32_t tileCount)
    {
        initializeTextTable();
        if (!isAppEventQueueInitialized())
            initializeAppEventQueue();
        FProject = std::make_unique<TProject>();
        if (!FProject->setSize(layerSize, layerSize, 1))
            return;
        FProject->projectType = ptTileMap;
        FOpen.project = FProject.get();
        registerOpenProjects(&FOpen);
        FEngine = std::make_unique<TTileMapEngine>();
        registerTileEngineAccessResolver([this](TProject &project) -> ITileEngineAccess * {
            return &project == FProject.get() ? FEngine.get() : nullptr;
        });
        FValid = FEngine->initialize(FProject.get(), cellCount, cellCount, tileSize, tileSize, false);
        if (!FValid)
            return;
        std::mt19937 random(77);
        ITileLibrary &library = *FEngine->getTileLibrary();
        TTile tile(tileSize, tileSize, false);
        while (library.getTileCount() <= tileCount) {
            randomPixels(tile.colorFrame(), random);
            library.addTile(tile);
        }
        // Square blocks of FSide x FSide cells repeat over the layer.
        while ((FSide + 1) * (FSide + 1) <= tileCount)
            ++FSide;
        TTileMap &map = *FEngine->getTileMap(layerId(), 1);
        for (int32_t y = 0; y < cellCount; ++y)
            for (int32_t x = 0; x < cellCount; ++x)
                map.setTile(x, y, 1 + (y % FSide) * FSide + x % FSide, TTileOrientation{});
        FEngine->renderMap(layerId(), 1);
        FChanges.resize(layerSize, layerSize, false);
        FChanges.clear();
        FValid = library.getTileCount() == tileCount + 1;
    }
    ~TPaintingBench()
    {
        registerTileEngineAccessResolver({});
        registerOpenProjects(nullptr);
        FEngine.reset();
        FProject.reset();
    }

    bool valid() const { return FValid; }
    // Cells per FSide of the repeated block.
    int32_t blockSide() const { return FSide; }
    QString layerId() const { return FProject->getLayerStack().getActiveLayer()->id(); }
    TFrame &frame() const { return *FProject->getLayerStack().getActiveLayer()->getShownFrame(fctIndexedColor, 1); }
    const TTileMapEngine &engine() const { return *FEngine; }

    // Paints the dab with the colour and runs the step; the result of the update.
    bool step(uint8_t color)
    {
        TFrame &canvas = frame();
        for (int32_t y = dab.top; y < dab.top + dab.height; ++y)
            std::memset(canvas.Picture.Address() + int64_t(y) * canvas.width() + dab.left, color, size_t(dab.width));
        // The dab covers the same pixels every step, so the marks (also the propagated ones)
        // stay the same set and the map need not be cleared between steps.
        FChanges.fill(dab, true);
        FEngine->propagateCanvasChanges(dab, FProject->getSizeAsRectangle(), FChanges, layerId(), 1);
        const bool result = FEngine->updateAfterMapCanvasModification(
            FEngine->getPropagatedArea(dab), FChanges, layerId(), 1, TTileReference::notFoundIndex, &FMapRecorder,
            &FLibraryRecorder);
        // The records of the step are handed on to the history in the program; here they go.
        FMapRecorder.mapModificationEntries().clear();
        FLibraryRecorder.modificationEntries().clear();
        return result;
    }

    // Over the corner where cells (0, 0), (1, 0), (0, 1) and (1, 1) meet.
    const TRectangle dab = TRectangle::fromValues(tileSize / 2, tileSize / 2, tileSize, tileSize);

private:
    int32_t FSide = 1;
    TBenchOpenProjects FOpen;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTileMapEngine> FEngine;
    TBooleanMap FChanges;
    TTileMapModificationRecorder FMapRecorder;
    TTileLibraryModificationRecorder FLibraryRecorder;
    bool FValid = false;
};

void BM_Reference_FrameMemcpy(benchmark::State &state)
{
    std::vector<uint8_t> source(size_t(layerSize) * layerSize), target(source.size());
    std::mt19937 random(3);
    for (auto &value : source)
        value = uint8_t(random());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_Reference_FrameMemcpy);

void BM_PaintingStep_ModifyTiles(benchmark::State &state)
{
    TPaintingBench bench(int32_t(state.range(0)));
    if (!bench.valid()) {
        state.SkipWithError("setup failed");
        return;
    }
    uint8_t color = 1;
    for (auto _ : state) {
        // Two colours by turns, so that every step changes the four tiles.
        color = color == 1 ? 2 : 1;
        const bool result = bench.step(color);
        benchmark::DoNotOptimize(result);
    }
    // The four tiles reach the last block's second row and column of cells, and their last cells
    // show the dab's colour.
    const TRectangle propagated = bench.engine().getPropagatedArea();
    const int32_t reach = (cellCount - bench.blockSide() + 2) * tileSize;
    const int32_t last = (cellCount - bench.blockSide()) * tileSize;
    if (propagated.width != reach || propagated.height != reach)
        state.SkipWithError("unexpected propagation");
    else if (bench.frame().getPixel(tileSize, tileSize) != color ||
             bench.frame().getPixel(last + tileSize, last + tileSize) != color ||
             bench.frame().getPixel(last + tileSize / 2 - 1, last + tileSize / 2 - 1) == color)
        state.SkipWithError("dab not kept or not propagated");
    state.SetBytesProcessed(int64_t(state.iterations()) * layerSize * layerSize);
}
BENCHMARK(BM_PaintingStep_ModifyTiles)->ArgName("tiles")->Arg(64)->Arg(4096);

} // namespace
