/*
 * Times recording, undoing and redoing a change for two kinds of undo record: the pixels of an
 * area and the palettes of many frames. Each round stores the old state, makes the change, then
 * calls undo and redo on the operation itself, without appending it to the history. Since redo
 * comes last, the change stays in place and the next round starts from it. The size of the
 * record's data file is reported beside the time.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include <QFileInfo>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "history/BitmapOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// Both benchmarks call this in one process, so the event queue is created only if it does not
// exist yet.
void prepare()
{
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
}

// One prepared row is written to each line of the area. Nothing is clipped here, so the area has
// to lie inside the frame.
void fillArea(TFrame *frame, const TRectangle &area, uint8_t value)
{
    std::vector<uint8_t> row(size_t(area.width), value);
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        frame->setPixels(area.left, y, row.data(), area.width);
}

// A stroke that changed 1024 x 1024 pixels of a 2048 x 2048 frame: recorded, undone and redone.
void BM_BitmapRecordUndoRedo(benchmark::State &state)
{
    prepare();
    TProject project;
    if (!project.setSize(2048, 2048, 1)) {
        state.SkipWithError("setSize refused");
        return;
    }
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, 1);
    // Centred in the frame: 512 + 1024 + 512 = 2048.
    const TRectangle area = TRectangle::fromValues(512, 512, 1024, 1024);
    TOperationHistory *history = project.operationHistory();
    int64_t fileBytes = 0;
    uint8_t value = 0;
    for (auto _ : state) {
        TBitmapOperation operation(history, QString(), 1, layer->id());
        // Must come before fillArea, because undo needs the pixels as they were before the change.
        if (!operation.store(area, TPlaneTypeSet{fctIndexedColor}, false)) {
            state.SkipWithError("store failed");
            break;
        }
        // Neighbouring rounds never fill with the same value, even when the counter wraps from 255
        // to 0.
        fillArea(frame, area, ++value);
        if (!operation.undo() || !operation.redo()) {
            state.SkipWithError("undo or redo failed");
            break;
        }
        // Read while the operation still exists, since it ends with the round. The counter shows
        // the last round's size.
        fileBytes = QFileInfo(operation.dataFileName()).size();
    }
    // Each round moves the area three times: into the record, back on undo, forward on redo.
    state.SetItemsProcessed(state.iterations() * int64_t(area.width) * area.height * 3);
    state.counters["undo_file_bytes"] = double(fileBytes);
}
BENCHMARK(BM_BitmapRecordUndoRedo)->Unit(benchmark::kMillisecond);

// A palette change over 100 frames of one layer: recorded, undone and redone.
void BM_PaletteChangeOver100Frames(benchmark::State &state)
{
    prepare();
    constexpr int32_t frames = 100;
    TProject project;
    if (!project.setSize(64, 64, frames)) {
        state.SkipWithError("setSize refused");
        return;
    }
    const QString layerId = project.getLayerStack().getActiveLayer()->id();
    // The two tables vary different components and agree only in entry 0, so switching between
    // them is a real change.
    TRGBTable8 tables[2]{};
    for (int i = 0; i < 256; ++i) {
        tables[0][size_t(i)] = TRGBTableEntry{uint8_t(i), 0, 0, 0};
        tables[1][size_t(i)] = TRGBTableEntry{0, uint8_t(i), 0, 0};
    }
    TOperationHistory *history = project.operationHistory();
    int64_t fileBytes = 0;
    int round = 0;
    for (auto _ : state) {
        TMultiPaletteOperation operation(history, QString());
        // All 100 frames go into one operation before the first palette changes, so a single undo
        // or redo covers them all.
        for (int32_t f = 1; f <= frames; ++f)
            operation.store(layerId, f, false);
        // Round 1 takes tables[1], round 2 tables[0], and so on, so no round sets the palette the
        // previous one left.
        const TRGBTable8 *next = &tables[++round % 2];
        for (int32_t f = 1; f <= frames; ++f)
            project.setColorPalette(layerId, f, next, fpsBackupCurrent, true);
        if (!operation.undo() || !operation.redo()) {
            state.SkipWithError("undo or redo failed");
            break;
        }
        fileBytes = QFileInfo(operation.dataFileName()).size();
    }
    // Items are frames here, not pixels: 100 per round.
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["undo_file_bytes"] = double(fileBytes);
}
BENCHMARK(BM_PaletteChangeOver100Frames)->Unit(benchmark::kMillisecond);

} // namespace
