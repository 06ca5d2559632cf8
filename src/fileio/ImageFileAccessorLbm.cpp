/*
 * Reads and writes indexed pictures in IFF containers, either as bitplanes (ILBM) or as one byte a
 * pixel (PBM). Reading takes two passes: getFileInfo finds the header and colour map and leaves
 * the size, palette, compression and mask flags in the object, then readPlanes walks the chunks
 * again and uses those fields to decode the body, adding colour ranges to the project on the way.
 * Writing builds everything up to the body in memory, streams packed rows after it and then goes
 * back to fill in the two sizes. The row coders work a single row at a time, so packets must not
 * be carried across rows when writing.
 */
#include "fileio/ImageFileAccessorLbm.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

// The id is made on the first call and stays the same afterwards, so reading and writing report
// under one id.
int32_t lbmProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

// A CRNG rate of 16384 cycles one step per frame at 60 frames a second; speeds count in 273rds of
// that (speed 240 is the fastest the 16-bit rate holds).
constexpr int64_t rateUnitsPerSpeed = 273;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

// IFF numbers are stored high byte first: the bytes 0x40 0x00 give 16384. Two bytes must be
// readable at p.
uint16_t getBe16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t getBe32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void putBe16(QByteArray &b, uint32_t v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

void putBe32(QByteArray &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Used to overwrite a size field in place once the length is known, where putBe32 can only append.
QByteArray beBytes32(uint32_t v)
{
    QByteArray b;
    putBe32(b, v);
    return b;
}

// Accepts null, so the result of getFrame can be passed in unchecked.
bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

} // namespace

// --- building blocks -----------------------------------------------------------------------------

bool readIffChunkHeader(QIODevice &device, TIffChunkHeader &header)
{
    // False at the end of the file as well as on a read error: fewer than 8 bytes left is how the
    // chunk loops notice that a wanted chunk never came. On success the device stands at the first
    // data byte.
    uint8_t bytes[8];
    if (device.read(reinterpret_cast<char *>(bytes), 8) != 8)
        return false;
    std::memcpy(header.id, bytes, 4);
    header.size = getBe32(bytes + 4);
    return true;
}

// Reads bytes 0 to 19, so the caller must supply 20; getFileInfo refuses a shorter BMHD before
// calling. Offsets and page size are signed, the picture size is not. toBytes must keep the same
// order.
TIffBitmapHeader TIffBitmapHeader::fromBytes(const uint8_t *d)
{
    TIffBitmapHeader h;
    h.width = getBe16(d);
    h.height = getBe16(d + 2);
    h.x = int16_t(getBe16(d + 4));
    h.y = int16_t(getBe16(d + 6));
    h.planes = d[8];
    h.masking = d[9];
    h.compression = d[10];
    h.pad = d[11];
    h.transparentColor = getBe16(d + 12);
    h.xAspect = d[14];
    h.yAspect = d[15];
    h.pageWidth = int16_t(getBe16(d + 16));
    h.pageHeight = int16_t(getBe16(d + 18));
    return h;
}

QByteArray TIffBitmapHeader::toBytes() const
{
    QByteArray b;
    putBe16(b, width);
    putBe16(b, height);
    putBe16(b, uint16_t(x));
    putBe16(b, uint16_t(y));
    b.append(char(planes));
    b.append(char(masking));
    b.append(char(compression));
    b.append(char(pad));
    putBe16(b, transparentColor);
    b.append(char(xAspect));
    b.append(char(yAspect));
    putBe16(b, uint16_t(pageWidth));
    putBe16(b, uint16_t(pageHeight));
    return b;
}

// Bytes of one bitplane row, rounded up to whole 16-bit words: width 16 gives 2, width 17 gives 4.
int32_t ilbmPlaneRowBytes(int32_t width)
{
    return ((width + 15) / 16) * 2;
}

// One byte a pixel, made even: width 5 gives 6, width 6 stays 6.
int32_t pbmRowBytes(int32_t width)
{
    return width + (width & 1);
}

// Unpacks one row of exactly length bytes and leaves source behind the last packet used, so the
// next call goes on with the next row. False when the data ends first; dest may then be partly
// filled.
bool decodeByteRun1(const uint8_t *&source, const uint8_t *end, uint8_t *dest, int32_t length)
{
    int32_t produced = 0;
    while (produced < length) {
        if (source >= end)
            return false;
        const auto n = int8_t(*source++);
        // A control byte of 0 to 127 is followed by that many plus one literal bytes: 2 means
        // three bytes to copy.
        if (n >= 0) {
            const int32_t count = n + 1;
            if (end - source < count)
                return false;
            // A packet may run past the end of the row. The surplus is dropped, but source still
            // moves over the whole packet, or the next row would start in the middle of it.
            const int32_t kept = std::min(count, length - produced);
            std::memcpy(dest + produced, source, size_t(kept));
            source += count;
            // A negative control byte repeats the next byte 1 - n times: 254 reads as -2 and gives
            // three copies. -128 produces nothing and is passed over.
            produced += count;
        } else if (n != -128) {
            if (source >= end)
                return false;
            const int32_t count = 1 - n;
            const int32_t kept = std::min(count, length - produced);
            std::memset(dest + produced, *source++, size_t(kept));
            produced += count;
        }
    }
    return true;
}

// The uncompressed counterpart of decodeByteRun1, with the same contract: source moves on by one
// row, or the call fails without touching anything.
bool copyIffRow(const uint8_t *&source, const uint8_t *end, uint8_t *dest, int32_t length)
{
    if (end - source < length)
        return false;
    std::memcpy(dest, source, size_t(length));
    source += length;
    return true;
}

// Packs one row so that decodeByteRun1 gives it back. Two or more equal bytes become a repeat
// packet, anything else a literal one, each covering at most 127 bytes. chunkyRow changes only
// where literals end, not what is decoded.
QByteArray encodeByteRun1(const uint8_t *d, int32_t length, bool chunkyRow)
{
    QByteArray out;
    out.reserve(length + length / 64 + 2);
    int32_t o = 0;
    while (o < length) {
        int32_t r = 0;
        // r counts the repeats after the first byte, so the packet stands for r + 1 bytes. Three
        // equal bytes give r = 2 and the control byte 254.
        while (o + r < length - 1 && r < 126 && d[o + r + 1] == d[o])
            ++r;
        if (r >= 1) {
            out.append(char(256 - r));
            out.append(char(d[o]));
            o += r + 1;
            continue;
        }
        // The literal runs up to and including the first byte of the next equal pair, as c stops
        // on that byte.
        int32_t c = o;
        while (c < length - 1 && d[c] != d[c + 1] && c - o < 126)
            ++c;
        // Giving the last byte back leaves a following run whole. For 1 2 3 3 3 the literal is 1 2
        // and the run three 3s, 5 bytes in all; without this step it is 1 2 3 and two 3s, 6 bytes.
        // The guard keeps at least two bytes in a literal that is shortened.
        if (chunkyRow && c - o > 1)
            --c;
        out.append(char(c - o));
        out.append(reinterpret_cast<const char *>(d + o), c - o + 1);
        o = c + 1;
    }
    return out;
}

// Sets one bit of each palette index from a plane row, the leftmost pixel in the highest bit:
// pixel 9 is bit 0x40 of byte 1. Bits are only ever added, so pixels must be zero before the first
// plane.
void addBitplaneRow(const uint8_t *planeRow, int32_t width, int32_t plane, uint8_t *pixels)
{
    const auto bit = uint8_t(1u << plane);
    for (int32_t x = 0; x < width; ++x)
        if (planeRow[x >> 3] & (0x80 >> (x & 7)))
            pixels[x] |= bit;
}

// The inverse of addBitplaneRow. The whole padded row is cleared first, so the bits beyond width
// are written as zero.
void extractBitplaneRow(const uint8_t *pixels, int32_t width, int32_t plane, uint8_t *planeRow)
{
    std::memset(planeRow, 0, size_t(ilbmPlaneRowBytes(width)));
    for (int32_t x = 0; x < width; ++x)
        if ((pixels[x] >> plane) & 1)
            planeRow[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// --- the accessors -------------------------------------------------------------------------------

TImageFileAccessorLbm::TImageFileAccessorLbm() = default;
TImageFileAccessorLbm::~TImageFileAccessorLbm() = default;

QString TImageFileAccessorLbm::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.lbm");
}

QString TImageFileAccessorIff::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.iff");
}

// Scans chunks until both the colour map and the bitmap header have been seen, in either order. A
// file that lacks one of them ends in a failed header read and is refused. Size, depth and flags
// are set only after every check has passed, while the form type and the raw header are stored
// earlier, so after an error the fields may not belong together.
QString TImageFileAccessorLbm::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    const QString invalid = text("STRING_CONST.0027");
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return invalid;
    FType = head.left(4);
    FSubType = head.mid(8, 4);
    if (FType != "FORM" || (FSubType != "ILBM" && FSubType != "PBM "))
        return invalid;

    bool haveMap = false;
    bool haveHeader = false;
    FRGBBuffer.fill(0);
    while (!(haveMap && haveHeader)) {
        TIffChunkHeader chunk;
        if (!readIffChunkHeader(file, chunk))
            return invalid;
        // Taken before any data is read, so the seek below lands on the next chunk however much of
        // this one was used.
        const qint64 next = file.pos() + chunk.paddedSize();
        if (chunk.is("CMAP")) {
            // Only 256 entries have a meaning; a shorter map leaves the rest black.
            const qint64 wanted = std::min<qint64>(chunk.size, qint64(FRGBBuffer.size()));
            FRGBBuffer.fill(0);
            if (file.read(reinterpret_cast<char *>(FRGBBuffer.data()), wanted) != wanted)
                return invalid;
            haveMap = true;
        } else if (chunk.is("BMHD")) {
            uint8_t data[TIffBitmapHeader::storedSize];
            if (chunk.size < uint32_t(TIffBitmapHeader::storedSize) ||
                file.read(reinterpret_cast<char *>(data), sizeof data) != qint64(sizeof data))
                return invalid;
            FBitmapHeader = TIffBitmapHeader::fromBytes(data);
            haveHeader = true;
        }
        if (!file.seek(next))
            return invalid;
    }
    // Pixels are one-byte palette indexes, so more than eight planes cannot be held.
    if (FBitmapHeader.planes > 8)
        return text("STRING_CONST.001C");
    if (FBitmapHeader.width < 1 || FBitmapHeader.height < 1)
        return invalid;
    if (FBitmapHeader.width > TFrame::maxFrameSize || FBitmapHeader.height > TFrame::maxFrameSize)
        return imageTooLargeText();
    for (size_t i = 0; i < 256; ++i)
        FColorTable[i] = TRGBTableEntry{FRGBBuffer[3 * i], FRGBBuffer[3 * i + 1], FRGBBuffer[3 * i + 2], 0};
    FWidth = FBitmapHeader.width;
    FHeight = FBitmapHeader.height;
    FColorBitDepth = std::max<int32_t>(FBitmapHeader.planes, 1);
    // Any other compression value is read as plain rows.
    FCompressed = FBitmapHeader.compression == 1;
    // With this masking value an ILBM body has one more plane row after the colour planes of each
    // row.
    FMaskBitplane = FBitmapHeader.masking == 1;
    return QString();
}

// Fills the first frame of the chosen plane, which must already have its pixels: it is not resized
// here, and a picture larger than the frame is cut at the right and bottom. getFileInfo has to run
// first, as the decoding relies on the fields it sets. Rows stored and gradients added before an
// error stay.
QString TImageFileAccessorLbm::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    const TFrameContainerType planeType = getPlaneTypeToProcess(planeTypes);
    TFrame *target = framePlanes.getFrame(planeType, 1);
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    if (!hasPixels(target))
        return text("STRING_CONST.0016");
    try {
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly))
            return named("STRING_CONST.001A", filename);
        TProgressScope progress(lbmProgressId(), FHeight);
        const bool planar = FSubType == "ILBM";
        const int32_t width = FWidth;
        const int32_t height = FHeight;
        const int32_t rowLength = planar ? ilbmPlaneRowBytes(width) : pbmRowBytes(width);
        const QString invalid = text("STRING_CONST.0027");
        const QString damaged = text("STRING_CONST.0028");
        TGradientCollection *gradients = FProject ? FProject->getGradients(planeType) : nullptr;
        int32_t rangesTaken = 0;
        // Back to the first chunk, just behind FORM, its size and the form type.
        if (!file.seek(12))
            return invalid;
        for (;;) {
            TIffChunkHeader chunk;
            // A chunk header with nothing behind it is refused too, so an empty BODY at the very
            // end counts as invalid.
            if (!readIffChunkHeader(file, chunk) || file.atEnd())
                return invalid;
            const qint64 next = file.pos() + chunk.paddedSize();
            // Ranges are taken only up to the body, since reading ends there. Without a project,
            // or once the limit is reached, the chunk is skipped like an unknown one.
            if (chunk.is("CRNG") && gradients && rangesTaken < maxColorRanges) {
                uint8_t range[8];
                if (chunk.size >= 8 && file.read(reinterpret_cast<char *>(range), 8) == 8) {
                    ++rangesTaken;
                    TGradient *gradient = gradients->addGradient();
                    // Whole-number division: a rate of 16384 gives speed 60, and so does 16380,
                    // the rate written for 60.
                    gradient->speed = int32_t(getBe16(range + 2) / rateUnitsPerSpeed);
                    // The flags are stored low byte first, unlike every other number of the file.
                    gradient->cycleEnabled = (range[4] & 1) != 0;
                    gradient->setRange(range[6], range[7]);
                }
            } else if (chunk.is("BODY")) {
                // The stated size is limited to what the file holds, so a wrong one cannot ask for
                // a huge buffer. If data is lacking, a row read fails and the file is reported as
                // damaged.
                const qint64 available = std::min<qint64>(chunk.size, file.size() - file.pos());
                const QByteArray body = file.read(available);
                const auto *source = reinterpret_cast<const uint8_t *>(body.constData());
                const uint8_t *end = source + body.size();
                // source is captured by reference: each call takes up where the last one stopped,
                // so rows must be read in file order and none left out.
                const auto readRow = [&](uint8_t *dest) {
                    return FCompressed ? decodeByteRun1(source, end, dest, rowLength)
                                       : copyIffRow(source, end, dest, rowLength);
                };
                // The spare bytes take the pad byte of a PBM row with an odd width.
                std::vector<uint8_t> row(size_t(width) + 2);
                std::vector<uint8_t> planeRow(static_cast<size_t>(rowLength));
                const int32_t columns = std::min(target->width(), width);
                for (int32_t y = 0; y < height; ++y) {
                    std::fill(row.begin(), row.end(), uint8_t(0));
                    if (planar) {
                        for (int32_t p = 0; p < FBitmapHeader.planes; ++p) {
                            if (!readRow(planeRow.data()))
                                return damaged;
                            addBitplaneRow(planeRow.data(), width, p, row.data());
                        }
                        // The mask row is read over and not used; left unread, it would be taken
                        // for the first plane of the next row.
                        if (FMaskBitplane && !readRow(planeRow.data()))
                            return damaged;
                    } else if (!readRow(row.data())) {
                        return damaged;
                    }
                    if (y < target->height())
                        target->setPixels(0, y, row.data(), columns);
                    progress.row(y);
                }
                // Set last, so a damaged body leaves the frame's palette as it was.
                target->setPalette(&FColorTable, fpsOverrideBackup);
                return QString();
            }
            if (!file.seek(next))
                return invalid;
        }
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

// Writes the first frame of the chosen plane, always with 256 colours and packed rows. QSaveFile
// puts the data in a temporary file, so an existing file is replaced only by the commit at the end
// and survives a failure before it.
QString TImageFileAccessorLbm::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(lbmProgressId());
    const TFrameContainerType planeType = getPlaneTypeToProcess(planeTypes);
    TFrame *source = framePlanes.getFrame(planeType, 1);
    if (!hasPixels(source))
        return text("STRING_CONST.001F");
    const QString writeError = text("STRING_CONST.001F");
    try {
        const int32_t width = source->width();
        const int32_t height = source->height();
        progress.setRows(height);
        const QByteArray formType = getFormType();
        const bool planar = formType == "ILBM";

        QByteArray head("FORM");
        // Placeholder for the FORM size at offset 4, filled in after the body.
        putBe32(head, 0);
        head.append(formType);
        TIffBitmapHeader bmhd;
        bmhd.width = uint16_t(width);
        bmhd.height = uint16_t(height);
        bmhd.planes = 8;
        bmhd.compression = 1;
        bmhd.xAspect = 1;
        bmhd.yAspect = 1;
        bmhd.pageWidth = int16_t(width);
        bmhd.pageHeight = int16_t(height);
        head.append("BMHD");
        putBe32(head, TIffBitmapHeader::storedSize);
        head.append(bmhd.toBytes());
        head.append("CMAP");
        // The size is fixed in advance, so the loop below must append exactly 256 entries of three
        // bytes.
        putBe32(head, 768);
        const TRGBTable8 &palette = *source->getRgbTablePtr();
        for (const TRGBTableEntry &e : palette) {
            head.append(char(e.red));
            head.append(char(e.green));
            head.append(char(e.blue));
        }
        if (FProject)
            if (const TGradientCollection *gradients = FProject->getGradients(planeType))
                for (int32_t i = 0; i < gradients->getCount(); ++i) {
                    const TGradient *gradient = gradients->getGradient(i);
                    // A CRNG chunk holds just a first and a last index, so other gradients cannot
                    // be expressed and are left out.
                    if (!gradient || !gradient->isRangeGradient())
                        continue;
                    // A missing slot gives index 0, and an index outside a byte is held at 0 or
                    // 255.
                    const auto index = [](const TGradientSlot *slot) {
                        return char(std::clamp(slot ? slot->paletteIndex : 0, 0, 255));
                    };
                    // Speeds above 240 do not fit the 16-bit rate: they are held at its top.
                    const int64_t rate = std::min<int64_t>(std::max(gradient->speed, 0) * rateUnitsPerSpeed, 65535);
                    // Eight bytes in the order readPlanes expects: two unused, the rate, two for
                    // the flags, the first and the last index.
                    head.append("CRNG");
                    putBe32(head, 8);
                    putBe16(head, 0);
                    putBe16(head, uint32_t(rate));
                    head.append(char(gradient->cycleEnabled ? 1 : 0));
                    head.append('\0');
                    head.append(index(gradient->getSlot(0)));
                    head.append(index(gradient->getSlot(std::max(gradient->getLength() - 1, 0))));
                }
        head.append("BODY");
        // Remembers where the BODY size stands, as the packed length is known only after the last
        // row.
        const qint64 bodySizeAt = head.size();
        putBe32(head, 0);

        QSaveFile file(filename);
        if (!file.open(QIODevice::WriteOnly))
            return named("STRING_CONST.001A", filename);
        bool ok = file.write(head) == head.size();
        qint64 bodyLength = 0;
        const int32_t rowLength = planar ? ilbmPlaneRowBytes(width) : pbmRowBytes(width);
        // Sized for the PBM row, so an odd width has a zero pad byte behind its pixels.
        std::vector<uint8_t> row(size_t(pbmRowBytes(width)), 0);
        std::vector<uint8_t> planeRow(static_cast<size_t>(rowLength));
        QByteArray packets;
        for (int32_t y = 0; ok && y < height; ++y) {
            source->getPixels(0, y, row.data(), width);
            packets.clear();
            if (planar) {
                for (int32_t p = 0; p < 8; ++p) {
                    extractBitplaneRow(row.data(), width, p, planeRow.data());
                    // Each plane row is packed by itself, matching the reader, which starts a new
                    // packet for every plane.
                    packets.append(encodeByteRun1(planeRow.data(), rowLength, false));
                }
            } else {
                packets = encodeByteRun1(row.data(), rowLength, true);
            }
            ok = file.write(packets) == packets.size();
            bodyLength += packets.size();
            progress.row(y);
        }
        if (ok && (bodyLength & 1)) {
            ok = file.write(QByteArray(1, '\0')) == 1;
            ++bodyLength;
        }
        const qint64 fileSize = head.size() + bodyLength;
        // The sizes are filled in only when every write went well and the body fits a 32-bit size.
        // The FORM size leaves out its own 8 bytes of id and size.
        ok = ok && bodyLength <= 0xFFFFFFFFLL && file.seek(bodySizeAt) &&
             file.write(beBytes32(uint32_t(bodyLength))) == 4 && file.seek(4) &&
             file.write(beBytes32(uint32_t(fileSize - 8))) == 4;
        if (!ok) {
            // Drops the temporary file and leaves a file already at this path untouched.
            file.cancelWriting();
            return writeError;
        }
        return commitSaveFile(file) ? QString() : writeError;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
