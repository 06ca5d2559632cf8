/*
 * Changes rows of palette indices inside a filled area in place. For each row, apply thins the
 * mask by dithering, picks the row to edit from the plane edit mode, narrows the mask by the
 * transparency rules and then sends the mode to one row operation, its own or one of the base
 * class. On projects with alpha the alpha row is adjusted after the colours, and a last pass
 * treats pixels of zero alpha. The operations read what prepare loaded (project, resolved mode,
 * palettes), so prepare has to run first. Two growing buffers per thread are shared by the
 * handlers on that thread.
 */
#include "painting/PaintModeFillHandler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/ColorTable.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "painting/RgbaProcessing.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// Row buffers of the fill: the working mask and the opaque row the alpha is raised toward. They
// only grow, so the per-row path allocates once per thread at most.
std::vector<uint8_t> &workingMaskBuffer()
{
    // One buffer per thread, so handlers on different threads never share it. A data pointer taken
    // from it holds only until the next resize.
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

std::vector<uint8_t> &opaqueRowBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

} // namespace

TPaintModeFillHandler::TPaintModeFillHandler() = default;
TPaintModeFillHandler::~TPaintModeFillHandler() = default;

// Dithering writes into the caller's mask, while the transparency rules work on a copy; the caller
// therefore gets back a dithered mask but not the narrowed one.
void TPaintModeFillHandler::apply(uint8_t *toModifyColor, uint8_t *toModifyAlpha, uint8_t *mask, int32_t count,
                                  int32_t x, int32_t y)
{
    if (count <= 0 || !toModifyColor || !mask || !FProject)
        return;
    // This is the mode as prepare resolved it, not as it was requested: an inverse PMPaint has
    // already become PMBackgroundColor or PMErase here.
    const TPaintMode mode = FPaintMode;

    // PMHalftone is left out because it spreads both colours by the same pattern; clearing one
    // half of the pattern first would leave just one of the two colours.
    if (FPaintModeSettings && FPaintModeSettings->ditherWhileDrawing && mode != PMHalftone)
        ditherMask(FInverseOperation, FPaintModeSettings->getActiveHalftoneLevel(), x, y, 0, mask, count);

    const bool projectAlpha = FProject->isAlphaEnabled();
    const TPlaneEditMode editMode = FProject->getLayerStack().planeEditMode();
    uint8_t *edit = toModifyColor;
    uint8_t *alpha = nullptr;
    switch (editMode) {
    case pemColorAndAlpha:
        // Without project alpha the row is dropped here, so the modes below see a null alpha and
        // change colours only.
        alpha = projectAlpha ? toModifyAlpha : nullptr;
        break;
    case pemColorOnly:
        break;
    case pemAlphaOnly:
        // Without an alpha row there is no plane to edit.
        if (!toModifyAlpha)
            return;
        edit = toModifyAlpha;
        break;
    }

    // Transparent pixels are tested on the alpha values when the project has them, else on the
    // layer's transparent colour.
    const uint8_t *work = mask;
    // When both rules apply, as for PMBlur under a tlImage lock, protection wins. With a full mask
    // and alpha values 0, 40, 0, protection yields the mask 0, 1, 0 and the tlImage lock 1, 0, 1.
    const bool protects = protectsTransparentPixels(mode);
    if (protects || paintsOnlyTransparentPixels()) {
        std::vector<uint8_t> &buffer = workingMaskBuffer();
        if (buffer.size() < size_t(count))
            buffer.resize(size_t(count));
        uint8_t *copy = buffer.data();
        const bool keepTransparent = !protects;
        const uint8_t *alphaValues = projectAlpha ? toModifyAlpha : nullptr;
        // With neither alpha values nor a transparent colour (-1) no pixel counts as transparent:
        // protection then keeps the whole mask, and the tlImage lock empties it.
        const int32_t transparent = getTargetTransparentColor();
        for (int32_t i = 0; i < count; ++i) {
            bool isTransparent;
            if (alphaValues)
                isTransparent = alphaValues[i] == 0;
            else
                isTransparent = transparent != -1 && toModifyColor[i] == transparent;
            copy[i] = (mask[i] && isTransparent == keepTransparent) ? 1 : 0;
        }
        work = copy;
    }

    const uint8_t color = paintingColor();
    switch (mode) {
    case PMPaint:
        // Mixing needs the alpha row as well as the setting. The opacity becomes a whole
        // percentage, rounded down: 255 gives 100 and 128 gives 50.
        if (alpha && FPaintModeSettings && FPaintModeSettings->mixPaintOnAlpha)
            applyMix(edit, work, color, getEffectiveOpacity255() * 100 / 255, count);
        else
            applyColor(edit, work, color, count);
        break;
    case PMHalftone:
        applyHalftone(edit, work, count, x, y,
                      FPaintModeSettings ? float(FPaintModeSettings->getActiveHalftoneLevel()) : 0.0f);
        break;
    case PMFormula:
        applyFormula(edit, work, count, x, y);
        break;
    case PMErase:
        applyErase(edit, alpha, work, count);
        break;
    case PMBackgroundColor:
        applyBackgroundColor(edit, alpha, work, count, x, y);
        break;
    case PMBrighten:
        applyBrighten(edit, work, count);
        break;
    case PMShiftHue:
        applyHueShift(edit, work, count);
        break;
    case PMShiftSaturation:
        applySaturationShift(edit, work, count);
        break;
    case PMGray:
        applyGray(edit, work, count);
        break;
    case PMInvert:
        applyInvert(edit, work, count);
        break;
    case PMTranslucent:
        applyTranslucence(edit, work, count);
        break;
    case PMColorize:
    case PMHue:
        applyBlendMode(edit, work, color, count);
        break;
    case PMDifference:
        applyDifference(edit, work, count);
        break;
    case PMHighPass:
    case PMLowPass:
    case PMBlur:
    case PMLightEdgesSE:
    case PMLightEdgesNW:
    case PMEmboss:
    case PMEmboss2:
        // With additive false the kernel reads the plane's backup frame, so rows already filled do
        // not feed into the filtering of their neighbours.
        applyFilter(edit, work, count, x, y, false);
        break;
    case PMRub:
        applyRubThrough(edit, alpha, work, count, x, y);
        break;
    case PMShade:
        applyShade(edit, alpha, work, count);
        break;
    case PMMultiShade:
        applyMultiShade(edit, toModifyAlpha, work, count);
        break;
    case PMSelection:
        // Changes the project's selection map, not the colour row.
        applySelection(work, count, x, y);
        break;
    // Modes without a row operation in a fill lay down the flat painting colour. The switch has no
    // default: a mode missing from it would leave the colours alone while the alpha step below
    // still ran.
    case PMNone:
    case PMPaintOverrideAlphaByTransparentColor:
    case PMFullErase:
    case PMColorMixin:
    case PMCycle:
    case PMBlurAdditive:
    case PMSingleColor:
    case PMReplace:
    case PMSmear:
    case PMBlend:
        applyColor(edit, work, color, count);
        break;
    }

    if (projectAlpha) {
        // PMErase has just lowered the alpha and a fixed background has restored its own; raising
        // it toward opaque now would undo both. A background that is not fixed is painted as a
        // plain colour and does need the raise.
        const bool keepsAlpha = mode == PMErase || (mode == PMBackgroundColor && FProject->isBackgroundFixed());
        if (editMode == pemColorAndAlpha && !keepsAlpha)
            applyAlpha(edit, alpha, work, count, false);
        applyTransparentColorForZeroAlpha(toModifyColor, toModifyAlpha, work, count, x, y);
    }
}

// Replaces each masked index by the formula's result for it. The foreground colour is handed over
// as the painting colour even when inverse; the inversion reached the formula through
// initActiveFormula in prepare.
void TPaintModeFillHandler::applyFormula(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x,
                                         int32_t y)
{
    TMathLib *lib = mathLib();
    if (!lib || !lib->formula() || !FProject)
        return;
    TGradientCollection *gradients = FProject->getGradients();
    const TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    // Both ends stay 0 unless the selected gradient is a range gradient.
    int32_t gradientStart = 0;
    int32_t gradientEnd = 0;
    if (gradient && gradient->isRangeGradient()) {
        gradientStart = gradient->getFirstSlot()->paletteIndex;
        gradientEnd = gradient->getLastSlot()->paletteIndex;
    }
    const int32_t width = FProject->getWidth();
    const int32_t height = FProject->getHeight();
    // The area has no brush: its brush variables are the pixel's own position and the project.
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        int32_t result;
        if (gradients)
            result = lib->calculateResult(toModifyColor[i], FForegroundColor, x + i, y, width, height, x + i, y, width,
                                          height, gradientStart, gradientEnd, FForegroundColor, FBackgroundColor,
                                          *FColorTable, gradients);
        else
            result = lib->calculateResult(toModifyColor[i], FForegroundColor, x + i, y, width, height, x + i, y, width,
                                          height, gradientStart, gradientEnd, FForegroundColor, FBackgroundColor,
                                          *FColorTable, nullptr);
        toModifyColor[i] = static_cast<uint8_t>(result);
    }
}

// Without alpha, erasing means painting the transparent colour noted by prepare, or the background
// colour if there is none. With alpha the colour row stays untouched and only the alpha falls: by
// the opacity normally, straight to 0 when inverse, whatever the opacity.
void TPaintModeFillHandler::applyErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask,
                                       int32_t count)
{
    if (!FProject)
        return;
    if (!FProject->isAlphaEnabled()) {
        const uint8_t color =
            FProjectTransparentColor == -1 ? FBackgroundColor : static_cast<uint8_t>(FProjectTransparentColor);
        applyColor(toModifyColor, mask, color, count);
        return;
    }
    if (FProject->getLayerStack().planeEditMode() != pemColorAndAlpha || !toModifyAlpha)
        return;
    if (FInverseOperation) {
        for (int32_t i = 0; i < count; ++i)
            if (mask[i])
                toModifyAlpha[i] = 0;
    } else {
        applyAlpha(toModifyColor, toModifyAlpha, mask, count, true);
    }
}

void TPaintModeFillHandler::applyDifference(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    // Unlike a brush stamp, a fill may land on the transparent colour: the whole area is the
    // user's choice.
    const uint8_t color = paintingColor();
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getDifferenceColor(toModifyColor[i], color, -1);
}

// The last argument, -1, matches no palette index, so pixels of the transparent colour are mixed
// too; applyMix replaces those outright instead. Without settings there is no strength to read and
// the row stays.
void TPaintModeFillHandler::applyTranslucence(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    if (!FPaintModeSettings)
        return;
    const uint8_t color = paintingColor();
    const int32_t percent = FPaintModeSettings->Translucent;
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getTranslucentColor(color, toModifyColor[i], percent, -1);
}

// Moves the alpha toward opaque, or away from it when inverse, by the effective opacity. An
// opacity below 1 and the modes in noAlphaUnionPaintModes leave it alone.
void TPaintModeFillHandler::applyAlpha(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask,
                                       int32_t count, bool inverse)
{
    (void)toModifyColor;
    if (!FProject || !FProject->isAlphaEnabled() || !toModifyAlpha)
        return;
    const int32_t opacity = getEffectiveOpacity255();
    if (opacity < 1 || noAlphaUnionPaintModes.contains(FPaintMode))
        return;
    std::vector<uint8_t> &opaque = opaqueRowBuffer();
    // New bytes have to be 255, which resize would not give. The row is only meant to be read, so
    // a buffer that is already long enough still holds 255 throughout.
    if (opaque.size() < size_t(count))
        opaque.assign(size_t(count), 255);
    // The cap comes before the narrowing, since 256 would otherwise wrap to 0.
    const uint8_t opacityByte = static_cast<uint8_t>(std::min(opacity, 255));
    // The alpha palette maps the opaque row too: index 255 of a grey table is full opacity.
    if (inverse)
        TRgbaProcessing::applyInverseAlphaUnion(toModifyAlpha, opaque.data(), mask, count, opacityByte, FAlphaPalette,
                                                FAlphaPalette);
    else
        TRgbaProcessing::applyAlphaUnion(toModifyAlpha, opaque.data(), mask, count, opacityByte, FAlphaPalette,
                                         FAlphaPalette);
}
