/*
 * Stamps a brush bitmap onto the project's selected frame, one clipped pixel row at a time, in the
 * active paint mode. A stroke needs prepare first, then prepareStroke, then paintBrush for its
 * dots, and finalizeStroke to restore or reload the brush state. paintBrush passes a brush and a
 * mode to paintBrushWithMode, which fills shared row buffers, narrows a byte mask, lets
 * applyPaintModeRow change the rows and writes them back through that mask. Smear and blend stamp
 * a second brush that updateSmearBrush fills from the canvas. The mode being stamped can therefore
 * differ from the stroke's FPaintMode, and helpers choose between the two deliberately.
 */
#include "painting/PaintModeDrawHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BooleanMap.h"
#include "image/ColorBlend.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/HalftonePattern.h"
#include "painting/BitmapBrush.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "painting/RgbaProcessing.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "painting/PenPressureTranslator.h"

namespace {

// Answers null for a missing project, a missing collection or no selection alike, so callers need
// a single null check before using the gradient.
TGradient *selectedGradientOf(const TProject *project)
{
    if (!project)
        return nullptr;
    const TGradientCollection *gradients = project->getGradients();
    return gradients ? gradients->selectedGradient() : nullptr;
}

// Answers null when the settings or their halftone pattern are missing;
// applyGradientPressureSensitive hands that null on to the gradient lookup.
THalftonePattern *patternOf(TPaintModeSettings *settings)
{
    if (!settings || !settings->halftonePattern)
        return nullptr;
    return settings->halftonePattern->pattern();
}

// Reads count pixels of row y from x; the run lies within the frame.
inline void readRow(const TFrame &frame, int32_t x, int32_t y, uint8_t *row, int32_t count)
{
    // The row is widened to 64 bits before multiplying: row 50000 of a frame 50000 wide starts at
    // 2,500,000,000, which a 32-bit product cannot hold. The offset assumes one byte per pixel and
    // rows packed without padding, and nothing here checks the bounds.
    std::memcpy(row, frame.Picture.Address() + int64_t(y) * frame.width() + x, static_cast<size_t>(count));
}

} // namespace

// Moves the gradient's cycle on until a step yields a usable palette index, skipping slots that
// answer a negative one. If the first step gives -1 and the second gives 9, the loop runs twice
// and returns 9, leaving the cycle on that slot. A result of -1 means a full round found nothing.
int32_t cycleGradientPaletteIndex(TGradient &gradient, bool forward, bool turnAround)
{
    // One step at least (an empty gradient answers its 0); then at most one round over the slots.
    const int32_t start = gradient.currentCycleIndex();
    const int32_t length = std::max(gradient.getLength(), 1);
    // A negative value doubles as "still searching" for the loop condition and as the failure
    // result for the caller.
    int32_t index = -1;
    for (int32_t step = 0; step < length && index < 0; ++step)
        index = forward ? gradient.getCycledNextPaletteIndex(turnAround)
                        : gradient.getCycledPreviousPaletteIndex(turnAround);
    // Nothing found: the cycle stays where its colour still is.
    if (index < 0)
        gradient.setCycleIndex(start);
    return index;
}

// The row buffers are allocated once and reused by all stamps and by updateSmearBrush. Row
// operations trust their count, so a clipped row must not be longer than rowBufferSize bytes.
TPaintModeDrawHandler::TPaintModeDrawHandler()
    : FColorRow(std::make_unique<uint8_t[]>(rowBufferSize)),
      FAlphaRow(std::make_unique<uint8_t[]>(rowBufferSize)),
      FBrushColorRow(std::make_unique<uint8_t[]>(rowBufferSize)),
      FBrushAlphaRow(std::make_unique<uint8_t[]>(rowBufferSize)),
      FMaskRow(std::make_unique<uint8_t[]>(rowBufferSize)),
      FSelectionRow(std::make_unique<uint8_t[]>(rowBufferSize))
{
}

TPaintModeDrawHandler::~TPaintModeDrawHandler()
{
    freeSmearBrush();
}

// --- stroke --------------------------------------------------------------------------------------

void TPaintModeDrawHandler::prepare(TProject *project, TBitmapBrush *brush, TPoint initialBrushPos, TPaintMode mode,
                                    bool inverseOperation, bool usePressure)
{
    // The colour table is the palette of the plane the rows carry (the grey table while only
    // the alpha plane is edited).
    const TFrame *editedFrame = project ? project->getSelectedFramePlane() : nullptr;
    TPaintModeHandler::prepare(project, editedFrame ? editedFrame->getRgbTablePtr() : nullptr, mode,
                               inverseOperation);

    FInitialBrushPos = initialBrushPos;
    // Marks that no stamp has been placed yet. If finalizeStroke runs in smear or blend mode
    // without a stamp before it, updateSmearBrush sees this value and drops the smear brush
    // instead of picking up from a stale position.
    FBrushPaintPos = undefinedPoint;
    FBrush = brush;

    if (FBrush && FBrush->isAlphaEnabled()) {
        if (TFrame *brushAlpha = FBrush->getCurrentFrame(fctAlpha))
            FBrushAlphaPalette = *brushAlpha->getGrayScalePalette();
    } else if (project && project->isAlphaEnabled()) {
        // A brush without alpha gets a table that answers 255 for each index, so the lookup adds
        // no transparency of its own and the mask alone shapes the stamp.
        FBrushAlphaPalette.fill(255);
    }

    // Pressure counts as in use only if a translator exists, whatever the caller asked for.
    FUsePressure = usePressure && FPenPressureTranslator;
    setModificationMap(project ? project->modificationMap() : nullptr);
    const TGradient *gradient = selectedGradientOf(project);
    // Remembers the cycle position at the start, because finalizeStroke looks up this slot to give
    // the brush back the colour it began with.
    FColorCyclingGradientStart = gradient ? gradient->currentCycleIndex() : 0;
}

// Needs prepare to have run, since it relies on the mode and the initial position stored there.
// Smear and blend load their brush from the canvas here, before the first dot; without that,
// paintBrush would have nothing to stamp.
void TPaintModeDrawHandler::prepareStroke()
{
    FSmearStep = 0;
    if (FPaintMode == PMSmear || FPaintMode == PMBlend)
        updateSmearBrush(FInitialBrushPos);
}

// Cycling recolours the brush from dot to dot, so its starting colour is put back here. Smear and
// blend instead reload their brush from the place of the last stamp, so the next stamps carry the
// colours found there.
void TPaintModeDrawHandler::finalizeStroke()
{
    if (FPaintMode == PMCycle && !FInverseOperation) {
        const TGradient *gradient = selectedGradientOf(FProject);
        const int32_t index = gradient ? gradient->getSlot(FColorCyclingGradientStart)->paletteIndex : -1;
        // A slot without a palette index leaves the brush colour as it is.
        if (FBrush && index >= 0)
            FBrush->setColors(static_cast<uint8_t>(index), FBrush->transparentColor());
    } else if (FPaintMode == PMSmear || FPaintMode == PMBlend) {
        // The step grows by a fraction and updateSmearBrush cuts it to whole pixels, so the
        // carried brush shrinks slowly: after six calls the step is about 0.9 and still counts as
        // 0, and the seventh brings it to about 1.05, taking one pixel off the longer side.
        FSmearStep += 0.15;
        updateSmearBrush(FBrushPaintPos);
    }
}

// Spreads the whole gradient over the dots of one stroke by recolouring the brush before a dot is
// stamped; paintBrushWithMode then takes the new colour from the brush. The inverse operation is
// left out because it draws with the background colour.
void TPaintModeDrawHandler::applyStrokeScalingOperations(int32_t dotIdx, int32_t dotCount)
{
    if (FPaintMode != PMCycle || FInverseOperation || dotCount <= 1 || !FBrush)
        return;
    const TGradient *gradient = selectedGradientOf(FProject);
    if (!gradient)
        return;
    // Dividing by dotCount - 1 makes the first dot land on 0 and the last on 1: five dots give 0,
    // 0.25, 0.5, 0.75 and 1. The early return for a count of one or less keeps the divisor from
    // being zero.
    const double t = static_cast<double>(dotIdx) / static_cast<double>(dotCount - 1);
    // A slot without a palette index keeps the colour of the dot before.
    const int32_t index = gradient->getSlotNormalized(t)->paletteIndex;
    if (index >= 0)
        FBrush->setColors(static_cast<uint8_t>(index), FBrush->transparentColor());
}

// Stamps one dot and answers the canvas rectangle it may have changed, empty when nothing was
// painted. Ordinary modes stamp the brush itself; smear and blend stamp the pixels picked up
// earlier.
TRectangle TPaintModeDrawHandler::paintBrush(TPoint brushTopLeftPos)
{
    if (!FBrush)
        return TRectangle::emptyRectangle();
    if (FPaintMode != PMSmear && FPaintMode != PMBlend)
        return paintBrushWithMode(brushTopLeftPos, FBrush, FPaintMode);
    // updateSmearBrush releases the smear brush whenever it cannot build one, for example when it
    // has shrunk to nothing or lies outside the canvas. The dot is then skipped.
    if (!FSmearBrush)
        return TRectangle::emptyRectangle();

    // The smear brush can be smaller than the original, so its corner is worked out from the
    // handle point rather than reused. That keeps both brushes anchored on the same canvas spot as
    // the smear brush shrinks.
    const TPoint smearTopLeft = FSmearBrush->getOrigin(FBrush->getHandlePosition(brushTopLeftPos), true);
    // On a project with alpha the smear brush may carry transparent pixels that have to clear the
    // canvas where they land. Plain painting would mask them out, so the overriding mode is used
    // there.
    const TPaintMode pickUpMode =
        FProject && FProject->isAlphaEnabled() ? PMPaintOverrideAlphaByTransparentColor : PMPaint;
    TRectangle result = paintBrushWithMode(smearTopLeft, FSmearBrush.get(), pickUpMode);
    // Blend adds a colour mixing pass over the pixels just stamped. The second pass sees the
    // result of the first because usesCurrentColorFrame checks FPaintMode, which is still PMBlend,
    // and so selects the live colour frame as the source.
    if (FPaintMode == PMBlend)
        result.include(paintBrushWithMode(smearTopLeft, FSmearBrush.get(), PMColorMixin));
    // paintBrushWithMode has stored the smear brush's own corner in this field. It is overwritten
    // with the original brush's corner because finalizeStroke passes it to updateSmearBrush, which
    // computes the handle position from the unscaled brush.
    FBrushPaintPos = brushTopLeftPos;
    return result;
}

// --- overridden values ---------------------------------------------------------------------------

int32_t TPaintModeDrawHandler::getEffectiveOpacity255()
{
    if (!usesPressureOpacity())
        return TPaintModeHandler::getEffectiveOpacity255();
    // The translator answers in per cent; the rows work on the 0..255 scale.
    const int32_t percent = FPenPressureTranslator->getOpacityValue(
        static_cast<int32_t>(std::lround(TPaintModeHandler::getEffectiveOpacity255() * 100.0 / 255.0)));
    // Converts back to a byte scale. An opacity of 128 is asked for as 50 per cent, and an answer
    // of 50 gives 127.5, rounded to 128. The clamp keeps answers outside 0 to 100 per cent within
    // a byte.
    return std::clamp(static_cast<int32_t>(std::lround(percent * 255.0 / 100.0)), 0, 255);
}

// Turns the pen's percentage into a number of gradient slots, with one step as the minimum: 25 per
// cent of a 16-slot gradient gives 4 steps. Without a gradient the length counts as 0, so the
// minimum applies.
double TPaintModeDrawHandler::getShadeSteps()
{
    if (!FPenPressureTranslator || !FPenPressureTranslator->canApplyPaintModeScale(PMShade))
        return 1;
    const TGradient *gradient = selectedGradientOf(FProject);
    const double length = gradient ? gradient->getLength() : 0;
    return std::max(1.0, FPenPressureTranslator->getPaintModeScale(PMShade) / 100.0 * length);
}

// A scale supplied by the pen translator for this mode takes precedence over the value of the base
// class.
int32_t TPaintModeDrawHandler::getPaintModeValue(TPaintMode paintMode)
{
    if (FPenPressureTranslator && FPenPressureTranslator->canApplyPaintModeScale(paintMode))
        return FPenPressureTranslator->getPaintModeScale(paintMode);
    return TPaintModeHandler::getPaintModeValue(paintMode);
}

// --- row operations ------------------------------------------------------------------------------

void TPaintModeDrawHandler::applyPaint(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                       int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = brushColor[i];
}

// Mixes brush and target colours within the palette by a percentage. Target pixels holding the
// transparent index have no colour to mix with, so they take the brush colour unchanged.
void TPaintModeDrawHandler::applyMix(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                     int32_t percent, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        // When the project has no transparent colour the field is -1, which a byte can never
        // equal, so each masked pixel is then mixed.
        if (toModifyColor[i] == FProjectTransparentColor)
            toModifyColor[i] = brushColor[i];
        else
            toModifyColor[i] =
                FColorTable->getTranslucentColor(brushColor[i], toModifyColor[i], percent, FProjectTransparentColor);
    }
}

// Blends each masked pixel of a multicoloured brush with the target in RGB and maps the result
// back to a palette index. The base class overload used elsewhere takes a single draw colour
// instead of a brush row.
void TPaintModeDrawHandler::applyBlendMode(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                           int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        if (toModifyColor[i] == FProjectTransparentColor) {
            toModifyColor[i] = brushColor[i];
            continue;
        }
        // Without a blend object, opaque targets stay as they are, while transparent ones have
        // already received the brush colour above.
        if (!FColorBlend)
            continue;
        // The variable goes in holding the brush's RGB value and is read back as the blended
        // colour, so the order of the two arguments matters.
        int32_t blended = FColorTable->getColorRGB(brushColor[i]);
        FColorBlend->getBlendValue(FColorTable->getColorRGB(toModifyColor[i]), blended);
        toModifyColor[i] = FColorTable->getNearestColor(blended, FProjectTransparentColor);
    }
}

// Replaces colour and alpha instead of combining them. The mask for this mode does not contain the
// brush shape, so brush alpha 0 is what skips a pixel here. With transparent colour 7, a brush
// pixel of colour 7 and alpha 255 sets the target alpha to 0, while colour 3 with alpha 200 sets
// it to 200.
void TPaintModeDrawHandler::applyPaintOverrideAlphaByTransparentColor(uint8_t *toModifyColor, uint8_t *toModifyAlpha,
                                                                      const uint8_t *brushColor,
                                                                      const uint8_t *brushAlpha, const uint8_t *mask,
                                                                      int32_t count, int32_t transparentColor)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i] || !brushAlpha[i])
            continue;
        toModifyColor[i] = brushColor[i];
        if (toModifyAlpha)
            toModifyAlpha[i] = brushColor[i] == transparentColor ? 0 : brushAlpha[i];
    }
}

// Copies the brush as it is, including its transparent pixels, since the mask for this mode is not
// derived from the brush shape. A brush alpha of 0 therefore makes the target transparent.
void TPaintModeDrawHandler::applyReplace(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *brushColor,
                                         const uint8_t *brushAlpha, const uint8_t *mask, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        toModifyColor[i] = brushColor[i];
        if (toModifyAlpha)
            toModifyAlpha[i] = brushAlpha[i];
    }
}

void TPaintModeDrawHandler::applyHalftone(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x,
                                          int32_t y)
{
    if (!FPaintModeSettings)
        return;
    float level;
    // The pen's scale is a percentage, so 50 becomes a level of 0.5, while the level from the
    // settings is used undivided. The base class does the actual drawing with whichever level was
    // chosen.
    if (FUsePressure && FPenPressureTranslator && FPenPressureTranslator->canApplyPaintModeScale(PMHalftone))
        level = static_cast<float>(FPenPressureTranslator->getPaintModeScale(PMHalftone) / 100.0);
    else
        level = static_cast<float>(FPaintModeSettings->getActiveHalftoneLevel());
    TPaintModeHandler::applyHalftone(toModifyColor, mask, count, x, y, level);
}

// Colours the row by the pen's gradient level, ignoring the brush colours. The level is the same
// for the whole row, so the plain variant looks the index up once, while the halftone variant
// needs a lookup per pixel because the pattern depends on the canvas position.
void TPaintModeDrawHandler::applyGradientPressureSensitive(uint8_t *toModifyColor, const uint8_t *mask, int32_t count,
                                                           int32_t x, int32_t y)
{
    const TGradient *gradient = selectedGradientOf(FProject);
    if (!FPaintModeSettings || !FPenPressureTranslator || !gradient)
        return;
    const double t = FPenPressureTranslator->getGradientLevel();
    if (FPenPressureTranslator->useGradientHalftone()) {
        const THalftonePattern *pattern = patternOf(FPaintModeSettings);
        for (int32_t i = 0; i < count; ++i)
            if (mask[i])
                toModifyColor[i] = static_cast<uint8_t>(gradient->getPaletteIndexHalftone(t, x + i, y, pattern));
    } else {
        const uint8_t color = static_cast<uint8_t>(gradient->getPaletteIndexScaled(t));
        for (int32_t i = 0; i < count; ++i)
            if (mask[i])
                toModifyColor[i] = color;
    }
}

// Computes each masked pixel with the active formula, giving it the target colour, the brush
// colour and both canvas and brush coordinates. It does not select the expressions itself:
// initActiveFormula must have handed them to the evaluator beforehand.
void TPaintModeDrawHandler::applyFormula(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                         int32_t count, int32_t x, int32_t y, int32_t brushX, int32_t brushY)
{
    TMathLib *lib = mathLib();
    if (!lib || !lib->formula() || !FProject)
        return;
    TGradientCollection *gradients = FProject->getGradients();
    const TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    int32_t gradientStart = 0;
    int32_t gradientEnd = 0;
    // The formula sees gradient bounds of 0 and 0 unless the selected gradient is a range
    // gradient.
    if (gradient && gradient->isRangeGradient()) {
        gradientStart = gradient->getFirstSlot()->paletteIndex;
        gradientEnd = gradient->getLastSlot()->paletteIndex;
    }
    const int32_t width = FProject->getWidth();
    const int32_t height = FProject->getHeight();
    const int32_t brushWidth = FBrush ? FBrush->width() : 0;
    const int32_t brushHeight = FBrush ? FBrush->height() : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        int32_t result;
        if (gradients)
            result = lib->calculateResult(toModifyColor[i], brushColor[i], x + i, y, width, height, brushX + i, brushY,
                                          brushWidth, brushHeight, gradientStart, gradientEnd, FForegroundColor,
                                          FBackgroundColor, *FColorTable, gradients);
        else
            result = lib->calculateResult(toModifyColor[i], brushColor[i], x + i, y, width, height, brushX + i, brushY,
                                          brushWidth, brushHeight, gradientStart, gradientEnd, FForegroundColor,
                                          FBackgroundColor, *FColorTable, nullptr);
        // Results outside a byte wrap instead of being limited: 300 is stored as 44 and -1 as 255.
        toModifyColor[i] = static_cast<uint8_t>(result);
    }
}

// Without project alpha, erasing means painting the transparent colour, or the background colour
// when there is none. With alpha the colours stay untouched and only the alpha row changes, and
// only while both planes are being edited.
void TPaintModeDrawHandler::applyErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *brushAlpha,
                                       uint8_t *mask, int32_t count)
{
    if (!FProject)
        return;
    if (!FProject->isAlphaEnabled()) {
        const uint8_t color =
            FProjectTransparentColor == -1 ? FBackgroundColor : static_cast<uint8_t>(FProjectTransparentColor);
        for (int32_t i = 0; i < count; ++i)
            if (mask[i])
                toModifyColor[i] = color;
        return;
    }
    if (FProject->getLayerStack().planeEditMode() != pemColorAndAlpha || !toModifyAlpha)
        return;
    // The inverse operation clears the alpha outright, whatever the brush alpha or opacity. The
    // normal one goes through applyAlpha, so soft brush edges and opacity take part.
    if (FInverseOperation) {
        for (int32_t i = 0; i < count; ++i)
            if (mask[i])
                toModifyAlpha[i] = 0;
    } else {
        applyAlpha(true, toModifyAlpha, brushAlpha, mask, count);
    }
}

// The inverse operation compares the target with the background colour instead of the brush
// pixels, but the mask still gives it the brush's shape.
void TPaintModeDrawHandler::applyDifference(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                            int32_t count)
{
    const int32_t colorToSkip = getColorToSkip();
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getDifferenceColor(
                toModifyColor[i], FInverseOperation ? FBackgroundColor : brushColor[i], colorToSkip);
}

void TPaintModeDrawHandler::applyTranslucence(uint8_t *toModifyColor, const uint8_t *brushColor, const uint8_t *mask,
                                              int32_t count)
{
    if (!FPaintModeSettings)
        return;
    // Fetched once for the row because the percentage, which may come from the pen, does not
    // depend on the pixel.
    const int32_t percent = getPaintModeValue(PMTranslucent);
    const int32_t colorToSkip = getColorToSkip();
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getTranslucentColor(FInverseOperation ? FBackgroundColor : brushColor[i],
                                                                toModifyColor[i], percent, colorToSkip);
}

// --- helpers -------------------------------------------------------------------------------------

void TPaintModeDrawHandler::freeSmearBrush()
{
    FSmearBrush.reset();
}

// These modes build on what earlier dots of the same stroke left behind, so they read the live
// frame. Reading the backup would make each dot start over from the state before the stroke.
bool TPaintModeDrawHandler::usesCurrentColorFrame(TPaintMode mode) const
{
    return mode == PMBlurAdditive || mode == PMSmear || mode == PMBlend;
}

// Names the modes after which paintBrushWithMode must not merge the brush alpha into the target.
// Erasing and replacing set the alpha themselves, and a union on top would raise again what they
// had just lowered.
bool TPaintModeDrawHandler::skipsAlphaUnion(TPaintMode mode) const
{
    switch (mode) {
    case PMPaintOverrideAlphaByTransparentColor:
    case PMErase:
    case PMFullErase:
    case PMReplace:
        return true;
    case PMBackgroundColor:
        return FProject && FProject->isBackgroundFixed();
    default:
        return false;
    }
}

// For the modes excluded here the mask starts with all pixels set, so the brush's transparent
// pixels reach the row operation, which decides what they mean.
bool TPaintModeDrawHandler::usesBrushTransparency(TPaintMode mode) const
{
    return mode != PMPaintOverrideAlphaByTransparentColor && mode != PMFullErase && mode != PMReplace;
}

bool TPaintModeDrawHandler::usesPressureOpacity() const
{
    return FUsePressure && FPenPressureTranslator && FPenPressureTranslator->canUsePressure(true) &&
           FPenPressureTranslator->canApplyOpacity();
}

// Clears mask bytes by the transparency of the target. With keepTransparent false, transparent
// targets are dropped; with true, the opaque ones are. For a target alpha of 0 and keepTransparent
// false, the test compares true with false and clears the mask.
void TPaintModeDrawHandler::maskTransparentTargets(const uint8_t *colorRow, const uint8_t *alphaRow, uint8_t *mask,
                                                   int32_t count, bool keepTransparent)
{
    // An alpha row decides alone and the colour row is not read, which is why applyAlpha may pass
    // null for the colours.
    if (alphaRow) {
        for (int32_t i = 0; i < count; ++i)
            if ((alphaRow[i] == 0) != keepTransparent)
                mask[i] = 0;
        return;
    }
    const int32_t transparent = getTargetTransparentColor();
    if (transparent == -1) {
        // Nothing counts as transparent: a lock that paints only transparent pixels paints none.
        if (keepTransparent)
            std::memset(mask, 0, static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if ((colorRow[i] == transparent) != keepTransparent)
            mask[i] = 0;
}

// Protection of transparent pixels is tested first, so it wins if both locks apply to a mode.
void TPaintModeDrawHandler::applyTransparencyLock(TPaintMode mode, const uint8_t *colorRow, const uint8_t *alphaRow,
                                                  uint8_t *mask, int32_t count)
{
    if (protectsTransparentPixels(mode))
        maskTransparentTargets(colorRow, alphaRow, mask, count, false);
    else if (paintsOnlyTransparentPixels())
        maskTransparentTargets(colorRow, alphaRow, mask, count, true);
}

// Merges the brush alpha into the target alpha, or takes it away when inverse is set. The lock
// narrows the caller's own mask, so pixels it removes are also kept out of the later frame writes.
void TPaintModeDrawHandler::applyAlpha(bool inverse, uint8_t *toModifyAlpha, const uint8_t *brushAlpha, uint8_t *mask,
                                       int32_t count)
{
    applyTransparencyLock(FPaintMode, nullptr, toModifyAlpha, mask, count);
    const int32_t opacity = getEffectiveOpacity255();
    // With no opacity, or in a mode listed as having no union, the alpha row stays as it was,
    // though the lock above has already affected the mask.
    if (opacity < 1 || noAlphaUnionPaintModes.contains(FPaintMode))
        return;
    // The limit comes before the cast because 256 would otherwise become 0.
    const uint8_t opacityByte = static_cast<uint8_t>(std::min(opacity, 255));
    if (inverse)
        TRgbaProcessing::applyInverseAlphaUnion(toModifyAlpha, brushAlpha, mask, count, opacityByte, FAlphaPalette,
                                                FBrushAlphaPalette);
    else
        TRgbaProcessing::applyAlphaUnion(toModifyAlpha, brushAlpha, mask, count, opacityByte, FAlphaPalette,
                                         FBrushAlphaPalette);
}

// --- stamping ------------------------------------------------------------------------------------

TRectangle TPaintModeDrawHandler::paintBrushWithMode(TPoint topLeft, TBitmapBrush *brush, TPaintMode mode)
{
    // Read again for each stamp, since applyStrokeScalingOperations may have recoloured the brush
    // since the previous dot.
    FForegroundColor = brush->color();
    FBrushPaintPos = topLeft;
    if (!FProject)
        return TRectangle::emptyRectangle();

    TRectangle area = TRectangle::fromValues(topLeft, brush->width(), brush->height());
    TRectangle brushArea = brush->getSizeAsRectangle();
    // Both rectangles are clipped together so that they keep describing the same pixels. An 8 by 8
    // brush placed at x = -3 leaves a canvas area starting at 0 and 5 wide, read from brush column
    // 3 onward. The draw limit narrows both in the same way.
    area.clipAndDelta(brushArea, FProject->getSizeAsRectangle());
    if (!FDrawLimit.isEmpty())
        area.clipAndDelta(brushArea, FDrawLimit);
    if (area.isEmpty() || brushArea.isEmpty())
        return TRectangle::emptyRectangle();

    const TFrame *brushColorFrame = brush->getCurrentFrame(fctIndexedColor);
    const TFrame *brushAlphaFrame = brush->isAlphaEnabled() ? brush->getCurrentFrame(fctAlpha) : nullptr;
    // Has to run before the checks below, which test the frame pointers it loads.
    loadProjectFrames();
    if (!brushColorFrame || !FProjectColorFrame)
        return TRectangle::emptyRectangle();

    const bool projectAlpha = FProject->isAlphaEnabled() && FProjectAlphaFrame;
    const TFrameContainerType mainPlane = FProject->getLayerStack().getMainEditPlane();
    const TPlaneEditMode editMode = FProject->getLayerStack().planeEditMode();
    // Editing the alpha plane needs an alpha frame to write to, so without one the stamp changes
    // nothing.
    if (mainPlane == fctAlpha && !projectAlpha)
        return TRectangle::emptyRectangle();

    // Strokes that must not accumulate start every stamp from the state before the operation.
    const TFrame *colorSource = usesCurrentColorFrame(FPaintMode) ? FProjectColorFrame : FProjectColorBackupFrame;
    // readRow uses the source frame's own width and does not check bounds. A backup of another
    // size would give shifted or out-of-range rows, so the live frame stands in for it.
    if (!colorSource || colorSource->width() != FProjectColorFrame->width() ||
        colorSource->height() != FProjectColorFrame->height())
        colorSource = FProjectColorFrame;
    const TFrame *alphaSource = nullptr;
    if (projectAlpha) {
        // With pressure-driven opacity the dots build on the live alpha. Otherwise each starts
        // from the backup, so overlapping dots of one stroke do not add up their opacity.
        alphaSource = usesPressureOpacity() ? FProjectAlphaFrame : FProjectAlphaBackupFrame;
        if (!alphaSource || alphaSource->width() != FProjectAlphaFrame->width() ||
            alphaSource->height() != FProjectAlphaFrame->height())
            alphaSource = FProjectAlphaFrame;
    }

    const int32_t count = area.width;
    const uint8_t brushTransparent = brush->transparentColor();
    const bool brushTransparency = usesBrushTransparency(mode);
    uint8_t *colorRow = FColorRow.get();
    uint8_t *alphaRow = projectAlpha ? FAlphaRow.get() : nullptr;
    uint8_t *brushColorRow = FBrushColorRow.get();
    uint8_t *brushAlphaRow = FBrushAlphaRow.get();
    uint8_t *mask = FMaskRow.get();
    // Painting the selection itself must be able to reach pixels outside the current selection, so
    // that mode ignores it.
    const TBooleanMap *selection = mode != PMSelection ? FProjectMask : nullptr;

    // The order within a row matters: the mask takes the brush shape first, then the transparency
    // lock and the selection, and only then does the mode change the rows. Writing comes last and
    // goes through the finished mask.
    for (int32_t row = 0; row < area.height; ++row) {
        const int32_t x = area.left;
        const int32_t y = area.top + row;
        const int32_t brushX = brushArea.left;
        const int32_t brushY = brushArea.top + row;

        readRow(*brushColorFrame, brushX, brushY, brushColorRow, count);
        if (brushAlphaFrame) {
            readRow(*brushAlphaFrame, brushX, brushY, brushAlphaRow, count);
            // Any non-zero mask byte means "paint", so the alpha values can serve as the mask
            // directly. How strongly a pixel is covered is still taken from the brush alpha row.
            std::memcpy(mask, brushAlphaRow, static_cast<size_t>(count));
        } else {
            // A brush without alpha gets a made-up alpha row, 255 where its pixel differs from the
            // transparent colour and 0 elsewhere, so the row operations need no separate case for
            // it.
            for (int32_t i = 0; i < count; ++i) {
                const bool visible = brushColorRow[i] != brushTransparent;
                brushAlphaRow[i] = visible ? 255 : 0;
                mask[i] = visible ? 1 : 0;
            }
        }
        if (!brushTransparency)
            std::memset(mask, 1, static_cast<size_t>(count));

        readRow(*colorSource, x, y, colorRow, count);
        if (alphaRow)
            readRow(*alphaSource, x, y, alphaRow, count);

        // Must precede applyPaintModeRow, because the lock judges the target's original
        // transparency and the row operation overwrites those bytes.
        applyTransparencyLock(mode, colorRow, alphaRow, mask, count);

        if (selection) {
            selection->getAsBytes(x, y, count, FSelectionRow.get());
            for (int32_t i = 0; i < count; ++i)
                if (!FSelectionRow[i])
                    mask[i] = 0;
        }

        applyPaintModeRow(mode, brush, count, x, y, brushX, brushY);

        if (projectAlpha && mainPlane != fctAlpha) {
            // The union needs the mask as the mode left it and must come before the zero-alpha
            // step, which works on the resulting alpha.
            if (editMode == pemColorAndAlpha && !skipsAlphaUnion(mode))
                applyAlpha(false, alphaRow, brushAlphaRow, mask, count);
            // Before the alpha row is written: a fixed background gives back its alpha too.
            applyTransparentColorForZeroAlpha(colorRow, alphaRow, mask, count, x, y);
            // While only colour is edited, the alpha row is used for the decisions above but not
            // stored.
            if (editMode == pemColorAndAlpha || editMode == pemAlphaOnly)
                FProjectAlphaFrame->setPixels(x, y, alphaRow, count, mask);
        }

        if (mainPlane == fctAlpha)
            FProjectAlphaFrame->setPixels(x, y, alphaRow, count, mask);
        else
            FProjectColorFrame->setPixels(x, y, colorRow, count, mask);
        // Adds this row's mask to the map, so earlier touched pixels stay marked when dots
        // overlap.
        if (FModificationMap)
            FModificationMap->logicOr(x, y, count, mask);
    }
    // This is the clipped stamp area, even if the mask blocked some or all of its pixels.
    return area;
}

void TPaintModeDrawHandler::applyPaintModeRow(TPaintMode mode, TBitmapBrush *brush, int32_t count, int32_t x,
                                              int32_t y, int32_t brushX, int32_t brushY)
{
    uint8_t *mask = FMaskRow.get();
    const uint8_t *brushColor = FBrushColorRow.get();
    const uint8_t *brushAlpha = FBrushAlphaRow.get();

    // Dithering thins the mask before the mode runs, so it affects the modes below in the same
    // way. Halftone mode is left out because it applies its own pattern. A pen-driven value takes
    // precedence over the setting, and 128 becomes a level of 0.5.
    if (FPaintModeSettings && mode != PMHalftone) {
        if (FUsePressure && FPenPressureTranslator && FPenPressureTranslator->canApplyHalftone())
            ditherMask(FInverseOperation, FPenPressureTranslator->getHalftoneValue() / 256.0, x, y, 0, mask, count);
        else if (FPaintModeSettings->ditherWhileDrawing)
            ditherMask(FInverseOperation, FPaintModeSettings->getActiveHalftoneLevel(), x, y, 0, mask, count);
    }

    const bool projectAlpha = FProject->isAlphaEnabled() && FProjectAlphaFrame;
    uint8_t *edit = FColorRow.get();
    uint8_t *alpha = nullptr;
    // Chooses which row the operations treat as their target. With only alpha edited, the colour
    // operations run on the alpha row itself. A null alpha tells an operation that there is no
    // separate alpha to maintain.
    switch (FProject->getLayerStack().planeEditMode()) {
    case pemColorAndAlpha:
        alpha = projectAlpha ? FAlphaRow.get() : nullptr;
        break;
    case pemColorOnly:
        break;
    case pemAlphaOnly:
        edit = FAlphaRow.get();
        break;
    }
    const uint8_t drawColor = FInverseOperation ? FBackgroundColor : FForegroundColor;

    switch (mode) {
    case PMPaint:
        // A pen-controlled gradient colour overrides the brush colours. Otherwise mixing is used
        // if set and an alpha row is edited; its percentage is cut to a whole number, so an
        // opacity of 128 gives 50.
        if (FUsePressure && FPenPressureTranslator && FPenPressureTranslator->canApplyGradientColor())
            applyGradientPressureSensitive(edit, mask, count, x, y);
        else if (alpha && FPaintModeSettings && FPaintModeSettings->mixPaintOnAlpha)
            applyMix(edit, brushColor, mask, getEffectiveOpacity255() * 100 / 255, count);
        else
            applyPaint(edit, brushColor, mask, count);
        break;
    case PMPaintOverrideAlphaByTransparentColor:
        if (alpha)
            applyPaintOverrideAlphaByTransparentColor(edit, alpha, brushColor, brushAlpha, mask, count,
                                                      brush->transparentColor());
        else
            applyPaint(edit, brushColor, mask, count);
        break;
    case PMHalftone:
        applyHalftone(edit, mask, count, x, y);
        break;
    case PMFormula:
        applyFormula(edit, brushColor, mask, count, x, y, brushX, brushY);
        break;
    case PMErase:
        applyErase(edit, alpha, brushAlpha, mask, count);
        break;
    case PMFullErase:
        applyFullErase(edit, alpha, mask, count);
        break;
    case PMBackgroundColor:
        applyBackgroundColor(edit, alpha, mask, count, x, y);
        break;
    case PMBrighten:
        applyBrighten(edit, mask, count);
        break;
    case PMTranslucent:
        applyTranslucence(edit, brushColor, mask, count);
        break;
    case PMColorMixin:
        applyColorMixin(edit, mask, count, x, y);
        break;
    // Cycling draws like a single colour within one stamp; the change of colour comes from
    // recolouring the brush between dots.
    case PMCycle:
    case PMSingleColor:
        applyColor(edit, mask, drawColor, count);
        break;
    case PMColorize:
    case PMHue:
        // A custom brush has its own colour per pixel and needs the row variant. The inverse
        // operation uses the background colour throughout, so the single-colour variant serves it
        // even for custom brushes.
        if (brush->isCustom() && !FInverseOperation)
            applyBlendMode(edit, brushColor, mask, count);
        else
            TPaintModeHandler::applyBlendMode(edit, mask, drawColor, count);
        break;
    case PMShiftHue:
        applyHueShift(edit, mask, count);
        break;
    case PMShiftSaturation:
        applySaturationShift(edit, mask, count);
        break;
    case PMGray:
        applyGray(edit, mask, count);
        break;
    case PMRub:
        applyRubThrough(edit, alpha, mask, count, x, y);
        break;
    case PMInvert:
        applyInvert(edit, mask, count);
        break;
    case PMShade:
        applyShade(edit, alpha, mask, count);
        break;
    case PMMultiShade:
        applyMultiShade(edit, alpha, mask, count);
        break;
    case PMSelection:
        applySelection(mask, count, x, y);
        break;
    case PMDifference:
        applyDifference(edit, brushColor, mask, count);
        break;
    case PMHighPass:
    case PMLowPass:
    case PMBlur:
    case PMBlurAdditive:
    case PMLightEdgesSE:
    case PMLightEdgesNW:
    case PMEmboss:
    case PMEmboss2:
        applyFilter(edit, mask, count, x, y, mode == PMBlurAdditive);
        break;
    case PMReplace:
        applyReplace(edit, alpha, brushColor, brushAlpha, mask, count);
        break;
    // Smear and blend do nothing here because paintBrush stamps them under the modes it
    // substitutes.
    case PMNone:
    case PMSmear:
    case PMBlend:
        break;
    }
}

// --- smear brush ---------------------------------------------------------------------------------

void TPaintModeDrawHandler::updateSmearBrush(TPoint p)
{
    // Rebuilds the smear brush as the brush's shape filled with the canvas pixels under position
    // p. Each failure on the way releases it, so paintBrush sees either a complete brush or none.
    if (p == undefinedPoint || !FBrush || !FProject) {
        freeSmearBrush();
        return;
    }
    const int32_t w = FBrush->width();
    const int32_t h = FBrush->height();
    if (!FSmearBrush)
        FSmearBrush = std::make_unique<TBitmapBrush>();
    TBitmapBrush &smear = *FSmearBrush;
    smear.assignSettings(*FBrush);
    if (!smear.resize(w, h, 1, FBrush->framePlanes()->enabledPlaneTypes())) {
        freeSmearBrush();
        return;
    }

    // The longer side loses the whole steps and the shorter one follows in proportion: a 20 by 10
    // brush with step 4 becomes 16 by 8. The product is formed in 64 bits so that large sizes
    // cannot overflow.
    const int32_t step = static_cast<int32_t>(std::trunc(FSmearStep));
    int32_t targetWidth;
    int32_t targetHeight;
    if (w < h) {
        targetHeight = h - step;
        targetWidth = static_cast<int32_t>(int64_t(w) * targetHeight / h);
    } else {
        targetWidth = w - step;
        targetHeight = static_cast<int32_t>(int64_t(h) * targetWidth / w);
    }
    // Integer division can bring a thin brush to zero early: 8 by 1 with step 1 gives a width of 7
    // and a height of 7 / 8 = 0.
    if (targetWidth <= 0 || targetHeight <= 0) {
        freeSmearBrush();
        return;
    }

    // The current brush frame is copied first because the shape is read from it further down; its
    // colours are then replaced by canvas pixels.
    FBrush->framePlanes()->copyFrame(FBrush->currentFrameIndex(), *smear.framePlanes(), 1);
    if (FProject->isAlphaEnabled() &&
        !smear.enableAlpha(true, FProject->projectSettings() ? FProject->projectSettings()->channels().alphaBits : 8)) {
        freeSmearBrush();
        return;
    }

    const TPoint origin = smear.getOrigin(FBrush->getHandlePosition(p), true);
    // Pixels are picked up at the full brush size, even if the brush is to shrink, since scaling
    // happens at the very end.
    TRectangle pickUp = TRectangle::fromValues(origin, w, h);
    pickUp.clip(FProject->getSizeAsRectangle());
    if (pickUp.isEmpty()) {
        freeSmearBrush();
        return;
    }

    TBooleanMap shape;
    if (!shape.resize(w, h, false)) {
        freeSmearBrush();
        return;
    }
    // The shape has to be taken before the transparent colour is changed and the frames are
    // cleared, as both would destroy what it is derived from.
    smear.getFrameTransparency(shape, 1);
    // An index the brush never uses marks what the smear brush does not carry.
    int32_t unused = FBrush->framePlanes()->findUnusedColorIndex();
    if (unused == -1)
        unused = smear.framePlanes()->findUnusedColorIndex();
    // If neither brush has a free index, the original transparent colour is used, and canvas
    // pixels of that colour then count as not carried.
    const uint8_t transparent = unused == -1 ? FBrush->transparentColor() : static_cast<uint8_t>(unused);
    smear.setTransColor(transparent);
    smear.clearFrames();

    TFrame *smearColor = smear.getFrame(fctIndexedColor, 1);
    TFrame *smearAlpha = smear.isAlphaEnabled() ? smear.getFrame(fctAlpha, 1) : nullptr;
    const TFrame *canvasColor = FProject->getPlaneBackupFrame(fctIndexedColor);
    const TFrame *canvasAlpha = FProject->isAlphaEnabled() ? FProject->getPlaneBackupFrame(fctAlpha) : nullptr;
    // The size check protects readRow, which relies on the frame matching the project rectangle. A
    // missing colour backup is replaced by the selected plane too, whereas a missing alpha backup
    // stays null and is read as opaque below.
    if (!canvasColor || canvasColor->width() != FProject->getWidth() || canvasColor->height() != FProject->getHeight())
        canvasColor = FProject->getSelectedFramePlane(fctIndexedColor);
    if (canvasAlpha &&
        (canvasAlpha->width() != FProject->getWidth() || canvasAlpha->height() != FProject->getHeight()))
        canvasAlpha = FProject->getSelectedFramePlane(fctAlpha);
    if (!smearColor || !canvasColor) {
        freeSmearBrush();
        return;
    }

    uint8_t *colorRow = FColorRow.get();
    uint8_t *alphaRow = FAlphaRow.get();
    const int32_t count = pickUp.width;
    // Clipping may have moved the pick-up area away from the brush corner. With the origin at x =
    // -3 the area starts at 0, so its pixels go into the smear brush from column 3.
    const int32_t brushX = pickUp.left - origin.x;
    for (int32_t row = 0; row < pickUp.height; ++row) {
        const int32_t y = pickUp.top + row;
        const int32_t brushY = y - origin.y;
        readRow(*canvasColor, pickUp.left, y, colorRow, count);
        if (smearAlpha) {
            if (canvasAlpha)
                readRow(*canvasAlpha, pickUp.left, y, alphaRow, count);
            else
                std::memset(alphaRow, 255, static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                // Alpha 0 outside the shape makes the stamping mode skip these pixels, which keeps
                // them apart from carried transparency.
                if (!shape.getValue(brushX + i, brushY)) {
                    alphaRow[i] = 0;
                } else if (alphaRow[i] == 0) {
                    // Carried transparency: stamped with PMPaintOverrideAlphaByTransparentColor it
                    // clears the alpha where it lands.
                    alphaRow[i] = 255;
                    colorRow[i] = transparent;
                }
            }
            smearAlpha->setPixels(brushX, brushY, alphaRow, count);
        } else {
            // Without alpha, the transparent index is the only way to mark pixels outside the
            // shape; paintBrushWithMode later masks them out by it.
            for (int32_t i = 0; i < count; ++i)
                if (!shape.getValue(brushX + i, brushY))
                    colorRow[i] = transparent;
        }
        smearColor->setPixels(brushX, brushY, colorRow, count);
    }

    // Scaling last shrinks colours, alpha and shape together. If it fails, the brush is released
    // rather than stamped at the wrong size.
    if ((targetWidth != w || targetHeight != h) && !smear.scale(targetWidth, targetHeight))
        freeSmearBrush();
}
