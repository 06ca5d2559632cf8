/*
 * Reads GIF files into palette frames and writes ranges of such frames as animated GIFs. Reading
 * goes over the data twice: getInfo counts the images without decoding and leaves the count in
 * FNumFrames, which processFrames then uses as a bound, so it has to run first. Each image passes
 * from a bounds-checked cursor through the LZW decoder into a clipped buffer, and is then merged
 * with the picture before it. Writing runs the other way: each frame is cut down to its changed
 * box, LZW coded into sub-blocks and gathered in FOutput, which goes to the device in large
 * pieces. Both directions report progress under two shared ids, one for the file and one for the
 * image being coded.
 */
#include "fileio/Gif.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/SaveFile.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"

namespace {

// The id is requested on the first call and kept, so reader and writer jobs for whole files report
// under the same one.
int32_t fileProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

// Kept apart from the file id because a coding job runs nested inside a file job, and its end must
// not look like the end of the file.
int32_t codingProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

// Reports the end of a job on every path out of a scope.
class TProgressJob {
public:
    // Posts 1 as the start of the job; the destructor posts -1. Copying is deleted because each
    // copy would post an end of its own.
    explicit TProgressJob(int32_t id) : FId(id) { postProgress(FId, 1); }
    ~TProgressJob() { postProgress(FId, -1); }
    TProgressJob(const TProgressJob &) = delete;
    TProgressJob &operator=(const TProgressJob &) = delete;

private:
    int32_t FId;
};

QString invalidGifText() { return getTextValue("STRING_CONST.001B"); }
QString outOfMemoryText() { return getTextValue("STRING_CONST.001D"); }
QString openErrorText(const QString &name) { return getTextValue("STRING_CONST.001A") + " [" + name + "]"; }
QString writeErrorText(const QString &name) { return getTextValue("STRING_CONST.001F") + " [" + name + "]"; }

// Codes are at most 12 bits wide, and 1 << 12 is 4096. The decoder tables have this size and
// runLzw stops adding strings at it.
constexpr int32_t lzwMaxCodes = 4096;

// Red goes into the low byte and the top byte stays 0, so two entries of the same colour give
// equal numbers whichever tables they come from.
uint32_t packedColor(const TRGBTableEntry &e) { return uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16; }

bool tablesEqual(const TRGBTable8 &a, const TRGBTable8 &b)
{
    for (size_t k = 0; k < 256; ++k)
        if (!(a[k] == b[k]))
            return false;
    return true;
}

// The rows of an interlaced image in the order they are stored: every 8th row from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
int32_t interlacedRow(int32_t r, int32_t height)
{
    // Each pass count is rounded up so that a last partial group still gets its row. With height
    // 10 the passes hold 2 rows (0, 8), 1 row (4), 2 rows (2, 6) and the odd rows; stored row 4
    // becomes 4 - 2 - 1 = 1 in the third pass, which is row 2 + 1 * 4 = 6.
    const int32_t pass1 = (height + 7) / 8;
    if (r < pass1)
        return r * 8;
    r -= pass1;
    const int32_t pass2 = (height + 3) / 8;
    if (r < pass2)
        return 4 + r * 8;
    r -= pass2;
    const int32_t pass3 = (height + 1) / 4;
    if (r < pass3)
        return 2 + r * 4;
    r -= pass3;
    return 1 + r * 2;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

struct TGIF::TCursor {
    // The next unread byte. It must not pass end, since left() turns the difference into an
    // unsigned size; code that moves p directly checks left() first.
    const uint8_t *p = nullptr;
    const uint8_t *end = nullptr;

    size_t left() const { return size_t(end - p); }
    bool byte(uint8_t &b)
    {
        if (p >= end)
            return false;
        b = *p++;
        return true;
    }
    bool read(void *dst, size_t n)
    {
        // A short read uses up the rest of the data, so later reads fail too and callers may test
        // just the last of several steps. The destination is left untouched.
        if (left() < n) {
            p = end;
            return false;
        }
        std::memcpy(dst, p, n);
        p += n;
        return true;
    }
    bool skip(size_t n)
    {
        if (left() < n) {
            p = end;
            return false;
        }
        p += n;
        return true;
    }
    // Up to and including the zero-length terminator; false when the data end first.
    bool skipSubBlocks()
    {
        uint8_t len;
        while (byte(len)) {
            if (len == 0)
                return true;
            if (!skip(len))
                return false;
        }
        return false;
    }
};

// A string is a chain: prefix is the code of the string without its last pixel, suffix is that
// last pixel, and first and length save walking the chain for them. TRowSink unrolls strings in
// stack. The tables are allocated once per TGIF and reused for each image.
struct TGIF::TLzwTables {
    uint16_t prefix[lzwMaxCodes];
    uint16_t length[lzwMaxCodes];
    uint8_t suffix[lzwMaxCodes];
    uint8_t first[lzwMaxCodes];
    uint8_t stack[lzwMaxCodes + 1];
};

// Values of one graphic control extension. The present flag stays false for other extensions,
// which lets callers tell "no control here" from a control full of zeros. The delay is in
// hundredths of a second, as stored.
struct TGIF::TGraphicControl {
    bool present = false;
    bool transparent = false;
    uint8_t transparentIndex = 0;
    int32_t delay = 0;
    int32_t disposal = 0;
};

TGIF::TGIF() : alphabet(std::make_unique<TLzwTables>()) {}

TGIF::~TGIF() = default;

bool TGIF::readFileData(const QString &Name, QByteArray &data, QString &error)
{
    // The name is remembered even when the file then cannot be opened.
    FName = Name;
    QFile file(Name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = openErrorText(Name);
        return false;
    }
    try {
        data = file.readAll();
    } catch (const std::bad_alloc &) {
        error = outOfMemoryText();
        return false;
    }
    // readAll has no failure result of its own and may return just part of the file, so the
    // device's error state decides.
    if (file.error() != QFileDevice::NoError) {
        error = openErrorText(Name);
        return false;
    }
    return true;
}

// Both passes start here. It sets the screen size, background index and global table, and leaves
// the cursor on the first block. FRGBTable stays all black when the file has no global table.
bool TGIF::readScreen(TCursor &in, QString &error)
{
    uint8_t signature[6];
    uint8_t screen[7];
    // The three version characters after "GIF" are read but not compared, so a file is not refused
    // for its version.
    if (!in.read(signature, 6) || std::memcmp(signature, "GIF", 3) != 0 || !in.read(screen, 7)) {
        error = invalidGifText();
        return false;
    }
    // Two-byte numbers are stored low byte first: the bytes 2C 01 give 0x012C = 300.
    FWidth = screen[0] | screen[1] << 8;
    FHeight = screen[2] | screen[3] << 8;
    FIsGlobalColorTable = (screen[4] & 0x80) != 0;
    // The size in bytes, not entries. The low three bits n stand for 2^(n+1) colours of three
    // bytes: n = 7 gives 256 * 3 = 768, n = 0 gives 6.
    FGTableSize = (1 << ((screen[4] & 7) + 1)) * 3;
    FBGColor = screen[5];
    // Cleared first so that entries beyond a short table are black instead of left over from the
    // file read before.
    FRGBTable = TRGBTable8{};
    if (FIsGlobalColorTable) {
        if (in.left() < size_t(FGTableSize)) {
            error = invalidGifText();
            return false;
        }
        for (int32_t k = 0; k < FGTableSize / 3; ++k) {
            FRGBTable[size_t(k)] = TRGBTableEntry{in.p[0], in.p[1], in.p[2], 0};
            in.p += 3;
        }
    }
    // An empty screen has nothing to show; frames are at most maxFrameSize wide and high.
    if (FWidth < 1 || FHeight < 1) {
        error = invalidGifText();
        return false;
    }
    if (FWidth > TFrame::maxFrameSize || FHeight > TFrame::maxFrameSize) {
        error = imageTooLargeText();
        return false;
    }
    return true;
}

// The label follows the cursor. Every extension is skipped by its sub-blocks, so that the bytes
// of one we do not know are never taken for block introducers.
bool TGIF::readExtension(TCursor &in, TGraphicControl &control)
{
    // Returns false just when the data end inside the extension. The control may be filled in even
    // then, so callers look at control.present separately.
    uint8_t label, len;
    if (!in.byte(label) || !in.byte(len))
        return false;
    // A zero length is already the terminator. Going on to skipSubBlocks would swallow the blocks
    // after it.
    if (len == 0)
        return true;
    const uint8_t *data = in.p;
    if (!in.skip(len))
        return false;
    // The packed byte holds the disposal in bits 2 to 4 and the transparency flag in bit 0: 0x09
    // gives disposal (9 >> 2) & 7 = 2 with transparency on.
    if (label == 0xF9 && len >= 4) {
        control.present = true;
        control.disposal = (data[0] >> 2) & 7;
        control.transparent = (data[0] & 1) != 0;
        control.delay = data[1] | data[2] << 8;
        control.transparentIndex = data[3];
    } else if (label == 0xFF && len == 11
               && (std::memcmp(data, "NETSCAPE2.0", 11) == 0 || std::memcmp(data, "ANIMEXTS1.0", 11) == 0)) {
        uint8_t len2;
        if (!in.byte(len2))
            return false;
        // This zero ends the whole extension, so there are no further sub-blocks to skip.
        if (len2 == 0)
            return true;
        const uint8_t *data2 = in.p;
        if (!in.skip(len2))
            return false;
        // The repeat count is in the sub-block that starts with 1, low byte first. Without such a
        // block FLoopCount keeps the -1 set by getInfoFromData.
        if (len2 >= 3 && data2[0] == 1)
            FLoopCount = data2[1] | data2[2] << 8;
    }
    return in.skipSubBlocks();
}

void TGIF::getInfo(const QString &Name, int32_t &NumFrames, int32_t &Width, int32_t &Height,
                   int32_t &TransparentColor, QString &error)
{
    error.clear();
    QByteArray data;
    if (!readFileData(Name, data, error))
        return;
    getInfoFromData(data, NumFrames, Width, Height, TransparentColor, error);
}

// Walks the blocks by their lengths and decodes no pixels. When the header is refused, NumFrames,
// Width and Height keep the caller's values; when the data end later, the images counted so far
// are reported without an error.
void TGIF::getInfoFromData(const QByteArray &data, int32_t &NumFrames, int32_t &Width, int32_t &Height,
                           int32_t &TransparentColor, QString &error)
{
    error.clear();
    FNumFrames = 0;
    FLoopCount = -1;
    TransparentColor = -1;
    TCursor in{reinterpret_cast<const uint8_t *>(data.constData()),
               reinterpret_cast<const uint8_t *>(data.constData()) + data.size()};
    if (!readScreen(in, error))
        return;
    // -1 means no transparent index seen yet, -2 that images disagree, anything else the index
    // they share. Indices 5, 5 end as 5; indices 5, 7 go to -2 and stay there.
    int32_t transparent = -1;
    uint8_t b;
    // Bytes that introduce no known block are stepped over one at a time, as in
    // processFramesFromData.
    while (in.byte(b) && b != ';') {
        if (b == '!') {
            TGraphicControl control;
            const bool complete = readExtension(in, control);
            if (control.present && control.transparent) {
                if (transparent != -1 && transparent != control.transparentIndex)
                    transparent = -2;
                if (transparent != -2)
                    transparent = control.transparentIndex;
            }
            // Tested after the control has been looked at, so a control that was read whole counts
            // even when its extension is cut off behind it.
            if (!complete)
                break;
        } else if (b == ',') {
            // Counted even when its data are cut short: decoding then reports the damage.
            ++FNumFrames;
            uint8_t descriptor[9];
            if (!in.read(descriptor, 9))
                break;
            // Bit 7 announces a local colour table, which lies between the descriptor and the
            // image data and has to be stepped over by its size.
            if ((descriptor[8] & 0x80) && !in.skip(size_t(1 << ((descriptor[8] & 7) + 1)) * 3))
                break;
            // The one byte skipped is the LZW code size, which stands before the first sub-block.
            if (!in.skip(1) || !in.skipSubBlocks())
                break;
        }
    }
    NumFrames = FNumFrames;
    Width = FWidth;
    Height = FHeight;
    // Images that disagree have no common transparent colour, so callers see the same -1 as for
    // none.
    TransparentColor = transparent == -2 ? -1 : transparent;
}

// Delays is not resized and the entries of frames must already point to frames; index 0 of frames
// is not used. On an error, frames finished before it stay filled and FFramesReached tells how
// many there are.
void TGIF::processFrames(const QString &Name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &frames,
                         std::vector<int32_t> &Delays, QString &error)
{
    error.clear();
    FFramesReached = 0;
    QByteArray data;
    if (!readFileData(Name, data, error)) {
        // Posts a start and an end although nothing was read, so a listener waiting for the end of
        // the file job gets one. On the normal path processFramesFromData posts them.
        TProgressJob job(fileProgressId());
        return;
    }
    processFramesFromData(data, StartFrame, MaxFrame, frames, Delays, error);
}

namespace {

// Resizes just when the size differs or there is no pixel buffer, so a frame that already fits
// keeps its pixels. False means there is no usable buffer.
bool fitFrame(TFrame &frame, int32_t width, int32_t height)
{
    if (frame.width() == width && frame.height() == height && frame.Picture.Address())
        return true;
    return frame.resize(width, height) && frame.Picture.Address();
}

void fillRect(TFrame &frame, uint8_t col, int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The rectangle comes from a descriptor and may reach beyond the screen. Right and bottom are
    // cut here; a left or top outside leaves nothing to fill.
    const int32_t right = std::min(left + width, frame.width());
    const int32_t bottom = std::min(top + height, frame.height());
    for (int32_t y = top; y < bottom; ++y)
        if (left < right)
            std::memset(frame.Picture.Address() + int64_t(y) * frame.width() + left, col, size_t(right - left));
}

// The assigned entry that already holds colour c, never the reserved one; -1 when none.
int32_t exactIndex(const TRGBTable8 &table, const bool *assigned, int32_t reserved, TRGBTableEntry c)
{
    for (int32_t k = 0; k < 256; ++k)
        if (assigned[k] && k != reserved && table[size_t(k)] == c)
            return k;
    return -1;
}

// The decoded pixels (clipW x clipH at left, top) as they are, leaving out the transparent index.
void drawPixels(TFrame &frame, const uint8_t *buf, int32_t clipW, int32_t clipH, int32_t left, int32_t top,
                int32_t transparent)
{
    // No bounds are checked here: the caller has already clipped the area to the frame, and buf
    // has rows of exactly clipW pixels.
    for (int32_t y = 0; y < clipH; ++y) {
        const uint8_t *src = buf + int64_t(y) * clipW;
        uint8_t *dst = frame.Picture.Address() + int64_t(top + y) * frame.width() + left;
        if (transparent < 0) {
            std::memcpy(dst, src, size_t(clipW));
        } else {
            for (int32_t x = 0; x < clipW; ++x)
                if (src[x] != transparent)
                    dst[x] = src[x];
        }
    }
}

// Puts the decoded pixels (clipW x clipH at left, top; transparent = -1 for none) onto a frame
// that still shows earlier images under another colour table: the colours still visible are
// compacted, the image's colours added where room is left (else the nearest is taken), and the
// transparent index keeps its place so that transparent areas stay transparent.
void mergeImage(TFrame &frame, const uint8_t *buf, int32_t clipW, int32_t clipH, int32_t left, int32_t top,
                int32_t transparent, const TRGBTable8 &incoming)
{
    const int32_t width = frame.width();
    uint8_t *pixels = frame.Picture.Address();
    // With equal tables an index means the same colour on both sides, so no renumbering is needed.
    if (tablesEqual(*frame.getRgbTablePtr(), incoming)) {
        drawPixels(frame, buf, clipW, clipH, left, top, transparent);
        return;
    }
    const int64_t size = int64_t(width) * frame.height();
    // Becomes the number of pixels of each index that remain visible after the image is drawn: all
    // pixels are counted, then the covered ones taken off. Ten pixels of index 3 with all ten
    // covered give 0, and that colour needs no place in the new table.
    int64_t count[256] = {};
    for (int64_t k = 0; k < size; ++k)
        ++count[pixels[k]];
    bool imageUses[256] = {};
    for (int32_t y = 0; y < clipH; ++y) {
        const uint8_t *src = buf + int64_t(y) * clipW;
        const uint8_t *dst = pixels + int64_t(top + y) * width + left;
        for (int32_t x = 0; x < clipW; ++x)
            if (src[x] != transparent) {
                // Transparent image pixels let the old pixel show through, so they are not taken
                // off.
                --count[dst[x]];
                imageUses[src[x]] = true;
            }
    }
    const TRGBTable8 current = *frame.getRgbTablePtr();
    // When each index still visible has the same colour in the image's table, that table can be
    // taken over whole and no pixel changes its number. The transparent index is left out of the
    // test.
    bool compatible = true;
    for (int32_t u = 0; u < 256 && compatible; ++u)
        if (count[u] > 0 && u != transparent && !(current[size_t(u)] == incoming[size_t(u)]))
            compatible = false;

    uint8_t oldToNew[256];
    uint8_t inToNew[256];
    TRGBTable8 table{};
    if (compatible) {
        for (int32_t u = 0; u < 256; ++u)
            oldToNew[u] = inToNew[u] = uint8_t(u);
        table = incoming;
    } else {
        // The new table is filled in order of importance: the transparent index at its own place,
        // then the old colours still visible, then the image's colours. Only the last group can
        // run out of room.
        bool assigned[256] = {};
        int32_t nextFree = 0;
        // Gives the lowest free slot without marking it; the caller sets assigned once the colour
        // is stored. -1 means the table is full.
        auto takeSlot = [&]() -> int32_t {
            while (nextFree < 256 && assigned[nextFree])
                ++nextFree;
            return nextFree < 256 ? nextFree : -1;
        };
        std::fill(std::begin(oldToNew), std::end(oldToNew), uint8_t(0));
        if (transparent >= 0) {
            table[size_t(transparent)] = current[size_t(transparent)];
            assigned[transparent] = true;
            oldToNew[transparent] = uint8_t(transparent);
        }
        for (int32_t u = 0; u < 256; ++u) {
            if (count[u] <= 0 || u == transparent)
                continue;
            int32_t k = exactIndex(table, assigned, transparent, current[size_t(u)]);
            if (k < 0) {
                // There is a free slot here: each old index takes at most one, and the reserved
                // index is not among them, so 256 are enough.
                k = takeSlot();
                table[size_t(k)] = current[size_t(u)];
                assigned[k] = true;
            }
            oldToNew[u] = uint8_t(k);
        }
        for (int32_t v = 0; v < 256; ++v) {
            // Indices the image does not use need no slot. Their 0 is not read, because the
            // drawing loop meets only used or transparent ones.
            inToNew[v] = 0;
            if (!imageUses[v])
                continue;
            const TRGBTableEntry c = incoming[size_t(v)];
            int32_t k = exactIndex(table, assigned, transparent, c);
            if (k < 0) {
                k = takeSlot();
                if (k >= 0) {
                    table[size_t(k)] = c;
                    assigned[k] = true;
                } else {
                    // With all 256 slots taken the image's colour is approximated. Old colours
                    // were placed first and stay exact.
                    k = TColorProcessing::nearestColorIndex(&table, c.red, c.green, c.blue);
                }
            }
            inToNew[v] = uint8_t(k);
        }
        // The old pixels are renumbered before the image is drawn, since oldToNew holds only for
        // them. Indices without a visible pixel map to 0, which does not show because the image
        // covers all their pixels.
        for (int64_t k = 0; k < size; ++k)
            pixels[k] = oldToNew[pixels[k]];
    }
    for (int32_t y = 0; y < clipH; ++y) {
        const uint8_t *src = buf + int64_t(y) * clipW;
        uint8_t *dst = pixels + int64_t(top + y) * width + left;
        for (int32_t x = 0; x < clipW; ++x)
            if (src[x] != transparent)
                dst[x] = inToNew[src[x]];
    }
    if (!tablesEqual(table, current))
        frame.setPalette(&table, fpsOverrideBackup);
}

// Restores an area from an earlier picture, translating its colours when the tables differ.
void restoreArea(TFrame &frame, const TFrame &from, int32_t left, int32_t top, int32_t width, int32_t height)
{
    const int32_t right = std::min(left + width, frame.width());
    const int32_t bottom = std::min(top + height, frame.height());
    // Both pictures must have the same size, as the area is taken from the same position in each.
    // An empty area is left alone.
    if (left >= right || top >= bottom || from.width() != frame.width() || from.height() != frame.height())
        return;
    // Translates an index of the earlier picture into this frame's table. The nearest colour is
    // searched once per index instead of once per pixel; with equal tables the map changes
    // nothing.
    uint8_t map[256];
    const TRGBTable8 &own = *frame.getRgbTablePtr();
    const TRGBTable8 &other = *from.getRgbTablePtr();
    const bool same = tablesEqual(own, other);
    for (int32_t v = 0; v < 256; ++v) {
        map[v] = uint8_t(v);
        if (!same) {
            const TRGBTableEntry c = other[size_t(v)];
            map[v] = uint8_t(TColorProcessing::nearestColorIndex(&own, c.red, c.green, c.blue));
        }
    }
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t *src = from.Picture.Address() + int64_t(y) * from.width();
        uint8_t *dst = frame.Picture.Address() + int64_t(y) * frame.width();
        for (int32_t x = left; x < right; ++x)
            dst[x] = map[src[x]];
    }
}

} // namespace

// Image i of the file goes to frames[StartFrame + i], each drawn over a copy of the one before.
// FNumFrames must come from an earlier getInfo or getInfoFromData on the same data; if it is 0,
// one image is still tried.
void TGIF::processFramesFromData(const QByteArray &data, int32_t StartFrame, int32_t MaxFrame,
                                 const TFrameArray &frames, std::vector<int32_t> &Delays, QString &error)
{
    TProgressJob job(fileProgressId());
    error.clear();
    FFramesReached = 0;
    TCursor in{reinterpret_cast<const uint8_t *>(data.constData()),
               reinterpret_cast<const uint8_t *>(data.constData()) + data.size()};
    if (!readScreen(in, error))
        return;
    // An unusable start position returns without an error text; FFramesReached = 0 shows that
    // nothing was read.
    if (StartFrame < 1 || size_t(StartFrame) >= frames.size() || !frames[size_t(StartFrame)])
        return;
    // The last image index to read: the images counted (a file without any still expects one),
    // the range asked for, the frames given.
    int64_t count = std::min<int64_t>(int64_t(MaxFrame) - StartFrame, std::max<int64_t>(FNumFrames - 1, 0));
    // count is the last image index, not a number of images. StartFrame 1, MaxFrame 10 and five
    // images give min(9, 4) = 4; with frames.size() = 4 it drops to 4 - 1 - 1 = 2, so images 0 to
    // 2 go to frames 1 to 3.
    count = std::min<int64_t>(count, int64_t(frames.size()) - 1 - StartFrame);
    for (int64_t k = 0; k <= count; ++k)
        if (!frames[size_t(StartFrame + k)]) {
            // A null frame ends the range just before it, so the loop below can use its frames
            // without testing them.
            count = k - 1;
            break;
        }

    TFrame &firstFrame = *frames[size_t(StartFrame)];
    if (!fitFrame(firstFrame, FWidth, FHeight)) {
        error = outOfMemoryText();
        return;
    }
    // The first frame starts as an empty screen in the background index. It is fitted already, so
    // the fitFrame call in the loop leaves this fill in place.
    firstFrame.fill(FBGColor);
    firstFrame.setPalette(&FRGBTable, fpsOverrideBackup);

    TGraphicControl control;
    // An image's disposal takes effect when the next image is drawn, so two values are kept:
    // lastDisposal from the newest control and disposal from the one before. Controls with 1, 2, 0
    // give image 0 the initial 2, image 1 the 1 and image 2 the 2, which clears the area of image
    // 1.
    int32_t disposal = 2;
    int32_t lastDisposal = 2;
    // The area of the image before. It starts as the whole screen, so the initial disposal 2
    // clears all of the first frame.
    int32_t prevLeft = 0, prevTop = 0, prevWidth = FWidth, prevHeight = FHeight;
    int64_t i = 0;
    while (i <= count) {
        uint8_t b;
        if (!in.byte(b)) {
            error = invalidGifText();
            break;
        }
        if (b == ';')
            break;
        if (b == '!') {
            TGraphicControl found;
            // The result can be ignored: an extension cut short leaves the cursor at the end, and
            // the next byte read then reports the error.
            readExtension(in, found);
            if (found.present) {
                const size_t f = size_t(StartFrame + i);
                // Hundredths of a second become milliseconds: 12 is stored as 120. A frame beyond
                // the end of Delays gets none.
                if (f < Delays.size())
                    Delays[f] = found.delay * 10;
                control = found;
                // From here on areas are cleared with the control's transparent index instead of
                // the screen's background index.
                FBGColor = found.transparentIndex;
                disposal = lastDisposal;
                lastDisposal = found.disposal;
            }
            continue;
        }
        if (b != ',')
            continue;

        const int32_t f = int32_t(StartFrame + i);
        TFrame &frame = *frames[size_t(f)];
        if (!fitFrame(frame, FWidth, FHeight)) {
            error = outOfMemoryText();
            break;
        }
        // Later images draw over the picture before them.
        if (i > 0)
            frames[size_t(f - 1)]->copyTo(&frame);
        // Disposal 2 clears the area of the image before; 3 brings back what that area showed two
        // frames back, which takes at least two earlier frames. Other values leave the picture as
        // copied. This must precede the update of prevLeft and the others below, which still
        // describe the image before.
        if (disposal == 2)
            fillRect(frame, FBGColor, prevLeft, prevTop, prevWidth, prevHeight);
        else if (disposal == 3 && i >= 2)
            restoreArea(frame, *frames[size_t(f - 2)], prevLeft, prevTop, prevWidth, prevHeight);

        uint8_t descriptor[9];
        if (!in.read(descriptor, 9)) {
            error = invalidGifText();
            break;
        }
        const int32_t left = descriptor[0] | descriptor[1] << 8;
        const int32_t top = descriptor[2] | descriptor[3] << 8;
        const int32_t width = descriptor[4] | descriptor[5] << 8;
        const int32_t height = descriptor[6] | descriptor[7] << 8;
        const uint8_t packed = descriptor[8];
        // Kept unclipped for the disposal step of the next image; fillRect and restoreArea clip
        // for themselves.
        prevLeft = left;
        prevTop = top;
        prevWidth = width;
        prevHeight = height;
        TRGBTable8 localTable{};
        const bool hasLocalTable = (packed & 0x80) != 0;
        // A local table replaces the global one for this image alone. Entries it does not fill
        // stay black.
        if (hasLocalTable) {
            const int32_t entries = 1 << ((packed & 7) + 1);
            if (in.left() < size_t(entries) * 3) {
                error = invalidGifText();
                break;
            }
            for (int32_t k = 0; k < entries; ++k) {
                localTable[size_t(k)] = TRGBTableEntry{in.p[0], in.p[1], in.p[2], 0};
                in.p += 3;
            }
        }

        // Parts outside the screen are dropped.
        int32_t clipW = std::max(0, std::min(left + width, FWidth) - left);
        // On a screen 100 wide, left 90 and width 20 leave min(110, 100) - 90 = 10 columns; left
        // 120 would give -20 and becomes 0. If either side is empty both are set to 0, giving an
        // empty buffer.
        int32_t clipH = std::max(0, std::min(top + height, FHeight) - top);
        if (clipW == 0 || clipH == 0)
            clipW = clipH = 0;
        std::vector<uint8_t> buffer;
        try {
            // Filled with 0 so that pixels the data do not reach have a defined index.
            buffer.assign(size_t(clipW) * size_t(clipH), 0);
        } catch (const std::bad_alloc &) {
            error = outOfMemoryText();
            break;
        }
        // Runs even for an image wholly off the screen, because it also moves the cursor past the
        // image data to the next block.
        const bool decoded = decodeImageData(in, width, height, (packed & 0x40) != 0, clipW, clipH,
                                             buffer.data(), error);
        const int32_t transparent = control.transparent ? control.transparentIndex : -1;
        const TRGBTable8 &incoming = hasLocalTable ? localTable : FRGBTable;
        if (i == 0) {
            // The screen holds only the background so far: the image's table is taken as it is.
            drawPixels(frame, buffer.data(), clipW, clipH, left, top, transparent);
            frame.setPalette(&incoming, fpsOverrideBackup);
        } else {
            mergeImage(frame, buffer.data(), clipW, clipH, left, top, transparent, incoming);
        }
        // A damaged image is drawn as far as it was decoded and counted as reached before the loop
        // ends; decodeImageData has set the error text by then.
        FFramesReached = int32_t(i + 1);
        if (!decoded)
            break;
        // A control holds for one image. If the next has none, it is drawn without transparency,
        // and disposal 0 leaves the picture before it standing.
        control.transparent = false;
        ++i;
        disposal = 0;
        // i is already the number of finished images here, out of count + 1.
        postProgress(fileProgressId(), runningProgressValue(int64_t(i), int64_t(count) + 1));
    }
}

namespace {

// Pixels straight into a buffer of width x height in stream order.
struct TLinearSink {
    // Used when the image fills its buffer exactly, so a pixel's place is simply its position in
    // the stream.
    uint8_t *out;
    int64_t total;
    int64_t p = 0;

    bool done() const { return p >= total; }
    void emitString(const uint16_t *prefix, const uint8_t *suffix, const uint16_t *length, int32_t code)
    {
        const int32_t len = length[code];
        const int64_t room = total - p;
        if (len <= room) {
            // The chain yields the last pixel first, so the string is written backwards: three
            // pixels at p = 10 go to 12, 11, 10, and p becomes 13.
            uint8_t *d = out + p + len;
            for (int32_t k = 0; k < len; ++k) {
                *--d = suffix[code];
                code = prefix[code];
            }
            p += len;
        } else {
            // The string is longer than the space left. The chain still has to be walked from its
            // end, but only the pixels that fit are stored.
            for (int32_t k = len - 1; k >= 0; --k) {
                if (k < room)
                    out[p + k] = suffix[code];
                code = prefix[code];
            }
            p = total;
        }
    }
    void put(uint8_t b)
    {
        if (p < total)
            out[p++] = b;
    }
};

// Pixels gathered row by row; rows (interlaced or not) are stored clipped into the target.
struct TRowSink {
    // Has rows of clipW pixels, while rowBuffer gathers the full image width; the part right of
    // the screen is dropped when the row is copied.
    uint8_t *target;
    int32_t width, height, clipW, clipH;
    bool interlaced;
    uint8_t *rowBuffer;
    uint8_t *stack;
    // x is the fill of the current row, r counts rows in stored order, and rowsStored counts those
    // that reached the target.
    int32_t x = 0;
    int32_t r = 0;
    int32_t rowsStored = 0;

    // Also done once all visible rows are in, so the remaining codes need not be decoded.
    bool done() const { return r >= height || rowsStored >= clipH; }
    void endRow()
    {
        const int32_t y = interlaced ? interlacedRow(r, height) : r;
        // Rows below the visible part are counted in r but not copied. In an interlaced image
        // visible rows can still follow them.
        if (y < clipH) {
            std::memcpy(target + int64_t(y) * clipW, rowBuffer, size_t(clipW));
            ++rowsStored;
        }
        x = 0;
        ++r;
    }
    void write(const uint8_t *src, int32_t len)
    {
        while (len > 0 && !done()) {
            // A string may run over row ends, so it is cut at the space left in the row and the
            // rest starts the next one.
            const int32_t n = std::min(len, width - x);
            std::memcpy(rowBuffer + x, src, size_t(n));
            x += n;
            src += n;
            len -= n;
            if (x == width)
                endRow();
        }
    }
    void emitString(const uint16_t *prefix, const uint8_t *suffix, const uint16_t *length, int32_t code)
    {
        const int32_t len = length[code];
        // Unrolled backwards from stack + len, so that stack begins with the first pixel. A string
        // has fewer pixels than there are codes, so it fits.
        uint8_t *d = stack + len;
        for (int32_t k = 0; k < len; ++k) {
            *--d = suffix[code];
            code = prefix[code];
        }
        write(stack, len);
    }
    void put(uint8_t b) { write(&b, 1); }
};

// Codes read least significant bit first from the gathered sub-block data.
struct TBitReader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint64_t acc = 0;
    int32_t bits = 0;

    bool read(int32_t n, int32_t &code)
    {
        if (bits < n) {
            // Refills while a whole byte still fits into the 64 bits. The bytes 05 03 give 0x0305
            // = 773; a 9-bit read returns 773 & 511 = 261 and leaves the value 1 in 7 bits.
            while (bits <= 56 && pos < size) {
                acc |= uint64_t(data[pos++]) << bits;
                bits += 8;
            }
            // Fewer than n bits are left in all the data; they form no code.
            if (bits < n)
                return false;
        }
        code = int32_t(acc & ((1u << n) - 1));
        acc >>= n;
        bits -= n;
        return true;
    }
};

// lzwEnded stands both for the end code and for a sink that is full; the other two are judged by
// decodeImageData.
enum TLzwResult { lzwEnded, lzwOutOfData, lzwBadCode };

// Decodes until the sink is full, the end code comes or the data fail. With m = 2 the clear code
// is 4, the end code 5, the first new code 6, read in 3 bits. Codes 4, 1, 6 put pixel 1, then find
// 6 just about to be defined: the string of 1 plus its own first pixel, so 1 1 follows.
template <class Sink>
TLzwResult runLzw(Sink &sink, TBitReader &bits, int32_t m, uint16_t *prefix, uint8_t *suffix, uint8_t *first,
                  uint16_t *length)
{
    const int32_t clearCode = 1 << m;
    const int32_t endCode = clearCode + 1;
    // Only the single-pixel strings are set up. Higher entries may hold leftovers of an earlier
    // image, as codes above nextCode are refused and nextCode itself is handled apart.
    for (int32_t k = 0; k < clearCode; ++k) {
        prefix[k] = 0;
        suffix[k] = uint8_t(k);
        first[k] = uint8_t(k);
        length[k] = 1;
    }
    int32_t nextCode = clearCode + 2;
    int32_t codeSize = m + 1;
    int32_t limit = 1 << codeSize;
    int32_t previous = -1;
    while (!sink.done()) {
        int32_t code;
        if (!bits.read(codeSize, code))
            return lzwOutOfData;
        if (code == clearCode) {
            nextCode = clearCode + 2;
            codeSize = m + 1;
            limit = 1 << codeSize;
            previous = -1;
            continue;
        }
        if (code == endCode)
            return lzwEnded;
        // A code not yet defined, or the one about to be defined with nothing to build it from.
        if (code > nextCode || (code == nextCode && previous < 0) || (previous < 0 && code > endCode))
            return lzwBadCode;
        // The first code after a clear is a single pixel, since the test above refused larger
        // ones. There is no string before it to extend, so no entry is made.
        if (previous < 0) {
            sink.put(uint8_t(code));
            previous = code;
            continue;
        }
        uint8_t firstPixel;
        // The encoder used the string it had only just defined. That string is the previous one
        // plus its own first pixel, so it can be built before the entry exists.
        if (code == nextCode) {
            firstPixel = first[previous];
            sink.emitString(prefix, suffix, length, previous);
            sink.put(firstPixel);
        } else {
            firstPixel = first[code];
            sink.emitString(prefix, suffix, length, code);
        }
        // A full table takes no more strings until the next clear code.
        if (nextCode < lzwMaxCodes) {
            // The new entry is the previous string plus the first pixel of the current one. The
            // decoder is thus one entry behind the encoder, which is why code == nextCode can
            // occur.
            prefix[nextCode] = uint16_t(previous);
            suffix[nextCode] = firstPixel;
            first[nextCode] = first[previous];
            length[nextCode] = uint16_t(length[previous] + 1);
            ++nextCode;
            // Codes widen as soon as the next one to define no longer fits: with m = 8 reading
            // starts at 9 bits and goes to 10 when nextCode reaches 512. At 12 bits the width
            // stays until a clear code.
            if (nextCode == limit && codeSize < 12) {
                ++codeSize;
                limit = 1 << codeSize;
            }
        }
        previous = code;
    }
    return lzwEnded;
}

} // namespace

// Fills target with clipW x clipH indices. Once the code size is accepted and the first sub-block
// is not empty, the cursor ends behind the image data whatever the codes hold, so the caller can
// go on with the next block. Each false result comes with an error text.
bool TGIF::decodeImageData(TCursor &in, int32_t width, int32_t height, bool interlaced, int32_t clipW,
                           int32_t clipH, uint8_t *target, QString &error)
{
    TProgressJob job(codingProgressId());
    uint8_t m;
    // The code size byte is the pixel depth. Above 8 a single-pixel code would not fit into a byte
    // of suffix.
    if (!in.byte(m) || m < 1 || m > 8) {
        error = invalidGifText();
        return false;
    }
    // The sub-blocks up to the terminator, whatever the codes inside say.
    std::vector<uint8_t> data;
    bool cutShort = false;
    bool firstBlock = true;
    for (;;) {
        uint8_t len;
        if (!in.byte(len)) {
            cutShort = true;
            break;
        }
        if (len == 0) {
            // A terminator in first place means an image without any data, which is refused; later
            // on it is the normal end.
            if (firstBlock) {
                error = invalidGifText();
                return false;
            }
            break;
        }
        firstBlock = false;
        // A last sub-block that the file cuts off is taken as far as it goes, so the pixels in it
        // can still be shown.
        const size_t n = std::min<size_t>(len, in.left());
        data.insert(data.end(), in.p, in.p + n);
        in.p += n;
        if (n < len) {
            cutShort = true;
            break;
        }
    }
    // Nothing of it lands on the screen.
    if (clipW == 0 || clipH == 0)
        return true;

    TBitReader bits{data.data(), data.size()};
    TLzwTables &t = *alphabet;
    TLzwResult result;
    // The whole image is visible and its rows are in order, so strings can go straight into the
    // target. Clipped or interlaced images take the way through a row buffer.
    if (clipW == width && clipH == height && !interlaced) {
        TLinearSink sink{target, int64_t(width) * height};
        result = runLzw(sink, bits, m, t.prefix, t.suffix, t.first, t.length);
    } else {
        std::vector<uint8_t> row(size_t(width) + 1);
        TRowSink sink{target, width, height, clipW, clipH, interlaced, row.data(), t.stack};
        result = runLzw(sink, bits, m, t.prefix, t.suffix, t.first, t.length);
    }
    // Running out of codes is accepted when the sub-blocks were properly terminated, so a stream
    // without an end code still counts; pixels not reached stay 0. If the file itself was cut
    // short it is an error.
    if (result == lzwBadCode || (result == lzwOutOfData && cutShort)) {
        error = invalidGifText();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct TGIFAnimExport::TEncoderState {
    // A hash table from prefix code and pixel to the code of the joined string. Its 16384 slots
    // face at most about 4096 entries between two clears, so a free slot remains and probing comes
    // to an end.
    static constexpr int32_t hashBits = 14;
    static constexpr uint32_t hashSize = 1u << hashBits;
    uint32_t keys[hashSize];
    // A slot counts as filled only when its stamp equals generation, so raising generation empties
    // the table without touching the slots.
    uint32_t stamps[hashSize];
    uint16_t codes[hashSize];
    uint32_t generation = 0;

    // The sub-block being gathered; acc holds the bits that do not yet make a whole byte.
    uint8_t packet[256];
    int32_t packetBytes = 0;
    uint32_t acc = 0;
    int32_t accBits = 0;

    TEncoderState() { std::memset(stamps, 0, sizeof(stamps)); }
    void clearHash()
    {
        // After a wrap to 0, old stamps could match again and 0 would make unused slots look
        // filled, so the stamps are wiped and counting starts at 1.
        if (++generation == 0) {
            std::memset(stamps, 0, sizeof(stamps));
            generation = 1;
        }
    }
};

TGIFAnimExport::TGIFAnimExport() : FState(std::make_unique<TEncoderState>()) {}

TGIFAnimExport::~TGIFAnimExport() = default;

// A failed write is not reported here but kept in FWriteFailed, so the many small puts need no
// checks of their own; saveToDevice asks after each frame and at the end.
void TGIFAnimExport::put(const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    FOutput.insert(FOutput.end(), p, p + size);
    if (FOutput.size() >= 65536)
        flushOutput();
}

void TGIFAnimExport::putWord(uint32_t w)
{
    const uint8_t b[2] = {uint8_t(w & 0xFF), uint8_t((w >> 8) & 0xFF)};
    put(b, 2);
}

bool TGIFAnimExport::flushOutput()
{
    // After a failed write nothing more is sent, but the buffer is still emptied so that it does
    // not keep growing.
    if (!FOutput.empty() && !FWriteFailed && FDevice) {
        const qint64 written = FDevice->write(reinterpret_cast<const char *>(FOutput.data()), qint64(FOutput.size()));
        if (written != qint64(FOutput.size()))
            FWriteFailed = true;
    }
    FOutput.clear();
    return !FWriteFailed;
}

void TGIFAnimExport::writeHeader(int32_t width, int32_t height, int32_t TransparentColor, const uint8_t *rgb,
                                 bool writeGlobalTable, int32_t e)
{
    put("GIF89a", 6);
    putWord(uint32_t(width));
    putWord(uint32_t(height));
    // e is the number of bits of the global table and is stored less one: e = 8 with a table gives
    // 0x87, followed by 3 << 8 = 768 bytes.
    putByte(uint8_t((writeGlobalTable ? 0x80 : 0) + (e - 1)));
    putByte(uint8_t(TransparentColor & 0xFF));
    putByte(0);
    if (writeGlobalTable)
        put(rgb, size_t(3) << e);
}

void TGIFAnimExport::writeLoopExtension(int32_t numRepeats)
{
    // The length is given because the data are raw bytes: 3 of introducer, 11 of name, 2 of
    // sub-block head. The "N" is no hexadecimal digit, so the \x0B escape ends before it.
    put("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    // The count field has 16 bits, so larger counts are held at 65535 instead of wrapping to a
    // small one.
    putWord(uint32_t(std::min(numRepeats, 65535)));
    putByte(0);
}

void TGIFAnimExport::writeComment(const QByteArray &text)
{
    // An empty text would write a length of 0, which is already the terminator, and the 0 after it
    // would be a stray byte between blocks.
    if (text.isEmpty())
        return;
    const uint8_t n = uint8_t(text.size() & 0xFF);
    putByte(0x21);
    putByte(0xFE);
    putByte(n);
    put(text.constData(), n);
    putByte(0);
}

void TGIFAnimExport::writeGraphicControl(int32_t delay, bool transparent, int32_t TransparentColor,
                                         uint8_t disposalBits)
{
    put("\x21\xF9\x04", 3);
    // disposalBits comes already shifted to its place: 8 is disposal 2 << 2, the same bits that
    // readExtension takes out.
    putByte(uint8_t(disposalBits + 0x02 + (transparent ? 1 : 0)));
    putWord(uint32_t(std::clamp(delay, 0, 65535)));
    putByte(uint8_t(TransparentColor & 0xFF));
    putByte(0);
}

void TGIFAnimExport::writeImageDescriptor(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                          const uint8_t *rgb, bool writeLocalTable, int32_t d)
{
    FLeft = left;
    FTop = top;
    // The edges are inclusive: left 4 and right 9 give a width of 6. The size is stored in members
    // because encodeImageData takes it from there, so this call has to come first.
    FWidth = std::abs(right - left) + 1;
    FHeight = std::abs(bottom - top) + 1;
    putByte(0x2C);
    putWord(uint32_t(FLeft));
    putWord(uint32_t(FTop));
    putWord(uint32_t(FWidth));
    putWord(uint32_t(FHeight));
    // d is the number of bits of the local table, stored less one: d = 2 gives 0x81 and 3 << 2 =
    // 12 bytes, four colours.
    putByte(uint8_t(writeLocalTable ? 0x80 + (d - 1) : 0));
    if (writeLocalTable)
        put(rgb, size_t(3) << d);
}

// Sub-blocks are cut when 253 or more whole bytes are waiting before a code is added, so full
// blocks hold 253 or 254 bytes; the last block ends with the partly filled byte (a zero byte
// when the codes end on a byte boundary).
void TGIFAnimExport::writeCode(uint32_t value, int32_t bits)
{
    TEncoderState &s = *FState;
    // 2024 bits are 253 bytes. Just below that, 252 bytes and 7 bits wait; a 12-bit code makes it
    // 254 bytes and 3 bits, so with the last byte from flushCodes the block has at most 255, the
    // most a length byte can tell.
    if (s.packetBytes * 8 + s.accBits >= 2024) {
        putByte(uint8_t(s.packetBytes));
        put(s.packet, size_t(s.packetBytes));
        s.packetBytes = 0;
    }
    // At most 7 bits are waiting and a code has at most 12, so the 32-bit accumulator cannot
    // overflow.
    s.acc |= value << s.accBits;
    s.accBits += bits;
    while (s.accBits >= 8) {
        s.packet[s.packetBytes++] = uint8_t(s.acc & 0xFF);
        s.acc >>= 8;
        s.accBits -= 8;
    }
}

void TGIFAnimExport::flushCodes()
{
    TEncoderState &s = *FState;
    // The waiting bits go out as one more byte, filled up with zeros. The terminator is left to
    // the caller.
    s.packet[s.packetBytes++] = uint8_t(s.acc & 0xFF);
    putByte(uint8_t(s.packetBytes));
    put(s.packet, size_t(s.packetBytes));
    s.packetBytes = 0;
    s.acc = 0;
    s.accBits = 0;
}

// Codes FWidth x FHeight pixels, so writeImageDescriptor must have set these. Stride is the
// distance between rows and may exceed the width, which lets a box be coded directly out of a
// whole frame.
void TGIFAnimExport::encodeImageData(const uint8_t *pixels, int32_t stride, int32_t d)
{
    TProgressJob job(codingProgressId());
    TEncoderState &s = *FState;
    s.clearHash();
    s.packetBytes = 0;
    s.acc = 0;
    s.accBits = 0;
    const int32_t clearCode = 1 << d;
    // Keeps pixel values below the clear code; a larger one would be read as a control code or a
    // string.
    const uint32_t valueMask = uint32_t(clearCode - 1);
    int32_t nextCode = clearCode + 2;
    int32_t codeSize = d + 1;
    int32_t limit = 1 << codeSize;
    // The string matched so far, as a code; -1 only before the first pixel. It is carried over row
    // ends, as the decoder sees one unbroken stream.
    int32_t prefix = -1;
    constexpr uint32_t hashMask = TEncoderState::hashSize - 1;

    putByte(uint8_t(d));
    writeCode(uint32_t(clearCode), codeSize);
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t *row = pixels + int64_t(y) * stride;
        int32_t x = 0;
        if (prefix < 0)
            prefix = row[x++] & valueMask;
        for (; x < FWidth; ++x) {
            const uint32_t v = row[x] & valueMask;
            // A code of at most 12 bits and a pixel of 8 make a key unique to the pair: prefix 300
            // and pixel 5 give 300 * 256 + 5 = 76805.
            const uint32_t key = uint32_t(prefix) << 8 | v;
            // The top 14 bits of the product choose the slot; on a collision the next slots are
            // tried, wrapping at the end.
            uint32_t slot = (key * 0x9E3779B1u) >> (32 - TEncoderState::hashBits);
            bool found = false;
            while (s.stamps[slot] == s.generation) {
                if (s.keys[slot] == key) {
                    found = true;
                    break;
                }
                slot = (slot + 1) & hashMask;
            }
            if (found) {
                // The longer string is known, so matching goes on and nothing is written yet.
                prefix = s.codes[slot];
                continue;
            }
            s.stamps[slot] = s.generation;
            s.keys[slot] = key;
            s.codes[slot] = uint16_t(nextCode);
            // The longest known string goes out, the string one pixel longer has just been given
            // nextCode, and matching restarts at the pixel that did not fit.
            writeCode(uint32_t(prefix), codeSize);
            prefix = int32_t(v);
            // nextCode is the code just given out. When it is the first that needs another bit,
            // the width grows for the next code written, the same moment at which runLzw widens
            // its reads.
            if (nextCode == limit) {
                ++codeSize;
                if (codeSize > 12) {
                    // The codes are used up. The clear code still goes out in 12 bits, the width
                    // the decoder is reading, and the entry just stored is dropped with the rest
                    // of the table.
                    writeCode(uint32_t(clearCode), 12);
                    codeSize = d + 1;
                    // One below the first free code, because the increment after this block raises
                    // it to clearCode + 2.
                    nextCode = clearCode + 1;
                    s.clearHash();
                }
                limit = 1 << codeSize;
            }
            ++nextCode;
        }
        if (y % 10 == 9)
            postProgress(codingProgressId(), runningProgressValue(y, FHeight));
    }
    // The last string has no pixel after it to push it out, so it is written here, before the end
    // code.
    writeCode(uint32_t(prefix), codeSize);
    writeCode(uint32_t(clearCode + 1), codeSize);
    flushCodes();
    putByte(0);
}

// Returns the text of the error, empty on success.
QString TGIFAnimExport::save(const QString &name, const TFrameArray &frames, const std::vector<int32_t> &Delays,
                             int32_t StartFrame, int32_t endFrame, bool useTransparentColor, int32_t TransparentColor,
                             int32_t numRepeats, bool minimizeColorDepth, bool optimizeColors,
                             bool colorTablesAreEqual)
{
    // Written beside the old file and renamed over it only when complete.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        // No device means saveToDevice is not called, so the start and end of the file job are
        // posted here.
        TProgressJob job(fileProgressId());
        return openErrorText(name);
    }
    const QString error = saveToDevice(file, name, frames, Delays, StartFrame, endFrame, useTransparentColor,
                                       TransparentColor, numRepeats, minimizeColorDepth, optimizeColors,
                                       colorTablesAreEqual);
    if (!error.isEmpty()) {
        // Drops the partly written data, so a file already under this name stays as it was.
        file.cancelWriting();
        return error;
    }
    if (!commitSaveFile(file))
        return writeErrorText(name);
    return {};
}

// Frames StartFrame to endFrame are written, both included. Unless transparency is used, frames
// after the first hold just the box that changed, so their order matters. The result is an error
// text, empty on success.
QString TGIFAnimExport::saveToDevice(QIODevice &device, const QString &name, const TFrameArray &frames,
                                     const std::vector<int32_t> &Delays, int32_t StartFrame, int32_t endFrame,
                                     bool useTransparentColor, int32_t TransparentColor, int32_t numRepeats,
                                     bool minimizeColorDepth, bool optimizeColors, bool colorTablesAreEqual)
{
    TProgressJob job(fileProgressId());
    FDevice = &device;
    FWriteFailed = false;
    FOutput.clear();
    FOutput.reserve(65536 + 1024);

    // Every frame written must exist and have the first one's size.
    if (StartFrame < 1 || endFrame < StartFrame || size_t(endFrame) >= frames.size())
        return writeErrorText(name);
    // The first frame sets the screen size; its table also becomes the global one when that is
    // written.
    const TFrame *first = frames[size_t(StartFrame)];
    if (!first || !first->Picture.Address() || first->width() < 1 || first->height() < 1)
        return writeErrorText(name);
    const int32_t W = first->width();
    const int32_t H = first->height();
    for (int32_t i = StartFrame; i <= endFrame; ++i) {
        const TFrame *f = frames[size_t(i)];
        if (!f || f->width() != W || f->height() != H || !f->Picture.Address())
            return writeErrorText(name);
    }

    uint8_t rgb[768];
    // Refills the one shared rgb buffer. The header must be out before the frame loop overwrites
    // it with the frames' own tables.
    auto tableBytes = [&rgb](const TRGBTable8 &table) {
        for (size_t k = 0; k < 256; ++k) {
            rgb[k * 3] = table[k].red;
            rgb[k * 3 + 1] = table[k].green;
            rgb[k * 3 + 2] = table[k].blue;
        }
    };
    tableBytes(*first->getRgbTablePtr());
    // Bits of the global table: 8, or the greatest depth among the frames but at least 2 when
    // colours are to be saved.
    int32_t e = 8;
    if (minimizeColorDepth || optimizeColors) {
        e = 2;
        for (int32_t i = StartFrame; i <= endFrame; ++i)
            e = std::max(e, frames[size_t(i)]->getMaxColorDepth());
    }
    // A global table is written only if it serves all frames. Otherwise each image brings its own,
    // by the opposite condition at writeImageDescriptor.
    writeHeader(W, H, TransparentColor, rgb, !optimizeColors && colorTablesAreEqual, e);
    if (numRepeats > 0)
        writeLoopExtension(numRepeats);
    writeComment(QByteArrayLiteral("Created with Karvello"));

    const bool transparent = useTransparentColor;
    // The colours on the screen after the frame before. Transparent output writes whole frames and
    // does not need it.
    std::vector<uint32_t> previous;
    try {
        if (!transparent)
            previous.assign(size_t(W) * size_t(H), 0);
    } catch (const std::bad_alloc &) {
        return getTextValue("STRING_CONST.0016");
    }
    TFrame work;
    for (int32_t i = StartFrame; i <= endFrame; ++i) {
        const TFrame &frame = *frames[size_t(i)];
        const uint8_t *pixels = frame.Picture.Address();
        // An inverted box: the first changed pixel sets all four edges, and maxX still at -1 means
        // that nothing changed.
        int32_t minX = W, minY = H, maxX = -1, maxY = -1;
        if (!transparent) {
            // Colours are compared instead of indices, because frames may have different tables in
            // which one index means different colours.
            uint32_t lut[256];
            for (size_t k = 0; k < 256; ++k)
                lut[k] = packedColor((*frame.getRgbTablePtr())[k]);
            for (int32_t y = 0; y < H; ++y) {
                const uint8_t *row = pixels + int64_t(y) * W;
                uint32_t *prev = previous.data() + int64_t(y) * W;
                for (int32_t x = 0; x < W; ++x) {
                    const uint32_t c = lut[row[x]];
                    if (c != prev[x]) {
                        prev[x] = c;
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        // Rows are visited from the top down, so the latest one is the greatest.
                        maxY = y;
                    }
                }
            }
        }
        // An unchanged frame is still written, as a small box in the corner, because its delay has
        // to be kept.
        if (!transparent && maxX < 0 && i > StartFrame) {
            minX = minY = 0;
            maxX = maxY = 1;
        }
        // The first frame has nothing before it to build on, and transparent frames are cleared
        // away after showing, so both are written whole.
        if (i == StartFrame || transparent || maxX < 0) {
            minX = minY = 0;
            maxX = W - 1;
            maxY = H - 1;
        }
        // The left edge goes down and the right edge up to an even column, the right one held
        // inside the frame: 5 to 7 becomes 4 to 8. The box only grows, so no changed pixel is
        // lost.
        minX &= ~1;
        maxX = std::min((maxX + 1) & ~1, W - 1);
        // The small box of an unchanged frame must stay inside a frame one row high.
        maxY = std::min(maxY, H - 1);
        const int32_t bw = maxX - minX + 1;
        const int32_t bh = maxY - minY + 1;

        const uint8_t *boxPixels = pixels + int64_t(minY) * W + minX;
        int32_t stride = W;
        const TRGBTable8 *table = frame.getRgbTablePtr();
        int32_t d = 2;
        if (optimizeColors && !transparent) {
            // The box is copied because compacting renumbers pixels and the source frame must not
            // change. The copy has no gaps between rows, hence the new stride.
            if (!work.resize(bw, bh) || !work.Picture.Address())
                return getTextValue("STRING_CONST.0016");
            for (int32_t y = 0; y < bh; ++y)
                std::memcpy(work.Picture.Address() + int64_t(y) * bw, boxPixels + int64_t(y) * W, size_t(bw));
            work.setPalette(table, fpsOverrideBackup);
            work.compactColors();
            d = work.getMaxColorDepth();
            boxPixels = work.Picture.Address();
            stride = bw;
            table = work.getRgbTablePtr();
        } else {
            // Here d is the smallest depth, at least 2, that holds the greatest index in the box:
            // index 5 needs 3 bits, as 4 < 6 <= 8. So the mask in encodeImageData cuts nothing
            // off.
            int32_t maxIndex = 0;
            for (int32_t y = 0; y < bh; ++y) {
                const uint8_t *row = boxPixels + int64_t(y) * W;
                for (int32_t x = 0; x < bw; ++x)
                    maxIndex = std::max<int32_t>(maxIndex, row[x]);
            }
            while ((1 << d) < maxIndex + 1)
                ++d;
        }
        tableBytes(*table);
        // Milliseconds become hundredths of a second, rounded down: 125 gives 12. A frame without
        // an entry gets 0.
        const int32_t delay = size_t(i) < Delays.size() ? Delays[size_t(i)] / 10 : 0;
        // Transparent frames ask for clearing, or the frame before would show through their holes.
        // The others must stay, since the next box covers just what changed.
        writeGraphicControl(delay, transparent, TransparentColor, transparent ? 8 : 0);
        // The descriptor has to precede the image data in the file and also sets the size that
        // encodeImageData reads.
        writeImageDescriptor(minX, minY, maxX, maxY, rgb, optimizeColors || !colorTablesAreEqual, d);
        encodeImageData(boxPixels, stride, d);
        if (FWriteFailed)
            return writeErrorText(name);
        postProgress(fileProgressId(), int32_t(int64_t(i) * 100 / std::max(endFrame, 1)));
    }
    writeTrailer();
    // What is still buffered goes out here; for output below 65536 bytes this is the first write
    // to the device, so its failure must be checked too.
    if (!flushOutput())
        return writeErrorText(name);
    return {};
}
