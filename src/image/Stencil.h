#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;

// The stencil colours of a project: one flag per palette index. Pixels whose colour is a stencil
// colour are protected; the mask derived from it selects every other pixel.
class TStencil {
public:
    // Length of the text form: one character per palette index.
    static constexpr int32_t textLength = 256;

    TStencil() = default;
    TStencil(const TStencil &) = delete;
    TStencil &operator=(const TStencil &) = delete;

    // Copies frameIndex, both flags and the table.
    void assign(const TStencil &other);
    void clear();
    void invert();
    bool getStencil(uint8_t index) const { return FTable[index]; }
    void setStencil(uint8_t index);
    void clearStencil(uint8_t index);
    TBoolArray8 getStencil() const { return FTable; }
    // Replaces the table; the enabled flag follows it, its validity flag is left as it is.
    void setStencil(const TBoolArray8 &data);
    bool isEmpty() const;
    // The cached "some flag is set"; with update, recomputed first when a change made it stale.
    bool isEnabled(bool update);

    // Clears the mask, then applyToMask over the whole frame.
    void applyToMask(TBooleanMap &mask, const TFrame &frame) const;
    // Within area (clipped to the frame) each mask bit becomes "the pixel's colour is not a
    // stencil colour"; bits outside the area stay.
    void applyToMask(TBooleanMap &mask, const TFrame &frame, const TRectangle &area) const;
    // Sets (select) or clears the flag of every index whose colour in the frame's palette lies
    // within tolerance (0..255 scale) of the colour at index start; tolerance <= 0 touches start
    // only. A start outside 0..255 changes nothing.
    void applyByTolerance(bool select, int32_t start, const TFrame &frame, int32_t tolerance);

    // 256 characters in index order, "1" for a stencil colour, "0" otherwise.
    QString toString() const;
    // Entry i from character i ("0" clears, "1" sets, anything else leaves it); entries past the
    // end of a shorter text keep their values, characters past 256 are ignored.
    void fromString(const QString &value);

    // Free for the owner's use; -1 at creation, copied by assign.
    int32_t frameIndex = -1;

private:
    TBoolArray8 FTable{};
    bool FEnabled = false;
    bool FEnabledFlagValid = false;
};

// The project's pixel selection: a map of the project's size in which a set bit means
// "selected", plus a backup map of the same size holding the state before the current change,
// so tools can show a changing selection and go back, and operations can undo it.
//
// While active both maps exist and have the size FSize. While inactive the selection map is gone;
// the backup may be kept so that switching the selection on again brings it back. Geometry
// changes (crop, cut, scale, rotate, flip) are applied to a kept backup too, so that what comes
// back lines up with the project's pixels.
class TPixelSelection {
public:
    TPixelSelection();
    ~TPixelSelection();
    TPixelSelection(const TPixelSelection &) = delete;
    TPixelSelection &operator=(const TPixelSelection &) = delete;

    bool active() const { return FActive; }
    // Switching on brings back a kept backup (else both maps cleared); switching off keeps the
    // backup only when the selection had a bit set.
    void setActive(bool value);
    TBooleanMap *map() const { return FMap.get(); }
    TBooleanMap *mapBackup() const { return FMapBackup.get(); }
    TPoint size() const { return FSize; }

    // Frees both maps and becomes inactive.
    void reset();
    // When active, clears both maps.
    void clear();
    // Becomes active with every bit of both maps set.
    void selectAll();
    // New project size; the maps keep their contents at the top-left.
    void resize(TPoint sizeToUse);
    // New project size with the selection scaled to it.
    void scale(TPoint sizeToUse);
    // New project size of sizeToUse, the old sourceArea placed at targetPos.
    void cut(const TRectangle &sourceArea, TPoint targetPos, TPoint sizeToUse);

    // Backup := selection (whole map).
    void backup();
    void backup(const TRectangle &area);
    // Selection := backup (whole map).
    void restoreBackup();
    void restoreBackup(const TRectangle &area);

    void crop(const TRectangle &area);
    // What crop would make of this selection, as a new object; null without the memory.
    std::unique_ptr<TPixelSelection> createCroppedCopy(const TRectangle &area) const;
    // Exchanges state, size and maps with other (both objects stay where they are).
    void swapContents(TPixelSelection &other) noexcept;
    // Nothing changes without the memory.
    void rotate(TRotationMode rotation);
    // What rotate would make of this selection, as a new object; null without the memory.
    std::unique_ptr<TPixelSelection> createRotatedCopy(TRotationMode rotation) const;
    void flip(TFlipMode flipMode);
    // Copies a map of the selection's size in and backs it up; a map of another size is ignored.
    // The selection must be active.
    void setData(const TBooleanMap &map);
    // False only when active with at least one bit set.
    bool isEmpty() const;

    void releaseMaps(bool keepBackup);
    // Creates each missing map (0 x 0).
    void createMaps();
    // When active: both maps to FSize keeping contents; a failure leaves the selection inactive
    // with both maps freed.
    void updateMapSizes();

private:
    bool FActive = false;
    std::unique_ptr<TBooleanMap> FMap;
    std::unique_ptr<TBooleanMap> FMapBackup;
    TPoint FSize;
};
