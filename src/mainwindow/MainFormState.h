#pragma once

#include <QString>

#include <cstdint>

#include "core/Memory.h"
#include "core/Rectangle.h"

// Small pieces of the main window's bookkeeping that hold no widgets.

// The free-memory panel's text: the available physical memory in millions of bytes.
QString memoryUsageText(int64_t availableBytes);
// Less than 5% of the physical memory is available.
bool isMemoryLow(const TPhysicalMemoryStatus &status);

// Where a tool window goes when the work area moves or changes size: a window right of the old
// area keeps its distance to the right edge, one overlapping it is scaled with it, and a floating
// window follows the area's move. Nothing changes when either area is empty.
TRectangle adaptToolWindowPosition(const TRectangle &oldArea, const TRectangle &newArea, const TRectangle &window,
                                   bool floating);

// The frame-delay box in frames per second: 1,000,000 div delay div 1000, and 100 for a delay of 0.
int32_t frameDelayAsFps(int32_t delay);
