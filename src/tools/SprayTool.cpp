/*
 * Sprays paint around the cursor along the stroke, either as soft airbrush dabs blended straight
 * into the frame planes or as randomly scattered brush stamps made by the paint mode's draw
 * handler. doStartDraw() sets up the palette, the weight table and the draw handler, then sprays
 * the first point. From there sprayTo() joins the last position to the new one, mirrors the line
 * by the project's symmetry and sprays along each resulting line. FLastStrokePos carries the
 * stroke from one input to the next, until the release or finish() stores the stroke or stop()
 * reverts it.
 */
#include "tools/SprayTool.h"

#include <algorithm>
#include <cmath>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "core/Random.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Line.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "painting/RgbaProcessing.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectPixelAlgorithms.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SymmetryUtils.h"

namespace {

// The widest dab row: 2 x the largest radius.
constexpr int32_t maxDabWidth = 2 * TSprayTool::maxSprayRadius;

// Turns a weight of 0 to 1 into an alpha byte: 0.2 gives 51 and 0.5 gives 128. The clamp comes
// before the cast, which would wrap larger values round.
uint8_t weightToAlpha(float weight)
{
    return static_cast<uint8_t>(std::lround(std::clamp(double(weight) * 255.0, 0.0, 255.0)));
}

} // namespace

TSprayTool::TSprayTool(IDrawingFramework *drawingFramework)
    : TPaintFreehandTool(drawingFramework), FAirbrushColorTable(std::make_unique<TColorTable>())
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FShowBrushSymmentry = true;
    FRewindAnimBrushAfterUse = true;
    FSupportsAlpha = true;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
    // The spray follows the cursor as it is: the chain of the freehand base, whose first link
    // snaps the brush to the grid and locks axes, is replaced by one without that link.
    FCursorActionProcessors.clear();
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this));
}

TSprayTool::~TSprayTool() = default;

// The table holds one quarter of the dab, since the weight depends only on the distance from the
// centre. A dab covers the offsets -r to r - 1, so its first row and column lie at distance r,
// beyond the filled part, and get 0 here.
float TSprayTool::gaussWeight(int32_t dx, int32_t dy) const
{
    dx = std::abs(dx);
    dy = std::abs(dy);
    if (dx >= FSprayRadius || dy >= FSprayRadius)
        return 0.0f;
    return FGaussArray[size_t(dx)][size_t(dy)];
}

// Fills the table only when the radius changes. The clamp keeps the indexes inside the table and
// the dab rows inside the buffers of sprayAirbrush().
void TSprayTool::updateGaussTable(int32_t radius)
{
    radius = std::clamp(radius, 0, maxSprayRadius);
    if (radius == FSprayRadius)
        return;
    FSprayRadius = radius;
    for (auto &row : FGaussArray)
        row.fill(0.0f);
    if (radius < 1)
        return;
    // The weight falls to 0.001 at the distance radius.
    const double s = std::sqrt(-double(radius) * radius / std::log(0.001));
    for (int32_t dx = 0; dx < radius; ++dx)
        for (int32_t dy = 0; dy < radius; ++dy) {
            const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
            // Radius 10 gives s of about 3.8: the weight is 1 in the centre, about 0.18 at
            // distance 5 and 0.012 at 8. At 9 it is below 0.01 and is cut to 0, so the visible dab
            // is a circle of roughly four fifths of the radius.
            const float w = static_cast<float>(std::exp(-(d / s) * (d / s)));
            FGaussArray[size_t(dx)][size_t(dy)] = w < 0.01f ? 0.0f : w;
        }
}

// Radius 10 at (50, 40) gives the 20 x 20 square from (40, 30). Dots are centred within the radius
// but reach past it by part of the brush, hence the larger area for them.
TRectangle TSprayTool::getSprayArea(TPoint point)
{
    const int32_t r = FSprayRadius;
    TRectangle area = TRectangle::fromValues(point.x - r, point.y - r, 2 * r, 2 * r);
    if (appPresets.brushSprayType == stDots)
        if (TBitmapBrush *brush = getBrush())
            area.increase(brush->width(), brush->height());
    return area;
}

// The setup has to come before the first sprayTo(): the airbrush reads the colour table and the
// weights, and sprayDots() paints through the prepared handler. The radius is taken here once and
// holds for the whole stroke, whereas spray type and pressure are read again for each dab.
void TSprayTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    FLastStrokePos = TFloatPoint::asEmpty();
    if (const TFrame *colorFrame = project->getSelectedFramePlane(fctIndexedColor))
        FAirbrushColorTable->setPalette(colorFrame->getRgbTablePtr());
    updateGaussTable(appPresets.brushSprayRadius);
    IDrawingFramework *framework = drawingFramework();
    prepareDrawHandler(brush->getOrigin(projectPos, true), activeDrawAction() == cdaBackground, false,
                       framework ? framework->paintMode() : PMPaint);
    sprayTo(projectPos, false);
    renderPendingViewUpdates(framework);
}

void TSprayTool::doMove(TFloatPoint projectPos)
{
    if (activeDrawAction() == cdaForeground || activeDrawAction() == cdaBackground)
        sprayTo(projectPos, true);
    renderPendingViewUpdates(drawingFramework());
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
}

void TSprayTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    if (!modifiedArea().isEmpty())
        postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
}

void TSprayTool::postProcessAndStoreChanges()
{
    storeChanges(true);
    reset();
}

void TSprayTool::reset()
{
    TBrushDrawTool::reset();
    FLastStrokePos = TFloatPoint::asEmpty();
}

void TSprayTool::stop(bool toolSwitch)
{
    // An unfinished stroke is dropped when the tool stops, while finish() stores it. Reverting
    // comes before reset(), which ends the stroke.
    revertAllModified();
    reset();
    renderPendingViewUpdates(drawingFramework());
    TPaintFreehandTool::stop(toolSwitch);
}

void TSprayTool::finish()
{
    if (initialDrawAction() == cdaNone) {
        reset();
        return;
    }
    postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
    TPaintFreehandTool::finish();
}

TToolIdentifier TSprayTool::getId()
{
    return tlSpray;
}

QString TSprayTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.spray.usage.hint"));
}

TCursor TSprayTool::getCursor()
{
    const TCursor cursor = TPaintFreehandTool::getCursor();
    return cursor != crDefault ? cursor : sprayCursor;
}

void TSprayTool::cursorLeave()
{
    TPaintFreehandTool::cursorLeave();
}

bool TSprayTool::usesPaintMode()
{
    return true;
}

bool TSprayTool::modifiesPixelSelection()
{
    IDrawingFramework *framework = drawingFramework();
    // Only dots go through the draw handler, which is given the paint mode; the airbrush writes
    // into the frame planes in any mode.
    return framework != nullptr && framework->paintMode() == PMSelection && appPresets.brushSprayType == stDots;
}

void TSprayTool::sprayTo(TFloatPoint projectPos, bool isMove)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    const TPoint p = projectPos.intPoint(false);
    ensureAreaVisible(getSprayArea(p));
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    // A move within the same pixel sprays nothing more, so holding the cursor still does not build
    // up paint.
    if (isMove && !FLastStrokePos.isEmpty() && FLastStrokePos.intPoint(false) == p)
        return;

    const TFloatPoint from = FLastStrokePos.isEmpty() ? projectPos : FLastStrokePos;
    TRectangle sprayedNow = TRectangle::emptyRectangle();
    for (const TLinePoints &line : createSprayLines(from, projectPos)) {
        sprayLine(line.startPosition, line.endPosition);
        const TRectangle area = unionOf(getSprayArea(line.startPosition), getSprayArea(line.endPosition));
        const TRectangle processed = processModifiedArea(
            area, TCanvasModificationProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                       cmpoSimpleStereoDrawing, cmpoTileMappingPreview});
        sprayedNow = unionOf(sprayedNow, processed);
    }
    setModifiedArea(unionOf(modifiedArea(), sprayedNow));
    FLastStrokePos = projectPos;
    // What was sprayed before looks as it did after the last input: redrawing it all would make
    // every input of a long stroke slower than the one before.
    planViewUpdate(getAffectedArea(sprayedNow));
}

TLinePointsArray TSprayTool::createSprayLines(TFloatPoint startPos, TFloatPoint endPos)
{
    TProject *project = getActiveProject();
    if (project != nullptr && project->symmetry() != nullptr)
        return TSymmetryUtils::getSymmetryLines(*project->symmetry(), startPos, endPos);
    const TSymmetry none;
    return TSymmetryUtils::getSymmetryLines(none, startPos, endPos);
}

// Spraying per pixel of the line makes the density follow the distance covered, not the number of
// mouse events.
void TSprayTool::sprayLine(TPoint startPos, TPoint endPos)
{
    TLine line(startPos, endPos);
    line.process([this](int32_t x, int32_t y, TLine &, int32_t) { sprayAt(x, y); });
}

void TSprayTool::sprayAt(int32_t x, int32_t y)
{
    if (appPresets.brushSprayType == stAirBrush)
        sprayAirbrush(x, y, activeDrawAction() != cdaForeground);
    else
        sprayDots(x, y);
}

// The lock has a single type, so this and imagePixelsLocked() are never both true; without
// settings neither is.
bool TSprayTool::transparentPixelsLocked() const
{
    return paintModeSettings && paintModeSettings->transparencyLockEnabled &&
           paintModeSettings->transparencyLockType == tlTransparent;
}

bool TSprayTool::imagePixelsLocked() const
{
    return paintModeSettings && paintModeSettings->transparencyLockEnabled &&
           paintModeSettings->transparencyLockType == tlImage;
}

// Blends one dab into the selected planes row by row: read the row, change the pixels that have a
// weight, write it back. Each dab starts from what earlier ones left, so overlapping dabs add up.
// The modification map is required, because the changed pixels are marked there.
void TSprayTool::sprayAirbrush(int32_t x, int32_t y, bool background)
{
    TProject *project = getActiveProject();
    TBooleanMap *modificationMap = project ? project->modificationMap() : nullptr;
    if (project == nullptr || modificationMap == nullptr)
        return;
    const int32_t r = FSprayRadius;
    // Cut to the project: with x = 3 and r = 10 the columns -7 to 12 become 0 to 12, which is 13
    // wide. Weights still use the distance from x, so the cut does not shift the dab.
    const TRectangle dab = TRectangle::fromValues(x - r, y - r, 2 * r, 2 * r).getOverlay(project->getSizeAsRectangle());
    if (dab.isEmpty() || dab.width > maxDabWidth)
        return;

    int32_t drawingColor = 0;
    if (sharedGlobalUIValues)
        drawingColor = background ? sharedGlobalUIValues->backgroundDrawingColor()
                                  : sharedGlobalUIValues->foregroundDrawingColor();
    const uint8_t paint = static_cast<uint8_t>(std::clamp(drawingColor, 0, 255));

    TProjectLayerStack &stack = project->getLayerStack();
    const bool hasAlpha = project->isAlphaEnabled();
    const TPlaneEditMode editMode = stack.planeEditMode();
    const TProjectLayer *layer = stack.getActiveLayer();
    int32_t t = layer != nullptr ? layer->transparentColor() : -1;
    if (hasAlpha && editMode == pemAlphaOnly)
        t = 0;

    TFrame *colorFrame = editMode == pemColorAndAlpha || editMode == pemColorOnly
                             ? project->getSelectedFramePlane(fctIndexedColor)
                             : nullptr;
    // Also fetched when only colour is edited: the spray is not united with its values then, but
    // they still decide which pixels take the transparent colour at the end of the row.
    TFrame *alphaFrame = hasAlpha ? project->getSelectedFramePlane(fctAlpha) : nullptr;
    if (colorFrame == nullptr && alphaFrame == nullptr)
        return;
    const TByteArray8 *alphaMap = alphaFrame ? alphaFrame->getGrayScalePalette() : nullptr;
    if (alphaFrame != nullptr && alphaMap == nullptr)
        alphaFrame = nullptr;

    // When the paint looks different from the transparent colour, a blend that lands on that look
    // must not be written, or the pixel would seem transparent. Paint that has this look itself is
    // let through.
    const bool avoidTransparentLook = t != -1 && editMode != pemAlphaOnly &&
                                      FAirbrushColorTable->getWebColor(paint) !=
                                          FAirbrushColorTable->getWebColor(static_cast<uint8_t>(t));
    const bool lockTransparent = transparentPixelsLocked();
    const bool lockImage = imagePixelsLocked();
    const double pressure = appPresets.brushSprayPressure / 100.0;

    const TBooleanMap *selectionMap = nullptr;
    if (project->isPixelSelectionEnabled() && project->pixelSelection() != nullptr)
        selectionMap = project->pixelSelection()->map();

    // Fixed row buffers wide enough for any dab row: no allocation per dab.
    std::array<uint8_t, maxDabWidth> modified{};
    std::array<uint8_t, maxDabWidth> selected{};
    std::array<uint8_t, maxDabWidth> alpha{};
    std::array<uint8_t, maxDabWidth> color{};
    std::array<uint8_t, maxDabWidth> target{};
    std::array<uint8_t, maxDabWidth> sprayed{};
    const int32_t count = dab.width;

    for (int32_t row = dab.top; row < dab.top + dab.height; ++row) {
        const int32_t dy = std::abs(row - y);
        // The marks of earlier dabs are read first, because the whole row is written back at the
        // end and would erase them otherwise.
        modificationMap->getAsBytes(dab.left, row, count, modified.data());
        if (selectionMap != nullptr)
            selectionMap->getAsBytes(dab.left, row, count, selected.data());
        else
            std::fill_n(selected.begin(), count, uint8_t(1));
        std::fill_n(alpha.begin(), count, uint8_t(0));
        std::fill_n(sprayed.begin(), count, uint8_t(0));
        if (alphaFrame != nullptr)
            alphaFrame->getPixels(dab.left, row, target.data(), count);

        if (colorFrame != nullptr) {
            colorFrame->getPixels(dab.left, row, color.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                if (!selected[size_t(i)])
                    continue;
                // At pressure 50 a table weight of 0.4 becomes 0.2, which is the share handed to
                // getBetweenColor() and makes an alpha of 51.
                const double w = gaussWeight(dab.left + i - x, dy) * pressure;
                if (w <= 0)
                    continue;
                const uint8_t c = color[size_t(i)];
                const uint8_t n = FAirbrushColorTable->getBetweenColor(c, paint, w, t);
                const bool landsOnTransparentLook =
                    avoidTransparentLook &&
                    FAirbrushColorTable->getWebColor(n) == FAirbrushColorTable->getWebColor(static_cast<uint8_t>(t));
                if (alphaFrame != nullptr) {
                    // With an alpha plane, colour index 0 counts as transparent for the locks.
                    if ((lockTransparent && c == 0) || (lockImage && c != 0))
                        continue;
                    if (!landsOnTransparentLook) {
                        alpha[size_t(i)] = weightToAlpha(float(w));
                        sprayed[size_t(i)] = 1;
                        color[size_t(i)] = n;
                    }
                } else {
                    // Without an alpha plane the layer's transparent colour decides. If there is
                    // none, t is -1 and every pixel counts as image.
                    if ((lockTransparent && c == t) || (lockImage && c != t))
                        continue;
                    if (!landsOnTransparentLook)
                        color[size_t(i)] = n;
                }
                modified[size_t(i)] = 1;
            }
        } else {
            // The alpha plane edited alone: the lock looks at the alpha value, tlTransparent
            // protecting the fully transparent pixels and tlImage all others.
            for (int32_t i = 0; i < count; ++i) {
                if (!selected[size_t(i)])
                    continue;
                const double w = gaussWeight(dab.left + i - x, dy) * pressure;
                if (w <= 0)
                    continue;
                const uint8_t a = (*alphaMap)[target[size_t(i)]];
                if ((lockTransparent && a == 0) || (lockImage && a != 0))
                    continue;
                alpha[size_t(i)] = weightToAlpha(float(w));
                sprayed[size_t(i)] = 1;
                modified[size_t(i)] = 1;
            }
        }

        if (alphaFrame != nullptr) {
            // Only the sprayed pixels take part: the union writes alpha values, which an
            // unsprayed pixel of a lower bit depth would not keep as its index.
            if (editMode == pemColorAndAlpha || editMode == pemAlphaOnly)
                TRgbaProcessing::applyAlphaUnion(target.data(), alpha.data(), sprayed.data(), count, 255, *alphaMap,
                                                 *alphaMap);
            // Runs after the union, because it has to see the new alpha: a pixel that was just
            // given some is no longer fully transparent.
            if (colorFrame != nullptr && (editMode == pemColorAndAlpha || editMode == pemColorOnly))
                applyTransparentColorForZeroAlphaRow(*project, color.data(), target.data(), selected.data(), count,
                                                     dab.left, row);
            alphaFrame->setPixels(dab.left, row, target.data(), count);
        }
        if (colorFrame != nullptr)
            colorFrame->setPixels(dab.left, row, color.data(), count);
        modificationMap->setAsBytes(dab.left, row, count, modified.data());
    }
}

// Scatters stamps of the brush around the point at random angles. Radius 20 and pressure 50 make
// 20 * 50 / 200 + 1 = 6 passes; flat spraying sets 6 stamps in each, 36 in all, the other kind 21
// in each, 126 in all. The + 1 keeps one pass when the division gives 0.
void TSprayTool::sprayDots(int32_t x, int32_t y)
{
    TBitmapBrush *brush = getBrush();
    if (brush == nullptr)
        return;
    const int32_t r = FSprayRadius;
    const int32_t pressure = appPresets.brushSprayPressure;
    const int32_t passes = r * pressure / 200 + 1;
    const int32_t halfWidth = brush->width() / 2;
    const int32_t halfHeight = brush->height() / 2;
    TRectangle modified = modifiedArea();
    auto stamp = [&](int32_t distance) {
        const double angle = random(360) * M_PI / 180.0;
        // Half the brush size is subtracted so that the stamp's centre lands at the random
        // distance: x = 100, width 5, angle 0 and distance 10 give the left edge 108.
        const TPoint topLeft(static_cast<int32_t>(std::trunc(x - halfWidth + std::cos(angle) * distance)),
                             static_cast<int32_t>(std::trunc(y - halfHeight + std::sin(angle) * distance)));
        modified = unionOf(modified, paintModeDrawHandler().paintBrush(topLeft));
    };
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (appPresets.brushSprayFlat) {
            const int32_t dots = r * pressure / 200 + 1;
            for (int32_t k = 0; k < dots; ++k)
                stamp(random(r));
        } else {
            // Dot k reaches at most k pixels out: the centre gets the most dots.
            for (int32_t k = 0; k <= r; ++k)
                stamp(random(k));
        }
        // Colour cycling and the animated brush step on once per pass here, not once per dot.
        cycleDrawingColor(true);
        advanceAnimBrush();
    }
    setModifiedArea(modified);
}
