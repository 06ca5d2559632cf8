#pragma once

#include <cstdint>
#include <vector>

#include "core/Point.h"
#include "core/Rectangle.h"

// A rectangular grid of cells and the rules by which a position or a dragged rectangle snaps to
// it. The project's lock grid and the tile-map engine's tile grid are grids; tools snap to copies.
class TGrid {
public:
    TGrid() = default;
    TGrid(const TGrid &other) = default;
    TGrid &operator=(const TGrid &other) = default;
    virtual ~TGrid() = default;

    // Copies the five geometry fields only (a derived grid keeps its own switches).
    void assign(const TGrid &other);

    // The grid line at or before c (align + step * n); a c before the alignment line gives the
    // alignment line itself. Negative c are shifted by a whole number of steps first, so that
    // the line lies at or before c there too. A step below 1 answers c.
    static int32_t gridLine(int32_t align, int32_t step, int32_t c);

    // The four cell corners around the position (rows, then columns) and, with inbound, after
    // each corner the positions that align the object's right, right-bottom and bottom edges
    // with the cell's: 16 points with inbound, else 4.
    std::vector<TPoint> getSurroundingSnapPoints(TPoint position, int32_t objectWidth, int32_t objectHeight) const;
    TPoint getSnapPosition(TPoint position, int32_t objectWidth, int32_t objectHeight) const;
    // Only candidates inside a non-empty allowed area count; when none does, the position is
    // returned unchanged.
    TPoint getSnapPosition(TPoint position, const TRectangle &allowedArea, int32_t objectWidth,
                           int32_t objectHeight) const;
    // Snaps a drag from (x1, y1) to (x2, y2) so that the object drawn between them covers
    // whole cells (with inbound); autoEnlarge grows the end to the far edge of its cell.
    void snapRectangle(int32_t &x1, int32_t &y1, int32_t &x2, int32_t &y2, int32_t objectWidth, int32_t objectHeight,
                       bool autoEnlarge) const;
    // The cell containing the position (also for a position between 0 and the alignment line).
    TRectangle getRectangle(TPoint position) const;

    int32_t width() const { return FWidth; }
    void setWidth(int32_t value) { FWidth = value; }
    int32_t height() const { return FHeight; }
    void setHeight(int32_t value) { FHeight = value; }
    int32_t alignLeft() const { return FAlignLeft; }
    void setAlignLeft(int32_t value) { FAlignLeft = value; }
    int32_t alignTop() const { return FAlignTop; }
    void setAlignTop(int32_t value) { FAlignTop = value; }
    bool inbound() const { return FInbound; }
    void setInbound(bool value) { FInbound = value; }

protected:
    int32_t FWidth = 16;
    int32_t FHeight = 16;
    int32_t FAlignLeft = 0;
    int32_t FAlignTop = 0;
    bool FInbound = true;

private:
    // One axis of snapRectangle's inbound correction.
    static void correctAxis(int32_t c1, int32_t c2, int32_t &s1, int32_t &s2, int32_t align, int32_t step,
                            int32_t objectSize, bool autoEnlarge);
};
