/*
 * Reads and writes 8-bit run-length pictures together with a side palette file. getFileInfo takes
 * the size from the picture's header, while readPlanes skips that header and decodes into a frame
 * whose size must already be set. Writing encodes the picture row by row with encodeLine and the
 * colours with encodePalette, fills two temporary files and swaps both in at the end. Both
 * directions leave the header bytes of the palette file they handled in FPalHeader. Failures come
 * back as message text, success as an empty string.
 */
#include "fileio/ImageFileAccessorCut.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

// The id is allocated on the first call and then kept, so later progress scopes report under the
// same one.
int32_t cutProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

// Accepts null. Callers test this before they take a row length or the pixel address from the
// frame.
bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

// Two 16-bit sizes and a 16-bit zero, as writePlanes lays them out; the first line starts at byte
// 6.
constexpr int32_t headerSize = 6;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

// Low byte first, whatever the byte order of the host: 300 (0x012C) is stored as 2C 01.
void put16(QByteArray &b, uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

} // namespace

QString TImageFileAccessorCut::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.cut");
}

TImageFileUsage TImageFileAccessorCut::getImageFileUsage() const
{
    return TImageFileUsage{ifuIcon, ifuFont, ifuAnimationFrame};
}

// The size members are set after the checks have passed, so a rejected file leaves their earlier
// values in place.
QString TImageFileAccessorCut::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    uint8_t header[4];
    if (file.read(reinterpret_cast<char *>(header), 4) != 4)
        return named("STRING_CONST.0028", name);
    const int32_t width = header[0] | (header[1] << 8);
    const int32_t height = header[2] | (header[3] << 8);
    // Frames cannot be empty or wider than the frame limit.
    if (width < 1 || height < 1)
        return named("STRING_CONST.0028", name);
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        return imageTooLargeText();
    FWidth = width;
    FHeight = height;
    FColorBitDepth = 8;
    return QString();
}

// The frame decides how much is decoded: its height gives the number of lines read and its width
// clips each line. A frame higher than the picture therefore runs into the end of the file and
// gives a read error. Rows decoded before an error stay in the frame.
QString TImageFileAccessorCut::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    TFrame *target = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    TProgressScope progress(cutProgressId(), target ? target->height() : 1);
    if (!target)
        return text("STRING_CONST.0016");
    try {
        TBufferedFileReader reader(filename);
        if (!reader.isOpen())
            return named("STRING_CONST.001A", filename);
        if (!reader.seek(headerSize))
            return named("STRING_CONST.0028", filename);
        // A frame without pixels gives zero sizes, so the line loop is skipped and just the
        // palette is handled.
        const int32_t width = hasPixels(target) ? target->width() : 0;
        const int32_t height = hasPixels(target) ? target->height() : 0;
        std::vector<uint8_t> row(size_t(width), 0);
        std::vector<uint8_t> packets;
        for (int32_t y = 0; y < height; ++y) {
            // The row starts with the frame's present pixels, so a line that ends early leaves the
            // rest of its row as it was.
            target->getPixels(0, y, row.data(), width);
            const int lo = reader.getByte();
            const int hi = reader.getByte();
            if (lo < 0 || hi < 0)
                return named("STRING_CONST.0028", filename);
            // The line is read whole, however long it claims to be; a count past the end of the
            // file is a read error.
            const int32_t count = lo | (hi << 8);
            packets.resize(size_t(count));
            if (!reader.read(packets.data(), count))
                return named("STRING_CONST.0028", filename);
            int32_t p = 0;
            int32_t x = 0;
            while (p < count && x < width) {
                const uint8_t c = packets[size_t(p++)];
                // A zero byte ends the line early; the next line is still found, because the whole
                // counted block has been read.
                if (c == 0)
                    break;
                if (c & 0x80) {
                    if (p >= count)
                        break;
                    // A run is clipped at the right edge. With 10 pixels left, packet byte 0x8F
                    // (143) asks for 15 pixels and 10 are filled.
                    const int32_t n = std::min<int32_t>(c - 128, width - x);
                    std::fill_n(row.begin() + x, n, packets[size_t(p++)]);
                    x += n;
                } else {
                    // A literal packet is limited by the row and also by the bytes left in the
                    // line, so neither buffer is overrun.
                    const int32_t n = std::min<int32_t>({c, width - x, count - p});
                    std::copy_n(packets.begin() + p, n, row.begin() + x);
                    // Steps over the full packet, not the clipped count; a packet reaching past
                    // the line's end makes p exceed count and ends the loop.
                    p += c;
                    x += n;
                }
            }
            target->setPixels(0, y, row.data(), width);
            progress.row(y);
        }

        const QString paletteName = getSeparatePaletteFilename(filename);
        if (QFileInfo::exists(paletteName)) {
            TRGBTable8 palette{};
            // A grey ramp stands in for entries that a short palette file does not reach.
            for (int k = 0; k < 256; ++k)
                palette[size_t(k)] = TRGBTableEntry{uint8_t(k), uint8_t(k), uint8_t(k), 0};
            QFile file(paletteName);
            if (!file.open(QIODevice::ReadOnly))
                return named("STRING_CONST.001A", paletteName);
            const QByteArray bytes = file.readAll();
            FPalHeader.fill(0);
            // A file shorter than the header fills just the front of FPalHeader; the rest stays
            // zero from the fill above.
            std::memcpy(FPalHeader.data(), bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), palHeaderSize)));
            const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
            int64_t position = palHeaderSize;
            for (int k = 0; k < 256; ++k) {
                // Entries do not straddle a 512-byte block. At offset 508 only 4 bytes are left,
                // so reading goes on at 512; an entry at 506 still fits exactly.
                if (position % palBlockSize > palBlockSize - palEntrySize)
                    position += palBlockSize - position % palBlockSize;
                if (bytes.size() - position < palEntrySize)
                    break;
                // Components are 16-bit, low byte first, and the low byte is the one used, hence
                // the steps of 2.
                palette[size_t(k)] = TRGBTableEntry{b[position], b[position + 2], b[position + 4], 0};
                position += palEntrySize;
            }
            target->setPalette(&palette, fpsOverrideBackup);
        } else if (width > 0 && height > 0) {
            // Without a palette the indices are spread over the whole range; a picture of one
            // index keeps it (there is no range to spread).
            uint8_t *pixels = target->Picture.Address();
            const size_t size = size_t(width) * size_t(height);
            const auto [lowest, highest] = std::minmax_element(pixels, pixels + size);
            const int smallest = *lowest;
            const int largest = *highest;
            // With indices from 10 to 60, index 35 becomes 25 * 255 / 50 = 127. The test also
            // keeps the divisor from being zero.
            if (largest > smallest)
                for (size_t i = 0; i < size; ++i)
                    pixels[i] = uint8_t((pixels[i] - smallest) * 255 / (largest - smallest));
        }
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Appends run packets (128 + length, value) and literal packets (length, bytes). The row 5 5 5 7 8
// 8 becomes 83 05, 01 07, 82 08 and the end byte 00: the 7 stands alone because the two 8s behind
// it start a run.
void TImageFileAccessorCut::encodeLine(const uint8_t *row, int32_t width, QByteArray &out)
{
    int32_t x = 0;
    while (x < width) {
        const int32_t start = x;
        const uint8_t v = row[x++];
        int32_t n = 1;
        // Lengths stop at 127 because the top bit of the packet byte marks a run: 128 + 127 = 255
        // is the largest byte value. A longer run continues in a new packet.
        while (x < width && row[x] == v && n < 127) {
            ++n;
            ++x;
        }
        if (n >= 2) {
            out.append(char(128 + n));
            out.append(char(v));
            continue;
        }
        // A literal packet stops before two equal neighbours, which start a run.
        while (x < width && row[x] != row[x - 1] && (x == width - 1 || row[x] != row[x + 1]) && n < 127) {
            ++n;
            ++x;
        }
        out.append(char(n));
        out.append(reinterpret_cast<const char *>(row + start), n);
    }
    out.append('\0');
}

// The 40-byte header leaves room for 78 entries in the first block (40 + 78 * 6 = 508), then 85
// fit in each of the next two and the last 8 open a fourth, so the result is 2048 bytes. The block
// test must match the one in readPlanes, or the colours after the first gap would shift.
QByteArray TImageFileAccessorCut::encodePalette(const TRGBTable8 &palette)
{
    QByteArray b;
    b.append("AH", 2);
    put16(b, 227);
    put16(b, 0);
    b.append(char(10));
    b.append(char(0));
    put16(b, 0);
    put16(b, 0);
    put16(b, 255);
    put16(b, 255);
    put16(b, 255);
    put16(b, 255);
    QByteArray id("Dr. Halo");
    // The 20 bytes before the name and these 20 make up palHeaderSize, the offset where readPlanes
    // expects the first entry.
    id.resize(20, '\0');
    b.append(id);
    for (int k = 0; k < 256; ++k) {
        if (b.size() % palBlockSize > palBlockSize - palEntrySize)
            b.append(QByteArray(palBlockSize - b.size() % palBlockSize, '\0'));
        put16(b, palette[size_t(k)].red);
        put16(b, palette[size_t(k)].green);
        put16(b, palette[size_t(k)].blue);
    }
    if (b.size() % palBlockSize)
        b.append(QByteArray(palBlockSize - b.size() % palBlockSize, '\0'));
    return b;
}

QString TImageFileAccessorCut::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    const TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !hasPixels(frame))
        return text("STRING_CONST.001F");
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    // The format stores sizes in 16 bits.
    if (width > 0xFFFF || height > 0xFFFF)
        return text("STRING_CONST.001F");
    TProgressScope progress(cutProgressId(), height);
    try {
        // Picture and side palette are written to temporary files beside the files they replace
        // (through links) and swapped in together: a failed save leaves both old files as they
        // were, and a new picture never goes with an old palette.
        const QString target = saveTargetFileName(filename);
        const QString paletteName = getSeparatePaletteFilename(filename);
        const QString paletteTarget = saveTargetFileName(paletteName);
        // Created in the target's own directory, so the finished file is already on the same file
        // system as the one it replaces. An early return lets the destructor delete it.
        QTemporaryFile file(QFileInfo(target).absolutePath() + QStringLiteral("/.~cut-XXXXXX"));
        if (!file.open())
            return named("STRING_CONST.001A", filename);
        QByteArray header;
        put16(header, uint32_t(width));
        put16(header, uint32_t(height));
        put16(header, 0);
        bool ok = file.write(header) == header.size();
        QByteArray line;
        const uint8_t *pixels = frame->Picture.Address();
        for (int32_t y = 0; ok && y < height; ++y) {
            line.clear();
            // Holds the place of the line's byte count, which is known only after encoding; the
            // count leaves out these two bytes.
            line.append(2, '\0');
            encodeLine(pixels + int64_t(y) * width, width, line);
            const qsizetype count = line.size() - 2;
            line[0] = char(count & 0xFF);
            line[1] = char((count >> 8) & 0xFF);
            ok = file.write(line) == line.size();
            progress.row(y);
        }
        QTemporaryFile paletteFile(QFileInfo(paletteTarget).absolutePath() + QStringLiteral("/.~pal-XXXXXX"));
        if (ok && !paletteFile.open())
            return named("STRING_CONST.001A", paletteName);
        if (ok) {
            const QByteArray palette = encodePalette(*frame->getRgbTablePtr());
            std::memcpy(FPalHeader.data(), palette.constData(), palHeaderSize);
            // Flushing belongs to the check: buffered data can still fail to reach the disk after
            // write has accepted it.
            ok = paletteFile.write(palette) == palette.size() && paletteFile.flush() && file.flush();
        }
        if (!ok)
            return text("STRING_CONST.001F");
        // Both files are closed before the swap, since Windows refuses to rename a file that is
        // open in the usual way.
        file.close();
        paletteFile.close();
        if (!replaceFilesWith({{file.fileName(), target}, {paletteFile.fileName(), paletteTarget}}))
            return text("STRING_CONST.001F");
        // From here on the files belong to the caller, so the destructors must no longer remove
        // them.
        file.setAutoRemove(false);
        paletteFile.setAutoRemove(false);
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
