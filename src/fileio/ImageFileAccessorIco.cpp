/*
 * Reads the first image of an icon or cursor file into the colour and alpha planes, and writes the
 * planes as a file with one image. getFileInfo parses the directory, its first entry and the
 * bitmap header into members, and readPlanes calls it first because it works from those members.
 * Images of up to 8 bits are copied as indices and then get their transparency from the 1-bit
 * mask; deeper ones go through a QImage and are reduced to a palette. Writing chooses 4, 8 or 32
 * bits and puts out head, colour rows and mask rows in that order. Rows are stored bottom-up in
 * both directions.
 */
#include "fileio/ImageFileAccessorIco.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

int32_t icoProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

constexpr int32_t dirSize = 6;
constexpr int32_t entrySize = 16;
constexpr int32_t infoHeaderSize = 40;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

// Assembles the value from bytes, so neither alignment nor the byte order of the host matters.
uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t *p)
{
    // Each byte is widened before the shift; a plain int would overflow for a top byte of 128 or
    // more.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put16(QByteArray &b, uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Bytes of a stored row of width pixels of the given bits: padded to a multiple of 4.
int64_t rowBytesOf(int64_t width, int32_t bits)
{
    // Three pixels of 24 bits are 72 bits: (72 + 31) / 32 = 3 words, so 9 data bytes take 12 in
    // the file. A mask row 33 pixels wide takes 8.
    return ((width * bits + 31) / 32) * 4;
}

bool readExactly(QFile &file, void *buffer, qint64 size)
{
    // A short read counts as a failure, so a file that ends early is noticed at the read that
    // meets its end.
    return file.read(static_cast<char *>(buffer), size) == size;
}

// The setting is held within 1 to 8 bits; without a project or its settings the full 8 are used.
int32_t alphaBitsOf(const TProject *project)
{
    if (project && project->projectSettings())
        return std::clamp(project->projectSettings()->channels().alphaBits, 1, 8);
    return 8;
}

} // namespace

TImageFileAccessorIco::TImageFileAccessorIco() = default;
TImageFileAccessorIco::~TImageFileAccessorIco() = default;

QString TImageFileAccessorIco::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.ico");
}

// Also fills the directory, entry and header members that readPlanes relies on. The size and depth
// members change only when the checks have passed.
QString TImageFileAccessorIco::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    uint8_t dir[dirSize];
    uint8_t entry[entrySize];
    if (!readExactly(file, dir, dirSize) || !readExactly(file, entry, entrySize))
        return named("STRING_CONST.001A", name);
    FIconDir = TIconDir{get16(dir), get16(dir + 2), get16(dir + 4)};
    FIconDirEntry = TIconDirEntry{entry[0],        entry[1],        entry[2],         entry[3],
                                  get16(entry + 4), get16(entry + 6), get32(entry + 8), get32(entry + 12)};
    // A directory without images has no first entry to read.
    if ((FIconDir.type != 1 && FIconDir.type != 2) || FIconDir.count == 0)
        return text("STRING_CONST.0046");
    uint8_t header[infoHeaderSize];
    // The bitmap header is found through the entry's offset, as image data need not follow the
    // directory directly.
    if (!file.seek(FIconDirEntry.imageOffset) || !readExactly(file, header, infoHeaderSize))
        return text("STRING_CONST.0037");
    // Newer icons may hold a PNG stream instead of a bitmap; this reader takes bitmaps only.
    if (header[0] == 0x89 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G')
        return text("STRING_CONST.0046");
    FIconImageHeader = TIconImageHeader{get32(header),      int32_t(get32(header + 4)), int32_t(get32(header + 8)),
                                        get16(header + 12), get16(header + 14),         get32(header + 16),
                                        get32(header + 20), int32_t(get32(header + 24)), int32_t(get32(header + 28)),
                                        get32(header + 32), get32(header + 36)};
    const int32_t bits = FIconImageHeader.bitCount;
    const int32_t width = FIconImageHeader.width;
    // The header's height counts the colour rows and the mask rows together: 64 stands for a
    // picture 32 high. A negative height or a height of 1 ends up below 1 and is refused below.
    const int32_t height = FIconImageHeader.height / 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return text("STRING_CONST.0046");
    if (width < 1 || height < 1)
        return text("STRING_CONST.0046");
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        return imageTooLargeText();
    FWidth = width;
    FHeight = height;
    // A 32-bit image is reported as 8-bit colour with alpha, since its pixels end up in an indexed
    // colour plane and a separate alpha plane.
    FColorBitDepth = bits == 32 ? 8 : bits;
    FAlphaEnabled = bits == 32;
    FTransparentColor = 0;
    if (FIconDir.type == 2) {
        // In a cursor these two entry fields hold the hot spot instead of planes and bit count;
        // writePlanes stores them back the same way.
        hotX = FIconDirEntry.planes;
        hotY = FIconDirEntry.bitCount;
    }
    return QString();
}

QString TImageFileAccessorIco::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    // Opened without a row count, because the height is known only once getFileInfo has run.
    TProgressScope progress(icoProgressId());
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    progress.setRows(FHeight);
    try {
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly))
            return named("STRING_CONST.001A", filename);
        uint8_t header[infoHeaderSize];
        // Reading the header again leaves the file positioned at the palette or, above 8 bits, at
        // the first pixel row.
        if (!file.seek(FIconDirEntry.imageOffset) || !readExactly(file, header, infoHeaderSize))
            return text("STRING_CONST.0037");
        // The base reads an alpha plane file into the alpha plane alone: a true-colour icon as grey
        // levels, an indexed one with its indices, its mask as an index of a colour of red 0. The
        // picture's transparent colour stays the colour plane's.
        const bool readingAlpha = getPlaneTypeToProcess(planeTypes) == fctAlpha;
        TFrame *colorFrame = framePlanes.getFrame(readingAlpha ? fctAlpha : fctIndexedColor, 1);
        if (!colorFrame || !colorFrame->Picture.Address())
            return text("STRING_CONST.0016");
        TFrame *alphaFrame =
            !readingAlpha && framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
        const int32_t bits = FIconImageHeader.bitCount;
        // Indexed rows are clipped to the frame's width here, and rows beyond its height are read
        // but not stored, so the file position stays in step.
        const int32_t columns = std::min(colorFrame->width(), FWidth);
        const int32_t frameHeight = colorFrame->height();

        FColorTable.fill(TRGBTableEntry{});
        if (bits <= 8) {
            const int32_t entries = 1 << bits;
            uint8_t palette[256 * 4];
            if (!readExactly(file, palette, qint64(entries) * 4))
                return text("STRING_CONST.0037");
            for (int32_t k = 0; k < 256; ++k) {
                // A short palette is repeated over the 256 entries. With 2 colours, entry 255
                // equals entry 1, which is why 1-bit pixels can be stored as 0 and 255 below.
                const uint8_t *e = palette + 4 * (k % entries);
                // The file holds blue, green, red and a fourth byte, so the colour bytes are
                // swapped here.
                FColorTable[size_t(k)] = TRGBTableEntry{e[2], e[1], e[0], e[3]};
            }
        }

        if (bits > 8) {
            QImage image(FWidth, FHeight, bits == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            if (image.isNull())
                return text("STRING_CONST.0016");
            const int32_t bytesPerPixel = bits / 8;
            std::vector<uint8_t> stored(static_cast<size_t>(rowBytesOf(FWidth, bits)));
            for (int32_t r = 0; r < FHeight; ++r) {
                if (!readExactly(file, stored.data(), qint64(stored.size())))
                    return text("STRING_CONST.0037");
                auto *target = reinterpret_cast<QRgb *>(image.scanLine(FHeight - 1 - r));
                for (int32_t x = 0; x < FWidth; ++x) {
                    const uint8_t *s = stored.data() + size_t(x) * size_t(bytesPerPixel);
                    // Pixels of 24 bits have no fourth byte and become opaque.
                    target[x] = qRgba(s[2], s[1], s[0], bits == 32 ? s[3] : 255);
                }
                progress.row(r);
            }
            if (readingAlpha) {
                greyLevelsToAlphaFrame(image, *colorFrame);
                return QString();
            }
            // The icon reader reduces with fixed settings, whatever the accessor was given.
            TBitmapUtils::bmp2Frame(image, *colorFrame, bits == 32 ? alphaFrame : nullptr, 256, false, false);
            // A 24-bit image brings no alpha of its own, so the plane is set to the project's
            // opaque value rather than left with old contents.
            if (alphaFrame && bits != 32)
                alphaFrame->fill(opaqueAlphaValue(FProject));
            // A side palette, if it can be loaded, takes the place of the one from the reduction,
            // and the pixels are then remapped to it.
            if (separatePaletteFileExists() && loadSeparatePalette()) {
                colorFrame->setPalette(&FColorTable, fpsBackupCurrent);
                colorFrame->remapColors(-1);
            }
            return QString();
        }

        std::vector<uint8_t> stored(static_cast<size_t>(rowBytesOf(FWidth, bits)));
        std::vector<uint8_t> row(static_cast<size_t>(FWidth));
        for (int32_t r = 0; r < FHeight; ++r) {
            if (!readExactly(file, stored.data(), qint64(stored.size())))
                return text("STRING_CONST.0037");
            // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is the high half of
            // byte 0 and pixel 1 the low half; at 1 bit, pixel 10 is bit 5 of byte 1.
            for (int32_t x = 0; x < columns; ++x) {
                if (bits == 8)
                    row[size_t(x)] = stored[size_t(x)];
                else if (bits == 4)
                    row[size_t(x)] = (stored[size_t(x) >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                else
                    row[size_t(x)] = ((stored[size_t(x) >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            }
            const int32_t y = FHeight - 1 - r;
            if (y < frameHeight)
                colorFrame->setPixels(0, y, row.data(), columns);
            progress.row(r);
        }
        colorFrame->setPalette(&FColorTable, fpsOverrideBackup);

        // The mask: its pixels take one index, the highest one no pixel uses when there is one
        // (shown in a colour no picture is likely to use), else the first masked pixel's.
        int32_t t = colorFrame->findUnusedColorDownwards(255);
        if (t >= 0)
            FColorTable[size_t(t)] = TRGBTableEntry{0, 128, 128, 0};
        std::vector<uint8_t> maskRow(static_cast<size_t>(rowBytesOf(FWidth, 1)));
        for (int32_t r = 0; r < FHeight; ++r) {
            if (!readExactly(file, maskRow.data(), qint64(maskRow.size()))) {
                // A mask that ends early is reported, but the rows marked so far are kept and the
                // planes are still completed below.
                result = text("STRING_CONST.0037");
                break;
            }
            const int32_t y = FHeight - 1 - r;
            if (y >= frameHeight)
                continue;
            colorFrame->getPixels(0, y, row.data(), columns);
            bool changed = false;
            for (int32_t x = 0; x < columns; ++x) {
                if (!((maskRow[size_t(x) >> 3] >> (7 - (x & 7))) & 1))
                    continue;
                // With no free index the first masked pixel lends its own, so unmasked pixels of
                // that index count as transparent too.
                if (t < 0)
                    t = row[size_t(x)];
                row[size_t(x)] = uint8_t(t);
                changed = true;
            }
            if (changed)
                colorFrame->setPixels(0, y, row.data(), columns);
            progress.row(r);
        }
        if (alphaFrame && alphaFrame->Picture.Address()) {
            alphaFrame->setGrayPalette(alphaBitsOf(FProject));
            const int32_t w = std::min(alphaFrame->width(), colorFrame->width());
            const int32_t h = std::min(alphaFrame->height(), colorFrame->height());
            // Alpha is derived from the colour plane after masking: index t gives 0 and the others
            // 255. Only the area that both planes share is set.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    alphaFrame->setPixel(x, y, t >= 0 && colorFrame->getPixel(x, y) == t ? 0 : 255);
        } else {
            if (!readingAlpha)
                FTransparentColor = t;
            // Set a second time because entry t of the table has changed since the first call.
            colorFrame->setPalette(&FColorTable, fpsOverrideBackup);
        }
        return result;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// The bit depth follows from the planes: an alpha plane with pixels forces 32, otherwise indices
// are stored. A hotX of 0 or more makes the file a cursor instead of an icon.
QString TImageFileAccessorIco::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet)
{
    TProgressScope progress(icoProgressId());
    TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
    if (!colorFrame || !colorFrame->Picture.Address() || colorFrame->width() < 1 || colorFrame->height() < 1)
        return text("STRING_CONST.001F");
    TFrame *alphaFrame = framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
    if (alphaFrame && !alphaFrame->Picture.Address())
        alphaFrame = nullptr;

    int32_t bits = 8;
    if (alphaFrame)
        bits = 32;
    else if (FMinimizeColorDepth)
        bits = colorFrame->getMaxColorDepth();
    // Depths are rounded up to one the writer handles: 1 to 3 become 4, and 5 to 7 become 8.
    if (bits < 4)
        bits = 4;
    else if (bits < 8)
        bits = 8;

    const int32_t width = colorFrame->width();
    const int32_t height = colorFrame->height();
    progress.setRows(2 * height);
    const int32_t paletteEntries = bits == 4 ? 16 : (bits == 8 ? 256 : 0);
    const int64_t colorRowBytes = rowBytesOf(width, bits);
    const int64_t maskRowBytes = rowBytesOf(width, 1);
    // A 16 x 16 picture at 4 bits needs 40 + 16 * 4 + 16 * 8 + 16 * 4 = 296 bytes. The sum must
    // agree with what is written below, since the entry records it.
    const int64_t dataSize =
        infoHeaderSize + int64_t(paletteEntries) * 4 + int64_t(height) * colorRowBytes + int64_t(height) * maskRowBytes;
    const bool cursor = hotX >= 0;
    const int32_t transparent = FTransparentColor;

    QByteArray head;
    put16(head, 0);
    put16(head, cursor ? 2 : 1);
    put16(head, 1);
    // The entry has one byte for each side, so 256 is stored as 0, which the format reads as 256.
    head.append(char(width & 0xFF));
    head.append(char(height & 0xFF));
    head.append(char(bits == 4 ? 16 : 0));
    head.append('\0');
    put16(head, cursor ? uint32_t(hotX) : 1);
    put16(head, cursor ? uint32_t(hotY) : uint32_t(bits));
    put32(head, uint32_t(dataSize));
    // With a single entry, the image starts right behind the directory, at byte 22.
    put32(head, dirSize + entrySize);
    put32(head, infoHeaderSize);
    put32(head, uint32_t(width));
    // Doubled to cover the mask rows; getFileInfo halves it again.
    put32(head, uint32_t(height) * 2);
    put16(head, 1);
    put16(head, uint32_t(bits));
    for (int i = 0; i < 6; ++i)
        put32(head, 0);
    const TRGBTable8 &palette = *colorFrame->getRgbTablePtr();
    for (int32_t i = 0; i < paletteEntries; ++i) {
        const TRGBTableEntry &e = palette[size_t(i)];
        // Masked pixels keep their index at 8 bits, so their palette entry is written black:
        // Windows combines the colour with the screen by XOR where the mask is set, and black
        // leaves the screen unchanged.
        if (bits == 8 && i == transparent) {
            head.append(QByteArray(3, '\0'));
        } else {
            head.append(char(e.blue));
            head.append(char(e.green));
            head.append(char(e.red));
        }
        head.append(char(e.padder));
    }

    // The data goes to a temporary file first, so an existing icon stays untouched until the
    // commit.
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return text("STRING_CONST.001F");
    bool ok = file.write(head) == head.size();
    const TRGBTable8 *alphaPalette = alphaFrame ? alphaFrame->getRgbTablePtr() : nullptr;
    // Pixels outside a smaller alpha plane count as index 255. It uses alphaFrame without a null
    // test, so it may be called only for 32-bit output, which an alpha plane selects.
    const auto alphaIndex = [&](int32_t x, int32_t y) -> int32_t {
        if (x < alphaFrame->width() && y < alphaFrame->height())
            return alphaFrame->getPixel(x, y);
        return 255;
    };
    QByteArray row(qsizetype(colorRowBytes), '\0');
    std::vector<uint8_t> pixels(static_cast<size_t>(width));
    for (int32_t r = 0; ok && r < height; ++r) {
        const int32_t y = height - 1 - r;
        colorFrame->getPixels(0, y, pixels.data(), width);
        // The 4-bit case combines pixels with OR, so bits of the previous row have to be cleared
        // first; this also keeps the padding zero.
        row.fill('\0');
        auto *d = reinterpret_cast<uint8_t *>(row.data());
        for (int32_t x = 0; x < width; ++x) {
            uint8_t v = pixels[size_t(x)];
            if (bits == 4) {
                // The transparent index may be above 15 and would be cut to some other colour (255
                // to 15), so 0 is stored instead. The sign test matters as well: -1 cast to a byte
                // is 255 and would match a real index.
                if (transparent >= 0 && v == uint8_t(transparent))
                    v = 0;
                d[x >> 1] |= uint8_t((v & 0x0F) << ((x & 1) ? 0 : 4));
            } else if (bits == 8) {
                d[x] = v;
            } else {
                const TRGBTableEntry &e = palette[v];
                uint8_t *p = d + 4 * x;
                p[0] = e.blue;
                p[1] = e.green;
                p[2] = e.red;
                // The alpha plane holds indices, and the red part of its palette entry gives the
                // alpha value to store.
                p[3] = (*alphaPalette)[size_t(alphaIndex(x, y))].red;
            }
        }
        ok = file.write(row) == row.size();
        progress.row(r);
    }
    QByteArray mask(qsizetype(maskRowBytes), '\0');
    // The mask follows the complete colour rows, hence a second pass; its progress counts on from
    // height. It reads the frame's own indices, so pixels written as 0 in the 4-bit case are still
    // recognised.
    for (int32_t r = 0; ok && r < height; ++r) {
        const int32_t y = height - 1 - r;
        colorFrame->getPixels(0, y, pixels.data(), width);
        mask.fill('\0');
        auto *d = reinterpret_cast<uint8_t *>(mask.data());
        for (int32_t x = 0; x < width; ++x) {
            const bool masked = bits == 32 ? alphaIndex(x, y) == 0
                                           : transparent >= 0 && pixels[size_t(x)] == uint8_t(transparent);
            // The leftmost pixel is the top bit: pixel 10 sets 0x20 in byte 1.
            if (masked)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        ok = file.write(mask) == mask.size();
        progress.row(height + r);
    }
    if (!ok) {
        file.cancelWriting();
        return text("STRING_CONST.001F");
    }
    if (!commitSaveFile(file))
        return text("STRING_CONST.001F");
    // True-colour pixels do not record the indices' palette, so it is saved beside the icon, where
    // readPlanes looks for it.
    if (bits == 32 && FSaveTrueColorWithPalette) {
        FColorTable = palette;
        saveSeparatePalette(filename);
    }
    return QString();
}
