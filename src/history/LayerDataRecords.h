#pragma once

#include "image/FrameContainer.h"
#include "core/Rectangle.h"

#include <QString>

#include <cstdint>
#include <unordered_set>

class TFileReader;
class TFileWriter;
class TProjectLayer;
class TProjectLayerStack;

// Undo records that put rectangular blocks of frame pixels ("FRAM") and of tile-map cells
// ("TMAP") back where they came from. Each record names its target by layer id and frame number,
// so a file of records is replayed without an index. A file is a plain sequence of records of one
// kind: no header, no terminator; the file ends exactly after its last whole record, and a read
// that fails anywhere else is damage. All integers are little-endian.
//
// FRAM record: a 2,188-byte header
//   0   8     tag, the UTF-16LE characters "FRAM"
//   8   4     record size (signed): header + id continuation + width × height
//   12  104   layer id, UTF-16LE (see below)
//   116 4     frame number (signed)
//   120 1     plane: 0 colour, 1 alpha
//   121 3     padding (written as 0, not read)
//   124 16    rectangle: left, top, width, height (signed)
//   140 1024  the frame's current colour table (red, green, blue, padding per entry)
//   1164 1024 the frame's backup colour table
// then the id continuation when there is one, then height rows of width bytes.
//
// TMAP record: a 136-byte header: tag "TMAP", record size (header + id continuation +
// width × height × 4), layer id, frame number, the rectangle in tiles; then the id continuation,
// then height rows of width cells of 4 bytes, each cell as the tile map keeps it.
//
// Layer id: the 52 UTF-16 units at offset 12 hold an id of up to 48 characters, ended by a null
// unit (what follows the null is not read). Ids are GUID texts when the program makes them, but
// ids read from project files can be longer; such an id is kept whole, so that its record still
// finds its layer: the first 48 characters go into the field, unit 48 is 0xFFFF, and right after
// the fixed header follow the number n of further characters (signed 32-bit, 1 .. maxIdContinuation)
// and those n UTF-16LE units.
//
// Readers refuse a record whose size, rectangle, plane or id is not consistent, or whose rectangle
// does not lie inside its target, and report it: they never write outside a frame or map. The
// whole file is checked before anything is written, so a damaged file changes nothing. Records
// whose layer, plane, frame or map no longer exists are skipped silently.
namespace layerDataRecords {
constexpr int32_t idFieldUnits = 52;
constexpr int32_t maxFieldIdLength = 48;
constexpr uint16_t idContinuationMark = 0xFFFF;
constexpr int32_t maxIdContinuation = 32767;
constexpr int32_t framHeaderSize = 2188;
constexpr int32_t tmapHeaderSize = 136;
constexpr int32_t tileMapCellSize = 4;
} // namespace layerDataRecords

// Writes FRAM records; the writer is borrowed.
class TLayerDataSerializer {
public:
    explicit TLayerDataSerializer(TFileWriter &fileWriter) : FFileWriter(&fileWriter) {}

    // One record per plane of planeTypes that the layer holds, colour before alpha, for the given
    // frame. Empty on success, else the first error (the writer's message, or why the record
    // cannot be made: no such frame, an area outside it, an id too long).
    QString write(const TProjectLayer &layer, TPlaneTypeSet planeTypes, const TRectangle &area, int32_t frameIndex);

private:
    TFileWriter *FFileWriter;
};

// Replays FRAM records. The reader is borrowed and must stand at the start of the file: the file
// is walked twice (checked, then applied), or once when every record reaches a scratch frame.
class TLayerDataDeserializer {
public:
    explicit TLayerDataDeserializer(TFileReader &fileReader) : FFileReader(&fileReader) {}

    // Empty on success (an empty file included), else the first error; on an error nothing has
    // been changed.
    QString read(TProjectLayerStack &layerStack);
    // The same, where the frames in scratchFrames were made for this read alone and hold nothing
    // else (the caller throws them away on an error): records that reach only those are applied
    // while the file is checked, and the second walk is left out when no record reaches another
    // frame. On an error only scratch frames may have changed.
    QString read(TProjectLayerStack &layerStack, const std::unordered_set<const TFrame *> &scratchFrames);

private:
    TFileReader *FFileReader;
};

// The cells of one tile map as the records see them: width × height cells of
// layerDataRecords::tileMapCellSize bytes, row by row, without gaps.
struct TTileMapCells {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t *cells = nullptr;
};

// How the TMAP reader finds the map of a layer and frame; the tile-map engine answers it.
class ITileMapCellsProvider {
public:
    virtual ~ITileMapCellsProvider() = default;
    // False when the layer has no map for that frame.
    virtual bool getTileMapCells(const QString &layerId, int32_t frameIndex, TTileMapCells &cells) = 0;
};

// Writes TMAP records; the writer is borrowed.
class TTileMapDataSerializer {
public:
    explicit TTileMapDataSerializer(TFileWriter &fileWriter) : FFileWriter(&fileWriter) {}

    // One record with the cells of area (in tiles), which must lie inside the map.
    QString write(const QString &layerId, const TTileMapCells &map, const TRectangle &area, int32_t frameIndex);

private:
    TFileWriter *FFileWriter;
};

// Replays TMAP records; like the FRAM reader, from the start of the file and all or nothing.
class TTileMapDataDeserializer {
public:
    explicit TTileMapDataDeserializer(TFileReader &fileReader) : FFileReader(&fileReader) {}

    QString read(ITileMapCellsProvider &tileMapEngine);

private:
    TFileReader *FFileReader;
};
