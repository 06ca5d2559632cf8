/*
 * Turns a requested paint mode into the one that takes effect and supplies the row operations that
 * carry it out on palette indices. prepare comes first: it resolves the mode from the pen's
 * eraser, tile placement and transparent colours, then loads the palette, blend mode, project
 * frames and filter kernel that the operations read later. The operations act where the mask byte
 * is non-zero; those that calculate with colours go through the colour table and come back to an
 * index. Derived handlers choose the operation for a mode and can override opacity, shade steps
 * and mode strength. The tile placement test is one callback shared by the whole program.
 */
#include "painting/PaintModeHandler.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QString>

#include "core/BooleanMap.h"
#include "core/SharedGlobalUIValues.h"
#include "image/ColorBlend.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "image/Stencil.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectPixelAlgorithms.h"
#include "project/ProjectLayerStack.h"
#include "painting/PenPressureTranslator.h"

namespace {

// A function-local static is built at its first use, so setTilePlacementQuery works even while
// other static objects are still being initialised.
TTilePlacementQuery &tilePlacementQuery()
{
    static TTilePlacementQuery query;
    return query;
}

// The pixel at (x, y), or -1 outside the frame: runs may reach past the frame's edges, and the
// frame's own accessors only guard the end of its block.
inline int32_t pixelOrNone(const TFrame &frame, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height())
        return -1;
    // Rows follow each other without padding. The product is formed in 64 bits, so a large frame
    // cannot overflow it.
    return frame.Picture.Address()[int64_t(y) * frame.width() + x];
}

// Copies the frame's pixels of the run into row where the mask is set; parts of the run outside
// the frame stay.
void copyMaskedFromFrame(const TFrame &frame, uint8_t *row, const uint8_t *mask, int32_t count, int32_t x, int32_t y)
{
    if (y < 0 || y >= frame.height() || !frame.Picture.Address())
        return;
    const uint8_t *source = frame.Picture.Address() + int64_t(y) * frame.width();
    // Clips the run to the frame once instead of testing every pixel. With x = -3, count = 10 and
    // a width of 5, from is 3 and to is 8, which reads source columns 0 to 4.
    const int32_t from = std::max(0, -x);
    const int32_t to = std::min(count, frame.width() - x);
    for (int32_t i = from; i < to; ++i)
        if (mask[i])
            row[i] = source[x + i];
}

// Null when there are no settings, no halftone choice or no pattern behind it; the callers then
// leave their row as it is. A non-null answer also proves that the settings exist.
THalftonePattern *patternOf(TPaintModeSettings *settings)
{
    if (!settings || !settings->halftonePattern)
        return nullptr;
    return settings->halftonePattern->pattern();
}

} // namespace

void setTilePlacementQuery(TTilePlacementQuery query)
{
    tilePlacementQuery() = std::move(query);
}

bool isPlacingTiles(const TProject &project)
{
    const TTilePlacementQuery &query = tilePlacementQuery();
    // Until a query is registered the answer is false, and resolvePaintMode then ignores tile
    // mapping.
    return query ? query(project) : false;
}

TPaintModeHandler::TPaintModeHandler() : FColorTable(std::make_unique<TColorTable>()) {}

TPaintModeHandler::~TPaintModeHandler() = default;

// --- preparation ---------------------------------------------------------------------------------

void TPaintModeHandler::prepare(TProject *project, const TRGBTable8 *rgbTable, TPaintMode mode, bool inverseOperation)
{
    FProject = project;
    // A null table keeps the palette of the previous prepare.
    if (rgbTable)
        FColorTable->setPalette(rgbTable);
    FInverseOperation = inverseOperation;

    // Cleared first so that no grey scale of an earlier project survives. Frame 1 supplies the
    // scale for the whole project.
    FAlphaPalette.fill(0);
    if (FProject && FProject->isAlphaEnabled())
        if (TFrame *alphaFrame = FProject->getFramePlane(1, fctAlpha))
            FAlphaPalette = *alphaFrame->getGrayScalePalette();

    // The resolved mode has to be known before the blend mode and the kernel are chosen below, as
    // both depend on it. The requested mode is kept beside it.
    FPaintMode = resolvePaintMode(mode, inverseOperation);
    FInitialPaintMode = mode;
    // -1 stands for no transparent colour. The field is wider than a byte, so comparing a pixel
    // with -1 never matches and the row operations need no extra test.
    FProjectTransparentColor = -1;
    if (FProject)
        if (const TProjectLayer *layer = FProject->getLayerStack().getActiveLayer())
            FProjectTransparentColor = layer->transparentColor();

    // Stays null for modes other than PMColorize and PMHue, and also without a blend manager;
    // applyBlendMode then does nothing.
    FColorBlend = nullptr;
    if (const TColorBlendManager *manager = colorBlendManager()) {
        if (FPaintMode == PMColorize)
            FColorBlend = manager->getTrueColorBlendMode(QStringLiteral("color"));
        else if (FPaintMode == PMHue)
            FColorBlend = manager->getTrueColorBlendMode(QStringLiteral("hue"));
    }

    loadProjectFrames();
    prepareFilter(FPaintMode);

    if (FPaintMode == PMFormula)
        if (TMathLib *lib = mathLib(); lib && lib->formula())
            lib->initActiveFormula(FInverseOperation);
}

// Takes plain pointers to objects that belong to the project, so the handler has to be prepared
// again when another frame is selected or the project replaces them. Clearing them first keeps a
// handler prepared without a project from pointing into the former one.
void TPaintModeHandler::loadProjectFrames()
{
    FProjectMask = nullptr;
    FProjectColorFrame = nullptr;
    FProjectAlphaFrame = nullptr;
    FProjectColorBackupFrame = nullptr;
    FProjectAlphaBackupFrame = nullptr;
    if (!FProject)
        return;
    if (TPixelSelection *selection = FProject->pixelSelection())
        FProjectMask = selection->map();
    FProjectColorFrame = FProject->getSelectedFramePlane(fctIndexedColor);
    FProjectAlphaFrame = FProject->getSelectedFramePlane(fctAlpha);
    FProjectColorBackupFrame = FProject->getPlaneBackupFrame(fctIndexedColor);
    FProjectAlphaBackupFrame = FProject->getPlaneBackupFrame(fctAlpha);
}

// The rules run from strongest to weakest and the first match decides: tile placement, inverse
// painting, then painting with a transparent foreground. Without a project the mode passes through
// unchanged.
TPaintMode TPaintModeHandler::resolvePaintMode(TPaintMode mode, bool inverse) const
{
    if (!FProject)
        return mode;
    // The pen's eraser end may turn the stroke into erasing or into the inverse operation.
    if (const TPenPressureTranslator *translator = penPressureTranslator(); translator && translator->isEraserInUse())
        translator->applyEraserOption(mode, inverse, FProject->isAlphaEnabled());

    if (FProject->isTileMappingEnabled() && isPlacingTiles(*FProject))
        return inverse ? PMFullErase : PMReplace;

    const bool colorAndAlpha = FProject->getLayerStack().planeEditMode() == pemColorAndAlpha;
    const bool paintsColor = mode == PMPaint || mode == PMCycle || mode == PMSingleColor;
    // Inverse painting lays down the background. On a colour-and-alpha edit with a transparent
    // background colour that means PMErase, unless the background is fixed: PMBackgroundColor then
    // restores it through applyBackgroundColor.
    if (inverse && (paintsColor || mode == PMReplace)) {
        if (!colorAndAlpha)
            return PMBackgroundColor;
        const bool backgroundTransparent = sharedGlobalUIValues && sharedGlobalUIValues->isBackgroundColorTransparent();
        return backgroundTransparent && !FProject->isBackgroundFixed() ? PMErase : PMBackgroundColor;
    }
    // Painting with a transparent foreground is erasing, but only where an alpha plane is edited
    // along with the colours. PMReplace is not turned into erasing here.
    if (!inverse && colorAndAlpha && paintsColor && sharedGlobalUIValues &&
        sharedGlobalUIValues->isForegroundColorTransparent())
        return PMErase;
    return mode;
}

// --- transparency of the target ------------------------------------------------------------------

uint8_t TPaintModeHandler::getLayerTransparentColorByte() const
{
    int32_t transparent = -1;
    if (FProject)
        if (const TProjectLayer *layer = FProject->getLayerStack().getActiveLayer())
            transparent = layer->transparentColor();
    // A byte has no room for "none", so the answer is then 255. Code that must tell the two apart
    // uses getTargetTransparentColor.
    return transparent == -1 ? 255 : static_cast<uint8_t>(transparent);
}

// The layer's own transparent colour comes first. Without one, a project with alpha answers 0 and
// one without alpha -1, meaning that no index is transparent.
int32_t TPaintModeHandler::getTargetTransparentColor() const
{
    if (!FProject)
        return -1;
    int32_t transparent = -1;
    if (const TProjectLayer *layer = FProject->getLayerStack().getActiveLayer())
        transparent = layer->transparentColor();
    if (transparent == -1)
        return FProject->isAlphaEnabled() ? 0 : -1;
    return transparent;
}

int32_t TPaintModeHandler::getColorToSkip() const
{
    // The row holds alpha indices in this edit mode, so the index to leave alone is alpha 0 rather
    // than a colour.
    if (FProject && FProject->getLayerStack().planeEditMode() == pemAlphaOnly)
        return 0;
    return getTargetTransparentColor();
}

bool TPaintModeHandler::protectsTransparentPixels(TPaintMode mode) const
{
    // The listed modes protect transparent pixels whatever the lock is set to; for the others the
    // tlTransparent lock decides.
    switch (mode) {
    case PMColorMixin:
    case PMLowPass:
    case PMBlur:
    case PMBlurAdditive:
    case PMShade:
    case PMMultiShade:
        return true;
    default:
        return FPaintModeSettings && FPaintModeSettings->transparencyLockEnabled &&
               FPaintModeSettings->transparencyLockType == tlTransparent;
    }
}

// The counterpart of protectsTransparentPixels. Both can be true at once, for example for PMShade
// under a tlImage lock, so a caller has to give one of them precedence.
bool TPaintModeHandler::paintsOnlyTransparentPixels() const
{
    return FPaintModeSettings && FPaintModeSettings->transparencyLockEnabled &&
           FPaintModeSettings->transparencyLockType == tlImage;
}

void TPaintModeHandler::applyTransparentColorForZeroAlpha(uint8_t *colorRow, uint8_t *alphaRow,
                                                          const uint8_t *mask, int32_t count, int32_t x, int32_t y)
{
    if (FProject)
        applyTransparentColorForZeroAlphaRow(*FProject, colorRow, alphaRow, mask, count, x, y);
}

// Writes value wherever the pattern's weight is the decisive one, even if the mask was 0 there:
// with value 0 it thins the mask, with another value it would add pixels. The pattern is read at
// project positions, so neighbouring rows and runs join without a seam.
void TPaintModeHandler::ditherMask(bool inverse, double level, int32_t x, int32_t y, uint8_t value, uint8_t *mask,
                                   int32_t count)
{
    const THalftonePattern *pattern = patternOf(FPaintModeSettings);
    if (!pattern)
        return;
    // The two inversions cancel each other: with both set or both clear the decisive weight is 0,
    // with just one set it is 1.
    const int32_t decisive = (inverse != FPaintModeSettings->ditherInverse) ? 1 : 0;
    for (int32_t i = 0; i < count; ++i)
        if (pattern->getWeight(x + i, y, level) == decisive)
            mask[i] = value;
}

// --- overridable values --------------------------------------------------------------------------

int32_t TPaintModeHandler::getEffectiveOpacity255()
{
    return FOpacity255;
}

double TPaintModeHandler::getShadeSteps()
{
    return 1;
}

int32_t TPaintModeHandler::getPaintModeValue(TPaintMode paintMode)
{
    if (!FPaintModeSettings)
        return 0;
    // Four modes have a strength setting; the rest answer 0. applyShift reads its strength through
    // this virtual method, so an override takes effect there without further changes.
    switch (paintMode) {
    case PMBrighten:
        return FPaintModeSettings->Brighten;
    case PMTranslucent:
        return FPaintModeSettings->Translucent;
    case PMShiftHue:
        return FPaintModeSettings->Hue;
    case PMShiftSaturation:
        return FPaintModeSettings->Saturation;
    default:
        return 0;
    }
}

// --- row operations ------------------------------------------------------------------------------

void TPaintModeHandler::applyHalftone(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x,
                                      int32_t y, float level)
{
    const THalftonePattern *pattern = patternOf(FPaintModeSettings);
    if (!pattern)
        return;
    // Each masked pixel receives one of the two colours, so nothing of the old colour shows
    // between the dots.
    const int32_t backgroundWeight = (FPaintModeSettings->ditherInverse || FInverseOperation) ? 1 : 0;
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] =
                pattern->getWeight(x + i, y, level) == backgroundWeight ? FBackgroundColor : FForegroundColor;
}

void TPaintModeHandler::applyColor(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = color;
}

// A pixel of the transparent colour has no visible colour to mix with, so it takes the new one in
// full whatever the percentage.
void TPaintModeHandler::applyMix(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t percentage,
                                 int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        if (toModifyColor[i] == FProjectTransparentColor)
            toModifyColor[i] = color;
        else
            toModifyColor[i] = FColorTable->getTranslucentColor(color, toModifyColor[i], percentage,
                                                                 FProjectTransparentColor);
    }
}

void TPaintModeHandler::applyBlendMode(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t count)
{
    if (!FColorBlend)
        return;
    // If either side is the transparent colour there is nothing to blend, and the painting colour
    // is put down as it is.
    const bool colorTransparent = color == FProjectTransparentColor;
    const int32_t blendRGB = FColorTable->getColorRGB(color);
    // The blend colour is the same for the whole run, so each base index needs one answer.
    std::array<int16_t, 256> answers;
    // -1 marks an index not yet worked out. The entries are 16 bits wide because 0 to 255 are all
    // valid answers. A run of 1000 pixels with three different indices thus needs only three
    // nearest-colour searches.
    answers.fill(-1);
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        const uint8_t pixel = toModifyColor[i];
        if (colorTransparent || pixel == FProjectTransparentColor) {
            toModifyColor[i] = color;
            continue;
        }
        if (answers[pixel] < 0) {
            // result goes in as the blend colour and comes back as the blended one, so it has to
            // be set anew for each base index.
            int32_t result = blendRGB;
            FColorBlend->getBlendValue(FColorTable->getColorRGB(pixel), result);
            answers[pixel] = FColorTable->getNearestColor(result, FProjectTransparentColor);
        }
        toModifyColor[i] = static_cast<uint8_t>(answers[pixel]);
    }
}

void TPaintModeHandler::applyShade(uint8_t *toModifyColor, const uint8_t *alphaMask, const uint8_t *mask,
                                   int32_t count)
{
    // The fraction is cut off toward zero: 2.7 steps move by 2, and 0.9 leaves the row unchanged.
    const auto steps = static_cast<int32_t>(std::trunc(getShadeSteps()));
    if (!FProject || steps == 0)
        return;
    const TGradientCollection *gradients = FProject->getGradients();
    const TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient)
        return;
    // The sign carries the direction along the gradient, so two steps become -2 when inverse.
    const int32_t direction = FInverseOperation ? -steps : steps;
    const uint8_t transparent = getLayerTransparentColorByte();
    for (int32_t i = 0; i < count; ++i) {
        // With an alpha row its zero values mark the pixels to pass over; without one the layer's
        // transparent colour does.
        if (!mask[i] || (alphaMask ? alphaMask[i] == 0 : toModifyColor[i] == transparent))
            continue;
        const int32_t index = gradient->getNeighbourPaletteIndex(toModifyColor[i], direction);
        // An answer outside 0 to 255 is no palette index, and the pixel keeps its colour.
        if (index >= 0 && index <= 255)
            toModifyColor[i] = static_cast<uint8_t>(index);
    }
}

// Works like applyShade but looks up a gradient per pixel, so one run can shade several colour
// ranges, each along its own gradient. The selected gradient plays no part.
void TPaintModeHandler::applyMultiShade(uint8_t *toModifyColor, const uint8_t *alphaMask, const uint8_t *mask,
                                        int32_t count)
{
    const auto steps = static_cast<int32_t>(std::trunc(getShadeSteps()));
    if (!FProject || steps == 0)
        return;
    const TGradientCollection *gradients = FProject->getGradients();
    if (!gradients)
        return;
    const int32_t direction = FInverseOperation ? -steps : steps;
    const uint8_t transparent = getLayerTransparentColorByte();
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i] || (alphaMask ? alphaMask[i] == 0 : toModifyColor[i] == transparent))
            continue;
        // The first matching gradient wins when a colour occurs in several; a colour found in none
        // stays as it is.
        const TGradient *gradient = gradients->findFirstMultiShadeGradientWithColor(toModifyColor[i]);
        if (!gradient)
            continue;
        const int32_t index = gradient->getNeighbourPaletteIndex(toModifyColor[i], direction);
        if (index >= 0 && index <= 255)
            toModifyColor[i] = static_cast<uint8_t>(index);
    }
}

// A background that is not fixed is just a colour and is painted flat, leaving the alpha row to
// the caller. A fixed one is brought back by the project, which receives both rows.
void TPaintModeHandler::applyBackgroundColor(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask,
                                             int32_t count, int32_t x, int32_t y)
{
    if (!FProject || !FProject->isBackgroundFixed()) {
        applyColor(toModifyColor, mask, FBackgroundColor, count);
        return;
    }
    // On a project with alpha a fixed background is restored only while both planes are edited
    // together.
    if (FProject->isAlphaEnabled() && FProject->getLayerStack().planeEditMode() != pemColorAndAlpha)
        return;
    FProject->restoreBackground(x, y, count, mask, 0, toModifyColor, toModifyAlpha);
}

// Ignores the opacity: masked pixels take the transparent colour and, where an alpha row is given,
// alpha 0. As with a fixed background, a project with alpha has to be editing both planes.
void TPaintModeHandler::applyFullErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask,
                                       int32_t count)
{
    if (!FProject)
        return;
    if (FProject->isAlphaEnabled() && FProject->getLayerStack().planeEditMode() != pemColorAndAlpha)
        return;
    const uint8_t transparent = getLayerTransparentColorByte();
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        toModifyColor[i] = transparent;
        if (toModifyAlpha)
            toModifyAlpha[i] = 0;
    }
}

// The shift modes differ only in the strength they read and the colour-table conversion; the
// inverse operation shifts the other way.
template <typename TConvert>
void TPaintModeHandler::applyShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, TPaintMode mode,
                                   TConvert convert)
{
    const int32_t value = getPaintModeValue(mode);
    // A strength of 30 is applied as -30 when inverse.
    const int32_t amount = FInverseOperation ? -value : value;
    const int32_t skip = getColorToSkip();
    // convert points to a member function of the colour table, which is why it is called through
    // the table's raw pointer. Conversions passed in must share the signature (pixel, amount,
    // skip).
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = (FColorTable.get()->*convert)(toModifyColor[i], amount, skip);
}

void TPaintModeHandler::applyBrighten(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    applyShift(toModifyColor, mask, count, PMBrighten, &TColorTable::getBrighterColor);
}

void TPaintModeHandler::applyHueShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    applyShift(toModifyColor, mask, count, PMShiftHue, &TColorTable::getHueShiftedColor);
}

void TPaintModeHandler::applySaturationShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    applyShift(toModifyColor, mask, count, PMShiftSaturation, &TColorTable::getSaturationShiftedColor);
}

void TPaintModeHandler::applyInvert(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    const int32_t skip = getColorToSkip();
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getInvertedColor(toModifyColor[i], skip);
}

void TPaintModeHandler::applyGray(uint8_t *toModifyColor, const uint8_t *mask, int32_t count)
{
    const int32_t skip = getColorToSkip();
    for (int32_t i = 0; i < count; ++i)
        if (mask[i])
            toModifyColor[i] = FColorTable->getGrayColor(toModifyColor[i], skip);
}

// Copies pixels from the spare frame at the same position, without any mixing. Nothing happens
// while the spare frame is off, or on a project with alpha that edits only one plane.
void TPaintModeHandler::applyRubThrough(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask,
                                        int32_t count, int32_t x, int32_t y)
{
    if (!FProject || !FProject->isSpareFrameEnabled())
        return;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    const bool colorAndAlpha = stack.planeEditMode() == pemColorAndAlpha;
    if (FProject->isAlphaEnabled() && !colorAndAlpha)
        return;
    // Reached only on projects without alpha, because the test above has returned for the others;
    // the single plane being edited is the one copied.
    if (!colorAndAlpha) {
        if (const TFrame *spare = FProject->getSpareFrame(stack.getMainEditPlane()))
            copyMaskedFromFrame(*spare, toModifyColor, mask, count, x, y);
        return;
    }
    // The planes are copied independently, so a missing spare plane leaves just its own row
    // unchanged.
    if (const TFrame *spare = FProject->getSpareFrame(fctIndexedColor))
        copyMaskedFromFrame(*spare, toModifyColor, mask, count, x, y);
    if (toModifyAlpha)
        if (const TFrame *spareAlpha = FProject->getSpareFrame(fctAlpha))
            copyMaskedFromFrame(*spareAlpha, toModifyAlpha, mask, count, x, y);
}

// Adds the masked positions to the selection, or removes them when inverse. The mask is only read,
// and no pixel of the frame changes.
void TPaintModeHandler::applySelection(const uint8_t *mask, int32_t count, int32_t x, int32_t y)
{
    if (!FProject || !FProject->isPixelSelectionEnabled())
        return;
    TPixelSelection *selection = FProject->pixelSelection();
    TBooleanMap *map = selection ? selection->map() : nullptr;
    if (!map)
        return;
    // The map ignores positions outside it.
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        if (FInverseOperation)
            map->clearValue(x + i, y);
        else
            map->setValue(x + i, y);
    }
}

// Mixes the colour that the backup frame holds at each position half and half into the row's
// present one. Without a backup frame the row stays.
void TPaintModeHandler::applyColorMixin(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x,
                                        int32_t y)
{
    if (!FProjectColorBackupFrame)
        return;
    const TFrame &backup = *FProjectColorBackupFrame;
    const int32_t skip = getColorToSkip();
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        const int32_t before = pixelOrNone(backup, x + i, y);
        // The negative test catches positions outside the frame and has to stand by itself, since
        // skip may be a real index. Backup pixels of the skipped colour add nothing.
        if (before < 0 || before == skip)
            continue;
        toModifyColor[i] = FColorTable->getTranslucentColor(static_cast<uint8_t>(before), toModifyColor[i], 50, skip);
    }
}

// --- filters -------------------------------------------------------------------------------------

void TPaintModeHandler::prepareFilter(TPaintMode paintMode)
{
    // Kernel rows top to bottom, each left to right; then divisor and bias.
    switch (paintMode) {
    case PMHighPass:
        // The weights add up to 1, so an even area keeps its colour (9 - 8 = 1) while differences
        // from the neighbours are magnified.
        FFilter = {-1, -1, -1, -1, 9, -1, -1, -1, -1, 1, 0};
        break;
    case PMLowPass:
        // Five weights of 1 over a divisor of 5 give the plain average of the pixel and its four
        // direct neighbours.
        FFilter = {0, 1, 0, 1, 1, 1, 0, 1, 0, 5, 0};
        break;
    case PMBlur:
    case PMBlurAdditive:
        FFilter = {1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 0};
        break;
    case PMLightEdgesSE:
        // The weights add up to 0, so even areas turn black and only edges remain.
        FFilter = {1, 1, 1, 1, -2, -1, 1, -1, -1, 1, 0};
        break;
    case PMLightEdgesNW:
        FFilter = {-1, -1, 1, -1, -2, 1, 1, 1, 1, 1, 0};
        break;
    case PMEmboss:
        // The same weights as PMLightEdgesSE, raised by 128: even areas become mid grey, and edges
        // show lighter or darker than that.
        FFilter = {1, 1, 1, 1, -2, -1, 1, -1, -1, 1, 128};
        break;
    case PMEmboss2:
        FFilter = {-1, -1, 1, -1, -2, 1, 1, 1, 1, 1, 128};
        break;
    // Other modes keep whatever kernel was loaded before.
    default:
        break;
    }
}

void TPaintModeHandler::applyFilter(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y,
                                    bool additive)
{
    if (!FProject)
        return;
    const double divisor = FFilter[9];
    const double bias = FFilter[10];
    // No kernel loaded: there is nothing to divide by.
    if (divisor == 0)
        return;
    // Additive filtering reads the frame as it now stands, so repeated passes build on each other;
    // otherwise the backup is read and the result does not depend on what has been painted since.
    const TFrame *source = additive ? FProject->getSelectedFramePlane() : FProject->getPlaneBackupFrameSelected();
    if (!source || !source->Picture.Address() || source->width() <= 0 || source->height() <= 0)
        return;
    const int32_t width = source->width();
    const int32_t height = source->height();
    const uint8_t *pixels = source->Picture.Address();
    // Rows and columns beyond the frame repeat its edge.
    const uint8_t *rows[3];
    // At y = 0 the rows are 0, 0, 1; in a frame 100 rows high, y = 99 gives 98, 99, 99.
    for (int32_t r = 0; r < 3; ++r)
        rows[r] = pixels + int64_t(std::clamp(y - 1 + r, 0, height - 1)) * width;
    // The sums below run in integers. The kernels of prepareFilter hold whole numbers, so the
    // conversion loses nothing.
    std::array<int32_t, 9> kernel;
    for (size_t k = 0; k < 9; ++k)
        kernel[k] = static_cast<int32_t>(FFilter[k]);
    const TRGBTable8 &palette = *FColorTable->rgbTable();
    const int32_t skip = getColorToSkip();

    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        // Indices say nothing about how close two colours are, so the sums are taken over the red,
        // green and blue values of the palette.
        int32_t red = 0, green = 0, blue = 0;
        for (int32_t r = 0; r < 3; ++r) {
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t weight = kernel[size_t(r * 3 + c)];
                if (weight == 0)
                    continue;
                const int32_t column = std::clamp(x + i - 1 + c, 0, width - 1);
                const TRGBTableEntry &entry = palette[rows[r][column]];
                red += weight * entry.red;
                green += weight * entry.green;
                blue += weight * entry.blue;
            }
        }
        const auto channel = [divisor, bias](int32_t sum) {
            // Rounds to the nearest whole number, then limits the result to a byte before
            // narrowing. A PMLowPass sum of 503 gives 100.6 and so 101; a PMEmboss sum of -200
            // gives -72 and so 0, where the cast alone could not represent it.
            const double value = std::nearbyint(sum / divisor + bias);
            return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        };
        // The filtered colour need not exist in the palette, so the nearest entry is taken.
        toModifyColor[i] = FColorTable->getNearestColor(channel(red), channel(green), channel(blue), skip);
    }
}
