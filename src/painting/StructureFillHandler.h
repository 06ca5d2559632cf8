#pragma once

#include <cstdint>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"

class TBitmapBrush;
class TBooleanMap;
class TFrame;
class TGradient;
class TProject;

// Fills the pixels of a map with one of the structure kinds of TShapeFillMode: the outline,
// gradients from the project's selected gradient, or the brush stretched or tiled. Palette indices
// are written directly; the opacity acts on the alpha plane only. One handler serves one fill:
// create, set opacity, colours and replace, prepare, apply.
class TStructureFillHandler {
public:
    // The largest number of direction steps of the contour gradient's table.
    static constexpr int32_t maxContourDirections = 8192;

    explicit TStructureFillHandler(const TShapeFillModeSettings &shapeFillModeSettings);
    ~TStructureFillHandler();
    TStructureFillHandler(const TStructureFillHandler &) = delete;
    TStructureFillHandler &operator=(const TStructureFillHandler &) = delete;

    // Stores the values and copies the project's alpha palette when it has an alpha plane.
    void prepare(TProject *project, TBitmapBrush *brush, TShapeFillMode fillMode, bool inverseOperation,
                 bool updateModificationMap);
    // Fills the map's pixels inside affectedArea (already clipped to the map) of the selected
    // frame's colour and alpha frames (alphaFrame may be null); positions in project coordinates.
    // With updateModificationMap, kinds that leave map pixels unfilled clear them in the map.
    // Gradient kinds change nothing while the project has no selected gradient.
    void apply(TFrame *colorFrame, TFrame *alphaFrame, TBooleanMap &map, TPoint directionStart, TPoint directionEnd,
               TRectangle &affectedArea);

    int32_t opacity255() const { return FOpacity255; }
    void setOpacity255(int32_t value) { FOpacity255 = value; }
    uint8_t foregroundColor() const { return FForegroundColor; }
    void setForegroundColor(uint8_t value) { FForegroundColor = value; }
    uint8_t backgroundColor() const { return FBackgroundColor; }
    void setBackgroundColor(uint8_t value) { FBackgroundColor = value; }
    bool replace() const { return FReplace; }
    void setReplace(bool value) { FReplace = value; }

    // The number of direction steps the contour gradient uses for an area.
    static int32_t contourDirectionCount(const TRectangle &area);

private:
    struct TFillContext;

    std::unique_ptr<TGradient> createFillGradient() const;
    TGradient *selectedGradient() const;

    void drawOutline(TFillContext &c);
    void fillCircularGradient(TFillContext &c, const TGradient &gradient);
    void fillLinearGradient(TFillContext &c, const TGradient &gradient);
    void fillRadialGradient(TFillContext &c, const TGradient &gradient);
    void fillHorizontalLineGradient(TFillContext &c, const TGradient &gradient);
    void fillVerticalLineGradient(TFillContext &c, const TGradient &gradient);
    void applyContourGradient(TFillContext &c, const TGradient &gradient);
    void fillBrushWrap(TFillContext &c);
    void fillBrushPattern(TFillContext &c);
    void applyAlphaUnionToMap(TFillContext &c);

    const TShapeFillModeSettings &FShapeFillModeSettings;
    TProject *FProject = nullptr;
    TBitmapBrush *FBrush = nullptr;
    TShapeFillMode FFillMode = ftPaintMode;
    bool FInverseOperation = false;
    bool FUpdateModificationMap = false;
    TByteArray8 FAlphaPalette{};
    int32_t FOpacity255 = 255;
    uint8_t FForegroundColor = 0;
    uint8_t FBackgroundColor = 0;
    bool FReplace = false;
};
