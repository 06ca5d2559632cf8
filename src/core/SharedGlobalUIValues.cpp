/*
 * Answers which colour, transparency and opacity a drawing action uses at the moment of the call.
 * The edited plane is asked of the project context each time and not cached, so a plane switch
 * takes effect here without any notification. The drawing colour setters write to the pair of the
 * edited plane, and the transparency tests pick from the same pair.
 */
#include "core/SharedGlobalUIValues.h"

#include "core/AppEventQueue.h"
#include "core/PenPressureEvents.h"

#include <cmath>

std::unique_ptr<TSharedGlobalUIValues> sharedGlobalUIValues;

bool TSharedGlobalUIValues::hasProject() const
{
    // The other methods call through FProjectContext only after this test, since the pointer may
    // be null.
    return FProjectContext && FProjectContext->hasCurrentProject();
}

bool TSharedGlobalUIValues::isAlphaPlaneEdited() const
{
    return hasProject() && FProjectContext->isAlphaPlaneEdited();
}

int32_t TSharedGlobalUIValues::getForegroundDrawingColor() const
{
    return isAlphaPlaneEdited() ? FAlphaPlaneForegroundDrawingColor : FColorPlaneForegroundDrawingColor;
}

void TSharedGlobalUIValues::setForegroundDrawingColor(int32_t color)
{
    if (isAlphaPlaneEdited())
        FAlphaPlaneForegroundDrawingColor = color;
    else
        FColorPlaneForegroundDrawingColor = color;
    // Cleared whichever plane is edited, although the flag has no effect while the alpha plane is
    // edited.
    FForceForegroundColorTransparent = false;
    // Keep colour cycling in step with the colour the user picked.
    if (hasProject()) {
        // Only the low eight bits are searched, so 300 would look for 44. A result of -1 leaves
        // the cycle index where it was.
        const int32_t position = FProjectContext->getSelectedGradientPositionOfColor(static_cast<uint8_t>(color));
        if (position != -1)
            FProjectContext->setSelectedGradientCycleIndex(position);
    }
}

int32_t TSharedGlobalUIValues::getBackgroundDrawingColor() const
{
    return isAlphaPlaneEdited() ? FAlphaPlaneBackgroundDrawingColor : FColorPlaneBackgroundDrawingColor;
}

void TSharedGlobalUIValues::setBackgroundDrawingColor(int32_t color)
{
    if (isAlphaPlaneEdited())
        FAlphaPlaneBackgroundDrawingColor = color;
    else
        FColorPlaneBackgroundDrawingColor = color;
    FForceBackgroundColorTransparent = false;
}

bool TSharedGlobalUIValues::isColorTransparent(int32_t colorPlaneValue, int32_t alphaPlaneValue, bool forced) const
{
    // Without a project there is no index test to ask, so the flag alone decides.
    if (!hasProject())
        return forced;
    // On the alpha plane the value itself decides; forcing applies to colour indices only.
    if (FProjectContext->isAlphaPlaneEdited())
        return FProjectContext->isIndexTransparent(static_cast<uint8_t>(alphaPlaneValue));
    return forced || FProjectContext->isIndexTransparent(static_cast<uint8_t>(colorPlaneValue));
}

bool TSharedGlobalUIValues::isForegroundColorTransparent() const
{
    return isColorTransparent(FColorPlaneForegroundDrawingColor, FAlphaPlaneForegroundDrawingColor,
                              FForceForegroundColorTransparent);
}

bool TSharedGlobalUIValues::isBackgroundColorTransparent() const
{
    return isColorTransparent(FColorPlaneBackgroundDrawingColor, FAlphaPlaneBackgroundDrawingColor,
                              FForceBackgroundColorTransparent);
}

int32_t TSharedGlobalUIValues::getOpacity255(bool ignorePressure) const
{
    if (!useOpacity)
        return 255;
    // A preset of 50 without pressure gives 127.5, returned as 128.
    int32_t opacity = opacity100;
    if (!ignorePressure && FPenOpacitySource && FPenOpacitySource->canApplyOpacity())
        opacity = FPenOpacitySource->getOpacityValue(opacity100);
    // std::round rounds halves away from zero.
    return static_cast<int32_t>(std::round(static_cast<double>(opacity) * 255.0 / 100.0));
}

void TSharedGlobalUIValues::penPressureChange(double newPressure)
{
    // Stored before the dispatch, so a handler that calls getPressure already sees the new value.
    pressure = newPressure;
    appEventQueue().process(std::make_unique<TPenPressureChangeEvent>(newPressure));
}
