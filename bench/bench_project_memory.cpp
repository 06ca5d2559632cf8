// What closing a large project gives back, and what opening it a second time costs: a project of
// 2048 x 2048 pixels with alpha, 8 layers and 16 frames (1 GiB of frame planes) is saved once,
// then opened and closed twice through the project manager, as File > Open and Close do. The
// counters are the process's resident memory (MiB) before the first opening, with the project
// open, after each close, and the seconds of each opening; "second_open_ratio" is the second
// opening's time over the first's. Closing should bring the resident memory back near where it
// was before, and the second opening should cost what the first did.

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

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr int32_t benchSide = 2048;
constexpr int32_t benchLayers = 8;
constexpr int32_t benchFrames = 16;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Painted layers: flat runs broken by short noisy stretches, different in every frame.
void paintFrame(TFrame &frame, int32_t layer, int32_t frameIndex, bool alpha)
{
    uint8_t *p = frame.Picture.Address();
    const int64_t count = int64_t(benchSide) * benchSide;
    uint32_t state = 7u + uint32_t(layer) * 7919u + uint32_t(frameIndex) * 104729u;
    int64_t k = 0;
    while (k < count) {
        state = state * 1103515245u + 12345u;
        const int64_t flat = 20 + (state >> 16) % 300;
        const auto value = alpha ? uint8_t((state >> 8) & 1 ? 255 : 0) : static_cast<uint8_t>(state >> 8);
        for (int64_t j = 0; j < flat && k < count; ++j)
            p[k++] = value;
        for (int64_t j = 0; j < 8 && k < count; ++j)
            p[k++] = static_cast<uint8_t>(value + (j & 1));
    }
}

struct TBenchFile {
    QTemporaryDir home;
    QString fileName;
    TScriptedDialogService dialogs;
    bool made = false;

    TBenchFile()
    {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("KL_DOCS_PATH", home.filePath(QStringLiteral("docs")).toUtf8());
        initializeTextTable();
        initializeAppEventQueue();
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        initializeProjectManager();
        setDialogService(&dialogs);
        fileName = home.filePath(QStringLiteral("large.klp"));
        TProject *project = projectManager()->createNewProject(benchSide, benchSide, benchFrames, true, false);
        if (!project)
            return;
        project->projectSettings()->setStoreThumbnail(false);
        TProjectLayerStack &stack = project->getLayerStack();
        while (stack.count() < benchLayers)
            if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
                return;
        for (int32_t l = 0; l < benchLayers; ++l)
            for (int32_t f = 1; f <= benchFrames; ++f)
                for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                    paintFrame(*stack.layerAt(l)->framePlanes()->getFrame(plane, f), l, f, plane == fctAlpha);
        made = projectManager()->save(project, fileName, false).isEmpty();
        projectManager()->deleteProject(project);
    }
};

void BM_ProjectReopenMemory(benchmark::State &state)
{
    static TBenchFile *file = new TBenchFile; // made once, outside the measured run
    if (!file->made) {
        state.SkipWithError("the project file could not be made");
        return;
    }
    using TClock = std::chrono::steady_clock;
    double before = 0, open = 0, closed = 0, reopened = 0, closedAgain = 0, first = 0, second = 0;
    for (auto _ : state) {
        before = residentMiB();
        for (int round = 0; round < 2; ++round) {
            const TClock::time_point start = TClock::now();
            TProject *project = projectManager()->load(file->fileName, false);
            const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
            if (!project) {
                state.SkipWithError("the project could not be opened");
                return;
            }
            (round == 0 ? open : reopened) = residentMiB();
            (round == 0 ? first : second) = seconds;
            projectManager()->deleteProject(project);
            (round == 0 ? closed : closedAgain) = residentMiB();
        }
        state.SetIterationTime(first + second);
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_open_MiB"] = open;
    state.counters["rss_after_close_MiB"] = closed;
    state.counters["rss_reopen_MiB"] = reopened;
    state.counters["rss_after_second_close_MiB"] = closedAgain;
    state.counters["first_open_s"] = first;
    state.counters["second_open_s"] = second;
    state.counters["second_open_ratio"] = first > 0 ? second / first : 0;
}

} // namespace

BENCHMARK(BM_ProjectReopenMemory)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
