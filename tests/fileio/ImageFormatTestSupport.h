#pragma once

// Small helpers of the image-format tests: frames with known pixels and palettes, bytes to files.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "image/Frame.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace imageFormatTest {

using Bytes = std::vector<uint8_t>;

inline void add16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline QByteArray toByteArray(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

inline Bytes toBytes(const QByteArray &bytes)
{
    return Bytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                 reinterpret_cast<const uint8_t *>(bytes.constData()) + bytes.size());
}

inline bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool writeBytes(const QString &name, const Bytes &bytes)
{
    return writeBytes(name, toByteArray(bytes));
}

inline std::vector<int> framePixels(const TFrame &frame)
{
    const uint8_t *p = frame.Picture.Address();
    return std::vector<int>(p, p + size_t(frame.width()) * size_t(frame.height()));
}

// Palette entry i of the test frames: all entries differ and none is grey.
inline TRGBTableEntry testColor(int i)
{
    return TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
}

// A frame with the palette of testColor and pixels from pixel(x, y).
template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = testColor(i);
    frame->setPalette(&table, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->Picture.Address()[size_t(y) * size_t(width) + size_t(x)] = uint8_t(pixel(x, y));
    return frame;
}

// $RRGGBB of the pixel (x, y) seen through the frame's palette.
inline uint32_t rgbOf(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry &e =
        frame.getRgbTablePtr()->at(frame.Picture.Address()[size_t(y) * size_t(frame.width()) + size_t(x)]);
    return (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
}

inline uint8_t alphaOf(const TFrame &alpha, int32_t x, int32_t y)
{
    return alpha.getRgbTablePtr()->at(alpha.Picture.Address()[size_t(y) * size_t(alpha.width()) + size_t(x)]).red;
}

inline bool samePalette(const TFrame &a, const TFrame &b)
{
    for (size_t i = 0; i < 256; ++i) {
        const TRGBTableEntry &x = a.getRgbTablePtr()->at(i);
        const TRGBTableEntry &y = b.getRgbTablePtr()->at(i);
        if (x.red != y.red || x.green != y.green || x.blue != y.blue)
            return false;
    }
    return true;
}

} // namespace imageFormatTest
