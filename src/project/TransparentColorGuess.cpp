/*
 * Takes a majority vote over the frames: each frame found in the indexed-colour plane contributes
 * its own background guess, counted per palette index.
 */
#include "project/TransparentColorGuess.h"

#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <array>

int32_t guessTransparentColorOf(const TFramePlanes &planes)
{
    std::array<int32_t, 256> counts{};
    if (const TFrameContainer *plane = planes.getPlane(fctIndexedColor))
        for (int32_t i = 1; i <= planes.getFrameCount(); ++i)
            if (const TFrame *frame = plane->getFrame(i)) {
                const int32_t guess = frame->guessBackgroundColor();
                if (guess >= 0 && guess < 256)
                    ++counts[static_cast<size_t>(guess)];
            }
    int32_t result = -1;
    int32_t best = 0;
    // The strict comparison lets the lowest index win a tie: three votes each for 4 and 9 give 4.
    for (int32_t i = 0; i < 256; ++i)
        if (counts[static_cast<size_t>(i)] > best) {
            best = counts[static_cast<size_t>(i)];
            result = i;
        }
    return result;
}
