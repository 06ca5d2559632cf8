/*
 * Bends the current brush sideways along a half sine wave. The provider turns source size,
 * position and delta into a map that names a source pixel for each target pixel; the tool feeds it
 * from cursor moves and shows the outcome through the project's floating overlay. Press fixes the
 * brush in place, dragging sets amount and peak, and release resamples the brush with the same
 * provider before the tool gives way to the last brush drawing tool.
 */
#include "tools/BrushBendTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>

#include "core/AppEvents.h"
#include "core/Crc32.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "image/FrameFlattener.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/BrushResizeTool.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

// Writes the lowest byte first and leaves the pointer behind the value: 258 becomes 2, 1, 0, 0.
// The unsigned cast makes the shift of a negative value a plain bit shift.
void appendInt32(uint8_t *&bytes, int32_t value)
{
    for (int b = 0; b < 4; ++b)
        *bytes++ = uint8_t(uint32_t(value) >> (8 * b));
}

} // namespace

// --- TBendTransformationProvider ------------------------------------------------------------------

TBendTransformationProvider::TBendTransformationProvider(TBendMode bendMode)
    : FTransformationMap(std::make_unique<TTransFormationMap>()), FBendMode(bendMode)
{
}

TBendTransformationProvider::~TBendTransformationProvider() = default;

TTransFormationMap *TBendTransformationProvider::getTransFormationMap()
{
    return FTransformationMap.get();
}

// The source area widened by the bend, toward the side it leans to. A 10 x 4 brush at (20,5) with
// delta.x = -3 covers left 17 and width 13; its height stays 4. The other delta component places
// the peak and does not change the area.
TRectangle TBendTransformationProvider::getTargetArea() const
{
    if (FBendMode == bmHorizontal)
        return TRectangle::fromValues(FTargetPosition.x + std::min(FDelta.x, 0), FTargetPosition.y,
                                      FSourceSize.x + std::abs(FDelta.x), FSourceSize.y);
    return TRectangle::fromValues(FTargetPosition.x, FTargetPosition.y + std::min(FDelta.y, 0), FSourceSize.x,
                                  FSourceSize.y + std::abs(FDelta.y));
}

// Returns the corner of the widened area, which differs from the position that was set when the
// bend goes left or up.
TPoint TBendTransformationProvider::getTargetPosition()
{
    return getTargetArea().getTopLeft();
}

TRectangle TBendTransformationProvider::getTargetLimit()
{
    return FTargetLimit;
}

TRectangle TBendTransformationProvider::getEffectiveTargetArea()
{
    TRectangle area = getTargetArea();
    // An empty limit means no clipping.
    if (!FTargetLimit.isEmpty())
        area.clip(FTargetLimit);
    return area;
}

// Returns true when the map was rebuilt, which includes a build stopped by Escape; callers have to
// ask wasStopped. A false result means nothing needed doing or memory was refused.
bool TBendTransformationProvider::update(const TRectangle &targetLimit, bool force)
{
    FOutOfMemory = false;
    const TRectangle area = getEffectiveTargetArea();
    // Moving the brush keeps the map, as its entries do not depend on the position. A new peak row
    // does not change the size either, so that case needs force.
    if (!force && targetLimit.equals(FTargetLimit) && FPreviousTargetArea.sizeEquals(area)) {
        FPreviousTargetArea = area;
        return false;
    }
    FTargetLimit = targetLimit;
    if (!rebuildMap()) {
        // Goes back to the inputs of the last accepted map, so the reported area and hash describe
        // that bend and not the one that failed.
        FSourceSize = FMapped.sourceSize;
        FTargetPosition = FMapped.targetPosition;
        FDelta = FMapped.delta;
        FTargetLimit = FMapped.targetLimit;
        FOutOfMemory = true;
        return false;
    }
    FPreviousTargetArea = area;
    // Remembered as the state to return to if a later map gets no memory.
    FMapped = TMappedState{FSourceSize, FTargetPosition, FDelta, FTargetLimit};
    return true;
}

int32_t TBendTransformationProvider::getShift(int32_t i, int32_t extent, int32_t peak, int32_t amount)
{
    constexpr double halfPi = std::numbers::pi / 2;
    if (i <= peak) {
        if (peak == 0)
            return amount;
        return int32_t(std::round(std::sin(double(i) / peak * halfPi) * amount));
    }
    // Only reached when the peak lies before the last row, so the divisor is at least 1.
    return int32_t(std::round(std::sin(double(i - peak) / (extent - peak - 1) * halfPi + halfPi) * amount));
}

// False means solely that the map could not get its memory. An empty area or a stop by Escape also
// ends without a map, but returns true.
bool TBendTransformationProvider::rebuildMap()
{
    FStopped = false;
    const TRectangle area = getEffectiveTargetArea();
    if (FSourceSize.x <= 0 || FSourceSize.y <= 0 || area.isEmpty()) {
        FTransformationMap->reset();
        return true;
    }
    const int32_t w = area.width;
    const int32_t h = area.height;
    if (!FTransformationMap->setSize(w, h))
        return false;
    TTransFormationMapEntry *map = FTransformationMap->map();
    constexpr float noSource = std::numeric_limits<float>::quiet_NaN();
    // Every entry starts as "no source"; the loops overwrite just those that hit the brush, so the
    // gaps beside the bent shape stay empty. The product is formed in 64 bits because w * h may
    // exceed 32.
    std::fill(map, map + int64_t(w) * h, TTransFormationMapEntry{noSource, noSource});

    // A huge brush's map is long work: it is reported, and Escape stops it between two rows
    // (columns), leaving no map.
    const int32_t lines = FBendMode == bmHorizontal ? h : w;
    std::optional<TProgressScope> progress;
    if (int64_t(w) * h >= TBrushTransformationPreview::longWorkPixels)
        progress.emplace(TBrushTransformationPreview::progressId(), lines);
    const auto stopAfter = [&](int32_t line) {
        if (!progress)
            return false;
        progress->row(line + 1);
        // After the last line the map is complete, so Escape no longer discards it.
        if (line + 1 >= lines || !TInputUtils::isEscapeDown())
            return false;
        FTransformationMap->reset();
        FStopped = true;
        return true;
    };

    if (FBendMode == bmHorizontal) {
        // The vertical drag picks the row of greatest displacement. Above the brush it is row 0,
        // below it the last row.
        const int32_t peak = std::clamp(FDelta.y, 0, FSourceSize.y - 1);
        const int32_t amount = FDelta.x;
        const int32_t base = std::min(FDelta.x, 0);
        for (int32_t i = 0; i < h; ++i) {
            const int32_t shift = getShift(i, h, peak, amount);
            TTransFormationMapEntry *row = map + int64_t(i) * w;
            for (int32_t j = 0; j < w; ++j) {
                // Looks backwards from target to source column. For width 10 and amount -3, base
                // is -3: an unshifted row gives j - 3 and fills columns 3 to 12, while the peak
                // row gives j and fills columns 0 to 9.
                const int32_t sx = j + base - shift;
                if (sx >= 0 && sx < FSourceSize.x)
                    row[j] = TTransFormationMapEntry{float(sx), float(i)};
            }
            if (stopAfter(i))
                return true;
        }
        return true;
    }
    // The same with the axes swapped: i walks columns, delta.x picks the peak and delta.y the
    // displacement. The map stays row by row in memory, hence the index g * w + i.
    const int32_t peak = std::clamp(FDelta.x, 0, FSourceSize.x - 1);
    const int32_t amount = FDelta.y;
    const int32_t base = std::min(FDelta.y, 0);
    for (int32_t i = 0; i < w; ++i) {
        const int32_t shift = getShift(i, w, peak, amount);
        for (int32_t g = 0; g < h; ++g) {
            const int32_t sy = g + base - shift;
            if (sy >= 0 && sy < FSourceSize.y)
                map[int64_t(g) * w + i] = TTransFormationMapEntry{float(i), float(sy)};
        }
        if (stopAfter(i))
            return true;
    }
    return true;
}

// Covers the area and both delta components, so a change of peak gives different input even at
// equal size. The buffer holds exactly these six values of four bytes; adding one means enlarging
// it.
uint32_t TBendTransformationProvider::getHash(bool)
{
    const TRectangle area = getEffectiveTargetArea();
    uint8_t bytes[24];
    uint8_t *out = bytes;
    for (int32_t value : {area.left, area.top, area.width, area.height, FDelta.x, FDelta.y})
        appendInt32(out, value);
    return crc32FromMemory(bytes, int32_t(sizeof(bytes)));
}

// --- TBrushBendTool ---------------------------------------------------------------------------------

TBrushBendTool::TBrushBendTool(IDrawingFramework *drawingFramework, TBendMode bendMode)
    : TCanvasTool(drawingFramework), FBendMode(bendMode)
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    reset();
}

TBrushBendTool::~TBrushBendTool() = default;

TBitmapBrush *TBrushBendTool::currentBrush() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->brush() : nullptr;
}

// The cast relies on prepare storing a TBendTransformationProvider. Null after reset, until
// prepare has found both an overlay and a brush.
TBendTransformationProvider *TBrushBendTool::bendProvider() const
{
    return static_cast<TBendTransformationProvider *>(FTransformationProvider.get());
}

bool TBrushBendTool::isDragStarted() const
{
    return FInitialDrawAction != cdaNone && !FStrokeStartPosition.isEmpty();
}

// Clears the previous state first, then builds a fresh pair of providers and shares them with the
// overlay. Without an overlay or brush both stay null, which the other methods check for.
bool TBrushBendTool::prepare()
{
    const bool result = TCanvasTool::prepare();
    reset();
    TProject *project = getActiveProject();
    TBitmapBrush *brush = currentBrush();
    TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(project);
    if (overlay != nullptr && brush != nullptr) {
        FTransformationProvider = std::make_shared<TBendTransformationProvider>(
            FBendMode == bmVertical ? TBendTransformationProvider::bmVertical
                                    : TBendTransformationProvider::bmHorizontal);
        FBrushFrameProvider = TBrushTransformationPreview::createBrushFrameProvider(*brush);
        TBrushTransformationPreview::setUpOverlay(*overlay, *project, FBrushFrameProvider, FTransformationProvider);
    }
    return result;
}

// Freezes the brush where it is and moves the pointer to its middle. For a horizontal bend of a 10
// x 4 brush at (20,5), the stroke starts at (25,5) and the pointer goes to (25,7). The first delta
// is then (0,2): peak in the middle, no displacement yet.
void TBrushBendTool::doStartDraw(TFloatPoint projectPos)
{
    TBitmapBrush *brush = currentBrush();
    if (brush == nullptr)
        return;
    FOverlayLockPosition = brush->getOrigin(projectPos, true);
    const double halfWidth = brush->width() / 2.0;
    const double halfHeight = brush->height() / 2.0;
    // The axis across the bend counts rows (columns) from the brush's edge.
    FStrokeStartPosition = FBendMode == bmHorizontal
                               ? TFloatPoint::from(FOverlayLockPosition.x + halfWidth, FOverlayLockPosition.y)
                               : TFloatPoint::from(FOverlayLockPosition.x, FOverlayLockPosition.y + halfHeight);
    if (IDrawingArea *area = getActiveDrawingArea())
        area->setMouseCursorTo(FOverlayLockPosition.x + halfWidth, FOverlayLockPosition.y + halfHeight);
}

void TBrushBendTool::doMove(TFloatPoint projectPos)
{
    TBitmapBrush *brush = currentBrush();
    if (brush == nullptr)
        return;
    const bool hasStrokeStart = !FStrokeStartPosition.isEmpty();
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    if (!hasStrokeStart) {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent(brush->getArea(projectPos)));
    } else {
        dispatchNow(TObjectStartEndInfoEvent(FStrokeStartPosition, projectPos));
        dispatchNow(TObjectSizeInfoEvent(FBentBrushSize));
    }

    // Movement within one pixel is skipped, except while a drag is active.
    const bool changed = FPreviousPosition.isEmpty() ||
                         FPreviousPosition.intPoint(false) != projectPos.intPoint(false) ||
                         FPreviousPosition.hasZeroCrossing(projectPos) || (hasStrokeStart && isDrawActionActive());
    if (!changed)
        return;
    if (TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject()))
        overlay->setVisible(true);

    TBendTransformationProvider *provider = bendProvider();
    // Before the press the preview just follows the cursor; there is no delta and no map is built.
    if (!hasStrokeStart) {
        if (provider) {
            provider->setSourceSize(brush->getSizeAsPoint());
            provider->setTargetPosition(brush->getOrigin(projectPos, true));
        }
        dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    } else {
        // For a horizontal bend x is the displacement and y the peak row; for a vertical one the
        // roles are swapped.
        FBendDelta = projectPos.subtract(FStrokeStartPosition).intPoint(false);
        FBentBrushSize = brush->getSizeAsPoint();
        if (FBendMode == bmHorizontal)
            FBentBrushSize.x += std::abs(FBendDelta.x);
        else
            FBentBrushSize.y += std::abs(FBendDelta.y);
        if (provider) {
            // The locked position keeps the brush from following the pointer during the drag.
            provider->setTargetPosition(FOverlayLockPosition);
            provider->setSourceSize(brush->getSizeAsPoint());
            provider->setDelta(FBendDelta);
            // Without the memory for the map the preview keeps the last bend that could be made.
            provider->update(TRectangle::emptyRectangle(), true);
            // Escape during a long map: the bend ends as Escape ends it otherwise.
            if (provider->wasStopped()) {
                // stop drops or replaces the provider, so the local pointer must not be used after
                // it.
                stop(false);
                return;
            }
        }
        ensurePositionVisible(projectPos);
    }
    renderPendingViewUpdates(drawingFramework());
}

void TBrushBendTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TBrushBendTool::postProcessAndStoreChanges()
{
    TBitmapBrush *brush = currentBrush();
    // Without displacement the brush keeps its pixels, type and handle, wherever the peak was
    // placed.
    const int32_t displacement = FBendMode == bmHorizontal ? FBendDelta.x : FBendDelta.y;
    if (brush == nullptr || displacement == 0)
        return;
    // Said at the release, not in the middle of the drag (a window opened then would take the
    // release from the canvas): the bend was made as far as memory allowed.
    const bool mapRefused = FTransformationProvider && FTransformationProvider->isOutOfMemory();
    // The refusal was read before this point because each update of the provider clears it.
    if (FBrushFrameProvider && FTransformationProvider) {
        switch (TBrushTransformationPreview::resampleBrush(*brush, *FBrushFrameProvider, *FTransformationProvider)) {
        case TBrushTransformationPreview::rrResampled:
            brush->setBrushType(BtPicture);
            break;
        case TBrushTransformationPreview::rrOutOfMemory:
            // The brush stays as it was.
            TToolUtils::reportOutOfMemory();
            return;
        case TBrushTransformationPreview::rrStopped:
            // Escape: the brush stays as it was.
            return;
        case TBrushTransformationPreview::rrNothingToDo:
            break;
        }
    }
    // Reached after a resampling and also when there was nothing to resample; the two failures
    // above return earlier and leave the handle alone.
    brush->handle.handleType = bhtCenter;
    if (mapRefused)
        TToolUtils::reportOutOfMemory();
}

// The overlay is torn down before the providers it shares are released. Size and delta go back to
// zero, so a new drag does not begin with the old bend.
void TBrushBendTool::reset()
{
    TCanvasTool::reset();
    if (TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject()))
        overlay->tearDown();
    FTransformationProvider.reset();
    FBrushFrameProvider.reset();
    FBentBrushSize = TPoint(0, 0);
    FBendDelta = TPoint(0, 0);
}

// During a drag this cancels the bend and prepares the tool for another one, staying in the tool.
// A call without a drag leaves for the last brush drawing tool, unless toolSwitch is set.
void TBrushBendTool::stop(bool toolSwitch)
{
    if (isDragStarted()) {
        prepare();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    if (!toolSwitch)
        if (TToolManager *manager = toolManager())
            manager->gotoLastBrushDrawTool(false);
    reset();
}

// Without a drag there is nothing to apply, so the tool is merely made ready again.
void TBrushBendTool::finish()
{
    if (!isDragStarted()) {
        reset();
        prepare();
        return;
    }
    // Must run before reset, which clears the delta and releases both providers.
    postProcessAndStoreChanges();
    reset();
    dispatchNow(TObjectStartEndInfoEvent());
    dispatchNow(TObjectSizeInfoEvent());
    // Sent after the brush has its final pixels, and also when the bend left it unchanged.
    dispatchNow(TBrushModificationEvent(currentBrush(), true));
    if (TToolManager *manager = toolManager())
        manager->gotoLastBrushDrawTool(false);
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TBrushBendTool::getId()
{
    return FBendMode == bmVertical ? tlBendBrushVertical : tlBendBrushHorizontal;
}

QString TBrushBendTool::getHint()
{
    return getTextValue(FBendMode == bmVertical ? QStringLiteral("STRING_CONST.tool.bendBrushVertical.usage.hint")
                                                : QStringLiteral("STRING_CONST.tool.bendBrushHorizontal.usage.hint"));
}

// A cursor chosen by the base class takes precedence; the bend cursor replaces only the default.
TCursor TBrushBendTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    if (cursor != crDefault)
        return cursor;
    return FBendMode == bmVertical ? bendVerticalCursor : bendHorizontalCursor;
}

bool TBrushBendTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

// Hides the overlay without discarding it; doMove makes it visible again once the cursor returns.
void TBrushBendTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    if (TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject()))
        overlay->setVisible(false);
    renderPendingViewUpdates(drawingFramework());
}
