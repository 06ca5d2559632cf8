#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"

class TBitmapBrush;
class TBooleanMap;
class TFrame;
class TPaintModeSettings;
class TPolygon2d;
class TProject;
class TProjectLayerStack;

// The one road of every fill of the tools: the area is found (a flood from a start pixel, or a
// polygon), kept as a map with its bounding rectangle, and then painted with the paint mode, with
// a structure fill (gradients, outline, brush patterns), or added to or cut from the pixel
// selection. The caller sets the properties, detects the area, calls prepareFillArea and applies.
// Nothing here is owned: maps, project, brush and settings are borrowed.
class TFloodFillHandler {
public:
    TFloodFillHandler();
    ~TFloodFillHandler();
    TFloodFillHandler(const TFloodFillHandler &) = delete;
    TFloodFillHandler &operator=(const TFloodFillHandler &) = delete;

    // --- properties
    TBooleanMap *fillArea() const { return FFillArea; }
    void setFillArea(TBooleanMap *value) { FFillArea = value; }
    TRectangle affectedArea() const { return FAffectedArea; }
    void setAffectedArea(const TRectangle &value) { FAffectedArea = value; }
    TProject *project() const { return FProject; }
    void setProject(TProject *value) { FProject = value; }
    TBitmapBrush *brush() const { return FBrush; }
    void setBrush(TBitmapBrush *value) { FBrush = value; }
    TPaintMode paintMode() const { return FPaintMode; }
    void setPaintMode(TPaintMode value) { FPaintMode = value; }
    TShapeFillMode fillMode() const { return FFillMode; }
    void setFillMode(TShapeFillMode value) { FFillMode = value; }
    bool inverseOperation() const { return FInverseOperation; }
    void setInverseOperation(bool value) { FInverseOperation = value; }
    uint8_t foregroundColor() const { return FForegroundColor; }
    void setForegroundColor(uint8_t value) { FForegroundColor = value; }
    uint8_t backgroundColor() const { return FBackgroundColor; }
    void setBackgroundColor(uint8_t value) { FBackgroundColor = value; }
    TPoint directionStartPosition() const { return FDirectionStartPosition; }
    void setDirectionStartPosition(TPoint value) { FDirectionStartPosition = value; }
    TPoint directionEndPosition() const { return FDirectionEndPosition; }
    void setDirectionEndPosition(TPoint value) { FDirectionEndPosition = value; }
    const TConvolutionMatrix &filter() const { return FFilter; }
    void setFilter(const TConvolutionMatrix &value) { FFilter = value; }
    TPaintModeSettings *paintModeSettings() const { return FPaintModeSettings; }
    void setPaintModeSettings(TPaintModeSettings *value) { FPaintModeSettings = value; }
    TShapeFillModeSettings *shapeFillModeSettings() const { return FShapeFillModeSettings; }
    void setShapeFillModeSettings(TShapeFillModeSettings *value) { FShapeFillModeSettings = value; }
    int32_t opacity255() const { return FOpacity255; }
    void setOpacity255(int32_t value) { FOpacity255 = value; }

    // Clears fillArea and floods it from startPosition on the stack's active layer, frame
    // frameIndex (from 1). With stopOnVisibleLayers the visible multi-frame and single-frame
    // layers are sampled together, else the active layer alone; the stack's editable planes take
    // part; an empty clipRect means the whole layer. mask may be null. The touched area, empty
    // when nothing could be filled.
    static TRectangle detectAreaToFill(TBooleanMap &fillArea, TBooleanMap *mask, const TRectangle &clipRect,
                                       TPoint startPosition, const TProjectLayerStack &layerStack,
                                       int32_t frameIndex, int32_t tolerance, bool isolated,
                                       bool stopOnVisibleLayers);
    // Sets the pixels of the polygon (inside the mask, when given) in modificationMap; pixels set
    // before stay set. The polygon's bounding rectangle clipped to the map, empty for an empty
    // polygon or one wholly outside.
    static TRectangle detectAreaToFill(TBooleanMap &modificationMap, const TBooleanMap *mask, TPolygon2d &polygon);

    // The map to fill and the area to process; every apply works on that area clipped to the map.
    void prepareFillArea(TBooleanMap *fillArea, const TRectangle &minBoundArea);

    // The paint-mode fill for ftPaintMode, else the structure fill. alphaFrame is null without an
    // alpha plane; planeEditMode is not consulted (the structure fill reads it from the project);
    // finalFill lets the structure fill clear the map's pixels it left unfilled.
    void applyFilling(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode planeEditMode, bool finalFill);
    void applyPaintModeFill(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode planeEditMode);
    void applyStructureFill(TFrame *colorFrame, TFrame *alphaFrame, TPlaneEditMode planeEditMode, bool finalFill);
    // Sets the filled pixels in selection (clears them when inverse); other pixels stay.
    void applySelectionFill(TBooleanMap *selection);

private:
    // The affected area clipped to the fill map; empty without a map.
    TRectangle getClippedArea() const;

    TBooleanMap *FFillArea = nullptr;
    TRectangle FAffectedArea;
    TProject *FProject = nullptr;
    TBitmapBrush *FBrush = nullptr;
    TPaintMode FPaintMode = PMNone;
    TShapeFillMode FFillMode = ftPaintMode;
    bool FInverseOperation = false;
    uint8_t FForegroundColor = 0;
    uint8_t FBackgroundColor = 0;
    TPoint FDirectionStartPosition;
    TPoint FDirectionEndPosition;
    TConvolutionMatrix FFilter{};
    TPaintModeSettings *FPaintModeSettings = nullptr;
    TShapeFillModeSettings *FShapeFillModeSettings = nullptr;
    int32_t FOpacity255 = 0;
};
