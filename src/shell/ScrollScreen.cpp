/*
 * Draws one step of the scrolling credits and loads the pictures around them. composeScrollScreen
 * first places the window's fade in the text's alpha plane, then builds each window row from the
 * screen colours, blends the text over it and copies the result into the background. Frames hold
 * palette indexes, so each pixel passes through its frame's palette on the way to 32-bit colour.
 */
#include "shell/ScrollScreen.h"

#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessorPng.h"
#include "image/Frame.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <vector>

void composeScrollScreen(const TFrame &screenColor, const TFrame &screenAlpha, const TFrame &textColor,
                         TFrame &textAlpha, int32_t scrollY, QImage &background, QPoint position)
{
    // The rows are written below as 32-bit values, so any other format is converted first.
    if (background.format() != QImage::Format_RGB32 && background.format() != QImage::Format_ARGB32)
        background = background.convertToFormat(QImage::Format_ARGB32);
    if (textAlpha.width() != textColor.width() || textAlpha.height() != textColor.height())
        textAlpha.resize(textColor.width(), textColor.height());
    // Clears the fade left by the previous scroll position; index 0 remains wherever the window
    // does not reach.
    textAlpha.fill(0);
    textAlpha.setPalettes(screenAlpha);
    // The fade of the window, at the rows of the text now inside it.
    const int32_t alphaRows = std::min(screenAlpha.height(), textAlpha.height() - scrollY);
    const int32_t alphaColumns = std::min(screenAlpha.width(), textAlpha.width());
    // One buffer serves both the fade rows and the screen rows, hence the widest of the pictures.
    // The minimum of 1 keeps it from being empty.
    std::vector<uint8_t> row(size_t(std::max({screenColor.width(), textColor.width(), screenAlpha.width(), 1})));
    std::vector<uint8_t> alphaRow(row.size());
    for (int32_t y = 0; y < alphaRows && alphaColumns > 0; ++y) {
        // With a negative scrollY the window starts above the text, and those rows have no place
        // in the alpha plane.
        if (scrollY + y < 0)
            continue;
        screenAlpha.getPixels(0, y, row.data(), alphaColumns);
        textAlpha.setPixels(0, scrollY + y, row.data(), alphaColumns);
    }

    const TRGBTable8 &screenPalette = *screenColor.getRgbTablePtr();
    const TRGBTable8 &textPalette = *textColor.getRgbTablePtr();
    const TRGBTable8 &alphaPalette = *textAlpha.getRgbTablePtr();
    const int32_t width = screenColor.width();
    for (int32_t y = 0; y < screenColor.height(); ++y) {
        const int32_t targetY = position.y() + y;
        if (targetY < 0 || targetY >= background.height())
            continue;
        screenColor.getPixels(0, y, row.data(), width);
        std::vector<uint32_t> pixels(size_t(std::max(width, 1)));
        for (int32_t x = 0; x < width; ++x) {
            const TRGBTableEntry &c = screenPalette[row[size_t(x)]];
            // Packs as 0xAARRGGBB with full alpha: red 63, green 90, blue 110 gives 0xFF3F5A6E.
            pixels[size_t(x)] = 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        }
        const int32_t textY = scrollY + y;
        if (textY >= 0 && textY < textColor.height()) {
            const int32_t columns = std::min(width, textColor.width());
            std::vector<uint8_t> textRow(size_t(std::max(columns, 1)));
            textColor.getPixels(0, textY, textRow.data(), columns);
            textAlpha.getPixels(0, textY, alphaRow.data(), columns);
            for (int32_t x = 0; x < columns; ++x) {
                // Index 0 is the text's background: never drawn.
                if (textRow[size_t(x)] == 0) {
                    alphaRow[size_t(x)] = 0;
                    continue;
                }
                // The fade picture is grey, so its red value alone serves as the opacity, 0 to
                // 255.
                const uint32_t a = alphaPalette[alphaRow[size_t(x)]].red;
                const TRGBTableEntry &t = textPalette[textRow[size_t(x)]];
                const uint32_t p = pixels[size_t(x)];
                // Weighted mean, with 127 added to round to the nearest: 200 over 100 at a = 128
                // gives 38427 / 255 = 150. At 0 the lower colour stays unchanged, at 255 the upper
                // one replaces it.
                const auto mix = [a](uint32_t over, uint32_t under) { return (over * a + under * (255 - a) + 127) / 255; };
                pixels[size_t(x)] = 0xFF000000u | mix(t.red, (p >> 16) & 0xFF) << 16 |
                                    mix(t.green, (p >> 8) & 0xFF) << 8 | mix(t.blue, p & 0xFF);
            }
            // Stores the zeros set for background pixels; the other values go back as they were
            // read.
            textAlpha.setPixels(0, textY, alphaRow.data(), columns);
        }
        auto *target = reinterpret_cast<uint32_t *>(background.scanLine(targetY));
        for (int32_t x = 0; x < width; ++x) {
            // Clipped pixel by pixel, so the window may hang over the left or right edge.
            const int32_t targetX = position.x() + x;
            if (targetX >= 0 && targetX < background.width())
                target[targetX] = pixels[size_t(x)];
        }
    }
}

int32_t lastScrollPosition(int32_t textHeight, int32_t windowHeight)
{
    // A text of 500 rows in a window of 200 gives 299; a text shorter than the window gives 0.
    return std::max(0, textHeight - windowHeight - 1);
}

QString introPictureFolder()
{
    return programFolder() + QStringLiteral("intro/");
}

QString loadIntroPicture(const QString &name, TFrame &frame)
{
    const QString fileName = introPictureFolder() + name;
    if (!QFileInfo::exists(fileName))
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.aboutBox.error.pictureMissing"), {fileName});
    TImageFileAccessorPng accessor;
    accessor.setFilename(fileName);
    QString error = accessor.getFileInfo();
    // The picture is loaded only after its file information was read without an error, and the
    // first error is the one answered.
    if (error.isEmpty())
        error = accessor.loadImage(&frame, nullptr);
    return error;
}

QImage frameToImage(const TFrame &frame)
{
    QImage image(std::max(frame.width(), 0), std::max(frame.height(), 0), QImage::Format_RGB32);
    const TRGBTable8 &palette = *frame.getRgbTablePtr();
    std::vector<uint8_t> row(size_t(std::max(frame.width(), 1)));
    for (int32_t y = 0; y < frame.height(); ++y) {
        frame.getPixels(0, y, row.data(), frame.width());
        auto *target = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int32_t x = 0; x < frame.width(); ++x) {
            const TRGBTableEntry &c = palette[row[size_t(x)]];
            target[x] = 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        }
    }
    return image;
}
