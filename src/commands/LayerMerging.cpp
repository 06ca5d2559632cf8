/*
 * Combines the frames of several layers into one destination layer, either on the project's stack
 * with undo records or into a layer outside it without any. The interactive methods pick the
 * layers, ask for a palette choice when the current palettes can't show the result, open a
 * combined history operation and hand over to mergeLayers. That method settles frame range,
 * palette and transparent index, stores the undo records, composes frame by frame, and on the
 * stack then removes the source layers. Two things are shared across calls: the installed asker
 * and the merger hook, through which other code gets temporary merged layers.
 */
#include "commands/LayerMerging.h"
#include "commands/CommandEvents.h"

#include <QScopeGuard>

#include <algorithm>

#include "commands/LayerCommands.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorHooks.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/ColorQuantization.h"
#include "image/ColorSorter.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "render/LayerFlattener.h"

namespace {

// Null until one is set. A merge that needs the user's palette choice then ends as if the user had
// cancelled, while a merge whose colours fit the current palettes goes on without it.
ILayerFlatteningOptionsAsker *installedAsker = nullptr;

using TLayerList = TProjectLayer::TLayerList;


// Used where the callers test for at least two layers, so that only layers of these two types
// count towards the two.
const TProjectLayer::TLayerTypes imageLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

// Takes the first match in list order and passes over null entries and layers without frames. The
// result is null when none has frames, which callers have to handle.
TProjectLayer *firstLayerWithFrames(const TLayerList &layers)
{
    for (TProjectLayer *layer : layers)
        if (layer && layer->hasFrames())
            return layer;
    return nullptr;
}

// A negative position means the stack doesn't hold the layer, as with a temporary one. Null counts
// as not on the stack.
bool isOnStack(const TProjectLayerStack &stack, const TProjectLayer *layer)
{
    return layer && stack.getLayerPosition(layer) >= 0;
}

// Splits the word into bytes from the top: 0x112233 gives {0x11, 0x22, 0x33, 0}. Bits 24 and up
// are dropped.
TRGBTableEntry entryOf(int32_t colorWord)
{
    return TRGBTableEntry{uint8_t(colorWord >> 16), uint8_t(colorWord >> 8), uint8_t(colorWord), 0};
}

// The first count entries in the colour chain order; the rest stay where they are.
void sortEntries(TRGBTable8 &palette, int32_t count)
{
    if (count < 2)
        return;
    TColorTable table;
    table.setPalette(&palette);
    TColorSorterByColor sorter;
    // Limits the sorter to the used entries: a count of 3 marks indices 0 to 2. The cap at 256
    // keeps the index within the palette size.
    TBoolArray8 selection{};
    for (int32_t i = 0; i < std::min(count, 256); ++i)
        selection[size_t(i)] = true;
    sorter.applySelection(selection);
    table.applySwapMap(sorter.sort(table));
    palette = *table.rgbTable();
}

// Needs an exact match for each colour and stops at the first one missing. An empty map answers
// true.
bool paletteHoldsColors(const TRGBTable8 &palette, const TLayerFlattener::TColorCountMap &colors)
{
    for (const auto &entry : colors) {
        const TRGBTableEntry wanted = entryOf(entry.first);
        if (std::find(palette.begin(), palette.end(), wanted) == palette.end())
            return false;
    }
    return true;
}

// Moves each entry up by one index and loses the last one: {a, b, c, d} with e becomes {e, a, b,
// c}. It has to run before pixels are mapped to the palette, since their indices would be off by
// one afterwards.
void insertAtFront(TRGBTable8 &palette, TRGBTableEntry entry)
{
    // The ranges overlap and the target lies higher, so the copy runs from the end; a forward copy
    // would overwrite entries before they were read.
    std::copy_backward(palette.begin(), palette.end() - 1, palette.end());
    palette[0] = entry;
}

// The frames a merge reads and writes lie in the colour and the alpha plane.
TPlaneTypeSet recordedPlanes(const TProjectLayerStack &stack)
{
    // An intersection, so a plane the stack hasn't enabled is not asked for when frames are
    // stored.
    return stack.enabledPlanes() * TPlaneTypeSet{fctIndexedColor, fctAlpha};
}

// The stack's flag that all layers share one palette, which the merge rescans: the layer
// records do not carry it.
class TLayerPalettesFlagOperation : public TProcessedOperation {
public:
    // The old value is read on construction, so the object has to be made before the merge changes
    // the flag.
    TLayerPalettesFlagOperation(TOperationHistory *history, TProjectLayerStack &stack)
        : TProcessedOperation(history, QString()), FStack(&stack), FBefore(stack.isLayerColorPalettesEqual())
    {
    }
    // To be called after the flag has been rescanned and before the operation goes to the history;
    // without it redo would set the flag to false.
    void storeAfter() { FAfter = FStack->isLayerColorPalettesEqual(); }
    bool undo() override
    {
        FStack->setLayerColorPalettesEqual(FBefore);
        return true;
    }
    bool redo() override
    {
        FStack->setLayerColorPalettesEqual(FAfter);
        return true;
    }

private:
    TProjectLayerStack *FStack; // not owned
    bool FBefore;
    bool FAfter = false;
};

// Serves the merger hook. The result is written from frame 1 on whatever the source range is:
// frames 5 to 8 land in 1 to 4, and mergeLayers adds frames if frameCount is less than 4. As
// lfoFlattenOnStack is not among the options, the history and the source layers stay as they are.
// The caller owns the layer; null means that it couldn't be made or filled.
std::unique_ptr<TProjectLayer> mergeIntoTemporaryLayer(TProject &project, const std::vector<TProjectLayer *> &layers,
                                                       int32_t frameCount, int32_t firstFrame, int32_t lastFrame,
                                                       const TLayerMergeOptions &options)
{
    TProjectLayerProcessing processing(project);
    std::unique_ptr<TProjectLayer> layer = processing.createTemporaryLayer(frameCount);
    if (!layer)
        return nullptr;
    TLayerFlatteningOptions flatteningOptions;
    if (options.flattenEffects)
        flatteningOptions.include(lfoFlattenEffects);
    if (options.useEffectsOfAllLayers)
        flatteningOptions.include(lfoUseEffectsOfAllLayers);
    if (options.flattenToBackgroundColor)
        flatteningOptions.include(lfoFlattenToBackgroundColor);
    if (!processing.mergeLayers(layers, layer.get(), firstFrame, lastFrame, 1, flatteningOptions))
        return nullptr;
    return layer;
}

} // namespace

ILayerFlatteningOptionsAsker *layerFlatteningOptionsAsker()
{
    return installedAsker;
}

// Replaces the earlier asker, and null removes it. Only the pointer is kept, so the object has to
// live for as long as it is installed.
void setLayerFlatteningOptionsAsker(ILayerFlatteningOptionsAsker *asker)
{
    installedAsker = asker;
}


void registerLayerMerging()
{
    // Called for its side effect: the id is drawn at registration and not in the middle of the
    // first merge.
    mergingProgressId();
    setTemporaryLayerMerger(mergeIntoTemporaryLayer);
}

// The progress id outlives this, so registering again goes on with the same one.
void unregisterLayerMerging()
{
    setTemporaryLayerMerger(nullptr);
}

bool isLayerMergingRegistered()
{
    // Asks the hook itself, so there is no second flag to keep in step with it.
    return static_cast<bool>(temporaryLayerMerger());
}

// --- TProjectLayerProcessing ----------------------------------------------------------------------

TProjectLayerProcessing::TProjectLayerProcessing(TProject &project) : FProject(&project)
{
}

// True means that the user has already been told, so callers just return.
bool TProjectLayerProcessing::refusedBySyncMode()
{
    // In sync mode the engine keeps the maps in step with the stack, which must not be merged.
    const auto &syncModeEnabled = commandTileMapHooks().syncModeEnabled;
    // A missing hook counts as sync mode off, and it is tested before it is called.
    if (!FProject->isTileMappingEnabled() || !syncModeEnabled || !syncModeEnabled(*FProject))
        return false;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeNeedsToBeOff")), mtInformation,
               TMsgDlgButtons{mbOK});
    return true;
}

// The lower layer survives and takes in the upper one. The list to merge is built from flsCurrent,
// not from the argument, so the argument has to be the current layer.
void TProjectLayerProcessing::mergeDown(TProjectLayer *layer)
{
    if (refusedBySyncMode())
        return;
    if (!layer || !layer->hasFrames())
        return;
    TProjectLayerStack &stack = FProject->getLayerStack();
    const int32_t position = stack.getLayerPosition(layer);
    TProjectLayer *below = stack.layerAt(position + 1);
    // The position is tested as well as the neighbour: from a position of -1 the lookup above
    // lands on index 0 and may find a layer although the given one isn't on the stack.
    if (position < 0 || !below || !below->hasFrames())
        return;
    const QString mergedLayerId = layer->id();
    if (!mergeLayersOnStackInteractive(flsCurrent, below))
        return;
    // The merged layer is freed by now: the event names it by id only.
    dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(FProject, mergedLayerId, lmRemoved));
    TUiUpdateElementsSet elements = layerChangeElements;
    elements.exclude(ueLayers);
    dispatchUiUpdate(elements);
}

void TProjectLayerProcessing::mergeSelected()
{
    if (refusedBySyncMode())
        return;
    const TLayerList layers = FProject->getLayerStack().getLayers(
        flsSelected, imageLayerTypes, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    if (layers.size() < 2)
        return;
    // The last layer in the list receives the others and is the one that stays.
    TProjectLayer *destination = layers.back();
    if (!mergeLayersOnStackInteractive(flsSelected, destination))
        return;
    dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(FProject, destination, lmRemoved));
    dispatchUiUpdate(layerChangeElements);
}

// Works like mergeSelected for any kind of selection, with the last listed layer as destination,
// but sends only the interface update and no layer event.
void TProjectLayerProcessing::mergeLayersOnStackInteractive(TFrameLayerSelection layerSelection)
{
    if (refusedBySyncMode())
        return;
    const TLayerList layers = FProject->getLayerStack().getLayers(
        layerSelection, imageLayerTypes, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    if (layers.size() < 2)
        return;
    if (mergeLayersOnStackInteractive(layerSelection, layers.back()))
        dispatchUiUpdate(layerChangeElements);
}

// The common path of the interactive merges. It answers false when there is nothing to merge, when
// the user declines the palette question and when the merge fails, so callers send their events
// only on true.
bool TProjectLayerProcessing::mergeLayersOnStackInteractive(TFrameLayerSelection layerSelection,
                                                            TProjectLayer *destinationLayer)
{
    if (!destinationLayer)
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    TLayerList layers = stack.getLayers(layerSelection, {}, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // The current selection doesn't bring in the destination, so it is added at the end, where
    // mergeLayers also looks for a fallback transparent index.
    if (layerSelection == flsCurrent)
        layers.push_back(destinationLayer);
    if (layers.empty())
        return false;

    TLayerFlatteningOptions options{lfoUseDestinationLayerPalette, lfoFlattenOnStack, lfoFlattenEffects};
    // Serves only the palette test; mergeLayers builds its own flattener from the list taken
    // afresh below.
    TLayerFlattener flattener(*FProject, layers);
    flattener.flattenEffects = true;
    if (!flattener.canFlattenWithCurrentLayerPalettes()) {
        ILayerFlatteningOptionsAsker *asker = layerFlatteningOptionsAsker();
        TLayerFlatteningOption selected = lfoUseDestinationLayerPalette;
        // Leaving here costs nothing: no tool has been stopped and no history operation is open
        // yet.
        if (!asker || !asker->askLayerFlatteningOption(selected))
            return false;
        options = TLayerFlatteningOptions{selected, lfoFlattenOnStack, lfoFlattenEffects};
    }

    TOperationHistory *history = FProject->operationHistory();
    // Has to come before the bracket, so that a rollback of the merge doesn't reach what ending
    // the tool did.
    TProcessingUtil::cancelAnyTooling(FProject, true, false, false);
    history->openCombinedOperation();
    // Closed on every way out; after a rollback there is nothing left to close.
    const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
    // Anchoring a floating selection may have changed the stack: take the list afresh.
    layers = stack.getLayers(layerSelection, {}, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    if (layerSelection == flsCurrent)
        layers.push_back(destinationLayer);
    // Copied before the merge, because the front layer may be one of those freed by it.
    const QString parentId = layers.front()->parentId();
    // With lfoFlattenOnStack the range becomes frame 1 to the project's frame count, so the three
    // values of -1 are just placeholders.
    if (!mergeLayers(layers, destinationLayer, -1, -1, -1, options)) {
        // Nothing was merged (the failure has been reported): what the bracket holds goes too.
        history->rollbackCombinedOperation();
        return false;
    }
    // The new place and the active layer are recorded apart: undoing the merge brings back the
    // structure from before it, and redo must not lose them.
    auto structure = std::make_unique<TLayerStructureChangeOperation>(history, QString());
    // Stores the state before the two changes that follow, so it can't move below them.
    structure->store();
    destinationLayer->setParentId(parentId);
    stack.setActiveLayer(destinationLayer, true);
    history->append(std::move(structure));
    return true;
}

// Works the effects into the layer's own frames, with the layer as both source and destination. No
// bracket is needed, since mergeLayers appends its records as one combined operation. The palette
// question comes up each time, even if the current palettes would do.
bool TProjectLayerProcessing::mergeEffects(TProjectLayer *layer)
{
    if (!layer || !layer->hasFrames())
        return false;
    ILayerFlatteningOptionsAsker *asker = layerFlatteningOptionsAsker();
    TLayerFlatteningOption selected = lfoUseDestinationLayerPalette;
    if (!asker || !asker->askLayerFlatteningOption(selected))
        return false;
    return mergeLayers({layer}, layer, 1, FProject->getFrameCount(), 1,
                       {selected, lfoFlattenOnStack, lfoFlattenEffects, lfoUseEffectsOfAllLayers});
}

// The layer gets the project's size and the stack's planes but isn't put on the stack; the caller
// owns it. Zero frames are accepted, while a negative number or failed sizing gives null.
std::unique_ptr<TProjectLayer> TProjectLayerProcessing::createTemporaryLayer(int32_t numFrames)
{
    TProjectLayerStack &stack = FProject->getLayerStack();
    auto layer = std::make_unique<TProjectLayer>(&stack, TProjectLayer::ltMultiFrame);
    TFramePlanes *planes = layer->framePlanes();
    bool sized = false;
    try {
        sized = planes && numFrames >= 0 &&
                planes->setDimensions(stack.enabledPlanes(), FProject->getWidth(false), FProject->getHeight(false),
                                      numFrames);
    } catch (const std::exception &) {
        sized = false;
    }
    if (!sized)
        return nullptr;
    // Set before the frames are cleared, because clearing fills them with this index.
    layer->setTransparentColor(FProject->transparentColorIndex());
    if (planes->contains(fctAlpha))
        planes->setAlphaBitDepth(FProject->projectSettings()->channels().alphaBits);
    planes->clearFrames(layer->transparentColor());
    return layer;
}

// With lfoFlattenOnStack it covers the whole project, records undo and removes the source layers
// from the stack; otherwise it changes only the destination. Each return of false comes before the
// first frame is composed, so no pixels are half merged.
bool TProjectLayerProcessing::mergeLayers(const TLayerList &layers, TProjectLayer *destinationLayer,
                                          int32_t firstFrameIdx, int32_t lastFrameIdx, int32_t firstDestFrameIdx,
                                          TLayerFlatteningOptions flatteningOptions)
{
    if (!destinationLayer || !destinationLayer->hasFrames() || layers.empty())
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    TOperationHistory *history = FProject->operationHistory();
    const bool onStack = flatteningOptions.contains(lfoFlattenOnStack);

    // Frame ranges.
    if (onStack || firstFrameIdx < 1) {
        firstFrameIdx = 1;
        lastFrameIdx = FProject->getFrameCount();
    }
    // A reversed range shrinks to its first frame: 5 to 3 becomes 5 to 5.
    lastFrameIdx = std::max(lastFrameIdx, firstFrameIdx);
    if (firstDestFrameIdx < 1)
        firstDestFrameIdx = 1;
    // Source frames 5 to 8 with destination start 1 give a last destination frame of 4 and an
    // offset of -4, so frame 6 is written to frame 2.
    const int32_t lastDestFrameIdx = firstDestFrameIdx + lastFrameIdx - firstFrameIdx;
    const int32_t frameOffset = firstDestFrameIdx - firstFrameIdx;

    TLayerFlattener flattener(*FProject, layers);
    flattener.flattenEffects = flatteningOptions.contains(lfoFlattenEffects);
    // A single layer keeps its opacity as a setting. Composing it into the pixels too would apply
    // it twice, since the opacity is reset below only when other layers were merged in.
    flattener.ignoreOpacity = flatteningOptions.contains(lfoFlattenEffects) && layers.size() == 1;
    flattener.renderEffectsOfAllLayers = flatteningOptions.contains(lfoUseEffectsOfAllLayers);
    flattener.flattenToBackgroundColor = flatteningOptions.contains(lfoFlattenToBackgroundColor);

    const bool destinationOnStack = isOnStack(stack, destinationLayer);
    // The transparent index of the result, where -1 means that none has been found yet.
    int32_t T = destinationLayer->transparentColor();
    TProjectLayer *firstFramed = firstLayerWithFrames(layers);
    // Read now: the merged layers leave the stack before it is needed.
    const int32_t lastListedTransparentColor = layers.back()->transparentColor();

    // The colour a new palette puts at its transparent index.
    TRGBTableEntry B{128, 128, 128, 0};
    // With alpha it is white. Without, it is what the first layer with frames shows at its
    // transparent index in frame 1, and grey stays if there is no such layer, index or frame.
    if (FProject->isAlphaEnabled()) {
        B = TRGBTableEntry{255, 255, 255, 0};
    } else if (firstFramed && firstFramed->transparentColor() >= 0) {
        if (const TFrame *frame = firstFramed->getShownFrame(fctIndexedColor, 1))
            B = (*frame->getRgbTablePtr())[size_t(firstFramed->transparentColor() & 0xFF)];
    }

    // Some listed layer with pixels shows no transparency (a group has none to show).
    bool opaque = false;
    // One such layer is enough to leave the destination's transparent index untouched at the end.
    for (const TProjectLayer *layer : layers)
        if (layer->hasFrames() && !layer->isUsingTransparency())
            opaque = true;

    // Wanting to keep the palettes isn't enough: the flattener must also be able to show the
    // result with them, otherwise a new palette is built.
    const bool keepPalettes = (flatteningOptions.contains(lfoUseDestinationLayerPalette) ||
                               stack.isLayerColorPalettesEqual()) &&
                              flattener.canFlattenWithCurrentLayerPalettes();
    const bool guessTransparency = !keepPalettes || flatteningOptions.contains(lfoUseOptimizedPalette);

    // A new palette unless the layers keep theirs.
    TRGBTable8 P{};
    if (!keepPalettes) {
        if (flatteningOptions.contains(lfoUseDestinationLayerPalette)) {
            // An off-stack destination may not have the source frame number yet, so its first
            // target frame is tried next.
            const TFrame *frame = destinationLayer->getShownFrame(fctIndexedColor, firstFrameIdx);
            if (!frame)
                frame = destinationLayer->getShownFrame(fctIndexedColor, firstDestFrameIdx);
            if (frame)
                P = *frame->getRgbTablePtr();
            T = destinationLayer->transparentColor();
        } else {
            const std::unique_ptr<TLayerFlattener::TColorCountMap> colors =
                flattener.countColors(firstFrameIdx, lastFrameIdx);
            // Without the working bitmap the frames could not be composed either: merging now
            // would drop the merged layers' pixels.
            if (!colors)
                return false;
            T = -1;
            // One of the 256 entries stays free for the background. 300 colours are reduced with a
            // limit of 255, fill indices 0 to 254 and move to 1 to 255 when the background takes
            // index 0.
            if (colors->Count() > 254) {
                reduceColorSet(*colors, 255);
                P = TLayerFlattener::buildRGBTable(*colors);
                sortEntries(P, std::min<int32_t>(colors->Count(), 255));
            } else {
                P = TLayerFlattener::buildRGBTable(*colors);
                sortEntries(P, colors->Count());
                const TFrame *projectFrame = FProject->getFramePlane(1, fctIndexedColor);
                // If the common palette already holds each merged colour, it is preferred to the
                // sorted one built above. Taken unchanged, it leaves the destination with the same
                // entries as before.
                if (stack.isLayerColorPalettesEqual() && projectFrame &&
                    paletteHoldsColors(*projectFrame->getRgbTablePtr(), *colors)) {
                    TRGBTable8 shared = *projectFrame->getRgbTablePtr();
                    const int32_t sharedT = firstFramed ? firstFramed->transparentColor() : -1;
                    // The background goes in front below, pushing out the last entry; the
                    // shared palette is only taken when no merged colour goes with it.
                    if (sharedT != -1) {
                        P = shared;
                        T = sharedT;
                    } else {
                        insertAtFront(shared, B);
                        // Checked again because the last entry has just dropped out. If a merged
                        // colour was found only there, the sorted palette stays and gets the
                        // background in front below.
                        if (paletteHoldsColors(shared, *colors)) {
                            P = shared;
                            T = 0;
                        }
                    }
                }
            }
            if (T == -1) {
                insertAtFront(P, B);
                T = 0;
            }
        }
    }

    // The destination has no transparent index of its own, so one is borrowed from the layer whose
    // palette role fits the chosen option.
    if (keepPalettes && T == -1) {
        if (flatteningOptions.contains(lfoUseDestinationLayerPalette))
            T = lastListedTransparentColor;
        else if (firstFramed)
            T = firstFramed->transparentColor();
    }

    // Composing into a new palette needs a bitmap of the project's size for every frame: it is
    // made now, or the frames after the first that lacked it would stay as they were while the
    // merged layers and the effects go.
    if (!keepPalettes && !flattener.reserveWorkingBitmap())
        return false;

    // An off-stack destination grows to the range (after the palette, which may read its
    // frames); on a copy, so that it stays as it was when the frames cannot be made.
    if (!onStack) {
        const TFramePlanes *planes = destinationLayer->framePlanes();
        if (planes->getFrameCount() < lastDestFrameIdx) {
            std::unique_ptr<TFramePlanes> grown = planes->clone();
            const int32_t oldCount = planes->getFrameCount();
            bool sized = false;
            try {
                sized = grown && grown->setDimensions(stack.enabledPlanes(), FProject->getWidth(false),
                                                      FProject->getHeight(false), lastDestFrameIdx);
            } catch (const std::exception &) {
                sized = false;
            }
            if (!sized)
                return false;
            if (grown->contains(fctAlpha))
                grown->setAlphaBitDepth(FProject->projectSettings()->channels().alphaBits);
            // Without an alpha plane new frames start at index 0. With one they take the
            // transparent index, where the mask turns -1 into 255.
            const uint8_t newColor =
                grown->contains(fctAlpha) ? uint8_t(destinationLayer->transparentColor() & 0xFF) : uint8_t(0);
            // Only the added frames are cleared: growing from 3 to 5 clears 4 and 5 and leaves the
            // first three alone.
            for (int32_t i = oldCount + 1; i <= lastDestFrameIdx; ++i)
                grown->clearFrame(i, newColor);
            destinationLayer->replaceFramePlanes(std::move(grown));
        }
    }

    // The undo records, all written before anything changes.
    const int32_t progressId = mergingProgressId();
    postProgress(progressId, 1);
    // The destructor ends the progress display on each way out, including the early returns below.
    struct TProgressEnd {
        int32_t id;
        ~TProgressEnd() { postProgress(id, -1); }
    } progressEnd{progressId};

    std::unique_ptr<TCombinedOperation> combined;
    std::unique_ptr<TMultiFrameOperation> frameOperation;
    TLayerList mergedLayers;
    // Those to be removed later. When a layer is merged into itself the list is empty, so there is
    // no removal record and its opacity stays.
    for (TProjectLayer *layer : layers)
        if (layer != destinationLayer)
            mergedLayers.push_back(layer);
    bool turned = false;
    TLayerPalettesFlagOperation *palettesFlag = nullptr;
    if (onStack) {
        combined = std::make_unique<TCombinedOperation>(history, QString());
        // First, so that undo sets it last.
        auto flag = std::make_unique<TLayerPalettesFlagOperation>(history, stack);
        // The plain pointer stays valid after the move, since the combined operation then owns the
        // same object. It is last used before that operation goes to the history.
        palettesFlag = flag.get();
        combined->addOperation(std::move(flag));
        if (destinationLayer->layerType() == TProjectLayer::ltSingleFrame) {
            bool needsAnimation = false;
            for (const TProjectLayer *layer : mergedLayers)
                if (layer->layerType() == TProjectLayer::ltMultiFrame)
                    needsAnimation = true;
            // One source with several frames is enough to turn a single image into an animation.
            // The complete backup then covers its frames too, so no separate frame record is made.
            if (needsAnimation) {
                auto backup = std::make_unique<TLayerOperation>(history, QString(), destinationLayer, lotCompleteBackup);
                if (!backup->store())
                    return false;
                combined->addOperation(std::move(backup));
                turned = true;
            }
        }
    }
    // A single image takes only the last frame of the range.
    if (destinationLayer->layerType() == TProjectLayer::ltSingleFrame && !turned)
        firstFrameIdx = lastFrameIdx;
    // Frames are stored by layer id, which needs a destination on the stack.
    if (onStack && !turned && destinationOnStack) {
        frameOperation = std::make_unique<TMultiFrameOperation>(history, QString(), mfotCompleteBackup, true);
        frameOperation->beginStorage();
        const TRectangle area = FProject->getSizeAsRectangle(false);
        for (int32_t i = firstFrameIdx; i <= lastFrameIdx; ++i)
            if (!frameOperation->store(destinationLayer->id(), i, area, recordedPlanes(stack)))
                return false;
        frameOperation->endStorage();
    }
    std::unique_ptr<TLayerOperation> settingsOperation;
    std::unique_ptr<TLayerOperation> removeOperation;
    if (onStack) {
        settingsOperation =
            std::make_unique<TLayerOperation>(history, QString(), destinationLayer, lotChangeSettings);
        if (!settingsOperation->store())
            return false;
        if (!mergedLayers.empty()) {
            // Stored while the layers are still on the stack; after removal there would be nothing
            // left to record.
            removeOperation = std::make_unique<TLayerOperation>(history, QString(), mergedLayers, lotRemoveLayer);
            if (!removeOperation->store())
                return false;
        }
    }
    // The last step that can refuse. It waits for the backup above, which must hold the layer as a
    // single image.
    if (turned && !destinationLayer->turnIntoAnimation())
        return false;

    // One running share over the frames: 0 and 100 would end the busy indicator while the job
    // still runs. A report lets the windows be painted; none comes while the merged layers are
    // taken off the stack, since the windows still show them until they are told.
    const int64_t progressSteps = int64_t(std::max(0, lastFrameIdx - firstFrameIdx + 1)) + 1;
    int64_t progressDone = 0;
    for (int32_t i = firstFrameIdx; i <= lastFrameIdx; ++i) {
        if (keepPalettes)
            flattener.flattenToLayerPalette(i, i + frameOffset, *destinationLayer,
                                            flatteningOptions.contains(lfoUseDestinationLayerPalette), !onStack);
        else
            flattener.flattenToNewPalette(i, i + frameOffset, *destinationLayer, P, T);
        // Ten frames make eleven steps, so the last report is 10 of 11 and stays short of the full
        // share.
        postProgress(progressId, runningProgressValue(++progressDone, progressSteps));
    }

    // The order of adding matters, as undo runs backwards: the removed layers return first, then
    // the settings, then the pixels, and the palette flag comes last.
    if (onStack) {
        if (frameOperation)
            combined->addOperation(std::move(frameOperation));
        combined->addOperation(std::move(settingsOperation));
        if (removeOperation)
            combined->addOperation(std::move(removeOperation));
        // The layers' opacities are already worked into the merged pixels, so a lower value here
        // would fade them again.
        if (!mergedLayers.empty())
            destinationLayer->opacity = 100;
        // Effects that were flattened are in the pixels by now, so a narrower selection is carried
        // over than when effects are left unflattened.
        const TEffectSelection selection =
            flatteningOptions.contains(lfoFlattenEffects) ? esmFlatteningNotEnabled : esmAll;
        for (size_t k = 0; k < mergedLayers.size(); ++k) {
            TProjectLayer *layer = mergedLayers[k];
            // Has to precede removal, which frees the layer and its effects. Each source goes in
            // front of what is there: sources A then B on destination D give B, A, D.
            if (layer->supportsEffects() && destinationLayer->supportsEffects())
                destinationLayer->effectStack()->prependEffectRenderers(*layer->effectStack(), selection);
            stack.removeLayer(layer);
            stack.readSelectionStatesFromLayers();
        }
    }

    // Composing may have given the frames other palettes, so the flag is worked out from them
    // again.
    destinationLayer->setIndexedColorTablesEqual(destinationLayer->scanIfIndexedColorTablesEqual());
    bool anyOpaque = opaque;
    // Skipped if a source was opaque, or if the palettes were kept and the destination has an
    // index already. With alpha the index is looked up from pixels of zero alpha; otherwise the
    // one settled above is used, such as 0 after the background went in front.
    if (!anyOpaque && (destinationLayer->transparentColor() == -1 || guessTransparency)) {
        if (FProject->isAlphaEnabled() && destinationLayer->framePlanes()->contains(fctAlpha))
            destinationLayer->setTransparentColor(destinationLayer->framePlanes()->findTransparentColorByZeroAlpha());
        else
            destinationLayer->setTransparentColor(T != -1 ? T : lastListedTransparentColor);
    }
    if (onStack) {
        // Scanned after the sources have left and the destination is final, so that the value kept
        // for redo describes the merged stack.
        stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
        palettesFlag->storeAfter();
        // Appended once the destination's settings are final: the settings record takes its redo
        // side from what the project shows at the first undo.
        history->append(std::move(combined));
    }
    return true;
}

int32_t mergingProgressId()
{
    // Drawn once, on the first call, and then shared by each merge.
    static const int32_t id = newProgressId();
    return id;
}
