#pragma once

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"

class TColorTable;
class TFrame;
class TBitmapStatistics;

// Computes a new order for the selected entries of a colour table, as a swap map: for each
// selected index in ascending order, the old index whose colour goes there; -1 for unselected
// indices. The caller applies it with TColorTable::applySwapMap.
class TColorSorter {
public:
    TColorSorter();
    virtual ~TColorSorter();
    TColorSorter(const TColorSorter &) = delete;
    TColorSorter &operator=(const TColorSorter &) = delete;

    virtual TIntArray8 sort(const TColorTable &colorTable) = 0;

    // Selects the flagged indices; none or a single one selects all 256 (sorting fewer than two
    // entries would do nothing).
    void applySelection(const TBoolArray8 &selection);
    const TBoolArray8 &selection() const { return FSelection; }
    // The position, within the ascending list of selected indices, of the perceptually nearest
    // colour to (r, g, b).
    int32_t getNearestColor(int32_t r, int32_t g, int32_t b, const TColorTable &colorTable) const;

protected:
    std::vector<int32_t> selectedIndices() const;
    // map[selected[k]] = order[k]; -1 elsewhere.
    static TIntArray8 makeSwapMap(const std::vector<int32_t> &selected, const std::vector<int32_t> &order);

    TBoolArray8 FSelection;
};

// A chain from white: each step takes the remaining colour nearest to the last one taken, and
// starts again from white after black.
class TColorSorterByColor : public TColorSorter {
public:
    TIntArray8 sort(const TColorTable &colorTable) override;
};

// Brightest first.
class TColorSorterByBrightness : public TColorSorter {
public:
    TIntArray8 sort(const TColorTable &colorTable) override;
};

// Hue ascending, then saturation ascending, then lightness descending; small differences count
// as equal.
class TColorSorterByHue : public TColorSorter {
public:
    TIntArray8 sort(const TColorTable &colorTable) override;
};

// Saturation ascending, then hue ascending, then lightness descending.
class TColorSorterBySaturation : public TColorSorter {
public:
    TIntArray8 sort(const TColorTable &colorTable) override;
};

// In the order the colours first occur in the frame, scanned row by row from the top left;
// indices that do not occur follow in ascending order. The frame is borrowed.
class TColorSorterByAppearance : public TColorSorter {
public:
    explicit TColorSorterByAppearance(const TFrame *colorFrame);
    TIntArray8 sort(const TColorTable &colorTable) override;

private:
    const TFrame *FColorFrame;
};

// Most used first. The statistics are borrowed.
class TColorSorterByPopularity : public TColorSorter {
public:
    explicit TColorSorterByPopularity(const TBitmapStatistics *bitmapStatistics);
    TIntArray8 sort(const TColorTable &colorTable) override;

private:
    const TBitmapStatistics *FBitmapStatistics;
};
