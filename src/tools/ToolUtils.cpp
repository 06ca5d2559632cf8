#include "tools/ToolUtils.h"

#include <algorithm>
#include <memory>

#include "core/DialogService.h"
#include "core/Grid.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/FloodFillHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/TileMapEngine.h"
#include "tools/PixelTransformationTool.h"
#include "tools/ToolManager.h"

namespace {

bool isPlacingTilesInProject(TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    return project.isTileMappingEnabled() && engine && engine->updateMode() == tmumPlaceTiles;
}

// One axis of the snap correction: the pair in order, snapped elsewhere, then handed back so that
// the start stays on the side of the drag it was on.
struct TAxis {
    int32_t low;
    int32_t high;
    bool startWasLow;

    TAxis(int32_t start, int32_t end) : low(std::min(start, end)), high(std::max(start, end)), startWasLow(start <= end)
    {
    }
    void writeBack(int32_t &start, int32_t &end) const
    {
        start = startWasLow ? low : high;
        end = startWasLow ? high : low;
    }
};

// The tool receiving input (a temporary one included) when it is a pixel transformation tool.
TAbstractPixelTransformationTool *activePixelTransformationTool()
{
    TToolManager *manager = toolManager();
    return manager ? dynamic_cast<TAbstractPixelTransformationTool *>(manager->getActiveTool(false)) : nullptr;
}

// The active tool when it is transforming canvas pixels.
TAbstractPixelTransformationTool *activeCanvasTransformationTool()
{
    TAbstractPixelTransformationTool *tool = activePixelTransformationTool();
    if (tool == nullptr || tool->sourceType() != TAbstractPixelTransformationTool::stCanvas ||
        tool->mode() != TAbstractPixelTransformationTool::tmTransform)
        return nullptr;
    return tool;
}

// The copy; stored tells whether the transformed pixels went to the clipboard as its new content.
bool copyTransformationData(bool merge, bool &stored)
{
    stored = false;
    TAbstractPixelTransformationTool *tool = activeCanvasTransformationTool();
    if (tool == nullptr)
        return false;
    std::unique_ptr<TFloatingPixelDefinition> definition = tool->createFloatingPixelsFromTransformation();
    TFrameClipboard *clipboard = frameClipboard();
    if (definition == nullptr || clipboard == nullptr)
        return true;
    // Half-merged data is not what was asked for: nothing goes to the clipboard then.
    if (merge && !definition->merge())
        return true;
    clipboard->setData(std::move(definition));
    stored = true;
    return true;
}

} // namespace

bool TToolUtils::projectRequiresSnapGridAction(TProject *project)
{
    if (!project)
        return false;
    return isPlacingTilesInProject(*project) || project->lockGrid().Enabled;
}

bool TToolUtils::correctSnapGridBounds(TProject *project, TPoint &startPosition, TPoint &endPosition,
                                       int32_t objectWidth, int32_t objectHeight, bool autoEnlarge)
{
    if (!project)
        return false;
    // A copy: the inbound switch set for tile placement must not stick to the engine's grid.
    TGrid grid;
    if (isPlacingTilesInProject(*project)) {
        grid = project->tileMapEngine()->grid();
        grid.setInbound(true);
        // A one-pixel object spans whole tiles on its own; a larger one only when asked.
        autoEnlarge = objectWidth == 1 && objectHeight == 1;
    } else if (project->lockGrid().Enabled) {
        grid = project->lockGrid();
    } else {
        return false;
    }

    TAxis xAxis(startPosition.x, endPosition.x);
    TAxis yAxis(startPosition.y, endPosition.y);
    grid.snapRectangle(xAxis.low, yAxis.low, xAxis.high, yAxis.high, objectWidth, objectHeight, autoEnlarge);
    // The grid may hand back the pair in either order.
    if (xAxis.low > xAxis.high)
        std::swap(xAxis.low, xAxis.high);
    if (yAxis.low > yAxis.high)
        std::swap(yAxis.low, yAxis.high);
    xAxis.writeBack(startPosition.x, endPosition.x);
    yAxis.writeBack(startPosition.y, endPosition.y);
    return true;
}

void TToolUtils::prepareFillHandler(TFloodFillHandler &fillHandler, TProject *project, bool inverseOperation,
                                    TPaintMode fillPaintMode, TShapeFillMode shapeFillMode, bool previewMode)
{
    fillHandler.setBrush(bitmapBrush());
    fillHandler.setShapeFillModeSettings(shapeFillModeSettings.get());
    fillHandler.setProject(project);
    fillHandler.setInverseOperation(inverseOperation);
    if (sharedGlobalUIValues) {
        fillHandler.setForegroundColor(static_cast<uint8_t>(sharedGlobalUIValues->getForegroundDrawingColor()));
        fillHandler.setBackgroundColor(static_cast<uint8_t>(sharedGlobalUIValues->getBackgroundDrawingColor()));
        fillHandler.setOpacity255(sharedGlobalUIValues->getOpacity255(true));
    } else {
        fillHandler.setForegroundColor(0);
        fillHandler.setBackgroundColor(0);
        fillHandler.setOpacity255(255);
    }
    fillHandler.setFillMode(shapeFillMode);
    fillHandler.setPaintMode(fillPaintMode);
    fillHandler.setPaintModeSettings(paintModeSettings.get());

    const bool selectionFill = shapeFillMode == ftPaintMode && fillPaintMode == PMSelection;
    if (selectionFill || !previewMode)
        return;
    if (!previewShapeFillModes.contains(shapeFillMode) || directionalShapeFillModes.contains(shapeFillMode)) {
        fillHandler.setPaintMode(PMPaint);
        fillHandler.setFillMode(ftPaintMode);
    }
}

void TToolUtils::applyShapeFill(TProject *project, TBitmapBrush *brush, TBooleanMap *fillMap, const TRectangle &area,
                                TPoint directionStartPosition, TPoint directionEndPosition, TPaintMode paintMode,
                                TShapeFillMode fillMode, bool inverseOperation, bool updateFillMap)
{
    if (!project || !fillMap)
        return;
    TFloodFillHandler handler;
    prepareFillHandler(handler, project, inverseOperation, paintMode, fillMode, false);
    // Callers pass the current brush; a brush given explicitly is the one that is stamped.
    if (brush)
        handler.setBrush(brush);
    handler.setDirectionStartPosition(directionStartPosition);
    handler.setDirectionEndPosition(directionEndPosition);
    handler.prepareFillArea(fillMap, area);
    if (paintMode == PMSelection && fillMode == ftPaintMode) {
        if (TPixelSelection *selection = project->pixelSelection())
            handler.applySelectionFill(selection->map());
        return;
    }
    handler.applyFilling(project->getSelectedFramePlane(fctIndexedColor), project->getSelectedFramePlane(fctAlpha),
                         project->getLayerStack().planeEditMode(), updateFillMap);
}

bool TToolUtils::copyCanvasTransformationToolDataToClipboard(bool merge)
{
    bool stored = false;
    return copyTransformationData(merge, stored);
}

bool TToolUtils::cutCanvasTransformationToolDataToClipboard(bool merge)
{
    bool stored = false;
    const bool result = copyTransformationData(merge, stored);
    // Only pixels that reached the clipboard are taken away: an older clipboard content says
    // nothing about them.
    if (result && stored && frameClipboard() != nullptr && !frameClipboard()->isEmpty())
        if (TAbstractPixelTransformationTool *tool = activeCanvasTransformationTool())
            tool->removeAndStop();
    return result;
}

bool TToolUtils::isFourPointPixelTransformationToolActive()
{
    TAbstractPixelTransformationTool *tool = activePixelTransformationTool();
    return tool != nullptr && tool->mode() == TAbstractPixelTransformationTool::tmTransform;
}

void TToolUtils::reportOutOfMemory()
{
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
}
