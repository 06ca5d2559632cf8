#pragma once

#include <cstdint>
#include <vector>

// The program's own mouse cursors are drawn as 32-bit pictures in which a few exact colours carry
// meaning: some are transparent, some invert the screen, some mark the hot spot. This file turns
// such a picture into the classic AND/XOR masks and a hot spot, and into the pixels that a
// platform without inverting cursors shows instead. Pixels are 0xAARRGGBB words.

enum TCursorPixelKind : uint8_t { cpkTransparent, cpkInverted, cpkWhite, cpkBlack };

// The kind of one pixel by its exact value, alpha included.
TCursorPixelKind classifyCursorPixel(uint32_t pixel);
// The two mask bits of a kind: transparent 1/0, inverted 1/1, white 0/1, black 0/0.
bool cursorAndBit(TCursorPixelKind kind);
bool cursorXorBit(TCursorPixelKind kind);
// True for the four colours that mark the hot spot (dark green, lime, cyan, magenta).
bool isCursorHotSpotMarker(uint32_t pixel);

struct TCursorMasks {
    int32_t width = 0;
    int32_t height = 0;
    // One bit per pixel, rows of width / 8 bytes, the leftmost pixel in the top bit of its byte.
    std::vector<uint8_t> andMask;
    std::vector<uint8_t> xorMask;
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
};

// The last marker pixel in reading order (rows top to bottom, each left to right); (0, 0) when
// the picture has none. Writes nothing for an empty picture.
void findCursorHotSpot(const uint32_t *pixels, int32_t width, int32_t height, int32_t &hotX, int32_t &hotY);

// Masks and hot spot of a picture whose width is a multiple of 8 (cursor pictures are 32 or 64
// wide); a picture of another width or of no pixels gives empty masks and the hot spot (0, 0).
TCursorMasks buildCursorMasks(const uint32_t *pixels, int32_t width, int32_t height);

// Twice the width and height, each pixel repeated (nearest neighbour).
std::vector<uint32_t> doubleCursorPicture(const uint32_t *pixels, int32_t width, int32_t height);

// What the cursor looks like where the screen cannot be inverted: transparent pixels stay
// transparent (0), white ones white, black ones black, and inverted ones black with a white
// outline on their transparent neighbours (all eight), so they show on dark and light ground.
std::vector<uint32_t> cursorDisplayPixels(const TCursorMasks &masks);
