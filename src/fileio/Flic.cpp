#include "fileio/Flic.h"

#include "core/ProcessorFeatures.h"
#include "core/SaveFile.h"
#include "core/FileWriteHook.h"
#include "core/Log.h"
#include "core/ProgressCount.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"

#include <QSaveFile>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little, "the FLC headers are read and written as they lie in memory");

namespace {

// Row buffers hold a row of up to 65,535 pixels plus the pad bytes the word comparisons reach.
constexpr size_t rowBufferSize = 65537 + 3;
// A coded line: a byte-run line of 32,768 pixels takes at most 1 + 32,768 + 32,768 / 127 bytes, a
// word-delta line at most 2 + 32,768 * 2 (a packet per word) plus the (255, 0) packets.
constexpr size_t codedLineBufferSize = 4 * 65537;

int32_t flicProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

QString openErrorText(const QString &name)
{
    return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + name + QStringLiteral("]");
}

QString writeErrorText() { return getTextValue(QStringLiteral("STRING_CONST.001F")); }
QString invalidFileText() { return getTextValue(QStringLiteral("STRING_CONST.0036")); }
QString readErrorText() { return getTextValue(QStringLiteral("STRING_CONST.0037")); }
QString memoryErrorText() { return getTextValue(QStringLiteral("STRING_CONST.000D")); }

inline uint16_t wordAt(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

inline void putWord(uint8_t *p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// Reports the end of the progress job however SaveFrames leaves.
struct TProgressJob {
    TProgressJob() { postProgress(flicProgressId(), 1); }
    ~TProgressJob() { postProgress(flicProgressId(), -1); }
};

} // namespace

// ------------------------------------------------------------------------------------------------
// Writer

TFLIC::TFLIC()
    : FBuffer(rowBufferSize, 0), FBuffera(rowBufferSize, 0), FBufferb(rowBufferSize, 0),
      FSBuffer(codedLineBufferSize, 0)
{
}

TFLIC::~TFLIC() = default;

bool TFLIC::writeBytes(const void *data, int64_t size)
{
    // Layer backups of the undo history are written in this format: they fail as the other record
    // files do when the disk is full.
    return fileWriteAllowed(ZFile->fileName()) && ZFile->write(static_cast<const char *>(data), size) == size;
}

bool TFLIC::patchBytes(int64_t pos, const void *data, int64_t size)
{
    const int64_t end = ZFile->pos();
    return ZFile->seek(pos) && writeBytes(data, size) && ZFile->seek(end);
}

void TFLIC::loadRow(const TFrame &frame, int32_t y, uint8_t *buffer) const
{
    const int32_t fy = FTop + y;
    const int32_t fx = FLeft;
    if (fy < 0 || fy >= frame.height() || fx >= frame.width() || fx + FWidth <= 0 || !frame.Picture.Address()) {
        std::memset(buffer, 0, FWidth);
        return;
    }
    const int32_t from = std::max(fx, 0);
    const int32_t to = std::min(fx + int32_t(FWidth), frame.width());
    if (from > fx)
        std::memset(buffer, 0, from - fx);
    std::memcpy(buffer + (from - fx), frame.Picture.Address() + int64_t(fy) * frame.width() + from, to - from);
    if (fx + FWidth > to)
        std::memset(buffer + (to - fx), 0, fx + FWidth - to);
}

bool TFLIC::rowsDiffer(const TFrame &a, const TFrame &b, int32_t y)
{
    loadRow(a, y, FBuffera.data());
    loadRow(b, y, FBufferb.data());
    return std::memcmp(FBuffera.data(), FBufferb.data(), FWidth) != 0;
}

int32_t TFLIC::codeByteRunLine()
{
    const uint8_t *b = FBuffer.data();
    uint8_t *out = FSBuffer.data();
    const int32_t W = FWidth;
    int32_t o = 1;
    int32_t packets = 0;
    int32_t x = 0;
    while (x < W) {
        int32_t c;
        if (x == W - 1 || b[x] == b[x + 1]) {
            c = 1;
            while (c < 127 && x + c < W && b[x + c] == b[x])
                ++c;
            out[o++] = uint8_t(c);
            out[o++] = b[x];
        } else {
            c = 0;
            while (c < 127 && x + c < W - 1 && b[x + c] != b[x + c + 1])
                ++c;
            out[o++] = uint8_t(256 - c);
            std::memcpy(out + o, b + x, c);
            o += c;
        }
        x += c;
        ++packets;
    }
    out[0] = uint8_t(packets);
    return o;
}

int32_t TFLIC::codeWordDeltaLine()
{
    const uint8_t *p = FBuffera.data();
    const uint8_t *f = FBufferb.data();
    uint8_t *out = FSBuffer.data();
    const int32_t W = FWidth;
    // Packets carry whole words; the last pixel of an odd row travels in its own last-pixel word,
    // as other decoders refuse a word that reaches past the row.
    const int32_t wordEnd = W & ~1;
    auto same = [&](int32_t k) { return p[k] == f[k] && p[k + 1] == f[k + 1]; };
    auto word = [&](int32_t k) { return wordAt(f + k); };

    int32_t o = 4; // room for the last-pixel word and the packet count word
    int32_t packets = 0;
    int32_t H = 0;
    int32_t k = 0;
    while (k < wordEnd) {
        if (same(k)) {
            k += 2;
            continue;
        }
        int32_t K = k;
        int32_t l = K;
        while (l < wordEnd && !same(l))
            l += 2;
        int32_t skip = K - H;
        while (skip > 255) {
            out[o++] = 255;
            out[o++] = 0;
            ++packets;
            skip -= 255;
        }
        do {
            int32_t m = 0;
            while (K + 2 * m < l && m < 127 && word(K + 2 * m) != word(K + 2 * m + 2))
                ++m;
            out[o++] = uint8_t(skip);
            if (m >= 1) {
                out[o++] = uint8_t(m);
                std::memcpy(out + o, f + K, size_t(2) * m);
                o += 2 * m;
                K += 2 * m;
            } else {
                int32_t n = 1;
                while (K + 2 * n + 1 < l && n < 127 && word(K + 2 * n) == word(K))
                    ++n;
                out[o++] = uint8_t(256 - n);
                out[o++] = f[K];
                out[o++] = f[K + 1];
                K += 2 * n;
            }
            skip = 0;
            ++packets;
        } while (K < l);
        k = K;
        H = l;
    }
    const bool lastPixelChanged = (W & 1) && p[W - 1] != f[W - 1];
    if (packets == 0 && !lastPixelChanged)
        return 0;
    putWord(out + 2, uint16_t(packets));
    if (lastPixelChanged) {
        putWord(out, uint16_t(0x8000 | f[W - 1]));
        FLineStart = 0;
    } else {
        FLineStart = 2;
    }
    return o - FLineStart;
}

bool TFLIC::writeSkipWords(int32_t lines)
{
    // One word holds at most 16,384 lines; a longer run takes several words.
    while (lines > 0) {
        const int32_t part = std::min(lines, flic::maxSkipLinesPerWord);
        uint8_t w[2];
        putWord(w, uint16_t(-part));
        if (!writeBytes(w, 2))
            return false;
        lines -= part;
    }
    return true;
}

int32_t TFLIC::writePaletteChunk(TRGBTable8 &previousPalette, const TRGBTable8 &framePalette)
{
    uint8_t packets[2 + 256 * 3 + 2 * 256];
    int32_t o = 0;
    int32_t packetCount = 0;
    int32_t i = 0;
    while (i < 256) {
        int32_t skip = 0;
        while (i < 256 && rgbTableEntriesEqual(previousPalette[i], framePalette[i])) {
            ++skip;
            ++i;
        }
        if (i >= 256)
            break;
        int32_t count = 0;
        const int32_t first = i;
        while (i < 256 && !rgbTableEntriesEqual(previousPalette[i], framePalette[i])) {
            ++count;
            ++i;
        }
        packets[o++] = uint8_t(skip);
        packets[o++] = uint8_t(count); // 256 is written as 0
        for (int32_t e = first; e < first + count; ++e) {
            packets[o++] = framePalette[e].red;
            packets[o++] = framePalette[e].green;
            packets[o++] = framePalette[e].blue;
        }
        ++packetCount;
    }
    previousPalette = framePalette;
    if (packetCount == 0)
        return 0;
    uint8_t header[8];
    const int32_t size = 8 + o;
    std::memcpy(header, &size, 4);
    putWord(header + 4, flic::chunkColor256);
    putWord(header + 6, uint16_t(packetCount));
    if (!writeBytes(header, 8) || !writeBytes(packets, o))
        return -1;
    return size;
}

int32_t TFLIC::writeWordDeltaChunk(const TFrame &frame, const TFrame &predecessor)
{
    const int32_t H = FHeight;
    int32_t E = 0;
    while (E < H && !rowsDiffer(predecessor, frame, E))
        ++E;
    if (E >= H)
        return 0;
    int32_t L = H - 1;
    while (L > E && !rowsDiffer(predecessor, frame, L))
        --L;

    const int64_t chunkStart = ZFile->pos();
    uint8_t header[8] = {};
    putWord(header + 4, flic::chunkWordDelta);
    if (!writeBytes(header, 8) || !writeSkipWords(E))
        return -1;
    int32_t lines = 0;
    int32_t y = E;
    while (y <= L) {
        loadRow(predecessor, y, FBuffera.data());
        loadRow(frame, y, FBufferb.data());
        const int32_t length = codeWordDeltaLine();
        if (length > 0) {
            if (!writeBytes(FSBuffer.data() + FLineStart, length))
                return -1;
            ++lines;
            ++y;
            continue;
        }
        int32_t next = y + 1;
        while (next < L && !rowsDiffer(predecessor, frame, next))
            ++next;
        if (!writeSkipWords(next - y))
            return -1;
        y = next;
    }
    const int64_t size = ZFile->pos() - chunkStart;
    if (size > INT32_MAX)
        return -1;
    const uint32_t size32 = uint32_t(size);
    uint8_t lineCount[2];
    putWord(lineCount, uint16_t(lines));
    if (!patchBytes(chunkStart, &size32, 4) || !patchBytes(chunkStart + 6, lineCount, 2))
        return -1;
    return int32_t(size);
}

void TFLIC::SaveFrames(const QString &name, const TFrameContainer &frameContainer, const TDelays &Delays,
                       int32_t StartFrame, int32_t EndFrame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       QString &Error)
{
    TProgressJob progress;
    Error.clear();

    if (StartFrame == 0)
        StartFrame = 1; // entry 0 of a container never holds a frame
    // A range given backwards is the same range; it must name frames of the container and stay
    // within the delay table and the 16-bit frame count.
    const int32_t first = std::min(StartFrame, EndFrame);
    const int32_t last = std::max(StartFrame, EndFrame);
    const int32_t left = std::min(x1, x2);
    const int32_t top = std::min(y1, y2);
    const int64_t width = int64_t(std::max(x1, x2)) - left + 1;
    const int64_t height = int64_t(std::max(y1, y2)) - top + 1;
    if (first < 1 || last > frameContainer.getFrameCount() || last >= int32_t(Delays.size()) ||
        width > flic::maxImageSize || height > flic::maxImageSize) {
        Error = writeErrorText();
        return;
    }
    FWidth = uint16_t(width);
    FHeight = uint16_t(height);
    FLeft = left;
    FTop = top;
    FNumFrames = uint16_t(last - first + 1);
    const int32_t n = FNumFrames;

    FHeader = TFlicFileHeader();
    FHeader.chunkHeader.type_ = flic::fileTypeFlc;
    FHeader.frames = FNumFrames;
    FHeader.width = FWidth;
    FHeader.height = FHeight;
    FHeader.depth = 8;
    FHeader.flags = 3;
    FHeader.delayMs = Delays[first];
    FHeader.aspectDx = 1;
    FHeader.aspectDy = 1;
    FHeader.oframe1 = sizeof(TFlicFileHeader);

    ZFile = std::make_unique<QSaveFile>(name);
    if (!ZFile->open(QIODevice::WriteOnly)) {
        ZFile.reset();
        Error = openErrorText(name);
        return;
    }
    auto fail = [&]() {
        ZFile->cancelWriting();
        ZFile.reset();
        Error = writeErrorText();
    };
    if (!writeBytes(&FHeader, sizeof(FHeader)))
        return fail();

    // Key frame: the full palette and the whole image, byte-run coded.
    const TFrame &keyFrame = *frameContainer.getFrame(first);
    TRGBTable8 previousPalette = *keyFrame.getRgbTablePtr();
    {
        const int64_t frameStart = ZFile->pos();
        FFrameHeader = TFlicFrameHeader();
        FFrameHeader.chunkHeader.type_ = flic::chunkTypeFrame;
        FFrameHeader.chunks = 2;
        FFrameHeader.delay = Delays[first];
        if (!writeBytes(&FFrameHeader, sizeof(FFrameHeader)))
            return fail();
        uint8_t colorChunk[10 + 768];
        FChunkLength = sizeof(colorChunk);
        FChunkType = flic::chunkColor256;
        std::memcpy(colorChunk, &FChunkLength, 4);
        putWord(colorChunk + 4, FChunkType);
        putWord(colorChunk + 6, 1);
        colorChunk[8] = 0;
        colorChunk[9] = 0;
        rgbTableToTriplets(previousPalette, colorChunk + 10);
        if (!writeBytes(colorChunk, sizeof(colorChunk)))
            return fail();
        const int64_t chunkStart = ZFile->pos();
        uint8_t runHeader[6] = {};
        putWord(runHeader + 4, flic::chunkByteRun);
        if (!writeBytes(runHeader, 6))
            return fail();
        for (int32_t r = 0; r < FHeight; ++r) {
            loadRow(keyFrame, r, FBuffer.data());
            if (!writeBytes(FSBuffer.data(), codeByteRunLine()))
                return fail();
        }
        const int64_t end = ZFile->pos();
        if (end > INT32_MAX)
            return fail();
        const uint32_t frameSize = uint32_t(end - frameStart);
        const uint32_t chunkSize = uint32_t(end - chunkStart);
        if (!patchBytes(frameStart, &frameSize, 4) || !patchBytes(chunkStart, &chunkSize, 4))
            return fail();
    }

    // The other frames as changes against the frame before, then the ring frame: the first frame
    // again as a change from the last, so that a player can loop without a key frame.
    if (n >= 2) {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t v = i % n;
            const TFrame &frame = *frameContainer.getFrame(first + v);
            const TFrame &predecessor = *frameContainer.getFrame(v == 0 ? first + n - 1 : first + v - 1);
            const int64_t frameStart = ZFile->pos();
            if (i == 1)
                FHeader.oframe2 = uint32_t(frameStart);
            FFrameHeader = TFlicFrameHeader();
            FFrameHeader.chunkHeader.type_ = flic::chunkTypeFrame;
            FFrameHeader.delay = Delays[first + v];
            if (!writeBytes(&FFrameHeader, sizeof(FFrameHeader)))
                return fail();
            const int32_t paletteSize = writePaletteChunk(previousPalette, *frame.getRgbTablePtr());
            if (paletteSize < 0)
                return fail();
            if (paletteSize > 0)
                ++FFrameHeader.chunks;
            const int32_t deltaSize = writeWordDeltaChunk(frame, predecessor);
            if (deltaSize < 0)
                return fail();
            if (deltaSize > 0)
                ++FFrameHeader.chunks;
            const int64_t end = ZFile->pos();
            if (end > INT32_MAX)
                return fail();
            FFrameHeader.chunkHeader.size = uint32_t(end - frameStart);
            if (!patchBytes(frameStart, &FFrameHeader, 8))
                return fail();
            postProgress(flicProgressId(), runningProgressValue(v, n));
        }
    }

    const int64_t fileSize = ZFile->pos();
    if (fileSize > INT32_MAX)
        return fail();
    FHeader.chunkHeader.size = uint32_t(fileSize);
    if (!patchBytes(0, &FHeader, sizeof(FHeader)) || !commitSaveFile(*ZFile)) {
        ZFile.reset();
        Error = writeErrorText();
        return;
    }
    ZFile.reset();
}

// ------------------------------------------------------------------------------------------------
// Reader

namespace {

// Bounds-checked reading of one sub-chunk's payload.
struct TChunkCursor {
    const uint8_t *p;
    const uint8_t *end;

    bool byte(uint8_t &value)
    {
        if (p >= end)
            return false;
        value = *p++;
        return true;
    }
    bool word(uint16_t &value)
    {
        if (end - p < 2)
            return false;
        value = wordAt(p);
        p += 2;
        return true;
    }
    bool bytes(int64_t count, const uint8_t *&data)
    {
        if (end - p < count)
            return false;
        data = p;
        p += count;
        return true;
    }
};

// Packets are mostly a few bytes long, so short moves are done inline rather than by a library
// call per packet. Every store stays within [to, to + count); the two moves of a size class may
// overlap.
inline void copyBytes(uint8_t *to, const uint8_t *from, size_t count)
{
    if (count > 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count >= 2) {
        uint16_t head;
        uint16_t tail;
        std::memcpy(&head, from, 2);
        std::memcpy(&tail, from + count - 2, 2);
        std::memcpy(to, &head, 2);
        std::memcpy(to + count - 2, &tail, 2);
    } else if (count == 1) {
        *to = *from;
    }
}

// Eight bytes alternating first, second: a repeated word, or a repeated byte when both are equal.
inline uint64_t pairPattern(uint8_t first, uint8_t second)
{
    return uint64_t(uint16_t(first | (second << 8))) * 0x0001000100010001ULL;
}

// Writes count bytes of the pattern. The last store may overlap the one before it, which keeps
// the pattern in step only where it does not matter (a byte pattern) or where the overlap is a
// whole number of words (a word pattern with an even count).
inline void fillPattern(uint8_t *to, uint64_t pattern, size_t count)
{
    if (count >= 8) {
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
            std::memcpy(to + i, &pattern, 8);
        if (i < count)
            std::memcpy(to + count - 8, &pattern, 8);
    } else if (count >= 4) {
        std::memcpy(to, &pattern, 4);
        std::memcpy(to + count - 4, &pattern, 4);
    } else if (count >= 2) {
        std::memcpy(to, &pattern, 2);
        std::memcpy(to + count - 2, &pattern, 2);
    } else if (count == 1) {
        *to = uint8_t(pattern);
    }
}

// Writes count bytes alternating first, second, starting with first, for any count (a word run
// cut off by the clip may end after half a word).
inline void fillPairs(uint8_t *to, uint8_t first, uint8_t second, size_t count)
{
    fillPattern(to, pairPattern(first, second), count & ~size_t(1));
    if (count & 1)
        to[count - 1] = first;
}

// How many of count bytes at x fit into the first clip pixels of a row; 0 without a row.
inline int64_t clippedCount(const uint8_t *row, int32_t clip, int64_t x, int64_t count)
{
    return row ? std::min<int64_t>(count, int64_t(clip) - x) : 0;
}

// Writes count literal bytes at x of a row, keeping to the first clip pixels.
inline void putRun(uint8_t *row, int32_t clip, int64_t x, const uint8_t *data, int64_t count)
{
    const int64_t n = clippedCount(row, clip, x, count);
    if (n > 0)
        copyBytes(row + x, data, size_t(n));
}

// Writes count bytes of the repeated pair at x of a row, keeping to the first clip pixels.
inline void fillRun(uint8_t *row, int32_t clip, int64_t x, uint8_t first, uint8_t second, int64_t count)
{
    const int64_t n = clippedCount(row, clip, x, count);
    if (n > 0)
        fillPairs(row + x, first, second, size_t(n));
}

bool holdsPixels(const TFrame &frame)
{
    return frame.Picture.Address() && frame.Picture.size() >= int64_t(frame.width()) * frame.height();
}

// Copies the pixels of a frame's predecessor into it row by row, as far as a decoder has come, so
// that a row is copied just before its packets land on it (while it is in the cache) instead of
// in a whole-frame pass before the decoding. The rows and columns are those TFrame::copyTo takes;
// whatever is left is copied when this object goes, so every way out of a decoder leaves the
// frame as a whole-frame copy followed by the decoding would.
class TPredecessorRows {
public:
    TPredecessorRows(TFrame &frame, const TFrame *predecessor)
    {
        if (!predecessor || predecessor == &frame || !holdsPixels(frame) || !holdsPixels(*predecessor))
            return;
        FTarget = frame.Picture.Address();
        FSource = predecessor->Picture.Address();
        FTargetStride = frame.width();
        FSourceStride = predecessor->width();
        FRows = std::min(frame.height(), predecessor->height());
        FColumns = size_t(std::max(std::min(frame.width(), predecessor->width()), 0));
    }
    ~TPredecessorRows() { copyUpTo(INT32_MAX); }
    TPredecessorRows(const TPredecessorRows &) = delete;
    TPredecessorRows &operator=(const TPredecessorRows &) = delete;

    // Nothing more is copied here: another object copies the rest.
    void handOver() { FRows = 0; }

    // Rows before row `end` are copied.
    void copyUpTo(int32_t end)
    {
        end = std::min(end, FRows);
        for (; FNext < end; ++FNext)
            std::memcpy(FTarget + int64_t(FNext) * FTargetStride, FSource + int64_t(FNext) * FSourceStride, FColumns);
    }

private:
    uint8_t *FTarget = nullptr;
    const uint8_t *FSource = nullptr;
    int64_t FTargetStride = 0;
    int64_t FSourceStride = 0;
    int32_t FRows = 0;
    size_t FColumns = 0;
    int32_t FNext = 0;
};

// The largest number of bytes one word-delta packet takes: skip, count and 127 words.
constexpr int64_t maxWordDeltaPacketSize = 2 + 2 * 127;

// Where a row's unchecked packet loop stands: the next packet's bytes, the column, the packet number.
struct TWordDeltaRow {
    const uint8_t *p;
    int64_t x;
    int32_t packet;
};

// Decodes the packets of a row from state.packet on while each fits into the row's first clip
// pixels; stops at the first that does not. The caller has made sure that the data holds
// maxWordDeltaPacketSize bytes for each packet left, so nothing here checks the data's end.
void wordDeltaPacketsPlain(TWordDeltaRow &state, uint8_t *row, int32_t clip, int32_t packets)
{
    const uint8_t *p = state.p;
    int64_t x = state.x;
    int32_t packet = state.packet;
    for (; packet < packets; ++packet) {
        const int64_t at = x + p[0];
        const int32_t count = int8_t(p[1]);
        const int64_t size = 2 * int64_t(count < 0 ? -count : count);
        if (at + size > clip)
            break;
        p += 2;
        if (count > 0) {
            copyBytes(row + at, p, size_t(size));
            p += size;
        } else if (count < 0) {
            fillPattern(row + at, pairPattern(p[0], p[1]), size_t(size));
            p += 2;
        }
        x = at + size;
    }
    state = TWordDeltaRow{p, x, packet};
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KL_FLIC_AVX512 1
// The same with masked stores: a packet of up to 16 words (nearly all of them) is one 32-byte
// store whatever its kind or size, without the size classes of copyBytes and fillPattern. Masked-off bytes are neither written nor touched, so the store may reach past the
// row and the frame. The literal load reads at most 34 bytes from the packet, which the data
// holds (see above).
__attribute__((target("avx512f,avx512bw,avx512vl,bmi2"))) void
wordDeltaPacketsAvx512(TWordDeltaRow &state, uint8_t *row, int32_t clip, int32_t packets)
{
    const uint8_t *p = state.p;
    int64_t x = state.x;
    int32_t packet = state.packet;
    for (; packet < packets; ++packet) {
        const int64_t at = x + p[0];
        const int32_t count = int8_t(p[1]);
        const int32_t size = 2 * (count < 0 ? -count : count);
        if (at + size > clip)
            break;
        if (size <= 32) {
            const __m256i literal = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
            const __m256i pair = _mm256_set1_epi16(int16_t(uint16_t(p[2] | (p[3] << 8))));
            const __m256i value = _mm256_mask_mov_epi8(literal, _cvtu32_mask32(count < 0 ? ~0u : 0u), pair);
            _mm256_mask_storeu_epi8(row + at, _cvtu32_mask32(_bzhi_u32(~0u, uint32_t(size))), value);
            // A branch here, not a select: predicted, it keeps the next packet's address off the
            // chain of loads.
            p += 2 + (count < 0 ? 2 : size);
        } else if (count > 0) {
            std::memcpy(row + at, p + 2, size_t(size));
            p += 2 + size;
        } else {
            fillPattern(row + at, pairPattern(p[2], p[3]), size_t(size));
            p += 4;
        }
        x = at + size;
    }
    state = TWordDeltaRow{p, x, packet};
}

#endif

void fastWordDeltaPackets(TWordDeltaRow &state, uint8_t *row, int32_t clip, int32_t packets)
{
#if defined(KL_FLIC_AVX512)
    if (processorHasAvx512VlBmi2()) {
        wordDeltaPacketsAvx512(state, row, clip, packets);
        return;
    }
#endif
    wordDeltaPacketsPlain(state, row, clip, packets);
}

} // namespace

TFlicReader::TFlicReader() = default;
TFlicReader::~TFlicReader() = default;

int32_t TFlicReader::numberOfFrames() const { return std::min<int32_t>(FFileHeader.frames, flic::maxFrames); }

void TFlicReader::release()
{
    FFile.closeAndFreeBuffer();
    FChunkData = std::vector<uint8_t>();
    FChunkDataSize = 0;
}

QString TFlicReader::readFileHeader(const QString &name)
{
    FFileHeader = TFlicFileHeader();
    FFile.assignName(name);
    if (FFile.hasError())
        return openErrorText(name);
    FFileSize = FFile.size();
    if (FFile.hasError())
        return readErrorText();
    int32_t got = 0;
    FFile.read(&FFileHeader, sizeof(FFileHeader), got);
    if (got < int32_t(sizeof(FFileHeader))) {
        FFileHeader = TFlicFileHeader();
        return invalidFileText();
    }
    if (FFileHeader.chunkHeader.type_ != flic::fileTypeFli && FFileHeader.chunkHeader.type_ != flic::fileTypeFlc)
        return invalidFileText();
    // Frames hold at most maxImageSize pixels a side.
    if (FFileHeader.width > flic::maxImageSize || FFileHeader.height > flic::maxImageSize)
        return imageTooLargeText();
    return QString();
}

QString TFlicReader::readFrames(TFrameContainer &frames, int32_t firstFrame, int32_t framesToProcess,
                                TDelays *delays)
{
    int32_t toRead = numberOfFrames();
    if (framesToProcess > 0)
        toRead = std::min(toRead, framesToProcess);
    firstFrame = std::max(firstFrame, 0);
    toRead = std::min(toRead, frames.getFrameCount() - firstFrame);
    toRead = std::min(toRead, int32_t(TDelays().size()) - 1 - firstFrame);
    int32_t frameNumber = firstFrame + 1;
    FLastFrameStarted = firstFrame;
    int64_t pos = sizeof(TFlicFileHeader);
    int32_t done = 0;
    const TProgressJob job;
    while (done < toRead && pos < FFileSize) {
        FFile.seek(int32_t(pos));
        TFlicChunkHeader chunk;
        int32_t got = 0;
        FFile.read(&chunk, sizeof(chunk), got);
        if (got < int32_t(sizeof(chunk)) || chunk.size == 0)
            break;
        const int64_t chunkEnd = pos + chunk.size;
        if (chunk.type_ == flic::chunkTypeFrame) {
            uint16_t delay = 0;
            const QString error = readFrame(frames, frameNumber, int32_t(pos), int32_t(std::min<int64_t>(chunkEnd, INT32_MAX)), delay);
            if (!error.isEmpty())
                return error;
            if (delays)
                (*delays)[frameNumber] = delay;
            ++frameNumber;
            ++done;
            postProgressCount(flicProgressId(), done, toRead);
        }
        pos = chunkEnd;
    }
    return QString();
}

QString TFlicReader::readFrame(TFrameContainer &frames, int32_t frameNumber, int32_t frameStart, int32_t frameEnd,
                               uint16_t &delay)
{
    uint8_t rest[10];
    int32_t got = 0;
    FFile.read(rest, sizeof(rest), got);
    if (got < int32_t(sizeof(rest)))
        return invalidFileText();
    const int32_t subChunks = wordAt(rest);
    delay = wordAt(rest + 2);

    TFrame &frame = *frames.getFrame(frameNumber);
    // The frame starts as a copy of its predecessor. The palettes are copied now; the pixels by
    // the first chunk that changes pixels (a word delta copies them row by row as it decodes), or
    // on the way out when no chunk does.
    const TFrame *predecessor = frameNumber > 1 ? frames.getFrame(frameNumber - 1) : nullptr;
    if (predecessor)
        frame.setPalettes(*predecessor);
    TPredecessorRows pendingRows(frame, predecessor);
    FLastFrameStarted = frameNumber;

    int64_t pos = int64_t(frameStart) + sizeof(TFlicFrameHeader);
    for (int32_t c = 0; c < subChunks; ++c) {
        // Sub-chunks lie inside their frame; a size below its own header would never move on.
        if (pos + int64_t(sizeof(TFlicChunkHeader)) > frameEnd)
            return invalidFileText();
        FFile.seek(int32_t(pos));
        TFlicChunkHeader chunk;
        FFile.read(&chunk, sizeof(chunk), got);
        if (got < int32_t(sizeof(chunk)))
            return readErrorText();
        if (chunk.size < sizeof(TFlicChunkHeader) || pos + chunk.size > frameEnd)
            return invalidFileText();
        const uint16_t type = chunk.type_;
        if (type == flic::chunkColor256 || type == flic::chunkColor64 || type == flic::chunkWordDelta ||
            type == flic::chunkByteDelta || type == flic::chunkByteRun || type == flic::chunkCopy) {
            // Only what the file really holds is read: a chunk reaching past the end comes out
            // short and its decoder reports the damage.
            const int64_t left = std::max<int64_t>(0, int64_t(FFileSize) - (pos + int64_t(sizeof(chunk))));
            const int32_t payload = int32_t(std::min<int64_t>(int64_t(chunk.size) - sizeof(chunk), left));
            try {
                if (FChunkData.size() < size_t(payload))
                    FChunkData.resize(size_t(payload));
            } catch (const std::bad_alloc &) {
                return memoryErrorText();
            }
            FFile.read(FChunkData.data(), payload, got);
            FChunkDataSize = std::max(got, 0);
        }
        QString error;
        if (predecessor && (type == flic::chunkByteDelta || type == flic::chunkBlack || type == flic::chunkByteRun ||
                            type == flic::chunkCopy)) {
            pendingRows.copyUpTo(INT32_MAX);
            predecessor = nullptr;
        }
        switch (type) {
        case flic::chunkColor256:
            error = readColorChunk(frame, 0);
            break;
        case flic::chunkColor64:
            error = readColorChunk(frame, 2);
            break;
        case flic::chunkWordDelta:
            // The decoder copies the rows from here on.
            if (predecessor)
                pendingRows.handOver();
            error = readWordDeltaChunk(frame, predecessor);
            predecessor = nullptr;
            break;
        case flic::chunkByteDelta:
            error = readLineDeltaChunk(frame);
            break;
        case flic::chunkBlack:
            frame.fill(0);
            break;
        case flic::chunkByteRun:
            error = readByteRunChunk(frame);
            break;
        case flic::chunkCopy:
            error = readCopyChunk(frame);
            break;
        default:
            break; // other chunks carry nothing this program uses
        }
        if (!error.isEmpty())
            return error;
        pos += chunk.size;
    }
    return QString();
}

QString TFlicReader::readColorChunk(TFrame &frame, int32_t shift)
{
    TChunkCursor in{FChunkData.data(), FChunkData.data() + FChunkDataSize};
    uint16_t packets = 0;
    if (!in.word(packets))
        return invalidFileText();
    TRGBTable8 table = *frame.getRgbTablePtr();
    int32_t index = 0;
    for (int32_t p = 0; p < packets; ++p) {
        uint8_t skip = 0;
        uint8_t count = 0;
        const uint8_t *rgb = nullptr;
        if (!in.byte(skip) || !in.byte(count))
            return invalidFileText();
        const int32_t n = count == 0 ? 256 : count;
        if (!in.bytes(3 * n, rgb))
            return invalidFileText();
        index += skip;
        // Entries past 255 do not exist: they are read and dropped.
        for (int32_t e = 0; e < n && index + e < 256; ++e) {
            table[index + e].red = uint8_t(rgb[3 * e] << shift);
            table[index + e].green = uint8_t(rgb[3 * e + 1] << shift);
            table[index + e].blue = uint8_t(rgb[3 * e + 2] << shift);
        }
        index += n;
    }
    frame.setPalette(&table, fpsOverrideBackup);
    return QString();
}

QString TFlicReader::readWordDeltaChunk(TFrame &frame, const TFrame *predecessor)
{
    TPredecessorRows predecessorRows(frame, predecessor);
    TChunkCursor in{FChunkData.data(), FChunkData.data() + FChunkDataSize};
    const int32_t fileWidth = FFileHeader.width;
    const int32_t fileHeight = FFileHeader.height;
    const int32_t clip = std::min(fileWidth, frame.width());
    uint16_t lines = 0;
    if (!in.word(lines))
        return readErrorText();
    int32_t y = 0;
    int32_t pendingLastPixel = -1;
    for (int32_t decoded = 0; decoded < lines;) {
        uint16_t w = 0;
        if (!in.word(w))
            return readErrorText();
        switch (w & 0xC000) {
        case 0x0000: {
            // Lines below the image are damage, not something to write past the frame.
            if (y >= fileHeight)
                return readErrorText();
            predecessorRows.copyUpTo(y + 1);
            uint8_t *row = y < frame.height() && frame.Picture.Address()
                               ? frame.Picture.Address() + int64_t(y) * frame.width()
                               : nullptr;
            if (pendingLastPixel >= 0) {
                if (row && fileWidth >= 1 && fileWidth - 1 < clip)
                    row[fileWidth - 1] = uint8_t(pendingLastPixel);
                pendingLastPixel = -1;
            }
            // The packets are read straight from the buffer: this loop carries nearly all of the
            // decoding time of the program's own backups.
            const uint8_t *p = in.p;
            const uint8_t *const end = in.end;
            int64_t x = 0;
            int32_t packet = 0;
            // When every packet the row announces fits into the data left, and each one into the
            // row, neither needs the checks of the loop below.
            if (row && end - p >= int64_t(w) * maxWordDeltaPacketSize) {
                TWordDeltaRow state{p, x, packet};
                fastWordDeltaPackets(state, row, clip, w);
                p = state.p;
                x = state.x;
                packet = state.packet;
            }
            for (; packet < w; ++packet) {
                if (end - p < 2)
                    return readErrorText();
                x += p[0];
                const int32_t count = int8_t(p[1]);
                p += 2;
                if (count > 0) {
                    const int64_t size = 2 * int64_t(count);
                    if (end - p < size)
                        return readErrorText();
                    putRun(row, clip, x, p, size);
                    p += size;
                    x += size;
                } else if (count < 0) {
                    if (end - p < 2)
                        return readErrorText();
                    const int64_t size = -2 * int64_t(count);
                    fillRun(row, clip, x, p[0], p[1], size);
                    p += 2;
                    x += size;
                }
            }
            in.p = p;
            ++y;
            ++decoded;
            break;
        }
        case 0xC000:
            y += -int32_t(int16_t(w));
            if (y > fileHeight)
                return readErrorText();
            break;
        case 0x8000:
            pendingLastPixel = w & 0xFF;
            break;
        default:
            break;
        }
    }
    return QString();
}

QString TFlicReader::readLineDeltaChunk(TFrame &frame)
{
    TChunkCursor in{FChunkData.data(), FChunkData.data() + FChunkDataSize};
    const int32_t clip = std::min<int32_t>(FFileHeader.width, frame.width());
    uint16_t firstLine = 0;
    uint16_t lineCount = 0;
    if (!in.word(firstLine) || !in.word(lineCount))
        return readErrorText();
    if (int32_t(firstLine) + lineCount > FFileHeader.height)
        return readErrorText();
    for (int32_t y = firstLine; y < firstLine + lineCount; ++y) {
        uint8_t *row = y < frame.height() && frame.Picture.Address()
                           ? frame.Picture.Address() + int64_t(y) * frame.width()
                           : nullptr;
        uint8_t packets = 0;
        if (!in.byte(packets))
            return readErrorText();
        int64_t x = 0;
        for (int32_t p = 0; p < packets; ++p) {
            uint8_t skip = 0;
            uint8_t sizeByte = 0;
            if (!in.byte(skip) || !in.byte(sizeByte))
                return readErrorText();
            x += skip;
            const int32_t size = int8_t(sizeByte);
            const uint8_t *data = nullptr;
            if (size > 0) {
                if (!in.bytes(size, data))
                    return readErrorText();
                putRun(row, clip, x, data, size);
                x += size;
            } else if (size < 0) {
                if (!in.bytes(1, data))
                    return readErrorText();
                fillRun(row, clip, x, data[0], data[0], -size);
                x += -size;
            }
        }
    }
    return QString();
}

QString TFlicReader::readByteRunChunk(TFrame &frame)
{
    TChunkCursor in{FChunkData.data(), FChunkData.data() + FChunkDataSize};
    const int32_t fileWidth = FFileHeader.width;
    const int32_t clip = std::min(fileWidth, frame.width());
    const bool fli = FFileHeader.chunkHeader.type_ == flic::fileTypeFli;
    for (int32_t y = 0; y < FFileHeader.height; ++y) {
        uint8_t *row = y < frame.height() && frame.Picture.Address()
                           ? frame.Picture.Address() + int64_t(y) * frame.width()
                           : nullptr;
        uint8_t packetCount = 0;
        if (!in.byte(packetCount))
            return readErrorText();
        // FLC coders may write a wrong count (it wraps at 256), so only FLI files go by it.
        const int32_t maxPackets = fli && packetCount > 0 ? packetCount : INT32_MAX;
        int64_t x = 0;
        for (int32_t p = 0; x < fileWidth && p < maxPackets; ++p) {
            uint8_t countByte = 0;
            if (!in.byte(countByte))
                return readErrorText();
            const int32_t count = int8_t(countByte);
            const uint8_t *data = nullptr;
            if (count > 0) {
                if (!in.bytes(1, data))
                    return readErrorText();
                fillRun(row, clip, x, data[0], data[0], count);
                x += count;
            } else if (count < 0) {
                if (!in.bytes(-count, data))
                    return readErrorText();
                putRun(row, clip, x, data, -count);
                x += -count;
            }
        }
    }
    return QString();
}

QString TFlicReader::readCopyChunk(TFrame &frame)
{
    TChunkCursor in{FChunkData.data(), FChunkData.data() + FChunkDataSize};
    const int32_t fileWidth = FFileHeader.width;
    const int32_t clip = std::min(fileWidth, frame.width());
    for (int32_t y = 0; y < FFileHeader.height; ++y) {
        const uint8_t *data = nullptr;
        if (!in.bytes(fileWidth, data))
            return readErrorText();
        uint8_t *row = y < frame.height() && frame.Picture.Address()
                           ? frame.Picture.Address() + int64_t(y) * frame.width()
                           : nullptr;
        putRun(row, clip, 0, data, fileWidth);
    }
    return QString();
}

QString TFlicReader::load(const QString &name, TFrameContainer &frames, TDelays *delays)
{
    QString error = readFileHeader(name);
    if (!error.isEmpty())
        return error;
    // Every frame takes at least a 16-byte frame header, so the file's size bounds the count.
    const int64_t room = std::max<int64_t>(0, int64_t(FFileSize) - int64_t(sizeof(TFlicFileHeader)));
    const int32_t count = int32_t(std::min<int64_t>(numberOfFrames(), room / int64_t(sizeof(TFlicFrameHeader))));
    try {
        if (!frames.setDimensions(width(), height(), count))
            return memoryErrorText();
    } catch (const std::bad_alloc &) {
        return memoryErrorText();
    }
    for (int32_t i = 1; i <= count; ++i)
        if (!frames.getFrame(i)->Picture.Address() && width() > 0 && height() > 0)
            return memoryErrorText();
    // Every frame read after the first starts as a copy of its predecessor, so only the first one
    // and those the file does not reach need clearing.
    if (count >= 1)
        frames.getFrame(1)->fill(0);
    const QString result = readFrames(frames, 0, count, delays);
    for (int32_t i = std::max(FLastFrameStarted + 1, 2); i <= count; ++i)
        frames.getFrame(i)->fill(0);
    return result;
}
