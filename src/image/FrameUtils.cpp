#include "image/FrameUtils.h"

#include <cstring>

#include "core/BooleanMap.h"
#include "image/Frame.h"

void TFrameUtils::recordDifferences(const TFrame &frame1, const TFrame &frame2, TBooleanMap &map, TRectangle area)
{
    // Clipping to the second frame and the map too keeps frames of other sizes from being read
    // past their ends.
    area.clip(frame1.getRectangle());
    area.clip(frame2.getRectangle());
    area.clip(map.getSize());
    if (area.isEmpty())
        return;
    const uint8_t *pixels1 = frame1.Picture.Address();
    const uint8_t *pixels2 = frame2.Picture.Address();
    if (!pixels1 || !pixels2)
        return;
    const size_t width = size_t(area.width);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        const uint8_t *row1 = pixels1 + int64_t(y) * frame1.width() + area.left;
        const uint8_t *row2 = pixels2 + int64_t(y) * frame2.width() + area.left;
        if (std::memcmp(row1, row2, width) == 0)
            continue;
        // Runs of differing pixels are set a run at a time; equal stretches are skipped a word
        // at a time.
        size_t i = 0;
        while (i < width) {
            if (i + 8 <= width) {
                uint64_t a;
                uint64_t b;
                std::memcpy(&a, row1 + i, 8);
                std::memcpy(&b, row2 + i, 8);
                if (a == b) {
                    i += 8;
                    continue;
                }
            }
            if (row1[i] == row2[i]) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < width && row1[i] != row2[i])
                ++i;
            map.fill(area.left + int32_t(start), y, int32_t(i - start), true);
        }
    }
}
