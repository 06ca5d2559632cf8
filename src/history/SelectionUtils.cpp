#include "history/SelectionUtils.h"

#include <memory>

#include <QImage>

#include "core/DialogService.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/FramePlanes.h"
#include "image/SelectionBitmapConversion.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

TSelectionUtils::TPatternAreaLookup &patternAreaLookup()
{
    static TSelectionUtils::TPatternAreaLookup lookup;
    return lookup;
}

// The selection changed by the transparency of the layer (or of a group's visible layers) in the
// active frame; mask is a map of the project's size to work in.
void selectByTransparencyWith(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode,
                              TBooleanMap &mask);

// A map of the project's size; false when it cannot be had.
bool projectSizedMask(const TProject &project, TBooleanMap &mask)
{
    // The project's own size, not the pattern cell's.
    const TRectangle projectArea = project.getSizeAsRectangle(false);
    return mask.resize(projectArea.width, projectArea.height, false);
}

} // namespace

void TSelectionUtils::registerPatternAreaLookup(TPatternAreaLookup lookup)
{
    patternAreaLookup() = std::move(lookup);
}

void TSelectionUtils::selectByTransparency(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode)
{
    TBooleanMap mask;
    if (projectSizedMask(project, mask))
        selectByTransparencyWith(project, layer, mode, mask);
}

namespace {

void selectByTransparencyWith(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode,
                              TBooleanMap &mask)
{
    TProjectLayer::TLayerList layers;
    if (layer.layerType() == TProjectLayer::ltGroup)
        layers = project.getLayerStack().getChildLayers(
            &layer, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
            {TProjectLayerStack::foVisible, TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    else
        layers.push_back(&layer);

    if (!project.isPixelSelectionEnabled() && !project.enablePixelSelection(true))
        return;
    TPixelSelection *selection = project.pixelSelection();
    TBooleanMap *selectionMap = selection ? selection->map() : nullptr;
    if (!selectionMap)
        return;

    mask.clear();
    if (mode == smmSet)
        selectionMap->clear();

    const bool alphaEnabled = project.isAlphaEnabled();
    const int32_t frameIndex = project.getActiveFrameIndex();
    for (TProjectLayer *source : layers) {
        TFramePlanes *planes = source ? source->framePlanes() : nullptr;
        if (planes) {
            // Cleared first: a frame without pixel data counts as wholly transparent and must not
            // leave the previous layer's pixels in the mask.
            if (alphaEnabled) {
                mask.clear();
                planes->maskTransparentPixels(frameIndex, mask, 0);
            } else if (source->transparentColor() != -1) {
                mask.clear();
                planes->maskTransparentPixels(frameIndex, mask, source->transparentColor());
            }
        }
        switch (mode) {
        case smmRemove:
            selectionMap->subtract(0, 0, mask);
            break;
        case smmAnd:
            selectionMap->logicAnd(0, 0, mask);
            break;
        case smmAdd:
        case smmSet:
            selectionMap->logicOr(0, 0, mask);
            break;
        }
    }
}

} // namespace

bool TSelectionUtils::fillSelectionFrom1BppBitmap(TBooleanMap &booleanMap, const QImage &bitmap1BitPP)
{
    return ::fillSelectionFrom1BppBitmap(booleanMap, bitmap1BitPP);
}

QImage TSelectionUtils::selectionTo1BppBitmap(const TBooleanMap &booleanMap)
{
    return ::selectionTo1BppBitmap(booleanMap);
}

void TSelectionUtils::reduceSelectionToMainPattern(TProject &project, const TFloatPoint &screenCenterProjectPos)
{
    const TPatternAreaLookup &lookup = patternAreaLookup();
    if (!lookup || !isPatternDrawingEnabled(project) || !project.isPixelSelectionEnabled())
        return;
    TPixelSelection *selection = project.pixelSelection();
    if (!selection || !selection->map())
        return;
    const TPoint position = screenCenterProjectPos.intPoint(false);
    selection->map()->limit(lookup(project, position));
    // Recorded from the backup, which still holds the selection as it was.
    if (!TOperationUtil::savePixelSelectionData(project, true, false)) {
        selection->restoreBackup();
        return;
    }
    selection->backup();
}

bool TSelectionUtils::removeSelection(TProject &project)
{
    TPixelSelection *selection = project.pixelSelection();
    // An inactive selection has no map: nothing is selected, the record only notes that.
    const TRectangle area = selection && selection->active() && selection->map() ? selection->map()->getMinArea()
                                                                                 : TRectangle::emptyRectangle();
    const bool stored = TOperationUtil::savePixelSelectionData(project, area, false, false);
    if (stored && selection)
        selection->reset();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePixelSelectionChanged}));
    return stored;
}

bool TSelectionUtils::processKeyToggle(TProject &, TDrawingFramework *, uint16_t, TShiftState, bool)
{
    return false;
}

void TSelectionUtilsUI::selectByTransparency(TProject &project, TProjectLayer &layer, TSelectionModificationMode mode)
{
    // The map the layer's pixels are gathered in is had before the step is recorded: a step with
    // nothing done would be an empty undo.
    TBooleanMap mask;
    if (!projectSizedMask(project, mask)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    // In a bracket of its own: a selection that cannot be switched on takes its step back with it.
    TOperationHistory &history = *project.operationHistory();
    const bool ownBracket = history.openCombinedOperation();
    if (!TOperationUtil::savePixelSelectionData(project, false, false)) {
        if (ownBracket)
            history.rollbackCombinedOperation();
        return;
    }
    if (!project.enablePixelSelection(true)) {
        if (ownBracket)
            history.rollbackCombinedOperation();
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    if (TStencil *stencil = project.stencil(); stencil && stencil->isEnabled(true))
        stencil->clear();
    selectByTransparencyWith(project, layer, mode, mask);
    if (ownBracket)
        history.closeCombinedOperation();
    project.backupPixelSelection();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
}
