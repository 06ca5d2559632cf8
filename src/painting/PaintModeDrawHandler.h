#pragma once

#include <cstdint>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "painting/PaintModeHandler.h"

class TBitmapBrush;
class TFrame;
class TGradient;
class TPenPressureTranslator;
class TProject;

// Stamps a brush onto the edited frame of a project with a paint mode. One paintBrush call puts
// the brush once at a top-left pixel and answers the project rectangle it changed. Besides the
// per-mode pixel work of its base it carries the brush, pen pressure, colour cycling along a
// stroke, the smear brush of PMSmear and PMBlend, a drawing limit and the alpha handling of
// colour-and-alpha targets.
//
// A stroke runs: prepare, prepareStroke, then per dot applyStrokeScalingOperations and
// paintBrush, and finalizeStroke at the end. The caller sets the opacity, the colours and the
// paint-mode settings (base class) before the first stamp.
class TPaintModeDrawHandler : public TPaintModeHandler {
public:
    // Room for one row of the widest brush or project, plus one spare byte.
    static constexpr int32_t rowBufferSize = 32769;

    TPaintModeDrawHandler();
    ~TPaintModeDrawHandler() override;
    TPaintModeDrawHandler(const TPaintModeDrawHandler &) = delete;
    TPaintModeDrawHandler &operator=(const TPaintModeDrawHandler &) = delete;

    // --- properties
    TBitmapBrush *brush() const { return FBrush; }
    // Not owned; null turns pressure off for the next prepare.
    TPenPressureTranslator *penPressureTranslator() const { return FPenPressureTranslator; }
    void setPenPressureTranslator(TPenPressureTranslator *value) { FPenPressureTranslator = value; }
    // When not empty, stamps are clipped to it as well as to the project.
    const TRectangle &drawLimit() const { return FDrawLimit; }
    void setDrawLimit(const TRectangle &value) { FDrawLimit = value; }
    bool usesPressure() const { return FUsePressure; }
    // Top-left of the last stamp; undefinedPoint after prepare.
    TPoint brushPaintPos() const { return FBrushPaintPos; }
    // The smear brush of a running PMSmear / PMBlend stroke; null when there is none.
    TBitmapBrush *smearBrush() const { return FSmearBrush.get(); }
    double smearStep() const { return FSmearStep; }

    // --- stroke
    // Loads the handler for one stroke of brush (not owned) starting at initialBrushPos.
    void prepare(TProject *project, TBitmapBrush *brush, TPoint initialBrushPos, TPaintMode mode,
                 bool inverseOperation, bool usePressure);
    void prepareStroke();
    void finalizeStroke();
    // Colour cycling: dot dotIdx of dotCount takes its colour from the selected gradient.
    void applyStrokeScalingOperations(int32_t dotIdx, int32_t dotCount);
    // Stamps the brush once; the project rectangle changed (empty when nothing was stamped).
    TRectangle paintBrush(TPoint brushTopLeftPos);

    // --- overridden values
    int32_t getEffectiveOpacity255() override;
    double getShadeSteps() override;
    int32_t getPaintModeValue(TPaintMode paintMode) override;

    // --- row operations of the draw handler. Each changes the pixels of one run whose mask byte
    // is non-zero; brush rows run parallel to the target rows; x, y are the project position of
    // the run's first pixel, brushX, brushY the brush position of it.
    using TPaintModeHandler::applyBlendMode;
    using TPaintModeHandler::applyHalftone;
    using TPaintModeHandler::applyMix;

    // pixel := brush pixel.
    void applyPaint(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t count);
    // The brush pixel mixed into the pixel by percent; onto the project's transparent colour unmixed.
    void applyMix(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t percent,
                  int32_t count);
    // The handler's blend mode with the pixel as base and the brush pixel as blend colour.
    void applyBlendMode(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t count);
    // Colour := brush pixel; alpha := 0 where the brush pixel is transparentColor, else the brush
    // alpha. Only where mask and brush alpha are both non-zero.
    void applyPaintOverrideAlphaByTransparentColor(uint8_t *toModifyColor, uint8_t *toModifyAlpha,
                                                   const uint8_t *brushColor, const uint8_t *brushAlpha,
                                                   const uint8_t *mask, int32_t count, int32_t transparentColor);
    // Colour := brush pixel; alpha (when a row is given) := brush alpha.
    void applyReplace(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *brushColor,
                      const uint8_t *brushAlpha, const uint8_t *mask, int32_t count);
    // The base halftone at the pressure's level when pressure drives it, else the active level.
    void applyHalftone(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y);
    // The selected gradient's colour at the pen's gradient level.
    void applyGradientPressureSensitive(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x,
                                        int32_t y);
    // The active formula of the formula library, per pixel.
    void applyFormula(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t count,
                      int32_t x, int32_t y, int32_t brushX, int32_t brushY);
    // Without alpha plane the layer's transparent colour (or the background colour); with one,
    // alpha lowered by the brush alpha and the opacity (to 0 when inverse).
    void applyErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *brushAlpha, uint8_t *mask,
                    int32_t count);
    // Per-channel difference to the brush pixel (the background colour when inverse).
    void applyDifference(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t count);
    // The brush pixel (the background colour when inverse) mixed in by the translucent value.
    void applyTranslucence(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask, int32_t count);

private:
    void freeSmearBrush();
    void updateSmearBrush(TPoint p);
    bool usesCurrentColorFrame(TPaintMode mode) const;
    bool skipsAlphaUnion(TPaintMode mode) const;
    bool usesBrushTransparency(TPaintMode mode) const;
    bool usesPressureOpacity() const;
    // Raises (lowers when inverse) the alpha row by the brush alpha and the effective opacity.
    void applyAlpha(bool inverse, uint8_t *toModifyAlpha, const uint8_t *brushAlpha, uint8_t *mask, int32_t count);
    TRectangle paintBrushWithMode(TPoint topLeft, TBitmapBrush *brush, TPaintMode mode);
    void applyPaintModeRow(TPaintMode mode, TBitmapBrush *brush, int32_t count, int32_t x, int32_t y,
                           int32_t brushX, int32_t brushY);
    // Clears (keep false) or keeps only (keep true) the mask pixels whose target is transparent.
    void maskTransparentTargets(const uint8_t *colorRow, const uint8_t *alphaRow, uint8_t *mask, int32_t count,
                                bool keepTransparent);
    void applyTransparencyLock(TPaintMode mode, const uint8_t *colorRow, const uint8_t *alphaRow, uint8_t *mask,
                               int32_t count);

    TBitmapBrush *FBrush = nullptr;
    TPoint FInitialBrushPos;
    TPenPressureTranslator *FPenPressureTranslator = nullptr;
    bool FUsePressure = false;
    TRectangle FDrawLimit;
    TByteArray8 FBrushAlphaPalette{};
    TPoint FBrushPaintPos = undefinedPoint;
    double FSmearStep = 0;
    std::unique_ptr<TBitmapBrush> FSmearBrush;
    int32_t FColorCyclingGradientStart = 0;

    // Row buffers of one stamp, allocated once with the handler.
    std::unique_ptr<uint8_t[]> FColorRow;
    std::unique_ptr<uint8_t[]> FAlphaRow;
    std::unique_ptr<uint8_t[]> FBrushColorRow;
    std::unique_ptr<uint8_t[]> FBrushAlphaRow;
    std::unique_ptr<uint8_t[]> FMaskRow;
    std::unique_ptr<uint8_t[]> FSelectionRow;
};

// Steps the gradient's colour cycling to the next (forward) or previous slot that has a palette
// index, passing over auto slots that have none, and answers that index. When no slot within one
// round (or, without turnAround, up to the end) has one, the answer is -1 and the cycle position
// stays. An empty gradient answers 0, as the cycling itself does.
int32_t cycleGradientPaletteIndex(TGradient &gradient, bool forward, bool turnAround);
