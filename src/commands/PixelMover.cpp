/*
 * Moves palette indices in frames and in tiles through a 256-entry lookup table, so that a pixel
 * follows its colour to the colour's new slot. The table starts as the identity and
 * setRepositionMap fills it by inverting the caller's map, so that call has to come before either
 * apply method. Both apply methods work in two passes: the first looks for changes and prepares
 * their records and may fail, the second writes pixels and hands over the records. The table is
 * not reset afterwards, so applying the same map twice moves the pixels twice.
 */
#include "commands/PixelMover.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "history/BitmapOperation.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

namespace {

// The smallest rectangle holding every pixel the table changes; empty when none changes.
TRectangle changedArea(const TFrame &frame, const TByteArray8 &table)
{
    const int32_t width = frame.width();
    const int32_t height = frame.height();
    const uint8_t *pixels = frame.Picture.Address();
    if (!pixels || width <= 0 || height <= 0)
        return TRectangle::emptyRectangle();
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
        // The row offset is computed in 64 bits, so that y * width cannot overflow on a very large
        // frame.
        const uint8_t *row = pixels + int64_t(y) * width;
        int32_t x = 0;
        while (x < width && table[row[x]] == row[x])
            ++x;
        if (x == width)
            continue;
        // This scan needs no bounds check: column x is known to change, so it stops there at the
        // latest.
        int32_t last = width - 1;
        while (table[row[last]] == row[last])
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        // top keeps the value height until the first changed row is found; bottom is overwritten
        // by each later one.
        if (top == height)
            top = y;
        bottom = y;
    }
    if (right < 0)
        return TRectangle::emptyRectangle();
    // left, right, top and bottom are inclusive, hence the + 1: changes in columns 3 to 7 give
    // left 3 and width 5.
    return TRectangle::fromValues(left, top, right - left + 1, bottom - top + 1);
}

// The area must lie inside the frame, since just the pixel pointer is checked. Each pixel is
// looked up once from its old value, so a swap such as 3 to 5 and 5 to 3 comes out right in place.
void applyTable(TFrame &frame, const TByteArray8 &table, const TRectangle &area)
{
    uint8_t *pixels = frame.Picture.Address();
    const int32_t width = frame.width();
    if (!pixels)
        return;
    const int32_t right = area.left + area.width;
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        uint8_t *row = pixels + int64_t(y) * width;
        for (int32_t x = area.left; x < right; ++x)
            row[x] = table[row[x]];
    }
}

// A tile whose planes all got their pixels (a copy without the memory has none).
bool hasPixels(const TTile &tile)
{
    // A plane without width or height counts as filled, because it has no pixels that could be
    // missing.
    const auto filled = [](const TFrame &frame) {
        return frame.Picture.Address() != nullptr || frame.width() <= 0 || frame.height() <= 0;
    };
    return filled(tile.colorFrame()) && (!tile.alphaFrame() || filled(*tile.alphaFrame()));
}

} // namespace

TPixelMover::TPixelMover(TProjectLayerStack *layerStack, TCombinedOperation *undoOperation)
    : layerStack(layerStack), undoOperation(undoOperation)
{
    for (size_t i = 0; i < 256; ++i)
        repositionLookupTable[i] = uint8_t(i);
}

void TPixelMover::setRepositionMap(const TIntArray8 &repositionMap)
{
    // Starting from the identity again drops what an earlier map left behind and lets indices the
    // new map does not name keep their value.
    for (size_t i = 0; i < 256; ++i)
        repositionLookupTable[i] = uint8_t(i);
    for (size_t j = 0; j < 256; ++j) {
        const int32_t oldIndex = repositionMap[j];
        // Anything but a palette index would address past the table.
        if (oldIndex < 0 || oldIndex > 255)
            continue;
        // The map is inverted here: repositionMap[5] = 2 sets repositionLookupTable[2] = 5, so
        // pixels of value 2 become 5.
        repositionLookupTable[size_t(oldIndex)] = uint8_t(j);
    }
}

bool TPixelMover::applyMovement(const QString &layerId, int32_t frameIndex)
{
    if (!layerStack)
        return true;
    TProjectLayer::TLayerList layers;
    // With equal palettes layerId plays no part. Otherwise an unknown id leaves the list empty,
    // and the call succeeds without changing a frame.
    if (layerStack->isLayerColorPalettesEqual()) {
        layers = layerStack->getLayers(flsAll, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                                       {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    } else if (TProjectLayer *layer = layerStack->getLayerById(layerId)) {
        layers.push_back(layer);
    }
    // Every record is written before any pixel moves: a record that cannot be written then
    // leaves all frames as they were, not some renumbered and some not.
    struct TPending {
        TFrame *frame;
        TRectangle area;
        std::unique_ptr<TBitmapOperation> record;
    };
    std::vector<TPending> pending;
    // Answers true also when there is nothing to do for a frame; false means that its undo record
    // failed, which ends the loops below.
    const auto prepare = [&](TProjectLayer &layer, int32_t index, TFrame *frame) {
        if (!frame)
            return true;
        const TRectangle area = changedArea(*frame, repositionLookupTable);
        if (area.isEmpty())
            return true;
        std::unique_ptr<TBitmapOperation> record;
        if (undoOperation) {
            layerInProgress = &layer;
            frameInProgress = index;
            record = std::make_unique<TBitmapOperation>(undoOperation->getOperationHistory(), QString(), index,
                                                        layer.id());
            // The record is stored while the frame still holds the old indices, limited to the
            // rectangle that will change.
            if (!record->store(area, TPlaneTypeSet{fctIndexedColor}, false))
                return false;
        }
        pending.push_back(TPending{frame, area, std::move(record)});
        return true;
    };
    bool recorded = true;
    for (TProjectLayer *layer : layers) {
        if (!recorded)
            break;
        if (!layer->hasFrames())
            continue;
        TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!plane)
            continue;
        if (plane->isPalettesEqual()) {
            // A single image stands for every frame number: renumbered once.
            const int32_t last = plane->singleFrameInstance() ? std::min(plane->getFrameCount(), 1)
                                                              : plane->getFrameCount();
            for (int32_t index = 1; index <= last && recorded; ++index)
                recorded = prepare(*layer, index, plane->getFrame(index));
        } else if (frameIndex >= 1 && frameIndex <= plane->getFrameCount()) {
            // Frame numbers start at 1. A layer that does not have frameIndex is passed over and
            // does not count as a failure.
            recorded = prepare(*layer, frameIndex, plane->getFrame(frameIndex));
        }
    }
    layerInProgress = nullptr;
    frameInProgress = 0;
    // Returning here destroys the records gathered in pending; undoOperation has not been given
    // one yet.
    if (!recorded)
        return false;
    // From here on nothing is refused: each prepared frame is renumbered and its record moves to
    // the undo operation.
    for (TPending &entry : pending) {
        applyTable(*entry.frame, repositionLookupTable, entry.area);
        if (entry.record)
            undoOperation->addOperation(std::move(entry.record));
    }
    return true;
}

bool TPixelMover::applyMovementToTileLibrary(TProject &project)
{
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    if (!library)
        return true;
    // Each changed tile is renumbered in a copy and recorded before any tile of the library
    // changes: without the memory for a copy the library stays as it was.
    auto recorder = std::make_unique<TTileLibraryModificationRecorder>();
    std::vector<TTile *> changes;
    for (int32_t index = 0; index < library->getTileCount(); ++index) {
        TTile *tile = library->getTile(index);
        // The colour plane alone decides whether a tile changes, since the table applies to colour
        // indices and not to alpha.
        if (!tile || changedArea(tile->colorFrame(), repositionLookupTable).isEmpty())
            continue;
        TTile renumbered(*tile);
        if (!hasPixels(renumbered))
            return false;
        TFrame &frame = renumbered.colorFrame();
        // The whole frame can be passed instead of the changed rectangle, because indices that do
        // not move map to themselves.
        applyTable(frame, repositionLookupTable, frame.getRectangle());
        auto modification = std::make_unique<TTileModification>(&project, index, *tile, renumbered);
        // The tiles inside the record are checked as well, so that an entry without pixels never
        // reaches the history.
        if (!hasPixels(modification->initialTile()) || !hasPixels(modification->newTile()))
            return false;
        // changes and the recorder's entries grow together, so the second pass touches exactly the
        // tiles that were recorded.
        changes.push_back(tile);
        recorder->modificationEntries().push_back(std::move(modification));
    }
    for (TTile *tile : changes) {
        TFrame &frame = tile->colorFrame();
        applyTable(frame, repositionLookupTable, frame.getRectangle());
        // Hashes taken from the old pixels would no longer describe the tile.
        tile->resetHashes();
    }
    engine->renderMaps(true);
    // The tiles are recorded as tile modifications, not per frame.
    if (undoOperation && !recorder->isEmpty())
        undoOperation->addOperation(std::make_unique<TTileEngineOperation>(
            undoOperation->getOperationHistory(), QString(), nullptr, std::move(recorder)));
    return true;
}
