#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rectangle.h"

// The areas that must be redrawn or re-rendered, in insertion order. With autoJoin on (the
// default) add() skips a rectangle that an entry already covers; trim, joinNeighbours and
// optimize reduce the list to fewer, larger entries.
class TRectangleList {
public:
    // One cell of the grid that optimize() rebuilds the list from.
    struct TCoverageSlot {
        TRectangle area;
        bool covered = false;
    };
    // Rows, then cells.
    using TCoverageGrid = std::vector<std::vector<TCoverageSlot>>;

    TRectangleList() = default;

    // A new list (autoJoin on) filled by assign().
    std::unique_ptr<TRectangleList> clone() const;
    // Clears, then adds every entry of list in order.
    void assign(const TRectangleList &list);
    void append(const TRectangleList &list);
    void append(const TRectangleArray &list);

    // Empty rectangles are never added; with autoJoin on, neither are covered ones.
    void add(const TRectangle &rect);
    // Throws std::out_of_range for an index outside 0 .. count - 1.
    TRectangle get(int32_t idx) const;
    void overwrite(int32_t idx, const TRectangle &newRect);
    // Removes the entry; an index outside the list is ignored.
    void Delete(int32_t idx);
    void clear() { FList.clear(); }
    bool isEmpty() const { return FList.empty(); }
    // The first entry, removed from the list; throws std::out_of_range when the list is empty.
    TRectangle pop();

    int32_t count() const { return static_cast<int32_t>(FList.size()); }
    bool autoJoin() const { return FAutoJoin; }
    void setAutoJoin(bool value) { FAutoJoin = value; }

    bool isCovering(const TRectangle &rectangle) const;
    // The bounding box of all entries; emptyRectangleValue for an empty list.
    TRectangle getOverallArea() const;
    // Clips every non-empty entry; entries that become empty stay.
    void clip(const TRectangle &rectangle);
    // Grows every entry by borderSize on each side.
    void increase(int32_t borderSize);
    // Adds the parts of rectangleToCutFrom outside rectangleToCut (they may overlap in the
    // corners); nothing when the two do not overlap.
    void addCutOut(const TRectangle &rectangleToCutFrom, const TRectangle &rectangleToCut);
    // Removes empty entries and entries covered by another one (of two equal ones, the earlier).
    void trim();
    // Merges entries that share a whole edge.
    void joinNeighbours();
    // Rebuilds the list as horizontal runs over the coverage grid of its entries.
    void optimize();

private:
    // Appends the run to the first entry it can attach to, else adds it.
    static void attachOrAdd(TRectangleList &list, const TRectangle &run);
    TCoverageGrid createCoverageGrid() const;
    void checkIndex(int32_t idx) const;

    std::vector<TRectangle> FList;
    bool FAutoJoin = true;
};
