/*
 * Converts between byte-map font files and a font strip held in frame 1 of a plane set. Reading
 * takes two passes over the file: the header query parses the fixed header, palette, info text and
 * character count, then walks the records only to work out the strip's width and height, and the
 * plane reader repeats that query before drawing each bitmap into a frame that already exists. The
 * palette, header fields, record offset and stated count left by the query are what the drawing
 * pass relies on, and both passes must advance by the same column rule. Writing cuts a strip into
 * glyphs with the bitmap font class and emits one record per glyph. Failures come back as error
 * texts.
 */
#include "fileio/ImageFileAccessorBmf.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/BitmapFont.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

int32_t bmfProgressId()
{
    // The id is allocated on the first call and kept for the run, so whoever listens for it and
    // the code that posts progress see the same number.
    static const int32_t id = newProgressId();
    return id;
}

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    // Gives the translated text followed by the file name in brackets, as in "text [a.bmf]".
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

QString tooWide()
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"),
                                {QString::number(TFrame::maxFrameSize)});
}

// The six bytes in front of each character bitmap, in file order. The bitmap follows directly as w
// * h bytes, one palette index per pixel, row by row.
struct TCharacterRecord {
    uint8_t code = 0;
    uint8_t w = 0;
    uint8_t h = 0;
    int8_t relX = 0;
    int8_t relY = 0;
    uint8_t shift = 0;

    static TCharacterRecord fromBytes(const uint8_t *b)
    {
        // The caller must supply six bytes. The two offsets are signed, so a byte of 0xFF is read
        // as -1.
        return TCharacterRecord{b[0], b[1], b[2], int8_t(b[3]), int8_t(b[4]), b[5]};
    }
    // Columns the character's cell takes, its end marker included.
    int32_t advance(int8_t addSpaceAfterChar) const
    {
        // The larger of bitmap width and shift counts, then one column for the marker. Width 5,
        // shift 7 and a space of 1 take 7 + 1 + 1 = 9 columns. A negative space counts as 0, so a
        // cell is never narrower than its bitmap plus the marker.
        return std::max<int32_t>(w, shift) + 1 + std::max<int32_t>(addSpaceAfterChar, 0);
    }
};

bool readExactly(QFile &file, void *buffer, qint64 size)
{
    // A short read counts as failure, just as a read error does. Size 0 succeeds without touching
    // the buffer, which matters for empty palettes and for characters without pixels.
    return size == 0 || file.read(static_cast<char *>(buffer), size) == size;
}

} // namespace

QString TImageFileAccessorBmf::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.bmf");
}

QString TImageFileAccessorBmf::getFileInfo(const QString &name)
{
    // The accessor is reused from file to file, so these facts are set anew before anything can
    // fail.
    FColorBitDepth = 8;
    FTransparentColor = -1;
    QFile file(name);
    uint8_t h[headerSize];
    if (!file.open(QIODevice::ReadOnly) || !readExactly(file, h, headerSize))
        return named("STRING_CONST.001A", name);
    std::memcpy(FFileHeader.id, h, 4);
    FFileHeader.version = h[4];
    FFileHeader.lineHeight = h[5];
    FFileHeader.sizeOverBaseLine = int8_t(h[6]);
    FFileHeader.sizeUnderBaseLine = h[7];
    FFileHeader.addSpaceAfterChar = int8_t(h[8]);
    FFileHeader.innerSizeNonCaps = h[9];
    FFileHeader.usedColors = h[10];
    FFileHeader.highestColorUsed = h[11];
    std::memcpy(FFileHeader.reserved1, h + 12, 4);
    FFileHeader.numberOfPaletteEntries = h[16];

    const int32_t entries = FFileHeader.numberOfPaletteEntries;
    uint8_t palette[255 * 3];
    if (!readExactly(file, palette, qint64(entries) * 3))
        return named("STRING_CONST.0028", name);
    // Clearing first keeps colours of an earlier file out of the entries this one does not state,
    // and leaves index 0 black.
    FColorTable.fill(TRGBTableEntry{});
    // File entry 0 belongs to index 1, so even 255 entries end at index 255 and fit the table.
    // Components are scaled from 6 to 8 bits by 4: 63 becomes 252.
    for (int32_t k = 0; k < entries; ++k)
        FColorTable[size_t(k + 1)] = TRGBTableEntry{uint8_t(palette[3 * k] * 4), uint8_t(palette[3 * k + 1] * 4),
                                                    uint8_t(palette[3 * k + 2] * 4), 0};
    uint8_t infoLength = 0;
    if (!readExactly(file, &infoLength, 1))
        return named("STRING_CONST.0028", name);
    FInfo = file.read(infoLength);
    uint8_t count[2];
    if (FInfo.size() != infoLength || !readExactly(file, count, 2))
        return named("STRING_CONST.0028", name);
    // The low byte comes first: bytes 94 and 1 give 94 + 256 = 350.
    FCharacterCount = uint16_t(count[0] | (count[1] << 8));
    FStatedCharacterCount = FCharacterCount;
    // The drawing pass seeks straight here instead of parsing the header again.
    FRecordsOffset = file.pos();

    // Column 0 holds the opening marker, hence the start at 1; row 0 is the marker row, hence the
    // extra line in the height.
    int64_t width = 1;
    int32_t height = FFileHeader.lineHeight + 1;
    int32_t expected = TBitmapFont::firstCharacterCode;
    for (int32_t j = 0; j < FCharacterCount; ++j) {
        uint8_t r[recordSize];
        if (!readExactly(file, r, recordSize)) {
            // A list that ends early is no error in this query: the size then covers just the
            // complete records found.
            FCharacterCount = uint16_t(j);
            break;
        }
        const TCharacterRecord record = TCharacterRecord::fromBytes(r);
        // Codes below 33 have no place in the strip and add nothing to the size, but their bitmaps
        // must still be skipped below to reach the next record.
        if (record.code >= TBitmapFont::firstCharacterCode) {
            // Each skipped code takes one pixel and its marker. After code 33, a record for 35
            // adds 2 columns for the absent 34.
            if (record.code > expected)
                width += 2 * int64_t(record.code - expected);
            width += record.advance(FFileHeader.addSpaceAfterChar);
            height = std::max(height, record.h + std::max<int32_t>(record.relY, 0));
            expected = record.code + 1;
        }
        if (!file.seek(file.pos() + qint64(record.w) * record.h)) {
            FCharacterCount = uint16_t(j + 1);
            break;
        }
    }
    // Refusing here leaves the width and height members as they were.
    if (width > TFrame::maxFrameSize)
        return tooWide();
    FWidth = int32_t(width);
    FHeight = height;
    return QString();
}

QString TImageFileAccessorBmf::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    // This call must come first: it fills the palette, the record offset and the stated count used
    // below.
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    // The frame is drawn at the size it already has, so the caller must have allocated it from the
    // queried width and height.
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !frame->Picture.Address() || frame->width() < 1 || frame->height() < 1)
        return text("STRING_CONST.0016");
    try {
        TColorTable colors;
        colors.setPalette(&FColorTable);
        // The marker index is chosen from this file's own palette, so the palette must be loaded
        // before it.
        const uint8_t marker = colors.getInvertedColor(255, -1);
        frame->fill(0);
        TProgressScope progress(bmfProgressId());
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(FRecordsOffset))
            return named("STRING_CONST.001A", filename);
        const int32_t width = frame->width();
        const int32_t height = frame->height();
        // Markers outside the frame are dropped, so a frame narrower than the strip is not written
        // past its edge.
        const auto setMarker = [&](int64_t column) {
            if (column >= 0 && column < width)
                frame->setPixel(int32_t(column), 0, marker);
        };
        setMarker(0);
        // x is the first column of the next cell. With a first advance of 8 it goes from 1 to 9,
        // and the marker closing that cell stands in column 8.
        int64_t x = 1;
        int32_t expected = TBitmapFont::firstCharacterCode;
        std::vector<uint8_t> bitmap;
        for (int32_t j = 0; j < FStatedCharacterCount; ++j) {
            uint8_t r[recordSize];
            if (!readExactly(file, r, recordSize)) {
                // The loop ends but the method does not: glyphs drawn so far stay in the frame and
                // still get their palette, while the error is returned.
                result = named("STRING_CONST.0028", filename);
                break;
            }
            const TCharacterRecord record = TCharacterRecord::fromBytes(r);
            // The pixels are read before the code is tested, because the next record starts after
            // them even when this character is skipped.
            bitmap.resize(size_t(record.w) * record.h);
            if (!readExactly(file, bitmap.data(), qint64(bitmap.size()))) {
                result = named("STRING_CONST.0028", filename);
                break;
            }
            if (record.code < TBitmapFont::firstCharacterCode)
                continue;
            // Each code the file lacks gets a cell one pixel wide.
            for (int32_t code = expected; code < record.code && x < width; ++code) {
                setMarker(x + 1);
                x += 2;
            }
            if (x >= width)
                break;
            // A bitmap that reaches past its cell or below the sheet is clipped at the sheet's
            // edges.
            const int64_t left = x + std::max<int32_t>(record.relX, 0);
            // Row 0 is reserved for markers, so glyph pixels start at row 1. Negative offsets
            // count as 0.
            const int64_t top = 1 + std::max<int32_t>(record.relY, 0);
            for (int32_t row = 0; row < record.h && top + row < height; ++row) {
                const int64_t visible = std::min<int64_t>(record.w, width - left);
                if (visible > 0)
                    frame->setPixels(int32_t(left), int32_t(top + row), bitmap.data() + size_t(row) * record.w,
                                     int32_t(visible));
            }
            x += record.advance(FFileHeader.addSpaceAfterChar);
            setMarker(x - 1);
            expected = record.code + 1;
            postProgress(bmfProgressId(), runningProgressValue(j, FStatedCharacterCount));
        }
        frame->setPalette(&FColorTable, fpsOverrideBackup);
        return result;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Cuts the frame into glyphs, checks that they fit the byte-sized fields, and builds the whole
// file in memory. The target is opened only after that, so an error while collecting glyphs
// touches no file.
QString TImageFileAccessorBmf::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !frame->Picture.Address())
        return text("STRING_CONST.001F");
    // The format's palette holds indices 1 to 63 only.
    if (frame->getMaxColorDepth() > 6)
        return text("STRING_CONST.bmfformat.error.tooManyColorsForSaving");
    try {
        TProgressScope progress(bmfProgressId());
        TBitmapFont font;
        // A file of the glyphs cut so far would read back as a shorter font.
        if (!font.setData(*frame, nullptr))
            return text("STRING_CONST.000D");
        const int32_t count = font.getCharCount();
        // Sizes are single bytes in the records: a larger glyph could not be read back.
        bool fits = font.height() <= 255;
        for (int32_t j = 0; fits && j < count; ++j)
            fits = font.colorGlyph(j)->width() <= 255;
        if (!fits)
            return text("STRING_CONST.bmfformat.error.characterTooLarge");
        const auto fontHeight = char(std::max(font.height(), 0));

        QByteArray bytes(reinterpret_cast<const char *>(magic), 4);
        bytes.append(char(0x11));
        bytes.append(fontHeight); // line height
        bytes.append(fontHeight); // size over the base line
        bytes.append('\0');       // size under the base line
        bytes.append('\0');       // space after each character
        bytes.append(fontHeight); // inner size of non-capitals
        bytes.append(char(frame->countColorsUsed()));
        bytes.append(char(frame->getMaxColorUsed()));
        bytes.append(QByteArray(4, '\0'));
        bytes.append(char(63));
        // The cut font's own palette is preferred; the frame's serves when the font has none.
        const TRGBTable8 *palette = font.RGBTable() ? font.RGBTable() : frame->getRgbTablePtr();
        // Index 0 is not stored, matching the reader, which puts the first entry at index 1.
        // Dropping the two low bits makes 255 into 63, which reads back as 252.
        for (size_t k = 1; k <= 63; ++k) {
            bytes.append(char((*palette)[k].red >> 2));
            bytes.append(char((*palette)[k].green >> 2));
            bytes.append(char((*palette)[k].blue >> 2));
        }
        bytes.append('\0'); // no info text
        bytes.append(char(count & 0xFF));
        bytes.append(char((count >> 8) & 0xFF));
        std::vector<uint8_t> row;
        for (int32_t j = 0; j < count; ++j) {
            // Codes past 255 wrap, as the single code byte holds them.
            const auto code = uint8_t(TBitmapFont::firstCharacterCode + j);
            const TFrame *glyph = font.colorGlyph(j);
            const int32_t w = glyph->width();
            const int32_t h = glyph->height();
            bytes.append(char(code));
            bytes.append(char(w));
            bytes.append(char(h));
            // Both offsets are 0 and the shift equals the width, so on reading a glyph 5 pixels
            // wide takes 5 + 1 columns, with no added space.
            bytes.append('\0');
            bytes.append('\0');
            bytes.append(char(w));
            row.resize(size_t(w));
            for (int32_t y = 0; w > 0 && y < h; ++y) {
                glyph->getPixels(0, y, row.data(), w);
                bytes.append(reinterpret_cast<const char *>(row.data()), w);
            }
            postProgress(bmfProgressId(), runningProgressValue(j, count));
        }
        QSaveFile file(filename);
        if (!file.open(QIODevice::WriteOnly))
            return named("STRING_CONST.001A", filename);
        if (file.write(bytes) != bytes.size()) {
            // A partial write must be discarded explicitly so that it cannot replace the existing
            // file.
            file.cancelWriting();
            return text("STRING_CONST.001F");
        }
        return commitSaveFile(file) ? QString() : text("STRING_CONST.001F");
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
