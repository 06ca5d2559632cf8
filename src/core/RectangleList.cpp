/*
 * Keeps a list of pixel areas and reduces it to fewer, larger ones. Areas enter through add, which
 * filters them, except in addCutOut and overwrite, which write to the vector directly. Because
 * clip and overwrite can leave empty entries behind, the reducing methods have to cope with them.
 * trim drops redundant entries, joinNeighbours merges entries that touch, and optimize trims
 * first, then marks the covered cells of a grid and rebuilds the list from them. The last two
 * collect their result in a separate list before assigning it back.
 */
#include "core/RectangleList.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::unique_ptr<TRectangleList> TRectangleList::clone() const
{
    // The entries pass through add of a list with autoJoin on, so the copy can hold fewer entries
    // than the source, and the source's own autoJoin setting is not carried over.
    auto result = std::make_unique<TRectangleList>();
    result->assign(*this);
    return result;
}

void TRectangleList::assign(const TRectangleList &list)
{
    // Assigning a list to itself must not empty it.
    if (&list == this)
        return;
    // autoJoin of this list is left as it was and decides whether covered entries are filtered
    // while appending.
    clear();
    append(list);
}

void TRectangleList::append(const TRectangleList &list)
{
    // By index and up to the first count, so that appending a list to itself is safe.
    const size_t n = list.FList.size();
    // Each entry is copied first, so the argument of add does not refer to storage that a
    // self-append may reallocate.
    for (size_t i = 0; i < n; ++i)
        add(TRectangle(list.FList[i]));
}

void TRectangleList::append(const TRectangleArray &list)
{
    for (const TRectangle &rect : list)
        add(rect);
}

void TRectangleList::add(const TRectangle &rect)
{
    if (rect.isEmpty())
        return;
    // Only the new area is tested. Older entries that it covers stay in the list until trim runs.
    if (FAutoJoin && isCovering(rect))
        return;
    FList.push_back(rect);
}

void TRectangleList::checkIndex(int32_t idx) const
{
    // Must run before the index is cast to size_t, where a negative value would turn into a huge
    // one.
    if (idx < 0 || idx >= count())
        throw std::out_of_range("Rectangle list index out of range (" + std::to_string(idx) + ")");
}

TRectangle TRectangleList::get(int32_t idx) const
{
    checkIndex(idx);
    return FList[static_cast<size_t>(idx)];
}

void TRectangleList::overwrite(int32_t idx, const TRectangle &newRect)
{
    checkIndex(idx);
    // Stored without the tests of add, so an empty or already covered area can enter the list
    // here.
    FList[static_cast<size_t>(idx)] = newRect;
}

void TRectangleList::Delete(int32_t idx)
{
    if (idx < 0 || idx >= count())
        return;
    FList.erase(FList.begin() + idx);
}

TRectangle TRectangleList::pop()
{
    // get throws on an empty list before anything is removed. It returns a copy, which stays valid
    // when Delete shifts the remaining entries.
    const TRectangle result = get(0);
    Delete(0);
    return result;
}

bool TRectangleList::isCovering(const TRectangle &rectangle) const
{
    // One entry has to cover the area alone: (0, 0, 5, 10) and (5, 0, 5, 10) together do not count
    // as covering (0, 0, 10, 10).
    return std::any_of(FList.begin(), FList.end(),
                       [&](const TRectangle &entry) { return entry.isCovering(rectangle); });
}

TRectangle TRectangleList::getOverallArea() const
{
    if (FList.empty())
        return emptyRectangleValue;
    // The first entry may be empty; include then replaces it with the first non-empty one that
    // follows.
    TRectangle result = FList.front();
    for (size_t i = 1; i < FList.size(); ++i)
        result.include(FList[i]);
    return result;
}

void TRectangleList::clip(const TRectangle &rectangle)
{
    // Entries clipped to nothing are not erased, so indexes held by a caller still match; trim
    // removes them.
    for (TRectangle &entry : FList)
        if (!entry.isEmpty())
            entry.clip(rectangle);
}

void TRectangleList::increase(int32_t borderSize)
{
    // This overload of increase has no test for emptiness, so an entry of width 0 becomes 2 wide
    // with a border of 1. Grown entries may overlap, and nothing is merged here.
    for (TRectangle &entry : FList)
        entry.increase(borderSize);
}

void TRectangleList::addCutOut(const TRectangle &rectangleToCutFrom, const TRectangle &rectangleToCut)
{
    const TRectangle &f = rectangleToCutFrom;
    const TRectangle &c = rectangleToCut;
    // Past this test both areas are non-empty, so the inclusive edges below are real positions.
    if (!f.overlapsWith(c))
        return;
    const int32_t fRight = f.getRight();
    const int32_t fBottom = f.getBottom();
    const int32_t cRight = c.getRight();
    const int32_t cBottom = c.getBottom();
    // Pieces go in directly: they overlap in the corners, and autoJoin would only test coverage.
    if (f.top < c.top)
        FList.push_back(TRectangle::fromValues(f.left, f.top, f.width, c.top - f.top));
    if (f.left < c.left)
        FList.push_back(TRectangle::fromValues(f.left, f.top, c.left - f.left, f.height));
    if (cBottom < fBottom)
        FList.push_back(TRectangle::fromValues(f.left, cBottom + 1, f.width, fBottom - cBottom));
    if (cRight < fRight)
        FList.push_back(TRectangle::fromValues(cRight + 1, f.top, fRight - cRight, f.height));
}

void TRectangleList::trim()
{
    size_t i = 0;
    while (i < FList.size()) {
        // A copy, because erasing a later entry may happen while p is still being compared.
        const TRectangle p = FList[i];
        bool remove = p.isEmpty();
        // Looking only at later entries is enough, since each earlier survivor was already
        // compared with this one. After an erase, i or j stays put because the next entry has
        // moved into that place.
        size_t j = i + 1;
        while (!remove && j < FList.size()) {
            if (FList[j].isCovering(p))
                remove = true;
            else if (p.isCovering(FList[j]))
                FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(j));
            else
                ++j;
        }
        if (remove)
            FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void TRectangleList::attachOrAdd(TRectangleList &list, const TRectangle &run)
{
    for (TRectangle &entry : list.FList) {
        // canAttach guarantees a full shared edge, so the bounding box made by include contains no
        // pixel outside the two areas. The grown entry is not compared with the others again.
        if (entry.canAttach(run)) {
            entry.include(run);
            return;
        }
    }
    list.add(run);
}

void TRectangleList::joinNeighbours()
{
    TRectangleList joined;
    // A single pass, so the order matters: from (0, 0, 5, 5), (10, 0, 5, 5) and (5, 0, 5, 5) the
    // third extends the first to (0, 0, 10, 5), and the second remains separate although they now
    // touch. Another call would join them.
    for (const TRectangle &entry : FList)
        attachOrAdd(joined, entry);
    assign(joined);
    trim();
}

TRectangleList::TCoverageGrid TRectangleList::createCoverageGrid() const
{
    TCoverageGrid grid;
    if (FList.empty())
        return grid;

    // The distinct edges of the entries become the grid lines. For (0, 0, 4, 4) and (2, 0, 4, 4)
    // the columns start at 0, 2 and 4 and end at 6, giving one row of three cells.
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
    for (const TRectangle &entry : FList) {
        if (entry.isEmpty())
            continue;
        xs.push_back(entry.left);
        xs.push_back(int32_t(entry.left + entry.width));
        ys.push_back(entry.top);
        ys.push_back(int32_t(entry.top + entry.height));
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // Fewer than two lines on an axis enclose no cell, as when each entry is empty.
    if (xs.size() < 2 || ys.size() < 2)
        return grid;

    grid.resize(ys.size() - 1);
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        grid[j].resize(xs.size() - 1);
        for (size_t k = 0; k + 1 < xs.size(); ++k)
            grid[j][k].area = TRectangle::fromValues(xs[k], ys[j], xs[k + 1] - xs[k], ys[j + 1] - ys[j]);
    }

    // Every entry edge is a grid line, so a cell lies either wholly inside an entry or wholly
    // outside it: a cell with a corner in an entry is exactly a cell between that entry's grid
    // lines. Marking those ranges gives the corner test's answer without testing every cell
    // against every entry.
    const auto indexOf = [](const std::vector<int32_t> &positions, int32_t value) {
        // lower_bound finds the exact line, because the edges of each non-empty entry were put
        // into the sorted positions above.
        return static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), value) -
                                   positions.begin());
    };
    for (const TRectangle &entry : FList) {
        if (entry.isEmpty())
            continue;
        const int32_t right = int32_t(entry.left + entry.width);
        const int32_t bottom = int32_t(entry.top + entry.height);
        // An entry whose edge wraps past the 32-bit range contains no point.
        if (right <= entry.left || bottom <= entry.top)
            continue;
        const size_t k0 = indexOf(xs, entry.left);
        const size_t k1 = indexOf(xs, right);
        const size_t j0 = indexOf(ys, entry.top);
        const size_t j1 = indexOf(ys, bottom);
        // The end lines are exclusive: the cell that starts at the entry's right or bottom edge is
        // already outside.
        for (size_t j = j0; j < j1; ++j)
            for (size_t k = k0; k < k1; ++k)
                grid[j][k].covered = true;
    }
    return grid;
}

void TRectangleList::optimize()
{
    // Removing covered entries first keeps needless lines out of the grid.
    trim();
    const TCoverageGrid grid = createCoverageGrid();
    if (grid.empty())
        return;

    TRectangleList runs;
    for (const std::vector<TCoverageSlot> &row : grid) {
        // Starts empty, so the first covered cell replaces it and the following ones widen it.
        TRectangle run;
        for (const TCoverageSlot &cell : row) {
            if (cell.covered) {
                run.include(cell.area);
            } else if (!run.isEmpty()) {
                // A run closed by a gap can extend an entry from the row above if the columns
                // match. From (0, 0, 2, 4) and (6, 0, 2, 2) the first row gives (0, 0, 2, 2) and
                // (6, 0, 2, 2), and the second row extends the former back to (0, 0, 2, 4).
                attachOrAdd(runs, run);
                run.setEmpty();
            }
        }
        // A run reaching the row's end is added as it is, without looking for an entry to extend.
        if (!run.isEmpty())
            runs.add(run);
    }
    assign(runs);
}
