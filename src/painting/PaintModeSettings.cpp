#include "painting/PaintModeSettings.h"

#include <algorithm>

#include "image/HalftonePattern.h"

std::unique_ptr<TPaintModeSettings> paintModeSettings;

TPaintModeSettings::TPaintModeSettings() : halftonePattern(std::make_unique<TManagedHalftonePattern>()) {}

TPaintModeSettings::~TPaintModeSettings() = default;

int32_t TPaintModeSettings::validSlot() const
{
    // The slot comes from the stored preferences unchecked; a damaged value must not reach past
    // the eight levels.
    return std::clamp(halftonePatternSlot, 0, halftonePatternSlotCount - 1);
}

int32_t TPaintModeSettings::getActiveHalfToneLevel256() const
{
    return halftonePattern->levels[static_cast<size_t>(validSlot())];
}

void TPaintModeSettings::setActiveHalftoneLevel256(int32_t level256)
{
    halftonePattern->levels[static_cast<size_t>(validSlot())] = level256;
}

double TPaintModeSettings::getActiveHalftoneLevel() const
{
    return getActiveHalfToneLevel256() / 256.0;
}

void TPaintModeSettings::cycleHalftonePatternSlot(int32_t delta)
{
    // In 64 bits, so that a huge delta cannot wrap round to the other end.
    const int64_t slot = int64_t(halftonePatternSlot) + delta;
    halftonePatternSlot = static_cast<int32_t>(std::clamp<int64_t>(slot, 0, halftonePatternSlotCount - 1));
}

void TPaintModeSettings::applyStereoDrawingDeltaToHalftonePatternOffset(
    int32_t baseOffset, int32_t offsetDelta, const std::vector<int32_t> &stereoDrawingShiftValues)
{
    THalftonePattern *pattern = halftonePattern->pattern();
    if (!pattern)
        return;
    const int32_t shift = stereoDrawingShiftValues.empty() ? offsetDelta : stereoDrawingShiftValues.front();
    // An empty pattern has no width to align to (and paints nothing); it only takes the shift.
    const int32_t width = pattern->width();
    const int32_t remainder = width > 0 ? baseOffset % width : 0;
    pattern->setOffsetX(-(shift + remainder));
}

void TPaintModeSettings::resetHalftonePatternOffset()
{
    if (THalftonePattern *pattern = halftonePattern->pattern())
        pattern->setOffsetX(0);
}
