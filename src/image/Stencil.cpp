/*
 * Holds two ways of limiting which pixels are worked on: a table of flags by palette index, and a
 * per-pixel selection mask. The table can be turned into a mask for a frame, and it remembers
 * whether any flag is set, recounting only on request after a change. The selection keeps a
 * current map and a backup map, both of size FSize while it is active; an inactive one has no
 * current map but may hold a backup for the next activation. Changes of geometry are applied to
 * both, and updateMapSizes restores the size rule or switches the selection off.
 */
#include "image/Stencil.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"

// --- TStencil -------------------------------------------------------------------------------

void TStencil::assign(const TStencil &other)
{
    frameIndex = other.frameIndex;
    FEnabled = other.FEnabled;
    // The validity flag goes along with the remembered answer, so a copy of a stencil with an
    // outdated answer recounts as well.
    FEnabledFlagValid = other.FEnabledFlagValid;
    FTable = other.FTable;
}

void TStencil::clear()
{
    FTable.fill(false);
    // FEnabled itself is left alone: isEnabled(false) goes on giving the earlier answer until
    // someone asks with update set.
    FEnabledFlagValid = false;
}

void TStencil::invert()
{
    for (bool &flag : FTable)
        flag = !flag;
    FEnabledFlagValid = false;
}

void TStencil::setStencil(uint8_t index)
{
    FTable[index] = true;
    FEnabledFlagValid = false;
}

void TStencil::clearStencil(uint8_t index)
{
    FTable[index] = false;
    FEnabledFlagValid = false;
}

void TStencil::setStencil(const TBoolArray8 &data)
{
    FTable = data;
    // Counted at once, so isEnabled(false) is right directly afterwards. The validity flag can
    // stay as it is, since at worst the next update counts again.
    FEnabled = !isEmpty();
}

bool TStencil::isEmpty() const
{
    for (bool flag : FTable)
        if (flag)
            return false;
    return true;
}

bool TStencil::isEnabled(bool update)
{
    // Without update the last computed answer is returned, even if the table has changed since.
    if (update && !FEnabledFlagValid) {
        FEnabled = !isEmpty();
        FEnabledFlagValid = true;
    }
    return FEnabled;
}

void TStencil::applyToMask(TBooleanMap &mask, const TFrame &frame) const
{
    // Mask pixels outside the frame end up cleared, as the area version writes only inside it.
    mask.clear();
    applyToMask(mask, frame, frame.getRectangle());
}

void TStencil::applyToMask(TBooleanMap &mask, const TFrame &frame, const TRectangle &area) const
{
    TRectangle clipped = area;
    // Mask pixels outside the clipped area keep their values; within it both zeros and ones are
    // written.
    clipped.clip(frame.getRectangle());
    if (clipped.isEmpty())
        return;
    std::vector<uint8_t> indices(size_t(clipped.width));
    std::vector<uint8_t> values(size_t(clipped.width));
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y) {
        frame.getPixels(clipped.left, y, indices.data(), clipped.width);
        // The sense is reversed: a flagged index takes its pixels out of the mask. With only index
        // 5 flagged, the indices 5, 5, 7 give 0, 0, 1.
        for (size_t i = 0; i < indices.size(); ++i)
            values[i] = FTable[indices[i]] ? 0 : 1;
        mask.setAsBytes(clipped.left, y, clipped.width, values.data());
    }
}

void TStencil::applyByTolerance(bool select, int32_t start, const TFrame &frame, int32_t tolerance)
{
    // The index comes from callers as a plain integer; one outside the palette names no colour.
    if (start < 0 || start > 255)
        return;
    // Without tolerance only the entry itself changes, not others of the same colour. From
    // tolerance 1 on, duplicates follow too, their distance being 0.
    if (tolerance <= 0) {
        FTable[size_t(start)] = select;
        FEnabledFlagValid = false;
        return;
    }
    const TRGBTableEntry reference = frame.getRgbTableEntry(start);
    for (int32_t index = 0; index < 256; ++index) {
        const TRGBTableEntry color = frame.getRgbTableEntry(index);
        const double dr = double(color.red) - double(reference.red);
        const double dg = double(color.green) - double(reference.green);
        const double db = double(color.blue) - double(reference.blue);
        // Scaled so that black to white is just below 255.
        const double distance = std::sqrt(dr * dr + dg * dg + db * db) / 442.0 * 255.0;
        // Two greys 10 steps apart have the distance 17.32 / 442 * 255 = 9.99 and match at
        // tolerance 10. Entries farther away keep their flags, so repeated calls add up.
        if (double(tolerance) >= distance)
            FTable[size_t(index)] = select;
    }
    FEnabledFlagValid = false;
}

QString TStencil::toString() const
{
    QString result(textLength, QChar(u'0'));
    for (int32_t i = 0; i < textLength; ++i)
        if (FTable[size_t(i)])
            result[i] = QChar(u'1');
    return result;
}

void TStencil::fromString(const QString &value)
{
    // A shorter string changes only the entries it covers, and characters other than 0 and 1 skip
    // theirs: "1x0" sets entry 0, leaves entry 1 and clears entry 2.
    const int32_t count = int32_t(std::min<qsizetype>(value.size(), textLength));
    for (int32_t i = 0; i < count; ++i) {
        if (value[i] == QChar(u'0'))
            FTable[size_t(i)] = false;
        else if (value[i] == QChar(u'1'))
            FTable[size_t(i)] = true;
    }
    FEnabledFlagValid = false;
}

// --- TPixelSelection ------------------------------------------------------------------------

namespace {

// A cleared map of size, with sourceArea of source placed at targetPos; none when it cannot be
// sized.
std::unique_ptr<TBooleanMap> createCutMap(const TBooleanMap &source, const TRectangle &sourceArea, TPoint targetPos,
                                          TPoint size)
{
    auto result = std::make_unique<TBooleanMap>();
    if (!result->resize(size.x, size.y, false))
        return nullptr;
    result->setValues(targetPos.x, targetPos.y, source, sourceArea);
    return result;
}

} // namespace

TPixelSelection::TPixelSelection() = default;

TPixelSelection::~TPixelSelection() = default;

void TPixelSelection::setActive(bool value)
{
    if (value == FActive)
        return;
    if (value) {
        // Must be set before updateMapSizes, which does nothing for an inactive selection.
        FActive = true;
        // Asked before updateMapSizes, which creates a missing backup and would hide the
        // difference.
        const bool hadBackup = FMapBackup != nullptr;
        updateMapSizes();
        // updateMapSizes switches the selection off again when the maps cannot be sized; they are
        // gone then.
        if (FActive) {
            if (hadBackup) {
                restoreBackup();
            } else {
                FMap->clear();
                FMapBackup->clear();
            }
        }
    } else {
        // The backup survives only if something is selected now. What returns on the next
        // activation is the state last stored there, not later changes to the current map.
        releaseMaps(FMap && !FMap->isEmpty());
        FActive = false;
    }
}

void TPixelSelection::reset()
{
    releaseMaps(false);
}

void TPixelSelection::clear()
{
    if (!FActive)
        return;
    // An active selection has both maps, so they are used without a check.
    FMap->clear();
    FMapBackup->clear();
}

void TPixelSelection::selectAll()
{
    setActive(true);
    // Activation can fail for lack of a map.
    if (!FActive)
        return;
    FMap->fill();
    FMapBackup->fill();
}

void TPixelSelection::resize(TPoint sizeToUse)
{
    // Set first, because updateMapSizes sizes the maps from FSize.
    FSize = sizeToUse;
    if (FActive) {
        updateMapSizes();
    } else if (FMapBackup) {
        // A kept backup follows the project's size, as it would when switched on again.
        if (!FMapBackup->resize(FSize.x, FSize.y, true))
            FMapBackup.reset();
    }
}

void TPixelSelection::scale(TPoint sizeToUse)
{
    if (!FActive) {
        if (FMapBackup) {
            std::unique_ptr<TBooleanMap> scaledBackup = FMapBackup->createScaledCopy(sizeToUse.x, sizeToUse.y);
            // A failed copy is null and so drops the backup, which would no longer fit the new
            // size.
            FMapBackup = std::move(scaledBackup);
        }
        FSize = sizeToUse;
        return;
    }
    std::unique_ptr<TBooleanMap> scaled = FMap->createScaledCopy(sizeToUse.x, sizeToUse.y);
    if (scaled) {
        FMap = std::move(scaled);
        FSize = sizeToUse;
        // The backup is scaled alike, so that going back to it does not bring back a selection
        // of the old geometry. Should that fail, updateMapSizes gives up the selection.
        std::unique_ptr<TBooleanMap> scaledBackup = FMapBackup->createScaledCopy(sizeToUse.x, sizeToUse.y);
        if (scaledBackup)
            FMapBackup = std::move(scaledBackup);
    }
    updateMapSizes();
}

void TPixelSelection::cut(const TRectangle &sourceArea, TPoint targetPos, TPoint sizeToUse)
{
    if (!FActive) {
        // With a source area of 10 x 10 at (0, 0) and the target position (5, 5), the mask pixel
        // (2, 3) moves to (7, 8). A null result drops the backup.
        if (FMapBackup)
            FMapBackup = createCutMap(*FMapBackup, sourceArea, targetPos, sizeToUse);
        FSize = sizeToUse;
        return;
    }
    std::unique_ptr<TBooleanMap> newMap = createCutMap(*FMap, sourceArea, targetPos, sizeToUse);
    // Without memory for the moved map, the selection falls back to a plain change of size.
    if (!newMap) {
        resize(sizeToUse);
        return;
    }
    // The backup moves with the selection, for the same reason as in scale.
    std::unique_ptr<TBooleanMap> newBackup = createCutMap(*FMapBackup, sourceArea, targetPos, sizeToUse);
    FMap = std::move(newMap);
    if (newBackup)
        FMapBackup = std::move(newBackup);
    FSize = sizeToUse;
    updateMapSizes();
}

void TPixelSelection::backup()
{
    // Does nothing for an inactive selection, so a backup kept for reactivation is not
    // overwritten.
    if (FMap && FMapBackup)
        FMapBackup->assign(*FMap);
}

void TPixelSelection::backup(const TRectangle &area)
{
    if (FMap && FMapBackup)
        FMapBackup->setValues(area.left, area.top, *FMap, area);
}

void TPixelSelection::restoreBackup()
{
    // The backup remains, so it can be restored again.
    if (FMap && FMapBackup)
        FMap->assign(*FMapBackup);
}

void TPixelSelection::restoreBackup(const TRectangle &area)
{
    if (FMap && FMapBackup)
        FMap->setValues(area.left, area.top, *FMapBackup, area);
}

void TPixelSelection::crop(const TRectangle &area)
{
    if (FMap)
        FMap->crop(area);
    if (FMapBackup)
        FMapBackup->crop(area);
    // The size follows the requested area, and the maps are checked against it below.
    FSize = TPoint(area.width, area.height);
    // A map that could not be cropped would break the size invariant.
    if (FActive)
        updateMapSizes();
    else if (FMapBackup && (FMapBackup->width() != FSize.x || FMapBackup->height() != FSize.y))
        FMapBackup.reset();
}

std::unique_ptr<TPixelSelection> TPixelSelection::createCroppedCopy(const TRectangle &area) const
{
    auto copy = std::make_unique<TPixelSelection>();
    copy->FActive = FActive;
    copy->FSize = TPoint(area.width, area.height);
    // Each map the selection has, cut to the area; crop keeps an inactive selection's backup too.
    for (const auto &[from, to] : {std::pair{&FMap, &copy->FMap}, std::pair{&FMapBackup, &copy->FMapBackup}})
        if (*from) {
            *to = (*from)->createCopy(area);
            // The half-built copy is discarded; this selection has not been changed.
            if (!*to)
                return nullptr;
        }
    return copy;
}

void TPixelSelection::swapContents(TPixelSelection &other) noexcept
{
    // Only pointers and plain values change hands, so nothing can fail. The size has to travel
    // with the maps it describes.
    std::swap(FActive, other.FActive);
    FMap.swap(other.FMap);
    FMapBackup.swap(other.FMapBackup);
    std::swap(FSize, other.FSize);
}

void TPixelSelection::rotate(TRotationMode rotation)
{
    // The turned copy is completed before the exchange, so a failure leaves the selection as it
    // was. The old maps go with the temporary object.
    if (std::unique_ptr<TPixelSelection> turned = createRotatedCopy(rotation))
        swapContents(*turned);
}

std::unique_ptr<TPixelSelection> TPixelSelection::createRotatedCopy(TRotationMode rotation) const
{
    auto copy = std::make_unique<TPixelSelection>();
    copy->FActive = FActive;
    // Quarter turns exchange the sides: 40 x 30 becomes 30 x 40.
    copy->FSize = rotation == rm90 || rotation == rm270 ? TPoint(FSize.y, FSize.x) : FSize;
    if (FActive && FMap) {
        copy->FMap = FMap->createRotatedCopy(rotation);
        if (!copy->FMap)
            return nullptr;
        copy->FSize = TPoint(copy->FMap->width(), copy->FMap->height());
        if (FMapBackup) {
            // While active, the backup becomes a copy of the turned selection; its earlier
            // contents are not carried over.
            copy->FMapBackup = copy->FMap->createCopy();
            if (!copy->FMapBackup)
                return nullptr;
        }
    } else if (!FActive && FMapBackup) {
        // A kept backup turns with the project, or it would come back crosswise.
        copy->FMapBackup = FMapBackup->createRotatedCopy(rotation);
        if (!copy->FMapBackup)
            return nullptr;
        // A backup that does not match the turned size is dropped rather than kept in conflict
        // with FSize.
        if (copy->FMapBackup->width() != copy->FSize.x || copy->FMapBackup->height() != copy->FSize.y)
            copy->FMapBackup.reset();
    }
    return copy;
}

void TPixelSelection::flip(TFlipMode flipMode)
{
    if (FActive) {
        FMap->flip(flipMode);
        // The flipped selection becomes the new backup, so a later restore does not bring back the
        // unflipped one.
        backup();
    } else if (FMapBackup) {
        FMapBackup->flip(flipMode);
    }
}

void TPixelSelection::setData(const TBooleanMap &map)
{
    // A map of another size is ignored, as is a call while there is no current map.
    if (!FMap || map.width() != FMap->width() || map.height() != FMap->height())
        return;
    FMap->assign(map);
    backup();
}

bool TPixelSelection::isEmpty() const
{
    // An inactive selection counts as empty even when it holds a backup.
    return !(FActive && FMap && !FMap->isEmpty());
}

void TPixelSelection::releaseMaps(bool keepBackup)
{
    FMap.reset();
    if (!keepBackup)
        FMapBackup.reset();
    // Cleared together with the current map, so that an active selection always has one.
    FActive = false;
}

void TPixelSelection::createMaps()
{
    if (!FMap) {
        FMap = std::make_unique<TBooleanMap>();
        // Starts at 0 x 0; updateMapSizes gives the real size right after.
        FMap->resize(0, 0, false);
    }
    if (!FMapBackup) {
        FMapBackup = std::make_unique<TBooleanMap>();
        FMapBackup->resize(0, 0, false);
    }
}

void TPixelSelection::updateMapSizes()
{
    if (!FActive)
        return;
    createMaps();
    const bool mapSized = FMap->resize(FSize.x, FSize.y, true);
    // Both results are taken before the test. If either map fails, both are released and the
    // selection goes inactive, so callers must look at FActive again before using the maps.
    const bool backupSized = FMapBackup->resize(FSize.x, FSize.y, true);
    if (!mapSized || !backupSized)
        releaseMaps(false);
}
