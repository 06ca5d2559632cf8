#include "fileio/Targa.h"

#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void fail(const char *key)
{
    fail(getTextValue(QString::fromLatin1(key)));
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// A 16-bit word of 5-5-5 (red highest) as blue, green, red bytes, each 5-bit value times 8.
void widen555(const uint8_t *source, uint8_t *target, int32_t count)
{
    for (int32_t x = 0; x < count; ++x, source += 2, target += 3) {
        const uint16_t w = get16(source);
        target[0] = uint8_t((w & 0x1F) << 3);
        target[1] = uint8_t(((w >> 5) & 0x1F) << 3);
        target[2] = uint8_t(((w >> 10) & 0x1F) << 3);
    }
}

void writeAll(QIODevice &stream, const void *data, qint64 size)
{
    if (stream.write(static_cast<const char *>(data), size) != size)
        fail("STRING_CONST.001F");
}

} // namespace

// --- TTargaRLEDecoder ---------------------------------------------------------------------------

TTargaRLEDecoder::TTargaRLEDecoder(int32_t colorDepth)
    : FPixelBytes(colorDepth <= 8 ? 1 : colorDepth <= 16 ? 2 : colorDepth <= 24 ? 3 : 4)
{
}

bool TTargaRLEDecoder::Decode(TBufferedFileReader &reader, uint8_t *dest, int32_t unpackedSize)
{
    int32_t done = 0;
    while (done < unpackedSize) {
        if (FPending == 0) {
            const int h = reader.getByte();
            if (h < 0)
                return false;
            FRun = (h & 0x80) != 0;
            FPending = (h & 0x7F) + 1;
            if (FRun && !reader.read(FValue.data(), FPixelBytes))
                return false;
        }
        const int32_t take = std::min(FPending, unpackedSize - done);
        uint8_t *target = dest + size_t(done) * size_t(FPixelBytes);
        if (FRun) {
            if (FPixelBytes == 1) {
                std::memset(target, FValue[0], size_t(take));
            } else {
                for (int32_t k = 0; k < take; ++k, target += FPixelBytes)
                    std::memcpy(target, FValue.data(), size_t(FPixelBytes));
            }
        } else if (!reader.read(target, int64_t(take) * FPixelBytes)) {
            return false;
        }
        FPending -= take;
        done += take;
    }
    return true;
}

void TTargaRLEDecoder::Encode(const uint8_t *source, uint8_t *dest, int32_t count, int32_t &bytesStored) const
{
    const size_t pb = size_t(FPixelBytes);
    const auto same = [&](int32_t a, int32_t b) { return std::memcmp(source + a * pb, source + b * pb, pb) == 0; };
    uint8_t *out = dest;
    int32_t x = 0;
    while (x < count) {
        // d: pixels before the first pair of equal neighbours; s: pixels equal to the first.
        int32_t d = 0;
        if (x + 1 >= count) {
            d = 1;
        } else {
            while (x + d < count && d < 128) {
                if (x + d + 1 < count && same(x + d, x + d + 1))
                    break;
                ++d;
            }
        }
        if (d > 0) {
            *out++ = uint8_t(d - 1);
            std::memcpy(out, source + size_t(x) * pb, size_t(d) * pb);
            out += size_t(d) * pb;
            x += d;
            continue;
        }
        int32_t s = 1;
        while (x + s < count && s < 128 && same(x, x + s))
            ++s;
        *out++ = uint8_t(128 + s - 1);
        std::memcpy(out, source + size_t(x) * pb, pb);
        out += pb;
        x += s;
    }
    bytesStored = int32_t(out - dest);
}

// --- TTargaGraphic ------------------------------------------------------------------------------

void TTargaGraphic::progress(int32_t row, int32_t height) const
{
    if (onProgress)
        onProgress(int32_t(int64_t(row) * 100 / std::max(height, 1)));
}

void TTargaGraphic::LoadFromFile(const QString &filename)
{
    TBufferedFileReader reader(filename);
    if (!reader.isOpen())
        fail(getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + filename + QStringLiteral("]"));
    LoadFromStream(reader);
}

void TTargaGraphic::LoadFromStream(TBufferedFileReader &stream)
{
    uint8_t h[headerSize];
    if (!stream.read(h, headerSize))
        fail("STRING_CONST.0029");
    const int32_t idLength = h[0];
    const int32_t mapType = h[1];
    const int32_t imageType = h[2];
    const int32_t mapLength = get16(h + 5);
    const int32_t entrySize = h[7];
    const int32_t width = get16(h + 12);
    const int32_t height = get16(h + 14);
    const int32_t pixelSize = h[16];
    const bool topFirst = (h[17] & 0x20) != 0;
    const bool grey = imageType == 3 || imageType == 11;

    if (pixelSize != 8 && pixelSize != 15 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32)
        fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tgaPixelSize")).arg(pixelSize));
    if (width < 1 || height < 1)
        fail("STRING_CONST.0029");
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tooLarge")).arg(TFrame::maxFrameSize));
    if (!stream.seek(stream.position() + idLength))
        fail("STRING_CONST.0028");

    QList<QRgb> palette(256, qRgb(0, 0, 0));
    if (grey)
        for (int i = 0; i < 256; ++i)
            palette[i] = qRgb(i, i, i);
    if (mapType == 1) {
        int32_t entryBytes = 0;
        if (entrySize == 24)
            entryBytes = 3;
        else if (entrySize == 32)
            entryBytes = 4;
        else if (entrySize == 15 || entrySize == 16)
            entryBytes = 2;
        else if (grey)
            entryBytes = (entrySize + 7) / 8; // skipped whatever it holds
        else
            fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tgaColorMapEntrySize")).arg(entrySize));
        const int64_t mapBytes = int64_t(mapLength) * entryBytes;
        // A greyscale picture keeps its ramp; a map beyond 256 entries gives its first 256.
        if (!grey) {
            const int32_t used = std::min(mapLength, 256);
            std::vector<uint8_t> map(size_t(used) * size_t(entryBytes));
            if (!stream.read(map.data(), int64_t(map.size())))
                fail("STRING_CONST.0028");
            for (int32_t i = 0; i < used; ++i) {
                const uint8_t *e = map.data() + size_t(i) * size_t(entryBytes);
                if (entryBytes >= 3) {
                    palette[i] = qRgb(e[2], e[1], e[0]);
                } else {
                    const uint16_t w = get16(e);
                    palette[i] = qRgb(((w >> 10) & 0x1F) * 8, ((w >> 5) & 0x1F) * 8, (w & 0x1F) * 8);
                }
            }
            if (!stream.seek(stream.position() + mapBytes - int64_t(map.size())))
                fail("STRING_CONST.0028");
        } else if (!stream.seek(stream.position() + mapBytes)) {
            fail("STRING_CONST.0028");
        }
    }

    const bool narrow = pixelSize == 15 || pixelSize == 16;
    const QImage::Format format =
        pixelSize == 8 ? QImage::Format_Indexed8 : pixelSize == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
    QImage image(width, height, format);
    if (image.isNull())
        fail("STRING_CONST.0016");
    if (format == QImage::Format_Indexed8)
        image.setColorTable(palette);
    image.fill(0);

    const bool raw = imageType >= 1 && imageType <= 3;
    const bool rle = imageType >= 9 && imageType <= 11;
    if (raw || rle) {
        TTargaRLEDecoder decoder(pixelSize);
        const int32_t pb = decoder.pixelBytes();
        std::vector<uint8_t> narrowRow(narrow ? size_t(width) * 2 : 0);
        for (int32_t i = 0; i < height; ++i) {
            uint8_t *row = image.scanLine(topFirst ? i : height - 1 - i);
            uint8_t *target = narrow ? narrowRow.data() : row;
            const bool ok = rle ? decoder.Decode(stream, target, width) : stream.read(target, int64_t(width) * pb);
            if (!ok)
                fail("STRING_CONST.0028");
            if (narrow)
                widen555(narrowRow.data(), row, width);
            progress(i, height);
        }
    }
    FBitmap = image;
}

void TTargaGraphic::SaveToStream(QIODevice &stream, bool compressed) const
{
    if (FBitmap.isNull() || FBitmap.width() < 1 || FBitmap.height() < 1)
        return;
    const QImage::Format source = FBitmap.format();
    QImage image;
    int32_t pb = 0;
    if (source == QImage::Format_Indexed8 || source == QImage::Format_Mono || source == QImage::Format_MonoLSB) {
        image = FBitmap.convertToFormat(QImage::Format_Indexed8);
        pb = 1;
    } else if (FBitmap.hasAlphaChannel()) {
        image = FBitmap.convertToFormat(QImage::Format_ARGB32);
        pb = 4;
    } else {
        image = FBitmap.convertToFormat(QImage::Format_BGR888);
        pb = 3;
    }
    if (image.isNull())
        fail("STRING_CONST.000D");
    const int32_t width = image.width();
    const int32_t height = image.height();
    if (width > 0xFFFF || height > 0xFFFF)
        fail("STRING_CONST.001F");

    uint8_t h[headerSize] = {};
    h[1] = pb == 1 ? 1 : 0;
    h[2] = uint8_t(pb == 1 ? (compressed ? 9 : 1) : (compressed ? 10 : 2));
    h[5] = 0;
    h[6] = 1; // 256 entries, also without a map
    h[7] = 24;
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(pb * 8);
    h[17] = 32;
    writeAll(stream, h, headerSize);
    if (pb == 1) {
        const QList<QRgb> table = image.colorTable();
        uint8_t map[256 * 3] = {};
        for (int i = 0; i < 256 && i < table.size(); ++i) {
            map[3 * i] = uint8_t(qBlue(table[i]));
            map[3 * i + 1] = uint8_t(qGreen(table[i]));
            map[3 * i + 2] = uint8_t(qRed(table[i]));
        }
        writeAll(stream, map, sizeof(map));
    }
    const TTargaRLEDecoder encoder(pb * 8);
    std::vector<uint8_t> packed(compressed ? size_t(width) * size_t(pb + 1) : 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *row = image.constScanLine(y);
        if (compressed) {
            int32_t stored = 0;
            encoder.Encode(row, packed.data(), width, stored);
            writeAll(stream, packed.data(), stored);
        } else {
            writeAll(stream, row, qint64(width) * pb);
        }
        progress(y, height);
    }
}
