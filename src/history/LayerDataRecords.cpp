/*
 * Builds binary undo records for frame pixels and tile-map cells, and replays them into their
 * targets. A writer checks the rectangle, id and size first, then sends a finished header followed
 * by the rows straight from the source memory. On the reading side, both walks share one header
 * parser, look up the target by id and frame number, and then copy the rows or skip over them.
 * Errors travel as strings, and an empty one means success. A plain read runs its walk twice over
 * the same reader, once to check and once to apply, so the reader has to support seeking back to
 * the start.
 */
#include "history/LayerDataRecords.h"

#include "core/File.h"
#include "core/GlobalDefinitions.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

using namespace layerDataRecords;

namespace {

constexpr TFrameContainerType planeOrder[] = {fctIndexedColor, fctAlpha};
// Neither frames nor maps are wider or higher than this; anything larger is damage.
constexpr int32_t maxRecordSide = 32768;
// Tag (8 bytes) and size (4) put the id at 12, and 52 units of 2 bytes put the frame number at
// 116. Both record kinds share this layout up to byte 120, where they part.
constexpr int32_t idFieldOffset = 12;
constexpr int32_t frameNumberOffset = 116;

// Shifting bytes out one at a time gives the same file on any host byte order. The value goes
// through unsigned first, so a negative number keeps its bit pattern: -2 becomes FE FF FF FF.
void putInt32(uint8_t *target, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    target[0] = uint8_t(v);
    target[1] = uint8_t(v >> 8);
    target[2] = uint8_t(v >> 16);
    target[3] = uint8_t(v >> 24);
}

// The bytes are widened to unsigned before the shift, because a byte of 0x80 or more shifted left
// by 24 as a plain int would run into the sign bit.
int32_t getInt32(const uint8_t *source)
{
    return static_cast<int32_t>(uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 |
                                uint32_t(source[3]) << 24);
}

void putUnit(uint8_t *target, uint16_t unit)
{
    target[0] = uint8_t(unit);
    target[1] = uint8_t(unit >> 8);
}

uint16_t getUnit(const uint8_t *source)
{
    return uint16_t(source[0] | source[1] << 8);
}

// Widens four 8-bit characters to UTF-16 units, so "FRAM" fills 8 bytes as 46 00 52 00 41 00 4D
// 00. The tag must have at least four characters.
void putTag(uint8_t *target, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        putUnit(target + 2 * i, uint16_t(uint8_t(tag[i])));
}

bool tagEquals(const uint8_t *source, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        if (getUnit(source + 2 * i) != uint16_t(uint8_t(tag[i])))
            return false;
    return true;
}

// Joins the general "not possible" text from the text table with the record kind and an
// untranslated detail, for example "(FRAM: plane)". The result is not empty, which is what lets
// callers treat it as a failure.
QString recordError(const char *tag, const QString &detail)
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")) + QStringLiteral(" (") +
           QLatin1String(tag) + QStringLiteral(": ") + detail + QStringLiteral(")");
}

// The sums are made in 64 bits because rectangles also come from files: left 2147483647 with width
// 1 would wrap in 32 bits and could pass. Empty rectangles are accepted, even one that starts
// exactly at the right or bottom edge.
bool insideOf(const TRectangle &area, int32_t width, int32_t height)
{
    return area.left >= 0 && area.top >= 0 && area.width >= 0 && area.height >= 0 &&
           int64_t(area.left) + area.width <= width && int64_t(area.top) + area.height <= height;
}

void putRectangle(uint8_t *target, const TRectangle &area)
{
    putInt32(target, area.left);
    putInt32(target + 4, area.top);
    putInt32(target + 8, area.width);
    putInt32(target + 12, area.height);
}

TRectangle getRectangle(const uint8_t *source)
{
    TRectangle area;
    area.left = getInt32(source);
    area.top = getInt32(source + 4);
    area.width = getInt32(source + 8);
    area.height = getInt32(source + 12);
    return area;
}

// The id field of a header, and the continuation that follows the header for a long id
// (empty for an id that fits the field).
bool encodeId(const char *tag, const QString &id, uint8_t *field, QByteArray &continuation, QString &error)
{
    // Clearing the whole field also supplies the terminator: an id of 48 characters leaves unit 48
    // at zero, which is what the reader looks for there.
    std::memset(field, 0, size_t(idFieldUnits) * 2);
    continuation.clear();
    const int64_t length = id.size();
    const int64_t inField = std::min<int64_t>(length, maxFieldIdLength);
    for (int64_t i = 0; i < inField; ++i)
        putUnit(field + 2 * i, id.at(i).unicode());
    if (length <= maxFieldIdLength)
        return true;
    // An id of 50 characters puts 48 in the field and 2 in the continuation, which is then 4 + 2 ×
    // 2 = 8 bytes. The longest id that can be stored has 48 + 32767 = 32815 characters.
    const int64_t extra = length - maxFieldIdLength;
    if (extra > maxIdContinuation) {
        error = recordError(tag, QStringLiteral("layer id too long"));
        return false;
    }
    // The mark takes the place of the terminator at unit 48 and tells the reader that a count and
    // more units follow the fixed header.
    putUnit(field + 2 * maxFieldIdLength, idContinuationMark);
    continuation.resize(4 + 2 * extra);
    auto *bytes = reinterpret_cast<uint8_t *>(continuation.data());
    putInt32(bytes, static_cast<int32_t>(extra));
    for (int64_t i = 0; i < extra; ++i)
        putUnit(bytes + 4 + 2 * i, id.at(maxFieldIdLength + i).unicode());
    return true;
}

bool writeRecordHead(TFileWriter &writer, const uint8_t *header, int32_t headerSize, const QByteArray &continuation,
                     QString &error)
{
    // Header and continuation go out as one block, so the caller's rows follow directly behind
    // them, as the reader expects.
    QByteArray head(reinterpret_cast<const char *>(header), headerSize);
    head.append(continuation);
    if (!writer.write(head.constData(), static_cast<int32_t>(head.size()))) {
        error = writer.getLatestErrorMessage();
        return false;
    }
    return true;
}

// Whole records are at most 2 GiB: the size field is 32-bit.
bool recordSize(const char *tag, int32_t headerSize, const QByteArray &continuation, const TRectangle &area,
                int32_t cellSize, int32_t &size, QString &error)
{
    // Worked out in 64 bits, since 32768 × 32768 cells of 4 bytes alone make 4294967296 and would
    // wrap to 0 in 32 bits. The reader repeats this sum and refuses a record whose size field
    // differs.
    const int64_t total = headerSize + int64_t(continuation.size()) + int64_t(area.width) * area.height * cellSize;
    if (total > std::numeric_limits<int32_t>::max()) {
        error = recordError(tag, QStringLiteral("record too large"));
        return false;
    }
    size = static_cast<int32_t>(total);
    return true;
}

// --- reading --------------------------------------------------------------------------------------

enum TReadStep : uint8_t { rsEnd, rsRecord, rsError };

// State of the record being read, reused from one record to the next. The raw buffer has the size
// of the larger FRAM header and also serves the 136-byte TMAP one; it stays filled after parsing,
// so that the walk can take the colour tables from it. The payload is the number of row bytes
// still ahead in the file, which the walk must read or skip in full to reach the next tag.
struct TRecordHead {
    std::array<uint8_t, framHeaderSize> raw{};
    QString layerId;
    int32_t frameNumber = 0;
    TFrameContainerType plane = fctIndexedColor;
    TRectangle area;
    int64_t payload = 0;
};

// The reader skips by a 32-bit count, so long payloads go in pieces of at most 1 GiB: 2000000000
// bytes become 1073741824 and then 926258176. A count of zero succeeds without touching the
// reader.
bool skipBytes(TFileReader &reader, int64_t count, QString &error)
{
    while (count > 0) {
        const auto piece = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
        if (!reader.skip(piece)) {
            error = reader.getLatestErrorMessage();
            return false;
        }
        count -= piece;
    }
    return true;
}

// Reads and checks the next header (with the id continuation). The file ends right after a whole
// record and nowhere else: a read that fails there (a cut record, a damaged block) is damage, not
// the end, or the records before it would be applied as if the file were whole.
TReadStep readHead(TFileReader &reader, const char *tag, int32_t headerSize, int32_t cellSize, TRecordHead &head,
                   QString &error)
{
    uint8_t *raw = head.raw.data();
    if (reader.isAtEnd())
        return rsEnd;
    // Tag and size come first, so that an unknown tag is reported as such before a header of the
    // expected length is read.
    if (!reader.read(raw, 12)) {
        error = reader.getLatestErrorMessage();
        // The walks return this text, and their callers take an empty one for success, so a
        // failure without a message gets its own here.
        if (error.isEmpty())
            error = recordError(tag, QStringLiteral("record cut short"));
        return rsError;
    }
    // The files hold records of one kind only, so anything else is damage, not an end.
    if (!tagEquals(raw, tag)) {
        error = recordError(tag, QStringLiteral("unknown record"));
        return rsError;
    }
    // Kept for the comparison at the end, since the true size is known only after the id
    // continuation and the rectangle have been read.
    const int32_t size = getInt32(raw + 8);
    if (!reader.read(raw + 12, headerSize - 12)) {
        error = reader.getLatestErrorMessage();
        return rsError;
    }

    const uint8_t *field = raw + idFieldOffset;
    int32_t length = -1;
    bool continued = false;
    // Looks for the terminator in units 0 to 48. Unit 48 may hold zero or the continuation mark,
    // and both give a length of 48; with anything else there the length stays -1 and the record is
    // refused.
    for (int32_t i = 0; i <= maxFieldIdLength; ++i) {
        const uint16_t unit = getUnit(field + 2 * i);
        if (unit == 0) {
            length = i;
            break;
        }
        if (i == maxFieldIdLength && unit == idContinuationMark) {
            length = i;
            continued = true;
        }
    }
    if (length < 0) {
        error = recordError(tag, QStringLiteral("layer id"));
        return rsError;
    }
    // The resize drops what the previous record left in the reused head, including an earlier
    // continuation.
    head.layerId.resize(length);
    for (int32_t i = 0; i < length; ++i)
        head.layerId[i] = QChar(getUnit(field + 2 * i));
    int64_t continuationBytes = 0;
    if (continued) {
        uint8_t countBytes[4];
        if (!reader.read(countBytes, 4)) {
            error = reader.getLatestErrorMessage();
            return rsError;
        }
        const int32_t extra = getInt32(countBytes);
        // Checked before the buffer is allocated, so a damaged count cannot ask for more than
        // 65534 bytes. Zero is refused as well, because an id that fits the field is written
        // without the mark.
        if (extra < 1 || extra > maxIdContinuation) {
            error = recordError(tag, QStringLiteral("layer id"));
            return rsError;
        }
        QByteArray units(2 * extra, Qt::Uninitialized);
        if (!reader.read(units.data(), static_cast<int32_t>(units.size()))) {
            error = reader.getLatestErrorMessage();
            return rsError;
        }
        const auto *unitBytes = reinterpret_cast<const uint8_t *>(units.constData());
        for (int32_t i = 0; i < extra; ++i)
            head.layerId.append(QChar(getUnit(unitBytes + 2 * i)));
        continuationBytes = 4 + int64_t(units.size());
    }

    head.frameNumber = getInt32(raw + frameNumberOffset);
    // The cell size tells the two kinds apart: one byte means FRAM, with a plane byte at 120 and
    // the rectangle at 124, while TMAP has its rectangle at 120 already.
    if (cellSize == 1) {
        const uint8_t plane = raw[120];
        // Tested as a raw byte before the cast, so that no value outside the known planes gets
        // into the enum.
        if (plane > uint8_t(fctAlpha)) {
            error = recordError(tag, QStringLiteral("plane"));
            return rsError;
        }
        head.plane = static_cast<TFrameContainerType>(plane);
        head.area = getRectangle(raw + 124);
    } else {
        head.area = getRectangle(raw + 120);
    }
    // This general limit comes before the payload is worked out and keeps that product at 32768 ×
    // 32768 × 4 or less. Whether the rectangle fits its actual target is checked by the walks,
    // which know the target.
    if (!insideOf(head.area, maxRecordSide, maxRecordSide)) {
        error = recordError(tag, QStringLiteral("rectangle"));
        return rsError;
    }
    head.payload = int64_t(head.area.width) * head.area.height * cellSize;
    // All parts must add up exactly: a FRAM record of 10 × 4 pixels with a short id has 2188 + 0 +
    // 40 = 2228 bytes. Since the size field is a signed 32-bit number, a match also keeps the
    // payload below 2 GiB.
    if (int64_t(size) != headerSize + continuationBytes + head.payload) {
        error = recordError(tag, QStringLiteral("record size"));
        return rsError;
    }
    return rsRecord;
}

// Rows of the record into target memory laid out with the given stride (bytes per target row).
bool readRows(TFileReader &reader, uint8_t *target, int64_t stride, const TRectangle &area, int32_t cellSize,
              QString &error)
{
    // Writes straight into the target, so the caller must have tested the rectangle against it.
    // With a stride of 40, cells of 4 bytes, left 2 and top 3, the first row starts at byte 3 × 40
    // + 2 × 4 = 128.
    const int32_t rowBytes = area.width * cellSize;
    for (int32_t r = 0; r < area.height; ++r) {
        uint8_t *row = target + (int64_t(area.top) + r) * stride + int64_t(area.left) * cellSize;
        if (!reader.read(row, rowBytes)) {
            error = reader.getLatestErrorMessage();
            return false;
        }
    }
    return true;
}

// One walk over a FRAM file: checks only, or applies (after a clean check). A check given scratch
// frames applies the records that reach them and tells through othersReached whether any record
// reaches another frame.
QString walkFrameRecords(TFileReader &reader, TProjectLayerStack &layerStack, bool apply,
                         const std::unordered_set<const TFrame *> *scratchFrames = nullptr,
                         bool *othersReached = nullptr)
{
    QString error;
    TRecordHead head;
    for (;;) {
        const TReadStep step = readHead(reader, "FRAM", framHeaderSize, 1, head, error);
        if (step == rsEnd)
            return {};
        if (step == rsError)
            return error;
        TFrame *frame = nullptr;
        const TProjectLayer *layer = layerStack.getLayerById(head.layerId);
        const TFramePlanes *planes = layer && layer->hasFrames() ? layer->framePlanes() : nullptr;
        // The plane and the 1-based frame number are tested before the lookup, because both come
        // from the file and the frame may have been deleted since the record was written.
        if (planes && planes->contains(head.plane) && head.frameNumber >= 1 &&
            head.frameNumber <= planes->getFrameCount())
            frame = planes->getFrame(head.plane, head.frameNumber);
        // A record without a target is passed over by its payload, which leaves the reader at the
        // next tag.
        if (!frame) {
            if (!skipBytes(reader, head.payload, error))
                return error;
            continue;
        }
        // Runs in the checking walk as well, so a rectangle that no longer fits stops the read
        // before the applying walk starts.
        if (!insideOf(head.area, frame->width(), frame->height()))
            return recordError("FRAM", QStringLiteral("rectangle outside the frame"));
        // An applying walk lets every record through. A checking walk lets through those for
        // scratch frames and notes and skips the rest, which calls for a second walk.
        if (!apply && !(scratchFrames && scratchFrames->count(frame) != 0)) {
            if (othersReached)
                *othersReached = true;
            if (!skipBytes(reader, head.payload, error))
                return error;
            continue;
        }
        // Both colour tables go back whole with each applied record, however small its rectangle
        // is. The second table starts at 1164, which is 140 plus the 1024 bytes of the first.
        TRGBTable8 current;
        TRGBTable8 backup;
        std::memcpy(current.data(), head.raw.data() + 140, sizeof current);
        std::memcpy(backup.data(), head.raw.data() + 1164, sizeof backup);
        frame->setPalette(&backup, fpsOverrideBackup);
        frame->setPalette(&current, fpsOnlyWriteCurrent);
        // The stride is the frame width, as the pixels take one byte each and the rows follow one
        // another without padding.
        if (!readRows(reader, frame->Picture.Address(), frame->width(), head.area, 1, error))
            return error;
    }
}

QString walkTileMapRecords(TFileReader &reader, ITileMapCellsProvider &tileMapEngine, bool apply)
{
    QString error;
    TRecordHead head;
    for (;;) {
        const TReadStep step = readHead(reader, "TMAP", tmapHeaderSize, tileMapCellSize, head, error);
        if (step == rsEnd)
            return {};
        if (step == rsError)
            return error;
        // Made anew for each record, so that the pointer and size of the previous map cannot carry
        // over when the engine finds none.
        TTileMapCells cells;
        if (!tileMapEngine.getTileMapCells(head.layerId, head.frameNumber, cells) || !cells.cells) {
            if (!skipBytes(reader, head.payload, error))
                return error;
            continue;
        }
        if (!insideOf(head.area, cells.width, cells.height))
            return recordError("TMAP", QStringLiteral("rectangle outside the map"));
        // By now the rectangle has been checked against the map, so the checking walk needs
        // nothing from the cells and just moves on.
        if (!apply) {
            if (!skipBytes(reader, head.payload, error))
                return error;
            continue;
        }
        if (!readRows(reader, cells.cells, int64_t(cells.width) * tileMapCellSize, head.area, tileMapCellSize, error))
            return error;
    }
}

// Checks the whole file, then goes back to its start and applies it.
template <typename Walk>
QString checkThenApply(TFileReader &reader, Walk walk)
{
    // The walk is called with false and then with true, and both calls must start at the first
    // record, hence the seek between them.
    QString error = walk(false);
    if (!error.isEmpty())
        return error;
    if (!reader.seek(0))
        return reader.getLatestErrorMessage();
    return walk(true);
}

} // namespace

// --- FRAM -----------------------------------------------------------------------------------------

QString TLayerDataSerializer::write(const TProjectLayer &layer, TPlaneTypeSet planeTypes, const TRectangle &area,
                                    int32_t frameIndex)
{
    // A layer without frames has nothing to record, which counts as success and writes nothing.
    if (!layer.hasFrames())
        return {};
    const TFramePlanes *planes = layer.framePlanes();
    for (TFrameContainerType plane : planeOrder) {
        if (!planeTypes.contains(plane) || !planes->contains(plane))
            continue;
        const TFrame *frame = frameIndex >= 1 && frameIndex <= planes->getFrameCount()
                                  ? planes->getFrame(plane, frameIndex)
                                  : nullptr;
        if (!frame)
            return recordError("FRAM", QStringLiteral("no frame %1").arg(frameIndex));
        if (!insideOf(area, frame->width(), frame->height()))
            return recordError("FRAM", QStringLiteral("rectangle outside the frame"));

        // Starting from zeros also gives the padding bytes 121 to 123 their defined value.
        std::array<uint8_t, framHeaderSize> header{};
        QByteArray continuation;
        QString error;
        int32_t size = 0;
        // The id and the size can still refuse the record here, before any of its bytes reach the
        // file. With two planes, the colour record is already written when the alpha record is
        // refused.
        if (!encodeId("FRAM", layer.id(), header.data() + idFieldOffset, continuation, error) ||
            !recordSize("FRAM", framHeaderSize, continuation, area, 1, size, error))
            return error;
        putTag(header.data(), "FRAM");
        putInt32(header.data() + 8, size);
        putInt32(header.data() + frameNumberOffset, frameIndex);
        header[120] = uint8_t(plane);
        putRectangle(header.data() + 124, area);
        std::memcpy(header.data() + 140, frame->getRgbTablePtr()->data(), sizeof(TRGBTable8));
        std::memcpy(header.data() + 1164, frame->getBackupRgbTablePtr()->data(), sizeof(TRGBTable8));
        if (!writeRecordHead(*FFileWriter, header.data(), framHeaderSize, continuation, error))
            return error;
        // Rows are taken from the frame in place, area.width bytes from area.left on. A
        // 10-pixel-wide frame with left 2 and top 3 starts at byte 32.
        for (int32_t r = 0; r < area.height; ++r)
            if (!FFileWriter->write(frame->Picture.Address() + (int64_t(area.top) + r) * frame->width() + area.left, area.width))
                return FFileWriter->getLatestErrorMessage();
    }
    return {};
}

QString TLayerDataDeserializer::read(TProjectLayerStack &layerStack)
{
    TFileReader &reader = *FFileReader;
    return checkThenApply(reader, [&](bool apply) { return walkFrameRecords(reader, layerStack, apply); });
}

QString TLayerDataDeserializer::read(TProjectLayerStack &layerStack,
                                     const std::unordered_set<const TFrame *> &scratchFrames)
{
    TFileReader &reader = *FFileReader;
    bool othersReached = false;
    // A checking walk that already fills the scratch frames. When it ends without an error and
    // without meeting another frame, all the work is done.
    QString error = walkFrameRecords(reader, layerStack, false, &scratchFrames, &othersReached);
    if (!error.isEmpty() || !othersReached)
        return error;
    // Records for frames the user has: applied only now that the whole file is known to be sound.
    // The walk applies the scratch frames' records once more, in the same order, to the same end.
    if (!reader.seek(0))
        return reader.getLatestErrorMessage();
    return walkFrameRecords(reader, layerStack, true);
}

// --- TMAP -----------------------------------------------------------------------------------------

QString TTileMapDataSerializer::write(const QString &layerId, const TTileMapCells &map, const TRectangle &area,
                                      int32_t frameIndex)
{
    // A map without cells is refused with the same message as a rectangle that does not fit.
    if (!map.cells || !insideOf(area, map.width, map.height))
        return recordError("TMAP", QStringLiteral("rectangle outside the map"));
    std::array<uint8_t, tmapHeaderSize> header{};
    QByteArray continuation;
    QString error;
    int32_t size = 0;
    if (!encodeId("TMAP", layerId, header.data() + idFieldOffset, continuation, error) ||
        !recordSize("TMAP", tmapHeaderSize, continuation, area, tileMapCellSize, size, error))
        return error;
    putTag(header.data(), "TMAP");
    putInt32(header.data() + 8, size);
    // Stored as given, since the map carries no frame count to test it against. On reading, the
    // tile-map engine decides whether the number still has a map.
    putInt32(header.data() + frameNumberOffset, frameIndex);
    putRectangle(header.data() + 120, area);
    if (!writeRecordHead(*FFileWriter, header.data(), tmapHeaderSize, continuation, error))
        return error;
    const int64_t stride = int64_t(map.width) * tileMapCellSize;
    for (int32_t r = 0; r < area.height; ++r) {
        const uint8_t *row = map.cells + (int64_t(area.top) + r) * stride + int64_t(area.left) * tileMapCellSize;
        if (!FFileWriter->write(row, area.width * tileMapCellSize))
            return FFileWriter->getLatestErrorMessage();
    }
    return {};
}

QString TTileMapDataDeserializer::read(ITileMapCellsProvider &tileMapEngine)
{
    // The walk asks the engine for each map again in both passes, so the engine must give the same
    // answers throughout the read.
    TFileReader &reader = *FFileReader;
    return checkThenApply(reader, [&](bool apply) { return walkTileMapRecords(reader, tileMapEngine, apply); });
}
