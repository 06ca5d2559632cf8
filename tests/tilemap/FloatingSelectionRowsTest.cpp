/*
 * Compares the masked row routines for filling, clearing and combining with the methods of TFrame
 * and TFramePlanes that do the same work. Two destinations start with identical random bytes, one
 * goes through each implementation, and afterwards they must match byte for byte, pixels outside
 * the mask included. The random data comes from fixed seeds, so a mismatch repeats on the next
 * run.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "tilemap/FloatingSelectionRows.h"

namespace {

// A linear congruential generator that relies on unsigned wrap-around. It returns the upper 16
// bits, 0 to 65535, because the low bits of such a generator repeat after short periods. The
// caller's state moves on with each call.
uint32_t nextRandom(uint32_t &state)
{
    state = state * 1103515245u + 12345u;
    return state >> 16;
}

// Stretches of set and clear pixels of random lengths (whole bytes of each among them), and
// random spare bits at the row ends, which must never count.
void fillMask(TBooleanMap &mask, uint32_t seed)
{
    // Rounded up to whole bytes: a width of 37 needs 5 bytes, which leaves 3 spare bits in each
    // row.
    std::vector<uint8_t> bits(size_t(mask.width() + 7) / 8);
    for (int32_t y = 0; y < mask.height(); ++y) {
        for (uint8_t &b : bits)
            b = uint8_t(nextRandom(seed));
        mask.setAsBits(0, y, mask.width(), bits.data());
        int32_t x = 0;
        while (x < mask.width()) {
            // Lengths run from 1 to 24 pixels, so a stretch can stay within one byte, cross a byte
            // border or cover whole bytes.
            const int32_t length = int32_t(nextRandom(seed) % 24) + 1;
            // About one stretch in three keeps the random bits set above, which mixes ragged bytes
            // with solid ones.
            if (nextRandom(seed) % 3 != 0)
                mask.fill(x, y, length, (nextRandom(seed) & 1) != 0);
            x += length;
        }
    }
}

// The seed is taken by value, so the caller's own does not move; callers increment it to get
// different content for each frame.
void fillFrame(TFrame &frame, uint32_t seed)
{
    for (int64_t i = 0; i < frame.Picture.size(); ++i)
        frame.Picture.Address()[i] = uint8_t(nextRandom(seed));
}

// Reads width * height bytes in one go, which relies on the rows lying next to each other without
// padding.
QByteArray pixelsOf(const TFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.Picture.Address()),
                      qsizetype(int64_t(frame.width()) * frame.height()));
}

// Mask sizes not a multiple of 8 and positions that cut the mask at every edge of the frame
// (left and top cuts go to the frame's own routines).
struct TPlacement {
    // x and y give the mask's top left corner in the destination frame and may be negative.
    int32_t maskWidth, maskHeight, x, y;
};

// For the 77 x 19 frames used below, {45, 12, 50, -3} loses its top three rows and the columns
// from 77 on, while {8, 2, 72, 18} keeps only 5 x 1 pixels.
const TPlacement placements[] = {
    {37, 9, 0, 0},   {37, 9, 3, 2},   {64, 5, 8, 1},    {45, 12, 30, 4}, {45, 12, 50, -3},
    {29, 7, -5, 1},  {29, 7, -8, -2}, {80, 20, -1, 0},  {1, 1, 10, 10},  {9, 3, 60, 14},
    {70, 18, 0, 0},  {16, 16, 56, 0}, {33, 4, 40, 15},  {8, 2, 72, 18},
};

TEST(FloatingSelectionRowsTest, MaskedFillMatchesTheFramesFill)
{
    uint32_t seed = 3;
    for (const TPlacement &p : placements) {
        SCOPED_TRACE(testing::Message() << p.maskWidth << "x" << p.maskHeight << " at " << p.x << "," << p.y);
        TBooleanMap mask;
        ASSERT_TRUE(mask.resize(p.maskWidth, p.maskHeight, false));
        fillMask(mask, ++seed);
        TFrame fast;
        ASSERT_TRUE(fast.resize(77, 19));
        fillFrame(fast, ++seed);
        TFrame plain;
        ASSERT_TRUE(plain.resize(77, 19));
        // Starting from equal bytes makes a write outside the mask show up as well as a missing
        // one.
        std::memcpy(plain.Picture.Address(), fast.Picture.Address(), size_t(77 * 19));
        fillFrameMasked(fast, mask, p.x, p.y, 0xA5);
        plain.fill(mask, p.x, p.y, 0xA5);
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(pixelsOf(fast).toHex(), pixelsOf(plain).toHex());
    }
}

TEST(FloatingSelectionRowsTest, MaskedClearAndCombineMatchThePlanes)
{
    const TPlaneTypeSet colorOnly{fctIndexedColor};
    const TPlaneTypeSet withAlpha{fctIndexedColor, fctAlpha};
    // Source and destination may each have an alpha plane or not, and all four pairs are tried
    // because the planes taking part differ.
    const struct {
        TPlaneTypeSet source, dest;
    } kinds[] = {{colorOnly, colorOnly}, {colorOnly, withAlpha}, {withAlpha, colorOnly}, {withAlpha, withAlpha}};
    uint32_t seed = 11;
    for (const auto &kind : kinds) {
        for (const TPlacement &p : placements) {
            SCOPED_TRACE(testing::Message() << "alpha " << kind.source.contains(fctAlpha) << kind.dest.contains(fctAlpha)
                                            << ", " << p.maskWidth << "x" << p.maskHeight << " at " << p.x << ","
                                            << p.y);
            TBooleanMap mask;
            ASSERT_TRUE(mask.resize(p.maskWidth, p.maskHeight, false));
            fillMask(mask, ++seed);
            TFramePlanes source(false);
            ASSERT_TRUE(source.setDimensions(kind.source, p.maskWidth, p.maskHeight, 1));
            TFramePlanes fast(false);
            TFramePlanes plain(false);
            // The destination has two frames and only the second is used, while the source has
            // one, so swapped frame indices could not go unnoticed.
            ASSERT_TRUE(fast.setDimensions(kind.dest, 77, 19, 2));
            ASSERT_TRUE(plain.setDimensions(kind.dest, 77, 19, 2));
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                // getFrame gives null for a plane outside the set, so the missing alpha plane is
                // skipped here and in the comparisons below.
                if (TFrame *frame = source.getFrame(plane, 1))
                    fillFrame(*frame, ++seed);
                if (TFrame *frame = fast.getFrame(plane, 2)) {
                    fillFrame(*frame, ++seed);
                    std::memcpy(plain.getFrame(plane, 2)->Picture.Address(), frame->Picture.Address(),
                                size_t(77 * 19));
                }
            }
            combineFramePlanesMasked(source, 1, mask, fast, 2, p.x, p.y);
            source.combine(1, &mask, plain, 2, p.x, p.y);
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                if (fast.getFrame(plane, 2))
                    EXPECT_EQ(pixelsOf(*fast.getFrame(plane, 2)).toHex(), pixelsOf(*plain.getFrame(plane, 2)).toHex())
                        << "combine, plane " << int(plane);

            // The clear works on the result of the combine. Both sides still hold the same bytes
            // if the comparison above passed, so no refill is needed.
            clearFramePlanesMasked(fast, 2, mask, TPoint(p.x, p.y), 7);
            plain.clearFrame(2, mask, TPoint(p.x, p.y), 7);
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                if (fast.getFrame(plane, 2))
                    EXPECT_EQ(pixelsOf(*fast.getFrame(plane, 2)).toHex(), pixelsOf(*plain.getFrame(plane, 2)).toHex())
                        << "clear, plane " << int(plane);
        }
    }
}

} // namespace
