/*
 * Removes unused or duplicate palette entries and adjusts the pixels to the new palette, as one
 * undoable step. The public entry point chooses between the tile library and the layer stack. Both
 * ways gather frames that share a palette, count the indices in use, let calculateColorRemoval
 * work out the new palette and index map, and record the old state before they change pixels. The
 * group list and the two frame maps are refilled by each run, so pointers into them last only for
 * that run.
 */
#include "commands/ColorRemover.h"

#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "commands/CommandEvents.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PaletteOperation.h"
#include "history/TakeBack.h"
#include "history/ProcessedOperation.h"
#include "image/BitmapStatistics.h"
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

bool sameColor(const TRGBTableEntry &a, const TRGBTableEntry &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void blacken(TRGBTableEntry &entry)
{
    entry.red = 0;
    entry.green = 0;
    entry.blue = 0;
}

// Renumbers a frame that has just been given the result palette (its previous one as backup).
void renumber(TFrame &frame, const TColorRemovalResult &result, TColorRemovalMethod removal,
              int32_t transparentIndex)
{
    // Compacting moves entries, so pixels must go through the index map. Blackening leaves every
    // entry in its place and its map holds only -1, so there the pixels are matched by colour
    // instead.
    if (removal == crmCompact)
        frame.applyMapping(result.map);
    else
        frame.remapColors(transparentIndex);
}

} // namespace

TColorRemovalResult calculateColorRemoval(const TRGBTable8 &palette, const TBoolArray8 &used,
                                          int32_t transparentIndex, TColorRemovalMethod removal,
                                          TColorRemovalDetection detection)
{
    TColorRemovalResult result;
    result.map.fill(-1);
    // Blackening works on this copy, because the duplicate search must see the entries it has
    // already changed while palette stays as it was given.
    TRGBTable8 blackened = palette;
    int32_t c = 0;
    // Appends entry i to the compacted palette and notes its new place. With 0, 2 and 5 as the
    // only used indices and no transparent one, the map gets 0 to 0, 2 to 1 and 5 to 2, and c ends
    // at 3.
    const auto keep = [&](int32_t i) {
        result.palette[size_t(c)] = palette[size_t(i)];
        result.map[size_t(i)] = c;
        ++c;
    };
    for (int32_t i = 0; i < 256; ++i) {
        const size_t index = size_t(i);
        const bool transparent = i == transparentIndex;
        if (detection == crdUnused) {
            if (removal == crmBlacken) {
                if (!transparent && !used[index])
                    blacken(blackened[index]);
            } else if (transparent || used[index]) {
                keep(i);
            }
        } else if (removal == crmBlacken) {
            // Earlier entries as already changed by this loop: a blackened entry makes black a
            // colour seen before.
            if (!transparent)
                for (int32_t j = 0; j < i; ++j)
                    if (sameColor(blackened[size_t(j)], blackened[index])) {
                        // Only the later entry of an equal pair is changed; the first keeps its
                        // colour. In red, red, blue the result is red, black, blue.
                        blacken(blackened[index]);
                        break;
                    }
        } else {
            // The search runs over the entries kept so far, not over the old palette, so found is
            // already a new index. For red, blue, red the third entry finds 0 and the map becomes
            // 0, 1, 0 with two entries kept.
            int32_t found = -1;
            if (!transparent)
                for (int32_t k = 0; k < c && found < 0; ++k)
                    if (sameColor(result.palette[size_t(k)], palette[index]))
                        found = k;
            if (found >= 0)
                result.map[index] = found;
            else
                keep(i);
        }
    }
    // In this case keep was never called: the map is still all -1 and keptCount is 0.
    if (removal == crmBlacken)
        result.palette = blackened;
    result.keptCount = c;
    return result;
}

TColorRemover::TColorRemover(TProject *project) : FProject(project) {}

TColorRemover::~TColorRemover() = default;

bool TColorRemover::removeColors(TColorRemovalMethod removal, TColorRemovalDetection detection)
{
    if (!FProject)
        return false;
    bool done = true;
    // The library is used only when tile mapping is on, a library exists and sync mode is enabled;
    // otherwise the frames of the layers are worked on directly.
    TTileMapEngine *engine = FProject->isTileMappingEnabled() ? FProject->tileMapEngine() : nullptr;
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    if (engine && library && engine->syncModeEnabled())
        done = removeColors(*library, removal, detection);
    else
        done = removeColors(FProject->getLayerStack(), removal, detection);
    // A refused removal changed nothing, here or in the connected projects.
    if (engine && done) {
        engine->forwardPaletteChange();
        engine->setUnsavedChangesToAllProjects();
    }
    FProject->backupActiveFrameData();
    return done;
}

void TColorRemover::addToGroup(std::vector<TFrame *> &group, TFrame *frame, const QString &layerId,
                               int32_t frameIndex)
{
    // A single image stands for every frame number; renumbering it twice would send its pixels
    // through the compaction table twice.
    if (!frame || FFrameIndexes.ContainsKey(frame))
        return;
    group.push_back(frame);
    // Both maps are keyed by the frame and give back the layer and frame number under which the
    // undo record stores it. FFrameIndexes also serves as the list of frames already grouped.
    FLayerIds.putValue(frame, layerId);
    FFrameIndexes.putValue(frame, frameIndex);
}

// Forms the groups in one of three ways: a single group when all layers share a palette, one group
// per layer when the palettes within that layer are equal, or else one group per frame.
void TColorRemover::groupFrames(TProjectLayerStack &layerStack)
{
    FSeparatedPalettizedFrames.clear();
    FLayerIds.Clear();
    FFrameIndexes.Clear();
    const bool allLayersEqual = layerStack.isLayerColorPalettesEqual();
    const int32_t frameCount = FProject ? FProject->getFrameCount() : layerStack.frameCount();
    bool haveGroup = false;
    // Opens a group only when one is asked for, so clearing haveGroup is enough to end the current
    // one. The group exists before addToGroup decides about the frame and can therefore stay
    // empty.
    const auto currentGroup = [&]() -> std::vector<TFrame *> & {
        if (!haveGroup) {
            FSeparatedPalettizedFrames.emplace_back();
            haveGroup = true;
        }
        return FSeparatedPalettizedFrames.back();
    };
    for (const std::unique_ptr<TProjectLayer> &layerOwner : layerStack.layers()) {
        TProjectLayer *layer = layerOwner.get();
        if (!layer->hasFrames())
            continue;
        TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!plane)
            continue;
        // Frame numbers start at 1. The smaller count is taken because a plane may hold fewer
        // frames than the project.
        const int32_t last = std::min(frameCount, plane->getFrameCount());
        if (allLayersEqual) {
            for (int32_t f = 1; f <= last; ++f)
                addToGroup(currentGroup(), plane->getFrame(f), layer->id(), f);
        } else if (layer->isIndexedColorTablesEqual()) {
            for (int32_t f = 1; f <= last; ++f)
                addToGroup(currentGroup(), plane->getFrame(f), layer->id(), f);
            haveGroup = false;
        } else {
            for (int32_t f = 1; f <= last; ++f) {
                addToGroup(currentGroup(), plane->getFrame(f), layer->id(), f);
                haveGroup = false;
            }
        }
    }
}

TColorRemovalResult TColorRemover::calculateGroup(const std::vector<TFrame *> &group, int32_t transparentIndex,
                                                  TColorRemovalMethod removal,
                                                  TColorRemovalDetection detection) const
{
    // Usage is summed over the whole group: an index counts as used as soon as one frame has it,
    // since all of them will get the same new palette.
    TBitmapStatistics statistics;
    for (const TFrame *frame : group)
        statistics.update(frame);
    // With -1 the caller leaves the choice to this method, which asks the layer of the group's
    // first frame. The group must not be empty, as front() is read here and below.
    if (transparentIndex == -1 && FProject) {
        const TProjectLayer *layer = FProject->getLayerStack().getLayerById(FLayerIds.getValue(group.front()));
        if (layer)
            transparentIndex = layer->transparentColor();
    }
    return calculateColorRemoval(*group.front()->getRgbTablePtr(), statistics.usedColors(), transparentIndex,
                                 removal, detection);
}

bool TColorRemover::removeColors(TProjectLayerStack &layerStack, TColorRemovalMethod removal,
                                 TColorRemovalDetection detection)
{
    if (!FProject)
        return false;
    groupFrames(layerStack);
    struct TPlannedGroup {
        const std::vector<TFrame *> *frames;
        TColorRemovalResult result;
    };
    std::vector<TPlannedGroup> planned;
    // Empty groups are left out because calculateGroup reads the first frame. The plan keeps
    // pointers to the groups, so FSeparatedPalettizedFrames must not change until the frames have
    // been renumbered.
    for (const std::vector<TFrame *> &group : FSeparatedPalettizedFrames)
        if (!group.empty())
            planned.push_back(TPlannedGroup{&group, calculateGroup(group, -1, removal, detection)});

    // Everything is recorded before anything changes, so that a record that cannot be written
    // leaves the project as it was.
    TOperationHistory *history = FProject->operationHistory();
    auto frames = std::make_unique<TMultiFrameOperation>(history, QString(), mfotCompleteBackup, true);
    frames->beginStorage();
    const TRectangle area = FProject->getSizeAsRectangle();
    for (const TPlannedGroup &group : planned)
        for (TFrame *frame : *group.frames)
            if (!frames->store(FLayerIds.getValue(frame), FFrameIndexes.getValue(frame), area,
                               TPlaneTypeSet{fctIndexedColor}))
                return false;
    frames->endStorage();

    for (const TPlannedGroup &group : planned)
        for (TFrame *frame : *group.frames) {
            const TProjectLayer *layer = layerStack.getLayerById(FLayerIds.getValue(frame));
            // The palette is set first and the old one kept as backup, because renumber expects a
            // frame in that state.
            frame->setPalette(&group.result.palette, fpsBackupCurrent);
            renumber(*frame, group.result, removal, layer ? layer->transparentColor() : -1);
        }
    // The record enters the history only now, after all frames are stored and changed; an early
    // return above simply discards it.
    auto combined = std::make_unique<TCombinedOperation>(history, QString());
    combined->addOperation(std::move(frames));
    history->append(std::move(combined));
    FProject->updateGradients(fctIndexedColor);
    return true;
}

bool TColorRemover::removeColors(ITileLibrary &tileLibrary, TColorRemovalMethod removal,
                                 TColorRemovalDetection detection)
{
    if (!FProject)
        return false;
    const TFrame *first = FProject->getFramePlane(1, fctIndexedColor);
    const TProjectLayer *activeLayer = FProject->getLayerStack().getActiveLayerWithFrames();
    if (!first || !activeLayer)
        return false;
    TOperationHistory *history = FProject->operationHistory();
    // A copy, not a reference: the project's palette is replaced further down while this one is
    // still the basis of the calculation.
    const TRGBTable8 palette = *first->getRgbTablePtr();

    FSeparatedPalettizedFrames.assign(1, {});
    FLayerIds.Clear();
    FFrameIndexes.Clear();
    std::vector<std::pair<int32_t, TTile *>> tiles;
    for (int32_t index = 0; index < tileLibrary.getTileCount(); ++index) {
        TTile *tile = tileLibrary.getTile(index);
        if (!tile)
            continue;
        // The tiles take the project's palette before anything is counted, since calculateGroup
        // reads the table of the first member and lets it stand for all.
        tile->colorFrame().setPalette(&palette, fpsOverrideBackup);
        FSeparatedPalettizedFrames.front().push_back(&tile->colorFrame());
        tiles.emplace_back(index, tile);
    }
    TColorRemovalResult result;
    if (!tiles.empty()) {
        result = calculateGroup(FSeparatedPalettizedFrames.front(), FProject->transparentColorIndex(), removal,
                                detection);
    } else {
        // With no tiles no index counts as used, so removing unused colours spares only the
        // transparent entry.
        const TBoolArray8 unused{};
        result = calculateColorRemoval(palette, unused, FProject->transparentColorIndex(), removal, detection);
    }

    // Every renumbered tile and its record are made before anything changes: a tile that cannot
    // be had (memory) leaves the palette and the library as they were.
    auto recorder = std::make_unique<TTileLibraryModificationRecorder>();
    try {
        for (const auto &[index, tile] : tiles) {
            // The renumbering is tried on a copy. The library's own tile keeps its pixels until
            // the recorded changes are applied below.
            TTile renumbered(*tile);
            TFrame &frame = renumbered.colorFrame();
            frame.setPalette(&result.palette, fpsBackupCurrent);
            renumber(frame, result, removal, -1);
            // Done after the pixels have changed and before the comparison, so that no hash of the
            // old pixels takes part in it.
            renumbered.resetHashes();
            // Tiles that come out the same get no record, which is why the recorder can be empty
            // when it is tested below.
            if (!renumbered.matches(*tile, makeTileOrientation(false, false)))
                recorder->modificationEntries().push_back(
                    std::make_unique<TTileModification>(FProject, index, *tile, renumbered));
        }
    } catch (const std::bad_alloc &) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return false;
    }

    history->openCombinedOperation();
    // Closes the bracket on every way out, including the return after a failure and an exception
    // that is not caught here.
    const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
    // The tiles' step is recorded before the tiles change: what runs out of memory half-way
    // through the changes is taken back by undoing the bracket (a tile not yet changed is put
    // back to what it already is).
    try {
        TOperationUtil::savePaletteOperation(*FProject, activeLayer->id(), 1, false);
        // The recorder may move into the history on the next lines, leaving the unique_ptr null.
        // This plain pointer still reaches the entries, whose owner is then the operation in the
        // history.
        TTileLibraryModificationRecorder *changes = recorder.get();
        if (!recorder->isEmpty())
            history->append(std::make_unique<TTileEngineOperation>(history, QString(), nullptr, std::move(recorder)));
        FProject->setColorPalette(QString(), -1, &result.palette, fpsOverrideBackup, true);
        // Every tile gets the new palette, also those without a record; the recorded pixel changes
        // follow in the next loop.
        for (const auto &entry : tiles)
            entry.second->colorFrame().setPalette(&result.palette, fpsBackupCurrent);
        for (const std::unique_ptr<TTileLibraryModification> &change : changes->modificationEntries())
            change->applyModifications(false);
        // Comes last because the maps are drawn from the tiles, which must have their new pixels
        // and palette by now.
        if (TTileMapEngine *engine = FProject->tileMapEngine())
            engine->renderMaps(true);
    } catch (const std::bad_alloc &) {
        {
            // The inner braces end this scope before the message box opens, so it covers the
            // rollback alone.
            const TTakeBackScope takingBack;
            history->rollbackCombinedOperation();
        }
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    return true;
}

bool removeProjectPaletteColors(TProject &project, TColorRemovalMethod removal, TColorRemovalDetection detection)
{
    bool done = false;
    {
        // The block destroys the remover, with its frame pointers, before the windows are told to
        // refresh.
        TColorRemover remover(&project);
        done = remover.removeColors(removal, detection);
    }
    if (!done)
        return false;
    project.setUnsavedChanges(true);
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                          ueBackgroundColorSelector, ueColorPalettes, ueTileLibrary});
    return true;
}
