/*
 * Reads and writes Windows bitmaps, both indexed and true-colour. Reading has two stages:
 * getFileInfo parses headers, palette and masks into members, then readPlanes opens the file again
 * and picks a row reader from those members, so the row readers need a successful getFileInfo for
 * the same file. Indexed pixels go straight into a frame, while deeper pixels pass through a
 * QImage and then become palette indexes or grey alpha levels. Writing builds the headers in
 * memory and sends the rows, bottom one first, through a QSaveFile, so a failed save keeps the old
 * file. An empty QString means success; other text is the error message.
 */
#include "fileio/ImageFileAccessorBmp.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <vector>

int32_t bmpProgressId()
{
    // Drawn on the first call and kept, so reading and writing report under the same id.
    static const int32_t id = newProgressId();
    return id;
}

namespace {

constexpr int32_t fileHeaderSize = 14;
constexpr int32_t infoHeaderSize = 40;
constexpr int32_t paletteOffset = 40; // of the palette in the info block
constexpr uint32_t biRgb = 0;
constexpr uint32_t biBitFields = 3;
constexpr uint32_t biAlphaBitFields = 6;

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Low byte first, the order of the file format, whatever the byte order of the machine.
void put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void put32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

// Bytes of one stored row: padded to a multiple of 4.
int64_t rowBytesOf(int64_t width, int32_t bits)
{
    // Rounds the bits up to whole 32-bit units. A row of 5 pixels at 4 bits has 20 bits: (20 + 31)
    // / 32 = 1 unit, so 4 bytes. The 64-bit width keeps the product from overflowing.
    return ((width * bits + 31) / 32) * 4;
}

TPlaneTypeSet effectivePlaneTypes(const TFramePlanes &planes, TPlaneTypeSet planeTypes)
{
    // An empty set stands for the planes enabled in the container.
    return planeTypes.isEmpty() ? planes.enabledPlaneTypes() : planeTypes;
}

bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

// A colour component described by a bit mask, scaled to 8 bits.
struct TMaskChannel {
    uint32_t mask = 0;
    int shift = 0;
    // 0 marks a channel the file does not have; get then returns the caller's substitute.
    uint32_t maxValue = 0;

    explicit TMaskChannel(uint32_t m) : mask(m)
    {
        if (m) {
            // Only the lowest unbroken run of ones counts. Mask 0x03E0 gives shift 5, five ones
            // and maxValue 31.
            shift = std::countr_zero(m);
            // Capped at 31 because shifting a 32-bit value by 32 is undefined, which a mask of all
            // ones would cause.
            const int bits = std::min(std::countr_one(m >> shift), 31);
            maxValue = (uint32_t(1) << bits) - 1;
        }
    }
    uint8_t get(uint32_t value, uint8_t absent) const
    {
        if (!maxValue)
            return absent;
        // The clamp matters when the mask has more bits than maxValue covers, as with a gap in it
        // or with all 32 bits set.
        const uint32_t v = std::min((value & mask) >> shift, maxValue);
        // Scales with rounding: 16 of 31 gives (4080 + 15) / 31 = 132, and 31 of 31 gives 255.
        // With wide masks the product needs 64 bits.
        return uint8_t((uint64_t(v) * 255 + maxValue / 2) / maxValue);
    }
};

// The file header, the 40-byte info header and nothing else; the caller appends the palette.
QByteArray fileHeaders(int32_t width, int32_t height, int32_t bits, uint32_t paletteBytes)
{
    const uint32_t imageSize = uint32_t(rowBytesOf(width, bits) * height);
    // Pixels follow the palette directly: 14 + 40 + 1024 = 1078 for a 256-entry palette, 54
    // without one.
    const uint32_t dataOffset = uint32_t(fileHeaderSize + infoHeaderSize) + paletteBytes;
    QByteArray b;
    b.reserve(int(dataOffset));
    b.append("BM");
    put32(b, dataOffset + imageSize);
    put32(b, 0);
    put32(b, dataOffset);
    put32(b, infoHeaderSize);
    put32(b, uint32_t(width));
    // A positive height declares the bottom row first, so callers must write their rows in that
    // order.
    put32(b, uint32_t(height));
    put16(b, 1);
    put16(b, uint16_t(bits));
    put32(b, biRgb);
    put32(b, imageSize);
    // Two resolution fields and two colour counts, left at 0. A colour count of 0 means a full
    // palette, so for indexed files the caller must append 1 << bits entries.
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    return b;
}

} // namespace

TImageFileAccessorBmp::TImageFileAccessorBmp() = default;
TImageFileAccessorBmp::~TImageFileAccessorBmp() = default;

QString TImageFileAccessorBmp::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.bmp");
}

// Fills the members that readPlanes and the row readers work from. Size and format are stored only
// after their checks have passed, but a palette or mask block cut short still fails after that
// point, so the members are valid only when the result is empty.
QString TImageFileAccessorBmp::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    // Clears what the previous file left, as a shorter header overwrites only part of the block.
    FBitInfo.fill(0);
    uint8_t fileHeader[fileHeaderSize] = {};
    if (file.read(reinterpret_cast<char *>(fileHeader), fileHeaderSize) != fileHeaderSize)
        return text("STRING_CONST.0037");
    // The header starts with its own size, which decides how much more to read.
    if (file.read(reinterpret_cast<char *>(FBitInfo.data()), 4) != 4)
        return text("STRING_CONST.0037");
    const uint32_t headerSize = get32(FBitInfo.data());
    // The block holds at most the largest header; sizes between 12 and 40 are early variants
    // whose missing fields read as 0.
    if (headerSize < 12 || headerSize > uint32_t(maxHeaderSize))
        return text("STRING_CONST.0037");
    if (file.read(reinterpret_cast<char *>(FBitInfo.data()) + 4, headerSize - 4) != qint64(headerSize - 4))
        return text("STRING_CONST.0037");
    const bool core = headerSize == 12;
    if (core) {
        // A core header has 16-bit fields at 4, 6, 8 and 10. They are taken out before the block
        // is rewritten, because the wider layout overlaps them.
        const uint16_t w = get16(&FBitInfo[4]), h = get16(&FBitInfo[6]), planes = get16(&FBitInfo[8]),
                       bits = get16(&FBitInfo[10]);
        std::fill(FBitInfo.begin() + 4, FBitInfo.begin() + 12, uint8_t(0));
        // Width and height grow to 32 bits, which moves the plane count to 12 and the bit count to
        // 14, where the code below looks for them. A width of 300, stored as 2C 01, becomes 2C 01
        // 00 00.
        const uint8_t widened[12] = {uint8_t(w), uint8_t(w >> 8), 0, 0, uint8_t(h), uint8_t(h >> 8), 0, 0,
                                     uint8_t(planes), uint8_t(planes >> 8), uint8_t(bits), uint8_t(bits >> 8)};
        std::copy_n(widened, 12, FBitInfo.begin() + 4);
    }
    const auto width = int32_t(get32(&FBitInfo[4]));
    // Signed on purpose: a negative height marks a file whose top row comes first. A widened core
    // height cannot be negative.
    const auto height = int32_t(get32(&FBitInfo[8]));
    const uint16_t bits = get16(&FBitInfo[14]);
    const uint32_t compression = get32(&FBitInfo[16]);
    const uint32_t colorsUsed = get32(&FBitInfo[32]);
    if (width < 1 || height == 0)
        return text("STRING_CONST.0037");
    // The most negative height has no absolute value; frames hold at most maxFrameSize a side.
    if (width > TFrame::maxFrameSize || height == INT_MIN || std::abs(height) > TFrame::maxFrameSize)
        return imageTooLargeText();
    const bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Run-length data exists for 4 and 8 bits; bit fields for 16 and 32.
    bool knownCompression = compression == biRgb;
    // At these depths readPlanes sends whatever is not biRgb to the run-length reader, which goes
    // by the bit count and not by the compression value.
    if (bits == 4 || bits == 8)
        knownCompression = true;
    if ((bits == 16 || bits == 32) && (compression == biBitFields || compression == biAlphaBitFields))
        knownCompression = true;
    if (!knownBits || !knownCompression)
        return text("STRING_CONST.0037");

    FBmpIsTopDown = height < 0;
    FWidth = width;
    FHeight = std::abs(height);
    FColorBitDepth = bits;
    FAlphaEnabled = false;
    FCompression = compression;
    // Keeps the depth as stored in the file, while FColorBitDepth is lowered to 24 below for
    // 32-bit files. The readers must use this one.
    FRawBitCount = bits;
    // Running position just behind what has been parsed; palette and separate masks move it on.
    qint64 dataStart = fileHeaderSize + qint64(headerSize);

    if (bits <= 8) {
        // A file may bring fewer entries than the depth allows; the rest must not keep colours of
        // an earlier file.
        FColorTable.fill(TRGBTableEntry{});
        const uint32_t full = uint32_t(1) << bits;
        // 0 or an excessive count means a full palette. At 4 bits, 10 gives 10 entries, while 0
        // and 300 both give 16. This also bounds the reads into the palette buffer.
        const uint32_t count = colorsUsed >= 1 && colorsUsed < full ? colorsUsed : full;
        // Palettes behind a core header have no fourth byte.
        const int entrySize = core ? 3 : 4;
        uint8_t palette[256 * 4] = {};
        const qint64 paletteBytes = qint64(count) * entrySize;
        if (file.read(reinterpret_cast<char *>(palette), paletteBytes) != paletteBytes)
            return text("STRING_CONST.0037");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t *e = palette + i * entrySize;
            // The last possible entry ends at 40 + 1024 = 1064, within the block's 1068 bytes.
            // With a header longer than 40 bytes the palette overwrites its tail, so header fields
            // from there on are gone afterwards.
            uint8_t *block = &FBitInfo[paletteOffset + 4 * i];
            block[0] = e[0];
            block[1] = e[1];
            block[2] = e[2];
            block[3] = entrySize == 4 ? e[3] : 0;
            // The file stores blue, green, red; the table entry takes red first.
            FColorTable[i] = TRGBTableEntry{e[2], e[1], e[0], 0};
        }
        dataStart += paletteBytes;
    } else {
        // Masks: after a 40-byte header in the file, inside larger headers.
        if (bits == 16) {
            // Five bits a colour, the layout of a 16-bit file without masks of its own. The zero
            // alpha mask makes such pixels opaque.
            FMasks[0] = 0x7C00;
            FMasks[1] = 0x03E0;
            FMasks[2] = 0x001F;
            FMasks[3] = 0;
        } else {
            FMasks[0] = 0x00FF0000;
            FMasks[1] = 0x0000FF00;
            FMasks[2] = 0x000000FF;
            // A 32-bit file without masks has its top byte taken as alpha.
            FMasks[3] = bits == 32 ? 0xFF000000 : 0;
        }
        if (compression == biBitFields || compression == biAlphaBitFields) {
            const int count = compression == biAlphaBitFields ? 4 : 3;
            uint8_t masks[16] = {};
            // A header of 52 bytes or more already contains the three colour masks at offset 40;
            // 56 bytes are needed for a fourth.
            if (headerSize >= uint32_t(infoHeaderSize + 4 * count)) {
                std::copy_n(&FBitInfo[infoHeaderSize], 4 * count, masks);
                // Picks up the alpha mask even when the compression value promises only three,
                // provided the header is long enough to hold it.
                if (headerSize >= uint32_t(infoHeaderSize + 16))
                    std::copy_n(&FBitInfo[infoHeaderSize + 12], 4, masks + 12);
            } else {
                if (file.read(reinterpret_cast<char *>(masks), 4 * count) != 4 * count)
                    return text("STRING_CONST.0037");
                // Masks read from behind the header push the pixel data back by 12 or 16 bytes.
                dataStart += 4 * count;
            }
            // Replaces all four defaults. An alpha mask the file did not supply is 0 here, so its
            // pixels come out opaque.
            for (int i = 0; i < 4; ++i)
                FMasks[i] = get32(masks + 4 * i);
        }
        if (bits == 32) {
            FColorBitDepth = 24;
            FAlphaEnabled = true;
        }
    }
    // The file header tells where the pixels start; an offset into the headers or beyond the file
    // is taken as the position right after them.
    const uint32_t declared = get32(fileHeader + 10);
    // With a 40-byte header and 256 colours dataStart is 1078: a declared 1078 or 2000 is kept if
    // the file is that long, while 0 or 54 becomes 1078.
    FDataOffset = declared >= dataStart && qint64(declared) <= file.size() ? declared : uint32_t(dataStart);
    return QString();
}

// Unpacks uncompressed rows to one byte a pixel. The target must already have the file's size.
QString TImageFileAccessorBmp::readIndexedRows(QFile &file, TFrame &target, const QString &filename)
{
    const int32_t bits = int32_t(FRawBitCount);
    // Ten pixels at 4 bits occupy 8 bytes with padding but need only 5, which is the least a row
    // may deliver.
    const auto rowBytes = qint64(rowBytesOf(FWidth, bits));
    // The last row may lack its padding.
    const qint64 neededBytes = (qint64(FWidth) * bits + 7) / 8;
    std::vector<uint8_t> stored(size_t(rowBytes), 0);
    std::vector<uint8_t> row(size_t(FWidth), 0);
    if (!file.seek(FDataOffset))
        return named("STRING_CONST.0037", filename);
    TProgressScope progress(bmpProgressId(), FHeight);
    for (int32_t r = 0; r < FHeight; ++r) {
        const qint64 got = file.read(reinterpret_cast<char *>(stored.data()), rowBytes);
        // Also catches the -1 of a failed read.
        if (got < neededBytes)
            return named("STRING_CONST.0037", filename);
        for (int32_t x = 0; x < FWidth; ++x) {
            // The leftmost pixel sits in the highest bits. At 4 bits an even x takes the upper
            // half of the byte; at 1 bit, x = 5 is byte 0 shifted right by 2.
            if (bits == 8)
                row[size_t(x)] = stored[size_t(x)];
            else if (bits == 4)
                row[size_t(x)] = (stored[size_t(x) >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
            else
                row[size_t(x)] = (stored[size_t(x) >> 3] >> (7 - (x & 7))) & 1;
        }
        target.setPixels(0, FBmpIsTopDown ? r : FHeight - 1 - r, row.data(), FWidth);
        progress.row(r);
    }
    return QString();
}

// Decodes byte pairs from memory while x, y and p track the column, the row counted from the top
// of a bottom-up picture, and the position in the data. Pixels are written through the frame's raw
// address, so readPlanes must size the frame and check that address first.
QString TImageFileAccessorBmp::readRunLengthData(QFile &file, TFrame &target, const QString &filename)
{
    const qint64 size = std::max<qint64>(file.size() - FDataOffset, 0);
    // The nothrow form turns a failed allocation into a message that names the file.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!data)
        return named("STRING_CONST.0016", filename);
    if (!file.seek(FDataOffset) || file.read(reinterpret_cast<char *>(data.get()), size) != size)
        return named("STRING_CONST.0037", filename);
    file.close();

    const bool four = FRawBitCount == 4;
    const int32_t width = FWidth;
    const int32_t height = FHeight;
    uint8_t *pixels = target.Picture.Address();
    const auto damaged = [&] { return named("STRING_CONST.028C", filename); };
    int64_t x = 0;
    int32_t y = height - 1; // the data starts with the bottom row
    qint64 p = 0;
    const auto store = [&](uint8_t value) {
        // Pixels past the right edge are dropped, yet x still advances so the loop can notice an
        // overlong row. No row check is needed: y only falls, and the loop tests it before the
        // next code is read.
        if (x < width) {
            const int32_t frameRow = FBmpIsTopDown ? height - 1 - y : y;
            pixels[int64_t(frameRow) * width + x] = value;
        }
        ++x;
    };
    TProgressScope progress(bmpProgressId(), height);
    while (y >= 0) {
        // Codes start at even offsets. A literal run of 3 bytes at offset 0 ends at 5, so the next
        // code is at 6.
        if (p & 1)
            ++p;
        // One pixel too many is tolerated, as when a row of 5 four-bit pixels is stored as 6. The
        // second test ensures that both bytes of the pair exist.
        if (x > width + 1 || p + 1 >= size)
            return damaged();
        const uint8_t c = data[size_t(p)];
        const uint8_t e = data[size_t(p) + 1];
        // Repeat run: c pixels of value e. At 4 bits the two halves of e alternate, so count 5
        // with 0x12 gives 1, 2, 1, 2, 1.
        if (c > 0) {
            p += 2;
            for (int i = 0; i < c; ++i)
                store(four ? uint8_t((i & 1) ? (e & 0x0F) : (e >> 4)) : e);
            continue;
        }
        // End of row: back to the left edge and one row up.
        if (e == 0) {
            p += 2;
            x = 0;
            --y;
            progress.row(height - 1 - y);
        } else if (e == 1) {
            // End of picture, which may come before the last row is reached.
            break;
        } else if (e == 2) {
            // Move without drawing: the next two bytes are steps to the right and up. The skipped
            // pixels are not written, and a step beyond the top row ends the loop.
            if (p + 3 >= size)
                return damaged();
            x += data[size_t(p) + 2];
            y -= data[size_t(p) + 3];
            p += 4;
        } else {
            // Literal run of e pixels. At 4 bits two share a byte, so 5 pixels take 3 bytes. The
            // length is checked against the data before any of it is read.
            const qint64 bytes = four ? (e + 1) / 2 : e;
            if (p + 2 + bytes > size)
                return damaged();
            const uint8_t *run = data.get() + p + 2;
            for (int i = 0; i < e; ++i)
                store(four ? uint8_t((i & 1) ? (run[i >> 1] & 0x0F) : (run[i >> 1] >> 4)) : run[i]);
            p += 2 + bytes;
        }
    }
    return QString();
}

// Converts 16, 24 and 32-bit rows to QRgb. The image must have the file's size and a 32-bit
// format, since its lines are written as QRgb values.
QString TImageFileAccessorBmp::readTrueColorRows(QFile &file, QImage &image, const QString &filename)
{
    const int32_t bits = int32_t(FRawBitCount);
    const auto rowBytes = qint64(rowBytesOf(FWidth, bits));
    const qint64 neededBytes = qint64(FWidth) * (bits / 8);
    std::vector<uint8_t> stored(size_t(rowBytes), 0);
    if (!file.seek(FDataOffset))
        return named("STRING_CONST.0037", filename);
    // Built once per file, so the loop does no mask analysis for each pixel.
    const TMaskChannel red(FMasks[0]), green(FMasks[1]), blue(FMasks[2]), alpha(FMasks[3]);
    TProgressScope progress(bmpProgressId(), FHeight);
    for (int32_t r = 0; r < FHeight; ++r) {
        const qint64 got = file.read(reinterpret_cast<char *>(stored.data()), rowBytes);
        if (got < neededBytes)
            return named("STRING_CONST.0037", filename);
        auto *target = reinterpret_cast<QRgb *>(image.scanLine(FBmpIsTopDown ? r : FHeight - 1 - r));
        const uint8_t *s = stored.data();
        for (int32_t x = 0; x < FWidth; ++x) {
            if (bits == 24) {
                // 24-bit pixels are plain blue, green, red bytes and take no part in the masks.
                target[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
                continue;
            }
            const uint32_t v = bits == 16 ? get16(s + 2 * x) : get32(s + 4 * x);
            // A missing colour reads as 0, a missing alpha as 255. With the default 16-bit masks
            // 0x7C00 becomes opaque pure red.
            target[x] = qRgba(red.get(v, 0), green.get(v, 0), blue.get(v, 0), alpha.get(v, 255));
        }
        progress.row(r);
    }
    return QString();
}

// Parses the file first, so the members describe this file and not one queried earlier. After that
// the stored bit count selects the route: above 8 through a QImage, otherwise straight into the
// target frame.
QString TImageFileAccessorBmp::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    try {
        planeTypes = effectivePlaneTypes(framePlanes, planeTypes);
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly))
            return named("STRING_CONST.001A", filename);

        if (FRawBitCount > 8) {
            // The base reads an alpha plane file into the alpha plane alone, as grey levels.
            const bool readingAlpha = getPlaneTypeToProcess(planeTypes) == fctAlpha;
            TFrame *colorFrame = framePlanes.getFrame(readingAlpha ? fctAlpha : fctIndexedColor, 1);
            if (!colorFrame)
                return text("STRING_CONST.0016");
            // Resizes only on a real difference, so a frame that already fits is kept as it is.
            const bool sameSize = colorFrame->width() == FWidth && colorFrame->height() == FHeight;
            if (!sameSize && !colorFrame->resize(FWidth, FHeight))
                return text("STRING_CONST.0016");
            QImage image(FWidth, FHeight, FRawBitCount == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            if (image.isNull())
                return text("STRING_CONST.0016");
            result = readTrueColorRows(file, image, filename);
            if (!result.isEmpty())
                return result;
            if (readingAlpha) {
                greyLevelsToAlphaFrame(image, *colorFrame);
                return QString();
            }
            // A side palette that loads replaces the colours to be chosen: the pixels are matched
            // to that table without dithering. It must be on the frame before bmp2Frame runs.
            if (separatePaletteFileExists() && loadSeparatePalette()) {
                FQuantizeUseColorTable = true;
                FQuantizeDither = false;
                FQuantizeColorCount = 256;
                colorFrame->setPalette(&FColorTable, fpsOverrideBackup);
            }
            TFrame *alphaFrame = framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
            // Only a 32-bit file has alpha to give; without it index 0 stays an ordinary colour.
            TBitmapUtils::bmp2Frame(image, *colorFrame, FRawBitCount == 32 ? alphaFrame : nullptr, FQuantizeColorCount,
                                    FQuantizeDither, FQuantizeUseColorTable);
            // A file without alpha leaves nothing transparent.
            if (alphaFrame && FRawBitCount != 32)
                alphaFrame->fill(opaqueAlphaValue(FProject));
            return QString();
        }

        const TFrameContainerType targetType = getPlaneTypeToProcess(planeTypes);
        TFrame *target = framePlanes.getFrame(targetType, 1);
        if (!target)
            return text("STRING_CONST.0016");
        if ((target->width() != FWidth || target->height() != FHeight) && !target->resize(FWidth, FHeight))
            return text("STRING_CONST.0016");
        // Checked after the resize, because the run-length reader writes to the address without a
        // test of its own.
        if (!hasPixels(target))
            return text("STRING_CONST.0016");
        result = FCompression == biRgb ? readIndexedRows(file, *target, filename)
                                       : readRunLengthData(file, *target, filename);
        if (!result.isEmpty())
            return result;
        // Set only after the pixels were read without error, so a failed read does not change the
        // frame's palette.
        target->setPalette(&FColorTable, fpsOverrideBackup);
        // Read as the colour plane with an alpha frame beside it: an indexed file has no alpha.
        if (targetType == fctIndexedColor && planeTypes.contains(fctAlpha))
            if (TFrame *alphaFrame = framePlanes.getFrame(fctAlpha, 1))
                alphaFrame->fill(opaqueAlphaValue(FProject));
        return QString();
    } catch (const std::bad_alloc &) {
        // Must stand before the std::exception handler, which would otherwise catch it as well.
        // The row buffers can throw it.
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Writes one plane as an uncompressed indexed file with the frame's own palette.
QString TImageFileAccessorBmp::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    planeTypes = effectivePlaneTypes(framePlanes, planeTypes);
    const TFrameContainerType planeType = getPlaneTypeToProcess(planeTypes);
    TFrame *frame = framePlanes.getFrame(planeType, 1);
    if (!hasPixels(frame))
        return text("STRING_CONST.001F");
    int32_t bits = 8;
    // The highest index in use picks the depth: up to 1 gives 1 bit, up to 15 gives 4, and from 16
    // on 8. An alpha plane stays at 8 bits.
    if (FMinimizeColorDepth && planeType != fctAlpha) {
        const int32_t highest = frame->getMaxColorUsed();
        bits = highest < 2 ? 1 : (highest < 16 ? 4 : 8);
    }
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    const int32_t entries = 1 << bits;
    QByteArray head = fileHeaders(width, height, bits, uint32_t(entries) * 4);
    const TRGBTable8 &palette = *frame->getRgbTablePtr();
    // Writes the full palette for the chosen depth, in the order blue, green, red, zero. At 4 bits
    // that is 16 entries or 64 bytes, so the pixels start at 118.
    for (int32_t i = 0; i < entries; ++i) {
        head.append(char(palette[size_t(i)].blue));
        head.append(char(palette[size_t(i)].green));
        head.append(char(palette[size_t(i)].red));
        head.append('\0');
    }

    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return named("STRING_CONST.001A", filename);
    TProgressScope progress(bmpProgressId(), height);
    bool ok = file.write(head) == head.size();
    QByteArray row(qsizetype(rowBytesOf(width, bits)), '\0');
    const uint8_t *pixels = frame->Picture.Address();
    for (int32_t r = 0; ok && r < height; ++r) {
        // Bottom row first, to match the positive height in the header. The product is 64-bit so
        // that large frames do not overflow.
        const uint8_t *source = pixels + int64_t(height - 1 - r) * width;
        // The packed depths below OR their bits in, so bits of the previous row would otherwise
        // remain.
        row.fill('\0');
        auto *d = reinterpret_cast<uint8_t *>(row.data());
        for (int32_t x = 0; x < width; ++x) {
            // Packs the leftmost pixel into the highest bits, the reverse of readIndexedRows. At 4
            // bits, 3 followed by 10 gives 0x3A.
            const uint8_t v = source[x];
            if (bits == 8)
                d[x] = v;
            else if (bits == 4)
                d[x >> 1] |= uint8_t((v & 0x0F) << ((x & 1) ? 0 : 4));
            else
                d[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7)));
        }
        ok = file.write(row) == row.size();
        progress.row(r);
    }
    if (!ok) {
        // Drops the temporary data, so a file already under this name keeps its content.
        file.cancelWriting();
        return text("STRING_CONST.001F");
    }
    return commitSaveFile(file) ? QString() : text("STRING_CONST.001F");
}

QString TImageFileAccessorBmp::writeTrueColorFile(const QString &filename, const QImage &source, bool withAlpha)
{
    // The loop below reads lines as QRgb, which needs this 32-bit format. Converting an image
    // without alpha yields opaque pixels.
    const QImage image =
        source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return text("STRING_CONST.000D");
    const int32_t width = image.width();
    const int32_t height = image.height();
    const int32_t bits = withAlpha ? 32 : 24;
    const QByteArray head = fileHeaders(width, height, bits, 0);
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return named("STRING_CONST.001A", filename);
    TProgressScope progress(bmpProgressId(), height);
    bool ok = file.write(head) == head.size();
    // The padding starts as zero and the loop never reaches it. The pixel bytes are overwritten in
    // full for each row, so no refill is needed here.
    QByteArray row(qsizetype(rowBytesOf(width, bits)), '\0');
    for (int32_t r = 0; ok && r < height; ++r) {
        const auto *source = reinterpret_cast<const QRgb *>(image.constScanLine(height - 1 - r));
        auto *d = reinterpret_cast<uint8_t *>(row.data());
        for (int32_t x = 0; x < width; ++x) {
            *d++ = uint8_t(qBlue(source[x]));
            *d++ = uint8_t(qGreen(source[x]));
            *d++ = uint8_t(qRed(source[x]));
            if (withAlpha)
                *d++ = uint8_t(qAlpha(source[x]));
        }
        ok = file.write(row) == row.size();
        progress.row(r);
    }
    if (!ok) {
        file.cancelWriting();
        return text("STRING_CONST.001F");
    }
    return commitSaveFile(file) ? QString() : text("STRING_CONST.001F");
}

QString TImageFileAccessorBmp24::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.bmp24");
}

QString TImageFileAccessorBmp24::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet)
{
    try {
        const TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
        if (!hasPixels(colorFrame))
            return text("STRING_CONST.001F");
        // A 32-bit request: the result keeps 32 bits only when there is an alpha to carry.
        QImage bitmap(1, 1, QImage::Format_ARGB32);
        TBitmapUtils::frame2Bmp(framePlanes, bitmap, false, FTransparentColor);
        if (bitmap.isNull())
            return text("STRING_CONST.000D");
        // The conversion decides the final format, so the depth of the file is taken from its
        // result and not from the bitmap created above.
        const bool withAlpha = TBitmapUtils::getPixelFormat(bitmap) == pf32bit;
        const QString result = writeTrueColorFile(filename, bitmap, withAlpha);
        // The base removes a stale alpha plane file once this write has succeeded.
        if (result.isEmpty() && FSaveTrueColorWithPalette) {
            // saveSeparatePalette is handed only the file name, so the table is put into the
            // member beforehand.
            FColorTable = *framePlanes.getRootRGBTablePtr();
            saveSeparatePalette(filename);
        }
        return result;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Saves a flattened picture, always at 32 bits, under the name that belongs to the colour plane of
// the given layer.
QString TImageFileAccessorBmp24::writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier)
{
    try {
        const QImage bitmap = TBitmapUtils::convertBitmap(bmp);
        if (bitmap.isNull())
            return text("STRING_CONST.000D");
        const QString result = writeTrueColorFile(getPlaneFilename(fctIndexedColor, layerIdentifier), bitmap, true);
        // Only after the new picture is on disk may the old alpha plane file go; a side palette
        // file stays as it is.
        if (result.isEmpty())
            removeStaleFile(getPlaneFilename(fctAlpha, layerIdentifier));
        return result;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
