/*
 * Steps the pixel selection back and forth by keeping rows of 0 and 255 in a compressed file, with
 * the stencil held in memory. The undo record starts at position 0; the first undo appends the
 * state it is about to replace where that record ended, and redo reads from there. Both directions
 * check the size and read their rows completely before they touch the project, then restore the
 * stencil and the map. The second operation holds no data of its own and relies on the project to
 * reverse a switch, so just the frame swap can fail there.
 */
#include "history/PixelSelectionOperation.h"

#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

void reportError(const QString &message)
{
    messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

QString notPossible()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
}

// The sums are made in 64 bits so that large coordinates cannot wrap round. On a map 100 wide,
// left 90 with width 10 reaches 100 and fits; width 11 does not.
bool fitsMap(const TRectangle &area, int32_t width, int32_t height)
{
    return area.left >= 0 && area.top >= 0 && area.width >= 0 && area.height >= 0 &&
           int64_t(area.left) + area.width <= width && int64_t(area.top) + area.height <= height;
}

// Writes the rows of area from a selection map, 0 for an unselected pixel and 255 for a selected
// one, then flushes. The writer works on our own file so that positions are 64-bit.
struct TSelectionWriter {
    QFile file;
    TCompressedFileWriter writer{TPixelSelectionOperation::blockSize};
    QString error;

    // erase: created anew; else the existing file, cut and positioned at position.
    bool open(const QString &fileName, bool erase, int64_t position)
    {
        file.setFileName(fileName);
        // ExistingOnly makes a missing file an error; creating a new one here would hide that the
        // undo record is lost.
        const QIODevice::OpenMode mode = erase ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::ReadWrite | QIODevice::ExistingOnly;
        if (fileName.isEmpty() || !file.open(mode | QIODevice::Unbuffered)) {
            error = fileName + QStringLiteral(": ") + file.errorString();
            return false;
        }
        // A file shorter than the record before it was damaged: never pad it.
        if (file.size() < position) {
            error = getTextValue(QStringLiteral("STRING_CONST.general.error.unexpectedEOF"));
            return false;
        }
        // Cutting the file drops what a failed attempt left behind. With an undo record of 4000
        // bytes and a partial redo record up to 4600, the next attempt starts again at 4000.
        if (!file.resize(position) || !file.seek(position)) {
            error = fileName + QStringLiteral(": ") + file.errorString();
            return false;
        }
        writer.attachStream(&file);
        return true;
    }

    bool writeRows(const TBooleanMap &map, const TRectangle &area)
    {
        if (!fitsMap(area, map.width(), map.height())) {
            error = notPossible();
            return false;
        }
        // At least one byte, so that an area of width 0 still gives a valid buffer pointer.
        std::vector<uint8_t> row(static_cast<size_t>(std::max(area.width, 1)));
        for (int32_t y = area.top; y < area.top + area.height; ++y) {
            map.getAsBytes(area.left, y, area.width, row.data());
            for (uint8_t &value : row)
                if (value != 0)
                    value = 255;
            if (!writer.write(row.data(), area.width)) {
                error = writer.getLatestErrorMessage();
                return false;
            }
        }
        // Without the flush the last block could remain in the writer, and the file position read
        // afterwards would not mark the end of the record.
        if (!writer.flush()) {
            error = writer.getLatestErrorMessage();
            return false;
        }
        return true;
    }
};

} // namespace

// --- selection change -----------------------------------------------------------------------------

TPixelSelectionOperation::TPixelSelectionOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()),
      FUndoStencil(std::make_unique<TStencil>()), FRedoStencil(std::make_unique<TStencil>())
{
}

// Defined here because the header merely forward-declares TStencil, and deleting it through the
// unique_ptr needs the complete type.
TPixelSelectionOperation::~TPixelSelectionOperation() = default;

bool TPixelSelectionOperation::storeModification(const TRectangle &area, bool useMaskBackupData)
{
    FPixelSelectionUndoDataStored = false;
    if (!FProject)
        return true;
    if (FProject->stencil())
        FUndoStencil->assign(*FProject->stencil());

    TPixelSelection *selection = FProject->pixelSelection();
    // The state is read now, in both modes: a selection that is off here makes undo switch it off
    // again, and no rows are written.
    FUndoRemovesMask = !FProject->isPixelSelectionEnabled();
    const TBooleanMap *source = nullptr;
    TRectangle recorded = area;
    if (!FUndoRemovesMask && selection && selection->map()) {
        source = selection->map();
        if (useMaskBackupData && selection->mapBackup()) {
            // If the maps differ in a rectangle of 10 by 5 pixels, 5 rows of 10 bytes go to the
            // writer instead of the whole area.
            recorded = selection->mapBackup()->getMinDifference(*selection->map(), area);
            source = selection->mapBackup();
        }
    }
    QFile::remove(FDataFileName);
    recorded.clip(FProject->getSizeAsRectangle(false));
    FUndoAreaStored = recorded;

    TSelectionWriter out;
    // The file is created even when no rows follow. The end position is then 0, and the redo side
    // finds an existing file to open.
    bool written = out.open(FDataFileName, true, 0);
    if (written && !FUndoRemovesMask && source)
        written = out.writeRows(*source, FUndoAreaStored);
    if (!written) {
        reportError(out.error);
        return false;
    }
    FPixelSelectionUndoDataFileEndPosition = out.file.pos();
    FPixelSelectionUndoDataStored = true;
    return true;
}

bool TPixelSelectionOperation::storeModification(bool useMaskBackupData)
{
    return storeModification(FProject ? FProject->getSizeAsRectangle(false) : TRectangle::emptyRectangle(),
                             useMaskBackupData);
}

bool TPixelSelectionOperation::storeFullBackup()
{
    // The flag makes the redo side use the project size at the first undo. Recorded at 100 by 100
    // and undone at 200 by 150, the redo record covers 200 by 150.
    FFullBackup = true;
    return storeModification(false);
}

bool TPixelSelectionOperation::storeSelectionRedoData()
{
    if (FPixelSelectionRedoDataStored || !FProject)
        return true;
    const bool removesMask = !FProject->isPixelSelectionEnabled();
    if (!FPixelSelectionUndoDataStored) {
        // Without an undo record redo has nothing to put back.
        FRedoRemovesMask = removesMask;
        // Marked as taken although nothing was written; redo then restores just the stencil.
        FPixelSelectionRedoDataStored = true;
        return true;
    }
    const TRectangle area = FFullBackup ? FProject->getSizeAsRectangle(false) : FUndoAreaStored;
    if (!removesMask) {
        const TPixelSelection *selection = FProject->pixelSelection();
        TSelectionWriter out;
        bool written = out.open(FDataFileName, false, FPixelSelectionUndoDataFileEndPosition);
        if (written)
            written = selection && selection->map() ? out.writeRows(*selection->map(), area)
                                                    : (out.error = notPossible(), false);
        if (!written) {
            reportError(out.error);
            return false;
        }
    }
    // Set after the write has succeeded, so a failed attempt leaves the step without a redo side
    // and the next undo tries again.
    FRedoRemovesMask = removesMask;
    FRedoAreaStored = area;
    FPixelSelectionRedoDataStored = true;
    return true;
}

bool TPixelSelectionOperation::readRecord(int64_t startPosition, const TRectangle &area,
                                          std::unique_ptr<uint8_t[]> &rows)
{
    QFile file(FDataFileName);
    if (FDataFileName.isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(startPosition)) {
        reportError(FDataFileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    // Computed in 64 bits: 50000 by 50000 pixels are 2500000000 bytes, more than an int32_t holds.
    const int64_t size = int64_t(area.width) * area.height;
    rows.reset(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(size, 1))]);
    if (!rows) {
        reportError(notPossible());
        return false;
    }
    TCompressedFileReader reader(blockSize);
    reader.attachStream(&file, false);
    for (int32_t row = 0; row < area.height; ++row) {
        if (!reader.read(rows.get() + int64_t(row) * area.width, area.width)) {
            reportError(reader.getLatestErrorMessage());
            return false;
        }
    }
    return true;
}

void TPixelSelectionOperation::applyRecord(const TRectangle &area, const uint8_t *rows)
{
    if (!FProject->isPixelSelectionEnabled())
        FProject->enablePixelSelection(true);
    TPixelSelection *selection = FProject->pixelSelection();
    TBooleanMap *map = selection ? selection->map() : nullptr;
    if (!map)
        return;
    for (int32_t row = 0; row < area.height; ++row)
        map->setAsBytes(area.left, area.top + row, area.width, rows + int64_t(row) * area.width);
    // The backup map has to follow the restored pixels: storeModification() compares against it,
    // and a stale one would widen the next recorded difference.
    selection->backup(area);
    followUp();
}

void TPixelSelectionOperation::followUp()
{
    const TPixelSelection *selection = FProject->pixelSelection();
    // An empty map is not left switched on. The selection is not tested for null because
    // applyRecord() has already found its map.
    if (!selection->map() || selection->map()->isEmpty())
        FProject->enablePixelSelection(false);
    else
        FProject->backupPixelSelection(FUndoAreaStored);
}

bool TPixelSelectionOperation::undo()
{
    if (!FProject)
        return true;
    if (!FPixelSelectionRedoDataStored) {
        // The stencil is copied to a local first and handed to FRedoStencil after the redo side
        // was stored, so a refused undo leaves the earlier value.
        auto redoStencil = std::make_unique<TStencil>();
        if (FProject->stencil())
            redoStencil->assign(*FProject->stencil());
        // Without its redo side the undo could not be taken back: it does not go ahead.
        if (!storeSelectionRedoData())
            return false;
        FRedoStencil = std::move(redoStencil);
    }
    // The record is read whole before anything changes, so a damaged file changes nothing.
    std::unique_ptr<uint8_t[]> rows;
    const bool restoreMap = FPixelSelectionUndoDataStored && !FUndoRemovesMask;
    if (restoreMap) {
        const TPixelSelection *selection = FProject->pixelSelection();
        // Without a selection the size counts as 0 by 0, which refuses an area that is not empty.
        // An area of 10 by 5 at (20, 30) needs a map of at least 30 by 35.
        const TPoint size = selection ? selection->size() : TPoint{0, 0};
        if (!fitsMap(FUndoAreaStored, size.x, size.y)) {
            reportError(notPossible());
            return false;
        }
        if (!readRecord(0, FUndoAreaStored, rows))
            return false;
    }
    if (FProject->stencil())
        FProject->stencil()->assign(*FUndoStencil);
    if (FPixelSelectionUndoDataStored) {
        if (FUndoRemovesMask)
            FProject->enablePixelSelection(false);
        else
            applyRecord(FUndoAreaStored, rows.get());
    }
    return true;
}

bool TPixelSelectionOperation::redo()
{
    // Redo needs the side taken by undo; without it nothing changes and the answer is still true.
    if (!FProject || !FPixelSelectionRedoDataStored)
        return true;
    std::unique_ptr<uint8_t[]> rows;
    const bool restoreMap = FPixelSelectionUndoDataStored && !FRedoRemovesMask;
    if (restoreMap) {
        const TPixelSelection *selection = FProject->pixelSelection();
        const TPoint size = selection ? selection->size() : TPoint{0, 0};
        if (!fitsMap(FRedoAreaStored, size.x, size.y)) {
            reportError(notPossible());
            return false;
        }
        if (!readRecord(FPixelSelectionUndoDataFileEndPosition, FRedoAreaStored, rows))
            return false;
    }
    if (FProject->stencil())
        FProject->stencil()->assign(*FRedoStencil);
    if (FPixelSelectionUndoDataStored) {
        if (FRedoRemovesMask)
            FProject->enablePixelSelection(false);
        else
            applyRecord(FRedoAreaStored, rows.get());
    }
    return true;
}

// --- switches -------------------------------------------------------------------------------------

TSimpleOperation::TSimpleOperation(TOperationHistory *operationHistory, const QString &caption, const QString &layerId,
                                   int32_t firstFrame, int32_t lastFrame, TSimpleOperationType operationType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFirstFrame(firstFrame),
      FLastFrame(lastFrame), FLayerId(layerId), FOperationType(operationType)
{
}

bool TSimpleOperation::swapSpareFrame()
{
    // Callers have checked FProject. The layer is looked up by id each time, so a layer that is
    // gone is reported and the step answers false.
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(FLayerId);
    if (!layer || !FProject->swapFrameWithSpareFrame(layer, FLastFrame)) {
        reportError(notPossible());
        return false;
    }
    return true;
}

bool TSimpleOperation::undo()
{
    if (!FProject)
        return true;
    switch (FOperationType) {
    case sotSpareFrameSwap:
        return swapSpareFrame();
    case sotEnableMask:
        FProject->enablePixelSelection(false);
        return true;
    case sotDisableMask:
        // Nothing was recorded here, so this depends on the project still holding the selection
        // that was switched off.
        FProject->restorePixelSelection();
        return true;
    }
    return true;
}

bool TSimpleOperation::redo()
{
    if (!FProject)
        return true;
    // The two mask cases mirror those of undo; the swap is the same call in both directions.
    switch (FOperationType) {
    case sotSpareFrameSwap:
        return swapSpareFrame();
    case sotEnableMask:
        FProject->restorePixelSelection();
        return true;
    case sotDisableMask:
        FProject->enablePixelSelection(false);
        return true;
    }
    return true;
}
