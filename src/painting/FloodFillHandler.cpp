/*
 * Works out which pixels a fill covers and then applies the fill to frames or to a selection. One
 * detection overload runs the flood detector from a start point, the other rasterises a polygon;
 * both write to a map and return a bounding area. The caller passes such a map and area to
 * prepareFillArea, and the apply methods work from that stored pair. Frame fills go either to the
 * paint mode handler, row by row, or to the structure handler, which gets the whole area at once.
 * Selection fills combine the map directly with the selection's bits.
 */
#include "painting/FloodFillHandler.h"

#include <algorithm>
#include <vector>

#include "core/BooleanMap.h"
#include "core/Polygon2d.h"
#include "image/Frame.h"
#include "painting/FloodFillAreaDetector.h"
#include "painting/PaintModeFillHandler.h"
#include "painting/PaintModeHandler.h"
#include "painting/StructureFillHandler.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

TFloodFillHandler::TFloodFillHandler() = default;

TFloodFillHandler::~TFloodFillHandler() = default;

TRectangle TFloodFillHandler::detectAreaToFill(TBooleanMap &fillArea, TBooleanMap *mask, const TRectangle &clipRect,
                                               TPoint startPosition, const TProjectLayerStack &layerStack,
                                               int32_t frameIndex, int32_t tolerance, bool isolated,
                                               bool stopOnVisibleLayers)
{
    // The detector leaves the map alone when it turns down the start, so clearing it here keeps an
    // earlier result from being taken for the new one.
    fillArea.clear();
    TFloodFillAreaDetector detector;
    detector.setStartLayer(layerStack.getActiveLayer());
    detector.setFrameIndex(frameIndex);
    detector.setStartPosition(startPosition);
    detector.setTolerance(tolerance);
    detector.setMask(mask);
    detector.setIsolate(isolated);
    detector.setMap(&fillArea);
    // Without this option the detector's layer list stays empty.
    if (stopOnVisibleLayers)
        detector.layersToTest() = layerStack.getLayers(
            flsVisible, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, TProjectLayerStack::TFilterOptions());
    // An empty list makes the detector test the start layer alone.
    detector.setPlanesToProcess(layerStack.getEditablePlanes());
    // The detector reads width 0 as the whole layer.
    detector.setClipRect(clipRect.isEmpty() ? TRectangle() : clipRect);
    return detector.process();
}

// Adds the polygon to whatever the map already holds. The result is the polygon's clipped bounding
// box, so it may be larger than the set of pixels actually marked, and the mask does not shrink
// it.
TRectangle TFloodFillHandler::detectAreaToFill(TBooleanMap &modificationMap, const TBooleanMap *mask,
                                               TPolygon2d &polygon)
{
    if (polygon.isEmpty())
        return TRectangle();
    TRectangle area = polygon.getOverallArea();
    // Keeps the row access below within the map and the buffers no wider than needed.
    area.clip(modificationMap.getSize());
    if (area.isEmpty())
        return TRectangle();

    // Buffers hold one byte per pixel and start at the area's left edge: with left = 10, byte 0
    // stands for x = 10.
    std::vector<uint8_t> scanLine(static_cast<size_t>(area.width));
    std::vector<uint8_t> maskRow(mask ? static_cast<size_t>(area.width) : 0);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        // The buffer is reused, so marks of the previous row must go first.
        std::fill(scanLine.begin(), scanLine.end(), uint8_t(0));
        polygon.generateScanLine(y, area.left, area.getRight(), scanLine.data());
        if (mask) {
            // A mask smaller than the map leaves its missing pixels cleared: nothing is taken there.
            std::fill(maskRow.begin(), maskRow.end(), uint8_t(0));
            mask->getAsBytes(area.left, y, area.width, maskRow.data());
            for (int32_t i = 0; i < area.width; ++i)
                if (maskRow[static_cast<size_t>(i)] == 0)
                    scanLine[static_cast<size_t>(i)] = 0;
        }
        // Zero bytes leave the map's bits as they are, so repeated calls collect several polygons
        // in one map.
        modificationMap.logicOr(area.left, y, area.width, scanLine.data());
    }
    return area;
}

void TFloodFillHandler::prepareFillArea(TBooleanMap *fillArea, const TRectangle &minBoundArea)
{
    // Only the pointer is kept, so the map must stay alive until the last apply call.
    FFillArea = fillArea;
    FAffectedArea = minBoundArea;
}

TRectangle TFloodFillHandler::getClippedArea() const
{
    // The empty answer also protects the callers: they return on an empty area before they touch
    // the map.
    if (!FFillArea)
        return TRectangle();
    TRectangle area = FAffectedArea;
    area.clip(FFillArea->getSize());
    return area;
}

// Chooses the route by fill mode. Only the structure route makes use of finalFill.
void TFloodFillHandler::applyFilling(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode planeEditMode,
                                     bool finalFill)
{
    if (FAffectedArea.isEmpty())
        return;
    if (FFillMode == ftPaintMode)
        applyPaintModeFill(colorFrame, alphaFrame, planeEditMode);
    else
        applyStructureFill(colorFrame, alphaFrame, planeEditMode, finalFill);
}

void TFloodFillHandler::applyPaintModeFill(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode)
{
    if (!colorFrame)
        return;
    TRectangle area = getClippedArea();
    // The rows are read and written whole: an area reaching past a frame would run into the next
    // row (or past the block) of that frame.
    area.clip(colorFrame->getRectangle());
    // With two frames the area must fit both, because the same row range is read from each.
    if (alphaFrame)
        area.clip(alphaFrame->getRectangle());
    if (area.isEmpty())
        return;

    // A fresh handler for each call, so no settings carry over; the setters come before prepare.
    TPaintModeFillHandler handler;
    handler.setPaintModeSettings(FPaintModeSettings);
    handler.setForegroundColor(FForegroundColor);
    handler.setBackgroundColor(FBackgroundColor);
    handler.setOpacity255(FOpacity255);
    // The kernel of the filter modes is chosen by prepare from the mode itself.
    handler.prepare(FProject, colorFrame->getRgbTablePtr(), FPaintMode, FInverseOperation);

    const auto count = static_cast<size_t>(area.width);
    std::vector<uint8_t> maskRow(count);
    std::vector<uint8_t> colorRow(count);
    // Stays empty without an alpha frame; the handler then gets a null pointer in its place.
    std::vector<uint8_t> alphaRow(alphaFrame ? count : 0);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        FFillArea->getAsBytes(area.left, y, area.width, maskRow.data());
        colorFrame->getPixels(area.left, y, colorRow.data(), area.width);
        if (alphaFrame)
            alphaFrame->getPixels(area.left, y, alphaRow.data(), area.width);
        // The handler changes the row buffers in place. It also receives the position of the first
        // pixel, since the buffers alone do not tell where in the frame they belong.
        handler.apply(colorRow.data(), alphaFrame ? alphaRow.data() : nullptr, maskRow.data(), area.width, area.left,
                      y);
        if (alphaFrame)
            alphaFrame->setPixels(area.left, y, alphaRow.data(), area.width);
        // Rows go back only after the handler has finished with them, and the frame is not touched
        // outside the clipped area.
        colorFrame->setPixels(area.left, y, colorRow.data(), area.width);
    }
}

void TFloodFillHandler::applyStructureFill(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode, bool finalFill)
{
    if (!colorFrame)
        return;
    TRectangle area = getClippedArea();
    area.clip(colorFrame->getRectangle());
    if (alphaFrame)
        area.clip(alphaFrame->getRectangle());
    if (area.isEmpty())
        return;

    // Without the caller's settings the fill runs with the defaults (no halftone pattern).
    TShapeFillModeSettings defaultSettings;
    // The default settings are declared before the handler and so outlive it, which covers a
    // handler that keeps a reference to them.
    TStructureFillHandler handler(FShapeFillModeSettings ? *FShapeFillModeSettings : defaultSettings);
    handler.setOpacity255(FOpacity255);
    handler.setForegroundColor(FForegroundColor);
    handler.setBackgroundColor(FBackgroundColor);
    // Placing tiles writes whole tiles, so the brush's transparent pixels must overwrite too.
    const bool placingTiles = FProject && FProject->isTileMappingEnabled() && isPlacingTiles(*FProject);
    // Either condition is enough: placing tiles forces replacement whatever the paint mode.
    handler.setReplace(placingTiles || FPaintMode == PMReplace);
    handler.prepare(FProject, FBrush, FFillMode, FInverseOperation, finalFill);
    // Gets the fill map itself and not rows of bytes, with the clipped area as the limit and the
    // two direction points passed through unchanged.
    handler.apply(colorFrame, alphaFrame, *FFillArea, FDirectionStartPosition, FDirectionEndPosition, area);
}

// Adds the filled pixels to the selection, or removes them when the operation is inverse. Pixels
// outside the fill keep their state either way.
void TFloodFillHandler::applySelectionFill(TBooleanMap *selection)
{
    if (!selection)
        return;
    const TRectangle area = getClippedArea();
    if (area.isEmpty())
        return;
    std::vector<uint8_t> row(static_cast<size_t>(area.width));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        FFillArea->getAsBytes(area.left, y, area.width, row.data());
        // Filled bytes of 1, 0, 1 turn into 0, 1, 0, so the AND clears the first and third pixels
        // and leaves the second as it was.
        if (FInverseOperation) {
            // logicAnd clears where the byte is 0: keep every pixel that is not filled.
            for (uint8_t &value : row)
                value = value ? 0 : 1;
            selection->logicAnd(area.left, y, area.width, row.data());
        } else {
            selection->logicOr(area.left, y, area.width, row.data());
        }
    }
}
