#pragma once

// The pixels a test reads off a project's active colour frame, and the pixels straight segments
// through a list of corners cover, as "x,y" texts in row order: two lists a failure shows side by
// side.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

inline TFrame &activeColorFrame(TProject &project)
{
    TProjectLayer &layer = *project.getLayerStack().getActiveLayer();
    return *layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex());
}

// The pixels of the colour in the active frame.
inline QStringList pixelsOf(TProject &project, uint8_t ink)
{
    QStringList found;
    const TFrame &frame = activeColorFrame(project);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            if (frame.getPixel(x, y) == ink)
                found << QStringLiteral("%1,%2").arg(x).arg(y);
    return found;
}

// The pixels of the straight segments of a chain, each pixel once.
inline QStringList segmentPixels(const std::vector<TPoint> &corners)
{
    std::set<std::pair<int32_t, int32_t>> rowOrdered;
    for (size_t i = 1; i < corners.size(); ++i) {
        const TPoint a = corners[i - 1];
        const TPoint b = corners[i];
        const int32_t steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int32_t k = 0; k <= steps; ++k)
            rowOrdered.emplace(a.y + (b.y - a.y) * k / std::max(steps, 1), a.x + (b.x - a.x) * k / std::max(steps, 1));
    }
    QStringList pixels;
    for (const auto &[y, x] : rowOrdered)
        pixels << QStringLiteral("%1,%2").arg(x).arg(y);
    return pixels;
}
