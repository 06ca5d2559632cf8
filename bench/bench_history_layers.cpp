#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FlcFramePlanesStore.h"
#include "history/FrameStructureOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

// Whole-project undo data: how fast the layer backups move pixels compared with writing and
// reading the same number of bytes as one plain file in the same temporary folder.

namespace {

constexpr int32_t layerCount = 16;
constexpr int32_t frameCount = 20;
constexpr int32_t side = 512;
constexpr int32_t deletedFrames = 10;

void prepare()
{
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
    initializeFlcFramePlanesStore();
}

// Pixels that compress like a painted picture rather than like noise or a flat fill: runs of a
// few colours with some variation per row, frame and layer.
void fillFrames(TProjectLayer &layer, int32_t seed)
{
    TFramePlanes *planes = layer.framePlanes();
    std::vector<uint8_t> row(size_t(planes->width()));
    for (int32_t f = 1; f <= planes->frameCount(); ++f)
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            TFrame *frame = planes->getFrame(type, f);
            if (!frame)
                continue;
            for (int32_t y = 0; y < frame->height(); ++y) {
                for (int32_t x = 0; x < frame->width(); ++x)
                    row[size_t(x)] = uint8_t(type == fctAlpha ? ((x / 32 + y / 32) & 1) * 255
                                                              : seed * 17 + f * 3 + (x / 7) + (y / 5) * 11);
                frame->setPixels(0, y, row.data(), frame->width());
            }
        }
}

std::unique_ptr<TProject> makeProject()
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(side, side, frameCount) || !project->enableAlpha(true, 8))
        return nullptr;
    TProjectLayerStack &stack = project->getLayerStack();
    while (stack.count() < layerCount)
        if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
            return nullptr;
    for (int32_t i = 0; i < stack.count(); ++i)
        fillFrames(*stack.layerAt(i), i);
    return project;
}

int64_t pixelBytes(int32_t frames)
{
    // Colour and alpha plane.
    return int64_t(layerCount) * frames * side * side * 2;
}

enum TStep { stStore, stUndo, stRedo };

// One resize of the whole project: store the undo side, change the size, undo (which writes the
// redo side and reads the undo side), redo (reads the redo side). Each step is timed on its own.
void BM_MultiLayerResize(benchmark::State &state)
{
    prepare();
    const TStep step = TStep(state.range(0));
    std::unique_ptr<TProject> project = makeProject();
    if (!project) {
        state.SkipWithError("project could not be made");
        return;
    }
    TOperationHistory *history = project->operationHistory();
    for (auto _ : state) {
        state.PauseTiming();
        history->clear();
        auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), -1, -1, mlotResize);
        TMultiLayerOperation *raw = operation.get();
        if (step == stStore)
            state.ResumeTiming();
        const bool stored = raw->store();
        if (step == stStore)
            state.PauseTiming();
        if (!stored) {
            state.SkipWithError("store failed");
            break;
        }
        history->append(std::move(operation));
        // The same number of pixels on both sides: the canvas only moves its frames.
        project->setSize(side, side, frameCount);
        if (step == stUndo)
            state.ResumeTiming();
        const bool undone = raw->undo();
        if (step == stUndo)
            state.PauseTiming();
        if (step == stRedo)
            state.ResumeTiming();
        const bool redone = undone && raw->redo();
        if (step == stRedo)
            state.PauseTiming();
        if (!undone || !redone) {
            state.SkipWithError("undo or redo failed");
            break;
        }
        history->clear();
        state.ResumeTiming();
    }
    // Undo writes the redo side and reads the undo side: twice the pixels.
    state.SetBytesProcessed(state.iterations() * pixelBytes(frameCount) * (step == stUndo ? 2 : 1));
}
BENCHMARK(BM_MultiLayerResize)
    ->Arg(stStore)
    ->Arg(stUndo)
    ->Arg(stRedo)
    ->ArgNames({"step(0 store,1 undo,2 redo)"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Deleting 10 frames of every layer: the delete with its undo data, then the undo.
void BM_FrameDelete(benchmark::State &state)
{
    prepare();
    const bool timeUndo = state.range(0) == 1;
    std::unique_ptr<TProject> project = makeProject();
    if (!project) {
        state.SkipWithError("project could not be made");
        return;
    }
    TOperationHistory *history = project->operationHistory();
    std::vector<int32_t> frames;
    for (int32_t f = 0; f < deletedFrames; ++f)
        frames.push_back(5 + f);
    for (auto _ : state) {
        state.PauseTiming();
        auto operation = std::make_unique<TFrameDeleteOperation>(history);
        if (!timeUndo)
            state.ResumeTiming();
        const QString error = operation->execute(frames);
        if (!timeUndo)
            state.PauseTiming();
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        if (timeUndo)
            state.ResumeTiming();
        const bool undone = operation->undo();
        if (timeUndo)
            state.PauseTiming();
        if (!undone) {
            state.SkipWithError("undo failed");
            break;
        }
        operation.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes(deletedFrames));
}
BENCHMARK(BM_FrameDelete)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"step(0 delete,1 undo)"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The yardstick: the same bytes as the resize backup written to one file and read back, in the
// same temporary folder, in 1 MB pieces.
void BM_PlainFile(benchmark::State &state)
{
    prepare();
    const bool timeRead = state.range(0) == 1;
    const int64_t total = pixelBytes(frameCount);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i / 7 + i / 4099);
    // The folder the undo data goes to.
    const QString fileName = getTempFolder() + QStringLiteral("kl_bench_plain.$$$");
    for (auto _ : state) {
        state.PauseTiming();
        {
            if (!timeRead)
                state.ResumeTiming();
            QFile file(fileName);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                state.SkipWithError("cannot write");
                break;
            }
            for (int64_t done = 0; done < total; done += block.size())
                file.write(block);
            file.close();
            if (!timeRead)
                state.PauseTiming();
        }
        {
            if (timeRead)
                state.ResumeTiming();
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("cannot read");
                break;
            }
            QByteArray in(block.size(), '\0');
            int64_t read = 0;
            while (qint64 n = file.read(in.data(), in.size())) {
                if (n < 0)
                    break;
                read += n;
            }
            benchmark::DoNotOptimize(read);
            if (timeRead)
                state.PauseTiming();
        }
        state.ResumeTiming();
    }
    QFile::remove(fileName);
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_PlainFile)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"step(0 write,1 read)"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
