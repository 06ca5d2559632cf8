#include "fileio/ImageFileAccessorPcx.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

int32_t pcxProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

constexpr int32_t headerSize = 128;
constexpr int32_t paletteSize = 768;
// The longest stored line taken: the line buffer of the codec.
constexpr int32_t maxLineLength = 65536;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

void put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

QString TImageFileAccessorPcx::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.pcx");
}

QString TImageFileAccessorPcx::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    uint8_t header[headerSize];
    if (file.read(reinterpret_cast<char *>(header), headerSize) != headerSize)
        return text("STRING_CONST.0038");
    uint8_t palette[paletteSize];
    if (file.size() < paletteSize || !file.seek(file.size() - paletteSize) ||
        file.read(reinterpret_cast<char *>(palette), paletteSize) != paletteSize)
        return text("STRING_CONST.0038");
    if (header[0] != 10)
        return text("STRING_CONST.0038");
    if (header[1] != 5)
        return text("STRING_CONST.0039");
    // Several bit planes that make 8 bits (1 x 8, 2 x 4, 4 x 2) are stored plane by plane and
    // would come out as wrong pixels: only one byte a pixel is taken.
    if (header[3] * header[65] != 8 || header[65] != 1)
        return text("STRING_CONST.001C");
    const int32_t width = int32_t(get16(header + 8)) - int32_t(get16(header + 4)) + 1;
    const int32_t height = int32_t(get16(header + 10)) - int32_t(get16(header + 6)) + 1;
    if (width < 1 || height < 1 || width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        return text("STRING_CONST.0038");
    for (int i = 0; i < 256; ++i)
        FColorTable[size_t(i)] = TRGBTableEntry{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
    FWidth = width;
    FHeight = height;
    FCompressed = header[2] == 1;
    FColorBitDepth = 8;
    const int32_t bytesPerLine = get16(header + 66);
    FLineLength = bytesPerLine >= width ? bytesPerLine : (width + 1) & ~1;
    FRawLineLength = bytesPerLine >= width ? bytesPerLine : width;
    if (FLineLength > maxLineLength)
        return text("STRING_CONST.0038");
    return QString();
}

QString TImageFileAccessorPcx::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(pcxProgressId(), 1);
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    progress.setRows(FHeight);
    try {
        if (planeTypes.isEmpty())
            planeTypes = framePlanes.enabledPlaneTypes();
        TFrame *target = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
        if (!target)
            return text("STRING_CONST.0016");
        TBufferedFileReader reader(filename);
        if (!reader.isOpen() || !reader.seek(headerSize))
            return named("STRING_CONST.001A", filename);
        std::vector<uint8_t> line(size_t(std::max(FLineLength, FRawLineLength)), 0);
        const int32_t copied = std::min(FWidth, hasPixels(target) ? target->width() : 0);
        const int32_t targetRows = hasPixels(target) ? target->height() : 0;
        for (int32_t y = 0; y < FHeight; ++y) {
            if (FCompressed) {
                int32_t x = 0;
                while (x < FLineLength) {
                    int value = reader.getByte();
                    if (value < 0)
                        return text("STRING_CONST.0028");
                    int count = 1;
                    if (value >= 192) {
                        count = value & 0x3F;
                        value = reader.getByte();
                        if (value < 0)
                            return text("STRING_CONST.0028");
                        // A run never crosses the end of its line.
                        if (count > FLineLength - x)
                            return text("STRING_CONST.0028");
                    }
                    std::fill_n(line.begin() + x, count, uint8_t(value));
                    x += count;
                }
            } else if (!reader.read(line.data(), FRawLineLength)) {
                return text("STRING_CONST.0028");
            }
            if (y < targetRows && copied > 0)
                target->setPixels(0, y, line.data(), copied);
            progress.row(y);
        }
        target->setPalette(&FColorTable, fpsOverrideBackup);
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

void TImageFileAccessorPcx::encodeLine(const uint8_t *line, int32_t length, QByteArray &out)
{
    int32_t x = 0;
    while (x < length) {
        const uint8_t value = line[x];
        int32_t run = 1;
        while (x + run < length && run < 63 && line[x + run] == value)
            ++run;
        if (run >= 2 || value >= 192)
            out.append(char(192 + run));
        out.append(char(value));
        x += run;
    }
}

QString TImageFileAccessorPcx::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    const TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !hasPixels(frame))
        return text("STRING_CONST.003A");
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    const int32_t lineLength = (width + 1) & ~1;
    TProgressScope progress(pcxProgressId(), height);

    QByteArray header(headerSize, '\0');
    auto *h = reinterpret_cast<uint8_t *>(header.data());
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    put16(h + 8, uint32_t(width - 1));
    put16(h + 10, uint32_t(height - 1));
    put16(h + 12, uint32_t(width));
    put16(h + 14, uint32_t(height));
    h[65] = 1;
    put16(h + 66, uint32_t(lineLength));

    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return named("STRING_CONST.001A", filename);
    bool ok = file.write(header) == headerSize;
    std::vector<uint8_t> line(size_t(lineLength), 0);
    QByteArray encoded;
    encoded.reserve(2 * lineLength);
    const uint8_t *pixels = frame->Picture.Address();
    for (int32_t y = 0; ok && y < height; ++y) {
        std::copy_n(pixels + int64_t(y) * width, width, line.begin());
        encoded.clear();
        encodeLine(line.data(), lineLength, encoded);
        ok = file.write(encoded) == encoded.size();
        progress.row(y);
    }
    if (ok) {
        QByteArray tail(1 + paletteSize, '\0');
        tail[0] = 12;
        const TRGBTable8 &palette = *frame->getRgbTablePtr();
        for (int i = 0; i < 256; ++i) {
            tail[1 + 3 * i] = char(palette[size_t(i)].red);
            tail[2 + 3 * i] = char(palette[size_t(i)].green);
            tail[3 + 3 * i] = char(palette[size_t(i)].blue);
        }
        ok = file.write(tail) == tail.size();
    }
    if (!ok) {
        file.cancelWriting();
        return text("STRING_CONST.003A");
    }
    return commitSaveFile(file) ? QString() : text("STRING_CONST.003A");
}
