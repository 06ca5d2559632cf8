/*
 * Checks the conversion of a 32-bit cursor picture into an AND mask, an XOR mask and a hot spot.
 * Pixels are first sorted into four kinds by exact colour, and each kind gives one bit per mask;
 * certain marker colours also set the hot spot. The masks can then be turned back into display
 * pixels, and a picture can be doubled in size.
 */
#include <gtest/gtest.h>

#include "core/CursorImage.h"

#include <vector>

namespace {

constexpr uint32_t T = 0x00000000u; // transparent
constexpr uint32_t W = 0xFFFFFFFFu; // white
constexpr uint32_t K = 0xFF000000u; // black
constexpr uint32_t I = 0xFF0000FFu; // inverts the screen

} // namespace

TEST(CursorImageTest, PixelsAreClassifiedByTheirExactValue)
{
    struct Case {
        uint32_t pixel;
        TCursorPixelKind kind;
        bool andBit;
        bool xorBit;
    };
    // The screen is combined with the AND bit first and the XOR bit second: 1 and 0 keep it, 1 and
    // 1 invert it, 0 and 1 give white, 0 and 0 give black. The hot spot markers are drawn too:
    // lime is white, dark green black, cyan inverted and magenta transparent.
    const Case cases[] = {
        {0x00000000u, cpkTransparent, true, false},
        {0x00FFFFFFu, cpkTransparent, true, false},
        {0xFF808080u, cpkTransparent, true, false},
        {0xFFFF00FFu, cpkTransparent, true, false},
        {0xFF0000FFu, cpkInverted, true, true},
        {0xFF00FFFFu, cpkInverted, true, true},
        {0xFF00FF00u, cpkWhite, false, true},
        {0xFFFFFFFFu, cpkWhite, false, true},
        {0xFF000000u, cpkBlack, false, false},
        {0xFF008000u, cpkBlack, false, false},
        // Near misses and other alphas are black: only the exact values have a meaning.
        {0xFEFFFFFFu, cpkBlack, false, false},
        {0x000000FFu, cpkBlack, false, false},
        {0x80808080u, cpkBlack, false, false},
        {0xFF00FE00u, cpkBlack, false, false},
        {0xFF818181u, cpkBlack, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        EXPECT_EQ(classifyCursorPixel(c.pixel), c.kind);
        EXPECT_EQ(cursorAndBit(c.kind), c.andBit);
        EXPECT_EQ(cursorXorBit(c.kind), c.xorBit);
    }
}

TEST(CursorImageTest, HotSpotIsTheLastMarkerInReadingOrder)
{
    struct Marker {
        int32_t x, y;
        uint32_t value;
    };
    struct Case {
        const char *name;
        std::vector<Marker> markers;
        int32_t hotX, hotY;
    };
    // Rows are read from top to bottom and each from left to right, and a later marker replaces an
    // earlier one. The lower row therefore wins even when its marker is further left: (2, 4) beats
    // (6, 1). Plain white, black and inverting pixels are not markers.
    const Case cases[] = {
        {"no marker", {{3, 3, K}, {5, 1, W}, {6, 6, I}}, 0, 0},
        {"dark green", {{4, 2, 0xFF008000u}}, 4, 2},
        {"lime", {{7, 0, 0xFF00FF00u}}, 7, 0},
        {"cyan", {{0, 7, 0xFF00FFFFu}}, 0, 7},
        {"magenta", {{5, 5, 0xFFFF00FFu}}, 5, 5},
        {"two rows: the lower wins", {{6, 1, 0xFF008000u}, {2, 4, 0xFFFF00FFu}}, 2, 4},
        {"one row: the right wins", {{6, 3, 0xFF00FF00u}, {2, 3, 0xFF00FFFFu}}, 6, 3},
        {"a near marker colour is none", {{3, 6, 0xFF008001u}, {1, 1, 0xFF00FF00u}}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(8 * 8, T);
        for (const Marker &m : c.markers)
            pixels[std::size_t(m.y * 8 + m.x)] = m.value;
        // The -1 values show that the function writes both coordinates even when it finds no
        // marker.
        int32_t x = -1, y = -1;
        findCursorHotSpot(pixels.data(), 8, 8, x, y);
        EXPECT_EQ(x, c.hotX);
        EXPECT_EQ(y, c.hotY);
        const TCursorMasks masks = buildCursorMasks(pixels.data(), 8, 8);
        EXPECT_EQ(masks.hotSpotX, c.hotX);
        EXPECT_EQ(masks.hotSpotY, c.hotY);
    }
}

TEST(CursorImageTest, MasksPutTheLeftmostPixelInTheTopBit)
{
    // Row 0: white, black, inverted, transparent, then 12 transparent.
    // Row 1: 8 black, then white at x = 15.
    std::vector<uint32_t> pixels(16 * 2, T);
    pixels[0] = W;
    pixels[1] = K;
    pixels[2] = I;
    for (int x = 0; x < 8; ++x)
        pixels[16 + x] = K;
    pixels[16 + 15] = W;
    const TCursorMasks masks = buildCursorMasks(pixels.data(), 16, 2);
    ASSERT_EQ(masks.width, 16);
    ASSERT_EQ(masks.height, 2);
    // Row 0 starts with AND bits 0, 0, 1, 1 and then ones, which is 0x3F; its XOR bits 1, 0, 1, 0
    // and then zeros give 0xA0. In row 1 the white pixel at x = 15 is the lowest bit of the second
    // byte, hence 0xFE and 0x01. Each row takes two bytes.
    EXPECT_EQ(masks.andMask, (std::vector<uint8_t>{0x3F, 0xFF, 0x00, 0xFE}));
    EXPECT_EQ(masks.xorMask, (std::vector<uint8_t>{0xA0, 0x00, 0x00, 0x01}));
}

TEST(CursorImageTest, PicturesThatCannotBeMaskedGiveEmptyMasks)
{
    // A width of 12 does not fill whole mask bytes, and a null picture or a width of 0 has nothing
    // to convert. Such input yields empty masks with the hot spot at 0, 0, which can still be
    // passed on for display.
    std::vector<uint32_t> pixels(12 * 4, K);
    for (const TCursorMasks &masks :
         {buildCursorMasks(pixels.data(), 12, 4), buildCursorMasks(nullptr, 16, 16), buildCursorMasks(pixels.data(), 0, 4)}) {
        EXPECT_TRUE(masks.andMask.empty());
        EXPECT_TRUE(masks.xorMask.empty());
        EXPECT_EQ(masks.hotSpotX, 0);
        EXPECT_EQ(masks.hotSpotY, 0);
        EXPECT_EQ(cursorDisplayPixels(masks).size(), 0u);
    }
}

TEST(CursorImageTest, DoublingRepeatsEveryPixelTwiceEachWay)
{
    const std::vector<uint32_t> pixels{1, 2, 3, 4, 5, 6}; // 3 x 2
    const std::vector<uint32_t> doubled = doubleCursorPicture(pixels.data(), 3, 2);
    EXPECT_EQ(doubled, (std::vector<uint32_t>{1, 1, 2, 2, 3, 3, //
                                              1, 1, 2, 2, 3, 3, //
                                              4, 4, 5, 5, 6, 6, //
                                              4, 4, 5, 5, 6, 6}));
}

TEST(CursorImageTest, InvertedPixelsShowBlackWithAWhiteOutline)
{
    // 8 x 4: an inverted pixel at (2, 1), one in the corner at (7, 3), white at (5, 0), black
    // at (5, 2).
    std::vector<uint32_t> pixels(8 * 4, T);
    pixels[1 * 8 + 2] = I;
    pixels[3 * 8 + 7] = I;
    pixels[0 * 8 + 5] = W;
    pixels[2 * 8 + 5] = K;
    // Display pixels cannot invert a screen, so an inverted pixel is shown black and its
    // transparent neighbours, diagonal ones included, turn white. The one at (2, 1) gets all
    // eight; the one in the corner gets only the three inside the picture. Ordinary white and
    // black pixels get no outline.
    const std::vector<uint32_t> shown = cursorDisplayPixels(buildCursorMasks(pixels.data(), 8, 4));
    const std::vector<uint32_t> expected{
        T, W, W, W, T, W, T, T, //
        T, W, K, W, T, T, T, T, //
        T, W, W, W, T, K, W, W, //
        T, T, T, T, T, T, W, K, //
    };
    EXPECT_EQ(shown, expected);
}
