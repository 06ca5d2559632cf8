/*
 * Keeps a transformation map in step with a four-point quad that is owned elsewhere and may change
 * between calls. update compares the quad with a copy from the last accepted state and decides
 * whether the existing map still serves; if not, it works out the visible part relative to the
 * quad's top-left corner and hands it to the virtual updateTransformationMap. The free four-point
 * provider sizes the map there and lets a linear or perspective processor fill it. Since the
 * entries do not depend on where the quad lies, the target position is read from the live quad.
 */
#include "image/TransformationProviders.h"

#include <cstring>

#include "core/Crc32.h"
#include "image/FourPointPixelProcessors.h"
#include "image/FourPointTransformation.h"

// --- base -----------------------------------------------------------------------------------------

TBaseFourPointTransformationProvider::TBaseFourPointTransformationProvider(
    TFourPointTransformation &fourPointTransformation)
    : FTransformationMap(std::make_unique<TTransFormationMap>()),
      FFourPointTransformation(fourPointTransformation),
      FPreviousFourPointTransformation(std::make_unique<TFourPointTransformation>())
{
}

TBaseFourPointTransformationProvider::~TBaseFourPointTransformationProvider() = default;

TTransFormationMap *TBaseFourPointTransformationProvider::getTransFormationMap()
{
    // The object exists for the provider's whole life and stays its property; an untransformed
    // quad shows as an empty map, not as null.
    return FTransformationMap.get();
}

TPoint TBaseFourPointTransformationProvider::getTargetPosition()
{
    return FFourPointTransformation.getTargetArea().getTopLeft();
}

TRectangle TBaseFourPointTransformationProvider::getTargetLimit()
{
    return FTargetLimit;
}

TRectangle TBaseFourPointTransformationProvider::getEffectiveTargetArea()
{
    TRectangle area = FFourPointTransformation.getTargetArea();
    if (!FTargetLimit.isEmpty())
        area.clip(FTargetLimit);
    // The map was computed for the clipped part, so it starts at the clipped part's top-left.
    if (!FTransformationMap->isEmpty()) {
        // The map's size wins over the clipped rectangle, so a result frame made to this size
        // matches the map's rows.
        area.width = FTransformationMap->width();
        area.height = FTransformationMap->height();
    }
    return area;
}

bool TBaseFourPointTransformationProvider::update(const TRectangle &targetLimit, bool force)
{
    // Cleared first, so the flag speaks for this call alone.
    FOutOfMemory = false;
    TFourPointTransformation &current = FFourPointTransformation;
    TFourPointTransformation &previous = *FPreviousFourPointTransformation;
    // Has to be evaluated before previous is overwritten with the current state.
    const bool translationOnly = previous.isIntTranslationOnly(current);
    if (!force && (!previous.isCornersDifferent(current, true) || translationOnly) &&
        targetLimit.equals(FTargetLimit)) {
        // The new corners are remembered although the map is kept, so the next call measures from
        // here.
        previous.assign(current);
        return false;
    }
    // A map clipped by the old limit does not cover the whole quad, so dropping the limit
    // while the quad only moved still needs a new map.
    const TRectangle targetArea = current.getTargetArea();
    const bool mapCoversQuad = !FTransformationMap->isEmpty() && FTransformationMap->width() == targetArea.width &&
                               FTransformationMap->height() == targetArea.height;
    const TRectangle mappedLimit = FTargetLimit;
    FTargetLimit = targetLimit;
    // An unchanged limit with a mere shift has already returned above, so this is the case of a
    // limit just dropped. The full map is reused, and true reports that the limited area changed.
    if (!force && translationOnly && targetLimit.isEmpty() && mapCoversQuad) {
        previous.assign(current);
        return true;
    }
    TRectangle area = targetArea;
    if (!targetLimit.isEmpty()) {
        const TPoint topLeft = area.getTopLeft();
        TRectangle movedLimit = targetLimit;
        // Moves the limit into the quad's own coordinates. A 100 x 50 quad at (10, 20) with a
        // limit of 40 x 200 at (30, 0) gives a moved limit at (20, -20), and the clipped area is
        // 40 x 50 at (20, 0).
        movedLimit.move(-topLeft.x, -topLeft.y);
        area.setTopLeft(TPoint(0, 0));
        area.clip(movedLimit);
    } else {
        area.setTopLeft(TPoint(0, 0));
    }
    if (!updateTransformationMap(area)) {
        // The old limit returns and previous is not updated, so the provider still describes the
        // map it holds and the next call sees the change again.
        FTargetLimit = mappedLimit;
        FOutOfMemory = true;
        return false;
    }
    previous.assign(current);
    return true;
}

uint32_t TBaseFourPointTransformationProvider::getHash(bool ignoreShiftOnly)
{
    const TPoint base = FFourPointTransformation.getTargetAreaTopLeft().intPoint(false);
    // Four corners with two coordinates of four bytes each fill the 32 bytes exactly. The bytes
    // are stored lowest first by shifting, so the hash does not depend on the machine's byte
    // order.
    uint8_t bytes[32];
    size_t offset = 0;
    for (auto corner : {TFourPointTransformation::hetTopLeft, TFourPointTransformation::hetTopRight,
                        TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetBottomLeft}) {
        TPoint p = FFourPointTransformation.getPosition(corner).intPoint(false);
        if (ignoreShiftOnly)
            p = TPoint(p.x - base.x, p.y - base.y);
        for (int32_t value : {p.x, p.y}) {
            const uint32_t u = uint32_t(value);
            for (int i = 0; i < 4; ++i)
                bytes[offset++] = uint8_t(u >> (8 * i));
        }
    }
    return crc32FromMemory(bytes, int32_t(sizeof(bytes)));
}

bool TBaseFourPointTransformationProvider::updateTransformationMap(const TRectangle &)
{
    return true;
}

// --- free four-point ------------------------------------------------------------------------------

TFreeFourPointTransformationProvider::TFreeFourPointTransformationProvider(
    TFourPointTransformation &fourPointTransformation, TTransformationType transformationType)
    : TBaseFourPointTransformationProvider(fourPointTransformation), FTranformationType(transformationType)
{
    // Any type other than perspective gets the linear processor.
    if (transformationType == ttPerspective)
        FFourPointTransformationProcessor = std::make_unique<TFourPointTransformationPerspectiveProcessor>();
    else
        FFourPointTransformationProcessor = std::make_unique<TFourPointTransformationLinearProcessor>();
}

bool TFreeFourPointTransformationProvider::updateTransformationMap(const TRectangle &area)
{
    // An untouched quad needs no map; the mappers treat the emptied one as a plain copy.
    if (FFourPointTransformation.isInitial()) {
        FTransformationMap->reset();
        return true;
    }
    if (!FTransformationMap->setSize(area.width, area.height))
        return false;
    // Runs only after setSize has succeeded, because new entries are undefined until the processor
    // fills them.
    FFourPointTransformationProcessor->transform(FFourPointTransformation, *FTransformationMap, area);
    return true;
}
