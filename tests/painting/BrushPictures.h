/*
 * Turns small text pictures into brush planes and back, so a test can write both its input and its
 * expected pixels as strings. shape sizes a brush and draws into its frames, while colorsOf and
 * alphaOf read one frame back. Both directions go through the character table of indexOf and
 * charOf, which must stay inverses of each other. The ASSERT macros return from the helper they
 * stand in, so its caller runs on after a failure.
 */
#pragma once

// Brushes and frames drawn as small text pictures, for the brush tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/Frame.h"
#include "painting/BitmapBrush.h"

namespace brushpictures {

// Pixel pictures: '0'-'9' are indices 0-9, 'a'-'z' 10-35, 'F' 255 and 'H' 128.
inline uint8_t indexOf(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 10);
    if (c == 'F')
        return 255;
    if (c == 'H')
        return 128;
    // The test is marked as failed but goes on, with index 0 for the pixel.
    ADD_FAILURE() << "no index for '" << c << "'";
    return 0;
}

inline char charOf(uint8_t index)
{
    if (index < 10)
        return char('0' + index);
    if (index < 36)
        return char('a' + index - 10);
    if (index == 255)
        return 'F';
    if (index == 128)
        return 'H';
    // Indices 36 to 127 and 129 to 254 share this character, so pictures cannot tell 40 from 200.
    return '?';
}

using Picture = std::vector<std::string>;

inline void draw(TFrame *frame, const Picture &rows)
{
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->height(), int32_t(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        ASSERT_EQ(frame->width(), int32_t(rows[y].size()));
        for (size_t x = 0; x < rows[y].size(); ++x)
            frame->setPixel(int32_t(x), int32_t(y), indexOf(rows[y][x]));
    }
}

inline Picture picture(const TFrame *frame)
{
    Picture rows;
    // A null frame gives a picture without rows, which differs from any drawn one.
    if (!frame)
        return rows;
    for (int32_t y = 0; y < frame->height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < frame->width(); ++x)
            row += charOf(frame->getPixel(x, y));
        rows.push_back(row);
    }
    return rows;
}

// A picture brush of one frame per colour picture, with an alpha plane when alpha pictures are
// given (one per frame).
inline void shape(TBitmapBrush &brush, const std::vector<Picture> &colors, const std::vector<Picture> &alphas = {})
{
    // The first colour picture needs at least one row, as it sets the size; draw checks the others
    // against it.
    ASSERT_TRUE(brush.resize(int32_t(colors[0][0].size()), int32_t(colors[0].size()), int32_t(colors.size()),
                             TPlaneTypeSet{fctIndexedColor}));
    for (size_t i = 0; i < colors.size(); ++i)
        draw(brush.getFrame(fctIndexedColor, int32_t(i) + 1), colors[i]);
    if (alphas.empty())
        return;
    ASSERT_TRUE(brush.enableAlpha(true, 8));
    for (size_t i = 0; i < alphas.size(); ++i)
        draw(brush.getFrame(fctAlpha, int32_t(i) + 1), alphas[i]);
}

inline Picture colorsOf(const TBitmapBrush &brush, int32_t frame = 1)
{
    return picture(brush.getFrame(fctIndexedColor, frame));
}

inline Picture alphaOf(const TBitmapBrush &brush, int32_t frame = 1)
{
    return picture(brush.getFrame(fctAlpha, frame));
}

} // namespace brushpictures
