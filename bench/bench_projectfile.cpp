// Saving and loading a large project (16 layers x 50 frames of 512 x 512 with alpha) against zlib
// deflating (level 6) and inflating the same pixel bytes, frame plane by frame plane. All four
// report bytes per second of pixels (colour and alpha planes), so their ratios show what the
// project file costs beyond compressing its pixels.

#include <benchmark/benchmark.h>

#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <QTemporaryDir>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Together these give 16 x 50 x 2 = 1600 planes of 512 x 512 = 262144 bytes, so one pass over the
// pixels counts as 419430400 bytes (400 MiB).
constexpr int32_t benchLayers = 16;
constexpr int32_t benchFrames = 50;
constexpr int32_t benchSide = 512;

// Flat areas broken by short dithered stretches, a block that moves from frame to frame and an
// alpha plane of soft edges: what painted animation layers usually hold.
void paintFrame(TFrame &frame, int32_t layer, int32_t frameIndex, bool alpha)
{
    // The plane is written as one run of benchSide x benchSide bytes with no gap between rows, so
    // the frame must already have that size.
    uint8_t *p = frame.Picture.Address();
    const int64_t count = int64_t(benchSide) * benchSide;
    // The seed leaves out the frame index, so the runs repeat in all frames of a layer and only
    // the block filled at the end differs. The colour and alpha planes share run lengths too.
    uint32_t state = 12345u + uint32_t(layer) * 7919u;
    int64_t k = 0;
    while (k < count) {
        state = state * 1103515245u + 12345u;
        // Runs are 20 to 219 pixels long. They ignore row ends, and the checks against count cut
        // the last one short.
        const int64_t flat = 20 + (state >> 16) % 200;
        const auto value = alpha ? uint8_t((state >> 8) & 1 ? 255 : 0) : static_cast<uint8_t>(state >> 8);
        for (int64_t j = 0; j < flat && k < count; ++j)
            p[k++] = value;
        // In alpha planes 0 alternates with 128, and 255 with 127, because 255 + 128 wraps in a
        // byte. In colour planes the value alternates with its successor.
        for (int64_t j = 0; j < 12 && k < count; ++j)
            p[k++] = static_cast<uint8_t>(value + (j & 1) * (alpha ? 0x80 : 1));
    }
    // The block stays inside the plane: frame 50 of layer 15 puts it at 400, 215, ending at 496,
    // 279. Its value wraps as well, here 665 to 153.
    frame.fill(TRectangle::fromValues(frameIndex * 8, frameIndex * 4 + layer, 96, 64), uint8_t(frameIndex * 13 + layer));
}

// Holds the open project, a copy of its pixels and their deflated form, so that all four
// benchmarks work on the same bytes.
struct TBenchProject {
    QTemporaryDir home;
    QString fileName;
    TProject *project = nullptr;
    TScriptedDialogService dialogs;
    std::vector<std::vector<uint8_t>> planes; // every frame plane's pixels, for zlib
    std::vector<std::vector<uint8_t>> compressed;
    int64_t pixelBytes = 0;

    TBenchProject()
    {
        // The variables are set before the initialisers run, so that whatever reads them from here
        // on gets the temporary directory.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("KL_DOCS_PATH", home.filePath(QStringLiteral("docs")).toUtf8());
        initializeTextTable();
        initializeAppEventQueue();
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        initializeProjectManager();
        setDialogService(&dialogs);
        fileName = home.filePath(QStringLiteral("bench.klp"));
        project = projectManager()->createNewProject(benchSide, benchSide, benchFrames, true, false);
        if (!project)
            return;
        project->projectSettings()->setStoreThumbnail(false);
        TProjectLayerStack &stack = project->getLayerStack();
        // Counts the layers already present, so the total is benchLayers whatever a new project
        // starts with.
        while (stack.count() < benchLayers)
            if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
                return;
        for (int32_t l = 0; l < benchLayers; ++l) {
            TFramePlanes *framePlanes = stack.layerAt(l)->framePlanes();
            // Frames are numbered from 1, layers from 0.
            for (int32_t f = 1; f <= benchFrames; ++f)
                for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                    TFrame &frame = *framePlanes->getFrame(plane, f);
                    paintFrame(frame, l, f, plane == fctAlpha);
                    const uint8_t *p = frame.Picture.Address();
                    planes.emplace_back(p, p + int64_t(benchSide) * benchSide);
                    pixelBytes += int64_t(benchSide) * benchSide;
                }
        }
        // The file the load benchmark reads, and the deflated planes the inflate benchmark reads.
        projectManager()->save(project, fileName, false);
        for (const auto &plane : planes) {
            // Starts as the worst-case length; compress2 replaces it with the real one, to which
            // the buffer is then trimmed.
            uLongf size = compressBound(uLong(plane.size()));
            std::vector<uint8_t> out(size);
            compress2(out.data(), &size, plane.data(), uLong(plane.size()), 6);
            out.resize(size);
            compressed.push_back(std::move(out));
        }
    }
};

TBenchProject &benchProject()
{
    // Built by whichever benchmark runs first, before its timed loop, and never deleted, so the
    // registered dialog service stays valid until the process ends.
    static TBenchProject *bench = new TBenchProject; // shared by the four benchmarks
    return *bench;
}

void BM_ProjectSave(benchmark::State &state)
{
    TBenchProject &bench = benchProject();
    if (!bench.project) {
        state.SkipWithError("project could not be made");
        return;
    }
    for (auto _ : state) {
        // An empty string means success. Each pass overwrites the file that the load benchmark
        // reads.
        const QString error = projectManager()->save(bench.project, bench.fileName, false);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bench.pixelBytes);
}

void BM_ProjectLoad(benchmark::State &state)
{
    TBenchProject &bench = benchProject();
    for (auto _ : state) {
        TProject *loaded = projectManager()->load(bench.fileName, false);
        if (!loaded) {
            state.SkipWithError("load failed");
            return;
        }
        // Freeing the loaded project is kept out of the time, yet done in every pass so that
        // copies don't pile up.
        state.PauseTiming();
        projectManager()->deleteProject(loaded);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bench.pixelBytes);
}

void BM_ZlibDeflateSameBytes(benchmark::State &state)
{
    TBenchProject &bench = benchProject();
    std::vector<uint8_t> out(compressBound(uLong(int64_t(benchSide) * benchSide)));
    for (auto _ : state) {
        for (const auto &plane : bench.planes) {
            // Capacity on entry and compressed length on return, so it must be set again for each
            // plane.
            uLongf size = uLongf(out.size());
            compress2(out.data(), &size, plane.data(), uLong(plane.size()), 6);
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetBytesProcessed(state.iterations() * bench.pixelBytes);
}

void BM_ZlibInflateSameBytes(benchmark::State &state)
{
    TBenchProject &bench = benchProject();
    // Every plane inflates to exactly this size, so one buffer serves them all.
    std::vector<uint8_t> out(size_t(benchSide) * benchSide);
    for (auto _ : state) {
        for (const auto &packed : bench.compressed) {
            uLongf size = uLongf(out.size());
            uncompress(out.data(), &size, packed.data(), uLong(packed.size()));
            benchmark::DoNotOptimize(size);
        }
    }
    // Counts the inflated bytes, not the packed ones, to stay comparable with loading.
    state.SetBytesProcessed(state.iterations() * bench.pixelBytes);
}

} // namespace

// The pass count is fixed at two, so the library doesn't choose its own for such long runs.
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibDeflateSameBytes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibInflateSameBytes)->Unit(benchmark::kMillisecond)->Iterations(2);
