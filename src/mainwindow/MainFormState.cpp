/*
 * Stateless calculations for the main window, each working only from its parameters. Placing a
 * tool window is the one with several steps: it scales in the old area's coordinates first and
 * adds the area's move last.
 */
#include "mainwindow/MainFormState.h"

#include <cmath>

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int32_t roundHalfAway(double value)
{
    return int32_t(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

} // namespace

QString memoryUsageText(int64_t availableBytes)
{
    return QString::number(availableBytes / 1000000) + QStringLiteral(" MB free");
}

bool isMemoryLow(const TPhysicalMemoryStatus &status)
{
    // A reading with no usable total or a negative available amount counts as not low.
    if (status.total <= 0 || status.available < 0)
        return false;
    return status.available < int64_t(double(status.total) * 0.05);
}

TRectangle adaptToolWindowPosition(const TRectangle &oldArea, const TRectangle &newArea, const TRectangle &window,
                                   bool floating)
{
    if (oldArea.isEmpty() || newArea.isEmpty())
        return window;
    const int32_t shiftX = newArea.left - oldArea.left;
    const int32_t shiftY = newArea.top - oldArea.top;
    const double scaleX = double(newArea.width) / oldArea.width;
    const double scaleY = double(newArea.height) / oldArea.height;
    TRectangle result = window;
    const int32_t oldRight = oldArea.left + oldArea.width;
    const int32_t oldBottom = oldArea.top + oldArea.height;
    if (newArea.width != oldArea.width) {
        if (window.left > oldRight) {
            // The shift is taken out because the floating step adds it again: when the area goes
            // from left 0, width 1000 to left 100, width 500, a window at 1020 gets 520, then 620
            // if floating, still 20 past the edge.
            result.left = newArea.left + newArea.width + (window.left - oldRight) - shiftX;
        } else if (window.overlapsWith(oldArea)) {
            if (window.left + window.width > oldArea.left)
                result.left = oldArea.left + roundHalfAway((window.left - oldArea.left) * scaleX);
            result.width = roundHalfAway(window.width * scaleX);
        }
    }
    // Tests the original window, so the horizontal result cannot change which vertical case
    // applies.
    if (newArea.height != oldArea.height) {
        if (window.top > oldBottom) {
            result.top = newArea.top + newArea.height + (window.top - oldBottom) - shiftY;
        } else if (window.overlapsWith(oldArea)) {
            if (window.top + window.height > oldArea.top)
                result.top = oldArea.top + roundHalfAway((window.top - oldArea.top) * scaleY);
            result.height = roundHalfAway(window.height * scaleY);
        }
    }
    if (floating) {
        result.left += shiftX;
        result.top += shiftY;
    }
    return result;
}

int32_t frameDelayAsFps(int32_t delay)
{
    if (delay <= 0)
        return 100;
    // Both divisions truncate: a delay of 16 gives 62500, then 62, and a delay above 1000 gives 0.
    return (1000000 / delay) / 1000;
}
