#pragma once

#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;

// Frame utilities shared by several subsystems. Only the part that needs nothing above the image
// layer lives here.
class TFrameUtils {
public:
    TFrameUtils() = delete;

    // Sets the map's pixel wherever the two frames hold different indices within area (frame
    // coordinates); pixels already set stay set. The area is clipped to both frames and the map.
    static void recordDifferences(const TFrame &frame1, const TFrame &frame2, TBooleanMap &map, TRectangle area);
};
