#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/File.h"
#include "core/GlobalDefinitions.h"

class QSaveFile;
class TFrame;
class TFrameContainer;

// The FLI/FLC animation format: a 128-byte file header, then chunks, each starting with a 6-byte
// chunk header (size of the whole chunk, type). All numbers little-endian. Besides import and
// export it is the program's own store for frame data (project layers, layer backups, animated
// brushes), so a file written here reads back into exactly the same indices, palettes and delays.

#pragma pack(push, 1)
struct TFlicChunkHeader {
    uint32_t size = 0; // the whole chunk including these 6 bytes
    uint16_t type_ = 0;
};

struct TFlicFileHeader {
    TFlicChunkHeader chunkHeader; // size of the file, type $AF12 (FLC) or $AF11 (FLI)
    uint16_t frames = 0;          // without the ring frame
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    uint32_t delayMs = 0;
    uint16_t reserved1 = 0;
    uint32_t created = 0;
    uint32_t creator = 0;
    uint32_t updated = 0;
    uint32_t updater = 0;
    uint16_t aspectDx = 0;
    uint16_t aspectDy = 0;
    uint16_t extFlags = 0;
    uint16_t keyFrames = 0;
    uint16_t totalFrames = 0;
    uint32_t reqMemory = 0;
    uint16_t maxRegions = 0;
    uint16_t transpNum = 0;
    uint8_t reserved2[24] = {};
    uint32_t oframe1 = 0; // offset of the first frame chunk
    uint32_t oframe2 = 0; // offset of the second frame chunk, 0 for a single frame
    uint8_t reserved3[40] = {};
};

// The 16-byte header of a frame chunk.
struct TFlicFrameHeader {
    TFlicChunkHeader chunkHeader; // type $F1FA
    uint16_t chunks = 0;          // number of sub-chunks
    uint16_t delay = 0;
    uint8_t reserved[6] = {};
};
#pragma pack(pop)
static_assert(sizeof(TFlicFileHeader) == 128);
static_assert(sizeof(TFlicFrameHeader) == 16);

namespace flic {
constexpr uint16_t fileTypeFli = 0xAF11;
constexpr uint16_t fileTypeFlc = 0xAF12;
constexpr uint16_t chunkTypeFrame = 0xF1FA;
constexpr uint16_t chunkColor256 = 4;
constexpr uint16_t chunkWordDelta = 7;
constexpr uint16_t chunkColor64 = 11;
constexpr uint16_t chunkByteDelta = 12;
constexpr uint16_t chunkBlack = 13;
constexpr uint16_t chunkByteRun = 15;
constexpr uint16_t chunkCopy = 16;
// Largest width and height a reader accepts (frames are never larger).
constexpr int32_t maxImageSize = 32768;
// Frames a reader takes from one file at most (the delay table ends at 9999).
constexpr int32_t maxFrames = 9999;
// Lines one skip word of a word-delta chunk can hold.
constexpr int32_t maxSkipLinesPerWord = 16384;
} // namespace flic

// The FLC writer. One object writes one file.
class TFLIC {
public:
    TFLIC();
    ~TFLIC();
    TFLIC(const TFLIC &) = delete;
    TFLIC &operator=(const TFLIC &) = delete;

    // Writes the frames StartFrame..EndFrame of the container (numbered from 1) to the file name,
    // limited to the area x1..x2, y1..y2 (inclusive corners). Delays is indexed by frame number.
    // The file goes to a temporary name in the same folder and replaces name only when complete,
    // so a failed save leaves an existing file as it was. Error: empty on success, else the text.
    void SaveFrames(const QString &name, const TFrameContainer &frameContainer, const TDelays &Delays,
                    int32_t StartFrame, int32_t EndFrame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    QString &Error);

private:
    bool writeBytes(const void *data, int64_t size);
    // Rewrites size bytes at pos and returns to the end.
    bool patchBytes(int64_t pos, const void *data, int64_t size);
    // Loads row y of the area from the frame into buffer (pixels outside the frame read as 0).
    void loadRow(const TFrame &frame, int32_t y, uint8_t *buffer) const;
    bool rowsDiffer(const TFrame &a, const TFrame &b, int32_t y);
    // Byte-run codes FBuffer into FSBuffer; answers the coded length.
    int32_t codeByteRunLine();
    // Word-delta codes FBuffera -> FBufferb into FSBuffer from FLineStart on (an odd row's
    // last-pixel word, the packet count word, the packets); answers the coded length, or 0 when
    // the row has no change.
    int32_t codeWordDeltaLine();
    bool writeSkipWords(int32_t lines);
    // Answers the chunk size written, 0 for none, -1 for a failed write.
    int32_t writePaletteChunk(TRGBTable8 &previousPalette, const TRGBTable8 &framePalette);
    // Answers the chunk size written, 0 for none, -1 for a failed write.
    int32_t writeWordDeltaChunk(const TFrame &frame, const TFrame &predecessor);

    std::unique_ptr<QSaveFile> ZFile;
    uint16_t FNumFrames = 0;
    TFlicFileHeader FHeader;
    uint16_t FWidth = 0;
    uint16_t FHeight = 0;
    int32_t FSubtype = 0;
    TFlicFrameHeader FFrameHeader;
    int32_t FChunkLength = 0;
    uint16_t FChunkType = 0;
    // Row buffers; only the first FWidth bytes are loaded, so the bytes past a row's end stay 0
    // and the word comparisons that reach past it see 0 in both rows.
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FBuffera;
    std::vector<uint8_t> FBufferb;
    std::vector<uint8_t> FSBuffer;
    TRGBTable8 FRGBTable{};
    // The area's top-left corner.
    int32_t FLeft = 0;
    int32_t FTop = 0;
    int32_t FLineStart = 0;
};

// The FLI/FLC reader: the header, then the frames into a prepared frame container.
class TFlicReader {
public:
    TFlicReader();
    ~TFlicReader();
    TFlicReader(const TFlicReader &) = delete;
    TFlicReader &operator=(const TFlicReader &) = delete;

    // Opens the file and reads its header; fails unless the type is FLI or FLC and width and
    // height are at most 32,768. Answers the error text, empty on success.
    QString readFileHeader(const QString &name);
    const TFlicFileHeader &fileHeader() const { return FFileHeader; }
    // The header's frame count, at most 9999.
    int32_t numberOfFrames() const;
    int32_t width() const { return FFileHeader.width; }
    int32_t height() const { return FFileHeader.height; }

    // After readFileHeader: decodes framesToProcess frames (0 = numberOfFrames, never more) into
    // the frames firstFrame + 1 onwards of the container, which must already hold them (frames
    // beyond its count are not read). Each decoded frame's delay goes to (*delays)[frame number]
    // when delays is set. Rows are clipped to the frames. The first error ends the reading and
    // is answered; frames decoded before it keep their contents and delays.
    QString readFrames(TFrameContainer &frames, int32_t firstFrame, int32_t framesToProcess, TDelays *delays);

    // Reads a whole file into the container: sized to the file (numberOfFrames frames, the
    // container's type kept) and decoded; delays optional. For the program's own stores and tests.
    QString load(const QString &name, TFrameContainer &frames, TDelays *delays);
    static QString loadFile(const QString &name, TFrameContainer &frames, TDelays *delays)
    {
        return TFlicReader().load(name, frames, delays);
    }
    // Lets the file go; the reader keeps its buffers for the next file.
    void close() { FFile.close(); }
    // Lets the file go and frees the buffers, for a reader kept idle between reads.
    void release();

private:
    QString readFrame(TFrameContainer &frames, int32_t frameNumber, int32_t frameStart, int32_t frameEnd,
                      uint16_t &delay);
    QString readColorChunk(TFrame &frame, int32_t shift);
    // predecessor: the frame this one starts as a copy of, its pixels not copied yet (null when
    // they are); its rows are copied as the decoding reaches them, all of them by the return.
    QString readWordDeltaChunk(TFrame &frame, const TFrame *predecessor);
    QString readLineDeltaChunk(TFrame &frame);
    QString readByteRunChunk(TFrame &frame);
    QString readCopyChunk(TFrame &frame);

    TFile FFile;
    TFlicFileHeader FFileHeader;
    int32_t FFileSize = 0;
    // The payload of the sub-chunk being decoded (after its 6-byte header).
    std::vector<uint8_t> FChunkData;
    int32_t FChunkDataSize = 0;
    // The last frame number readFrames began to decode (its predecessor copied in).
    int32_t FLastFrameStarted = 0;
};
