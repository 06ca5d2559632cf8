#include "commands/PixelMover.h"

#include <algorithm>
#include <memory>
#include <utility>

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
        const uint8_t *row = pixels + int64_t(y) * width;
        int32_t x = 0;
        while (x < width && table[row[x]] == row[x])
            ++x;
        if (x == width)
            continue;
        int32_t last = width - 1;
        while (table[row[last]] == row[last])
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        if (top == height)
            top = y;
        bottom = y;
    }
    if (right < 0)
        return TRectangle::emptyRectangle();
    return TRectangle::fromValues(left, top, right - left + 1, bottom - top + 1);
}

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

} // namespace

TPixelMover::TPixelMover(TProjectLayerStack *layerStack, TCombinedOperation *undoOperation)
    : layerStack(layerStack), undoOperation(undoOperation)
{
    for (size_t i = 0; i < 256; ++i)
        repositionLookupTable[i] = uint8_t(i);
}

void TPixelMover::setRepositionMap(const TIntArray8 &repositionMap)
{
    for (size_t i = 0; i < 256; ++i)
        repositionLookupTable[i] = uint8_t(i);
    for (size_t j = 0; j < 256; ++j) {
        const int32_t oldIndex = repositionMap[j];
        // Anything but a palette index would address past the table.
        if (oldIndex < 0 || oldIndex > 255)
            continue;
        repositionLookupTable[size_t(oldIndex)] = uint8_t(j);
    }
}

bool TPixelMover::renumberFrame(TFrame &frame)
{
    const TRectangle area = changedArea(frame, repositionLookupTable);
    if (area.isEmpty())
        return true;
    if (undoOperation && layerInProgress) {
        auto record = std::make_unique<TBitmapOperation>(undoOperation->getOperationHistory(), QString(),
                                                         frameInProgress, layerInProgress->id());
        if (!record->store(area, TPlaneTypeSet{fctIndexedColor}, false))
            return false;
        undoOperation->addOperation(std::move(record));
    }
    applyTable(frame, repositionLookupTable, area);
    return true;
}

bool TPixelMover::applyMovement(const QString &layerId, int32_t frameIndex)
{
    if (!layerStack)
        return true;
    TProjectLayer::TLayerList layers;
    if (layerStack->isLayerColorPalettesEqual()) {
        layers = layerStack->getLayers(flsAll, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                                       {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    } else if (TProjectLayer *layer = layerStack->getLayerById(layerId)) {
        layers.push_back(layer);
    }
    bool recorded = true;
    for (TProjectLayer *layer : layers) {
        if (!layer->hasFrames())
            continue;
        TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!plane)
            continue;
        layerInProgress = layer;
        if (plane->isPalettesEqual()) {
            // A single image stands for every frame number: renumbered once.
            const int32_t last = plane->singleFrameInstance() ? std::min(plane->getFrameCount(), 1)
                                                              : plane->getFrameCount();
            for (int32_t index = 1; index <= last && recorded; ++index) {
                frameInProgress = index;
                if (TFrame *frame = plane->getFrame(index))
                    recorded = renumberFrame(*frame);
            }
        } else if (frameIndex >= 1 && frameIndex <= plane->getFrameCount()) {
            frameInProgress = frameIndex;
            if (TFrame *frame = plane->getFrame(frameIndex))
                recorded = renumberFrame(*frame);
        }
        if (!recorded)
            break;
    }
    layerInProgress = nullptr;
    frameInProgress = 0;
    return recorded;
}

void TPixelMover::applyMovementToTileLibrary(TProject &project)
{
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    if (!library)
        return;
    // The tiles are recorded as tile modifications, not per frame.
    TCombinedOperation *operation = std::exchange(undoOperation, nullptr);
    auto recorder = std::make_unique<TTileLibraryModificationRecorder>();
    for (int32_t index = 0; index < library->getTileCount(); ++index) {
        TTile *tile = library->getTile(index);
        if (!tile)
            continue;
        TTile copy(*tile);
        TFrame &frame = tile->colorFrame();
        applyTable(frame, repositionLookupTable, frame.getRectangle());
        tile->resetHashes();
        if (!tile->matches(copy, makeTileOrientation(false, false)))
            recorder->modificationEntries().push_back(
                std::make_unique<TTileModification>(&project, index, copy, *tile));
    }
    engine->renderMaps(true);
    undoOperation = operation;
    if (undoOperation && !recorder->isEmpty())
        undoOperation->addOperation(std::make_unique<TTileEngineOperation>(
            undoOperation->getOperationHistory(), QString(), nullptr, std::move(recorder)));
}
