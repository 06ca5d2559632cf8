/*
 * Registration fills and filters the lists of borrowed window pointers, and arranging then turns a
 * target area into column widths and stacks each column's windows over its full height. When the
 * registered columns are all empty, arranging first sorts the windows into columns by where they
 * currently stand. The lists outlive the call, so a later arrangement reuses the same columns
 * until windows are registered again. Snapping takes its own window list and ignores the
 * registered ones. It moves and resizes in several passes, then brings windows that still
 * overshoot back into the main window's work area.
 */
#include "mainwindow/ui/WindowArranger.h"

#include "core/ui/ToolingForm.h"

#include <algorithm>

namespace {

void filterWindows(std::vector<TToolingForm *> &list, bool ignorePinned)
{
    // Null entries are dropped here, so the code after registration can dereference every listed
    // window. The order of the remaining ones is kept.
    std::erase_if(list, [ignorePinned](TToolingForm *window) {
        return !window || !window->isVisible() || (ignorePinned && window->pinnedWindow());
    });
}

int32_t columnWidth(const std::vector<TToolingForm *> &column, int32_t proposed)
{
    // The widest minimum width wins over the proposal, which may even be negative for the middle
    // column. An empty column simply gets the proposal back.
    int32_t width = proposed;
    for (TToolingForm *window : column)
        width = std::max(width, int32_t(window->minimumWidth()));
    return width;
}

} // namespace

void TWindowArranger::registerWindows(const std::vector<TToolingForm *> &left,
                                      const std::vector<TToolingForm *> &middle,
                                      const std::vector<TToolingForm *> &right, bool ignorePinned)
{
    FLeftWindowList = left;
    FMiddleWindowList = middle;
    FRightWindowList = right;
    FAllWindowList.clear();
    for (const auto *column : {&FLeftWindowList, &FMiddleWindowList, &FRightWindowList})
        FAllWindowList.insert(FAllWindowList.end(), column->begin(), column->end());
    // All four lists pass the same test, so the joined list keeps matching the three columns.
    for (auto *list : {&FLeftWindowList, &FMiddleWindowList, &FRightWindowList, &FAllWindowList})
        filterWindows(*list, ignorePinned);
}

void TWindowArranger::registerWindows(const std::vector<TToolingForm *> &windows, bool ignorePinned)
{
    // Empty columns are what tells arrangeWindows to sort the windows into columns itself.
    FLeftWindowList.clear();
    FMiddleWindowList.clear();
    FRightWindowList.clear();
    FAllWindowList = windows;
    filterWindows(FAllWindowList, ignorePinned);
    // Sorting by top edge here makes each column stack its windows in their present vertical
    // order, because arrangeWindows appends them in list order. Windows at the same height keep
    // the caller's order.
    std::stable_sort(FAllWindowList.begin(), FAllWindowList.end(),
                     [](const TToolingForm *a, const TToolingForm *b) { return a->y() < b->y(); });
}

void TWindowArranger::arrangeWindows(const TRectangle &targetAreaAtScreen)
{
    FTargetAreaAtScreen = targetAreaAtScreen;
    const int32_t X = targetAreaAtScreen.left;
    const int32_t W = targetAreaAtScreen.width;
    if (FLeftWindowList.empty() && FMiddleWindowList.empty() && FRightWindowList.empty()) {
        for (TToolingForm *window : FAllWindowList) {
            // A window outside the target area joins no column and therefore keeps its place.
            if (!window->getPosition().overlapsWith(targetAreaAtScreen))
                continue;
            // With X = 0 and W = 1000, a window starting left of 100 goes left, and one whose
            // centre lies beyond 800 goes right. The left test comes first, so a wide window
            // starting at 50 is a left one wherever its centre is.
            if (window->x() < X + W / 10)
                FLeftWindowList.push_back(window);
            else if (window->x() + window->width() / 2 > X + W - W / 5)
                FRightWindowList.push_back(window);
            else
                FMiddleWindowList.push_back(window);
        }
    }
    // A fifth of the area, capped: 200 for a width of 1000, 350 for a width of 2000.
    const int32_t sideWidth = std::min(W / 5, 350);
    int32_t R = columnWidth(FRightWindowList, sideWidth);
    int32_t L = columnWidth(FLeftWindowList, sideWidth);
    int32_t M = columnWidth(FMiddleWindowList, W - R - L);
    // An empty column hands its width to a neighbour. The middle is checked last because it may
    // have to pass on what the sides gave it: with W = 1000 and only left windows, M grows from
    // 600 to 800 and L then takes all 1000.
    if (FRightWindowList.empty()) {
        M += R;
        R = 0;
    }
    if (FLeftWindowList.empty()) {
        M += L;
        L = 0;
    }
    if (FMiddleWindowList.empty()) {
        L += M;
        M = 0;
    }
    if (!FRightWindowList.empty())
        layoutColumn(FRightWindowList, X + L + M, R);
    if (!FMiddleWindowList.empty())
        layoutColumn(FMiddleWindowList, X + L, M);
    if (!FLeftWindowList.empty())
        layoutColumn(FLeftWindowList, X, L);
}

void TWindowArranger::layoutColumn(const std::vector<TToolingForm *> &column, int32_t x, int32_t width)
{
    const int32_t Y = FTargetAreaAtScreen.top;
    const int32_t H = FTargetAreaAtScreen.height;
    const int32_t n = int32_t(column.size());
    // The column must not be empty, since its size is the divisor.
    const int32_t share = H / n;
    std::vector<int32_t> preferred(column.size(), 0);
    int32_t rest = H;
    int32_t fixedCount = 0;
    for (size_t i = 0; i < column.size(); ++i) {
        // A result above zero is a fixed height; any other leaves the window to share what
        // remains.
        preferred[i] = column[i]->getPreferredHeight(share);
        if (preferred[i] > 0) {
            rest -= preferred[i];
            ++fixedCount;
        }
    }
    // With H = 900, three windows and one fixed at 200, the other two get 350 each. The test
    // avoids dividing by zero when all are fixed.
    const int32_t flexible = fixedCount < n ? rest / (n - fixedCount) : 0;
    std::vector<TRectangle> places;
    int32_t y = Y;
    for (size_t i = 0; i < column.size(); ++i) {
        int32_t h;
        // The last window takes whatever is left, even against its preferred height, so the column
        // ends at the bottom edge: 100 over three flexible windows gives 33, 33 and 34.
        if (i + 1 == column.size())
            h = Y + H - y;
        else if (preferred[i] > 0)
            h = preferred[i];
        else
            h = flexible;
        places.push_back(TRectangle::fromValues(x, y, width, h));
        y += h;
    }
    for (size_t i = 0; i < column.size(); ++i)
        column[i]->setGeometry(places[i].left, places[i].top, places[i].width, places[i].height);
}

void TWindowArranger::autoSnapWindows(const std::vector<TToolingForm *> &windowsToSnap)
{
    using S = TBaseForm::TFormSides;
    TToolingForm *largest = nullptr;
    int64_t largestArea = -1;
    for (TToolingForm *window : windowsToSnap) {
        window->setPosition(window->getSnapPosOnMove(window->getPosition(), S{TBaseForm::fsBottom, TBaseForm::fsRight},
                                                     FMainWindow));
        // Measured after the snap above, in 64 bits so that the product cannot overflow. The first
        // of equally large windows wins.
        const int64_t area = int64_t(window->width()) * window->height();
        if (area > largestArea) {
            largestArea = area;
            largest = window;
        }
    }
    // The largest window now serves as the reference for the others; it is null only for an empty
    // list, when this loop does not run.
    for (TToolingForm *window : windowsToSnap)
        window->setPosition(window->getSnapPosOnMove(window->getPosition(), S{TBaseForm::fsRight}, largest));
    for (TToolingForm *window : windowsToSnap)
        window->setPosition(window->getSnapPosOnSizing(window->getPosition(), S{TBaseForm::fsBottom}, FMainWindow));
    for (TToolingForm *window : windowsToSnap)
        window->setPosition(window->getSnapPosOnSizing(window->getPosition(), S{TBaseForm::fsBottom, TBaseForm::fsRight},
                                                       FMainWindow));
    for (TToolingForm *window : windowsToSnap)
        window->setPosition(window->getSnapPosOnSizing(window->getPosition(), S{TBaseForm::fsBottom, TBaseForm::fsRight}));
    // This has to come last, as each pass above may change positions and sizes again.
    keepInsideWorkArea(windowsToSnap);
}

void TWindowArranger::keepInsideWorkArea(const std::vector<TToolingForm *> &windows)
{
    if (!FMainWindow)
        return;
    // The work area's inner lines, where the main window's snap areas lie.
    const TRectangle leftLine = FMainWindow->getSnapToArea(TBaseForm::fsRight);
    // The side names are mirrored: the right line is asked for with fsLeft and the top line with
    // fsBottom.
    const TRectangle rightLine = FMainWindow->getSnapToArea(TBaseForm::fsLeft);
    const TRectangle topLine = FMainWindow->getSnapToArea(TBaseForm::fsBottom);
    const TRectangle bottomLine = FMainWindow->getSnapToArea(TBaseForm::fsTop);
    // Without all four lines there is no complete limit, so no window is touched.
    if (leftLine.isEmpty() || rightLine.isEmpty() || topLine.isEmpty() || bottomLine.isEmpty())
        return;
    const int32_t innerLeft = leftLine.left;
    const int32_t innerRight = rightLine.left;
    const int32_t innerTop = topLine.top;
    const int32_t innerBottom = bottomLine.top;
    // A window its minimum size keeps larger than the place the scaling gave it reaches past the
    // work area by more than the snap distance, and stays so at every later change: it is
    // narrowed to the work area where it can be and moved back into it where it cannot. The
    // line between it and the windows before it moves with it: the windows beside it give up
    // that room, the windows that started on that line with it widen.
    for (TToolingForm *window : windows) {
        const TRectangle before = window->getPosition();
        TRectangle r = before;
        if (r.left + r.width - 1 > innerRight)
            r.width = std::max(innerRight - r.left + 1, 1);
        if (r.top + r.height - 1 > innerBottom)
            r.height = std::max(innerBottom - r.top + 1, 1);
        if (r.width != before.width || r.height != before.height) {
            window->setPosition(r);
            // The position is read back because the window may not have accepted the smaller size.
            // With innerRight 999, a window at 900 that is 200 wide is asked to be 100 wide; if it
            // stays at 150, it is moved to 850 below.
            r = window->getPosition();
        }
        // The lower bound keeps a window wider than the work area at its left line.
        if (r.left + r.width - 1 > innerRight)
            r.left = std::max(innerRight - r.width + 1, innerLeft);
        if (r.top + r.height - 1 > innerBottom)
            r.top = std::max(innerBottom - r.height + 1, innerTop);
        // A window that was only narrowed moved no shared line, so its neighbours stay as they
        // are.
        if (r.left == before.left && r.top == before.top)
            continue;
        window->setPosition(r);
        for (TToolingForm *other : windows) {
            if (other == window)
                continue;
            TRectangle o = other->getPosition();
            const bool besideVertically = o.top < r.top + r.height && r.top < o.top + o.height;
            const bool besideHorizontally = o.left < r.left + r.width && r.left < o.left + o.width;
            if (r.left < before.left) {
                // This window began on the same line, so it follows: from 900 and 100 wide to 850
                // and 150 wide, its right edge unmoved.
                if (o.left == before.left) {
                    o.width += o.left - r.left;
                    o.left = r.left;
                } else if (o.left < r.left && o.left + o.width > r.left &&
                           (o.left + o.width == before.left || besideVertically)) {
                    // A window that ended on the old line is cut back even when it stands at
                    // another height, which keeps the line straight; others are cut only when they
                    // stand beside the moved window.
                    o.width = r.left - o.left;
                }
            }
            // The same adjustment for a line that moved up, with heights in place of widths.
            if (r.top < before.top) {
                if (o.top == before.top) {
                    o.height += o.top - r.top;
                    o.top = r.top;
                } else if (o.top < r.top && o.top + o.height > r.top &&
                           (o.top + o.height == before.top || besideHorizontally)) {
                    o.height = r.top - o.top;
                }
            }
            if (!(o == other->getPosition()))
                other->setPosition(o);
        }
    }
}
