/*
 * Moves animation frames between one frame plane and a flat sprite file whose frames all have the
 * same size. TAnimationFileAccessorSpr picks the plane, turns its zero-based first-frame offset
 * into frame numbers from 1 and hands the work to a TSPR made for that one call. loadSprites
 * starts with getInfo, which checks the header and closes the file, so it opens the file again for
 * the frames. As the frame size is fixed, the place of the closing transparent colour follows from
 * the header alone. Errors travel as texts, and an empty text means success.
 */
#include "fileio/AnimationFileAccessorSpr.h"

#include "core/File.h"
#include "core/Log.h"
#include "core/ProgressCount.h"
#include "core/MessageProcessingTimer.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

// Rows follow one another without padding, one byte a pixel: with a width of 10, row 3 starts at
// byte 30. y is not checked here, so callers compare it with the frame's height first.
uint8_t *rowOf(const TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Six characters without a closing zero, so it must be written and compared with an explicit
// length of 6.
const char transparentMarker[6] = {'T', 'R', 'A', 'N', 'S', 'P'};

// Low byte first: the bytes 0x2C 0x01 give 0x012C = 300.
uint16_t readWord(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// The colour plane when named (or, with none named, when present), else the alpha plane.
TFrameContainer *targetContainer(TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    // One file holds one plane, so when both are named the colour plane wins.
    if (planeTypes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    if (planeTypes.contains(fctAlpha))
        return framePlanes.getPlane(fctAlpha);
    if (framePlanes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    return framePlanes.contains(fctAlpha) ? framePlanes.getPlane(fctAlpha) : nullptr;
}

} // namespace

// The id is drawn at the first call and stays the same from then on, so loading and saving post to
// one channel.
int32_t sprProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

// --- TSPR -----------------------------------------------------------------------------------------

TSPR::TSPR() : ZFile(std::make_unique<TFile>()) {}

// Defined here and not in the header, where TFile is only declared: unique_ptr needs the complete
// type to delete it.
TSPR::~TSPR() = default;

// The outputs are zeroed first and the size is set only at the end, so a failed call leaves width
// and height 0. The members keep the header's own numbers, which loadSprites uses afterwards.
void TSPR::getInfo(const QString &name, int32_t &NumFrames, int32_t &Width, int32_t &Height, QString &error)
{
    error.clear();
    NumFrames = 0;
    Width = 0;
    Height = 0;
    ZFile->assignName(name);
    if (ZFile->hasError()) {
        error = text("STRING_CONST.0042");
        return;
    }
    uint8_t header[TSPR::headerSize];
    int32_t got = 0;
    ZFile->read(header, TSPR::headerSize, got);
    const int32_t fileSize = ZFile->size();
    ZFile->close();
    // A wrong signature and a header that breaks off get different texts, so the signature is
    // tested first, on as few as 3 bytes.
    if (got < 3 || std::memcmp(header, "SPR", 3) != 0) {
        error = text("STRING_CONST.0043");
        return;
    }
    if (got < TSPR::headerSize) {
        error = text("STRING_CONST.0042");
        return;
    }
    FNumFrames = readWord(header + 3);
    FWidth = readWord(header + 5);
    FHeight = readWord(header + 7);
    // Frames are at most 32,768 pixels a side; a frame of no pixels has nothing to show.
    if (FWidth == 0 || FHeight == 0) {
        error = text("STRING_CONST.0043");
        return;
    }
    if (FWidth > TFrame::maxFrameSize || FHeight > TFrame::maxFrameSize) {
        error = imageTooLargeText();
        return;
    }
    // Callers make frames for the count before reading: count only frames whose data begins in
    // the file, so that a short hostile file cannot ask for gigabytes.
    const int64_t frameBytes = 2 + TSPR::paletteSize + int64_t(FWidth) * FHeight;
    // Rounded up, so a frame that is only partly there still counts. With 10 x 10 pixels a frame
    // takes 2 + 768 + 100 = 870 bytes; 1000 bytes after the header give (1000 + 869) / 870 = 2
    // frames.
    const int64_t bytesLeft = std::max<int64_t>(int64_t(fileSize) - TSPR::headerSize, 0);
    const int64_t present = (bytesLeft + frameBytes - 1) / frameBytes;
    NumFrames = int32_t(std::min<int64_t>(FNumFrames, present));
    // A header that claims frames with no byte behind it is an error, but a header that claims 0
    // frames passes as an empty animation.
    if (FNumFrames > 0 && NumFrames == 0) {
        error = text("STRING_CONST.0042");
        return;
    }
    Width = FWidth;
    Height = FHeight;
}

void TSPR::loadSprites(const QString &name, int32_t StartFrame, int32_t MaxFrames, const TFrameArray &frames,
                       TDelays &Delays, int32_t &transparentColor, QString &error)
{
    int32_t fileFrames = 0;
    int32_t width = 0;
    int32_t height = 0;
    FFramesRead = 0;
    FReadShortfall = TAnimationFileAccessor::rsNone;
    getInfo(name, fileFrames, width, height, error);
    if (!error.isEmpty())
        return;
    // Progress opens with 1 and must be closed with -1 on each way out after this point.
    const int32_t id = sprProgressId();
    postProgress(id, 1);
    ZFile->assignName(name);
    if (ZFile->hasError()) {
        error = text("STRING_CONST.0042");
        postProgress(id, -1);
        return;
    }
    ZFile->seek(TSPR::headerSize);

    // The header's count is used, not the reduced one from getInfo, so a file cut short runs into
    // the read error instead of looking complete.
    int32_t n = FNumFrames;
    // MaxFrames is the last frame number, not a count. With StartFrame 5, MaxFrames 7 and 10
    // frames in the file, 15 > 7 gives |7 - 5| + 1 = 3 frames. The min below keeps the result
    // within the file.
    if (StartFrame + n > MaxFrames)
        n = std::abs(MaxFrames - StartFrame) + 1;
    n = std::min(n, int32_t(FNumFrames));
    FBuffer.assign(size_t(width), 0);
    bool stopped = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t f = StartFrame + i;
        // A frame number without a target gives null. Its data is read all the same, because the
        // next frame starts only behind it.
        TFrame *frame = f >= 0 && size_t(f) < frames.size() ? frames[size_t(f)] : nullptr;
        uint8_t delay[2];
        uint8_t palette[TSPR::paletteSize];
        int32_t got = 0;
        ZFile->read(delay, 2, got);
        int32_t gotPalette = 0;
        ZFile->read(palette, TSPR::paletteSize, gotPalette);
        if (got < 2 || gotPalette < TSPR::paletteSize) {
            error = text("STRING_CONST.0042");
            break;
        }
        if (size_t(f) < Delays.size() && f >= 0)
            Delays[size_t(f)] = readWord(delay);
        for (int e = 0; e < 256; ++e)
            FRGBTable[e] = TRGBTableEntry{palette[3 * e], palette[3 * e + 1], palette[3 * e + 2], 0};
        if (frame)
            frame->setPalette(&FRGBTable, fpsOverrideBackup);
        for (int32_t y = 0; y < height; ++y) {
            ZFile->read(FBuffer.data(), width, got);
            if (got < width) {
                error = text("STRING_CONST.0042");
                break;
            }
            // The file's size and the frame's may differ: what does not fit is dropped, and pixels
            // of a larger frame beyond the file's area stay as they were.
            if (frame && y < frame->height())
                std::memcpy(rowOf(*frame, y), FBuffer.data(), size_t(std::min(width, frame->width())));
        }
        // The break above leaves only the row loop; this one ends the frame loop before the broken
        // frame is counted as read.
        if (!error.isEmpty())
            break;
        FFramesRead = i + 1;
        postProgressCount(id, int64_t(i), n);
        // Escape is not asked after the last frame, so a read that got everything is not reported
        // as stopped.
        if (i + 1 < n && escapeKeyHeld()) {
            stopped = true;
            break;
        }
    }
    // -1 stands for no transparent colour and stays when the block is absent.
    transparentColor = -1;
    // The frames read keep the file's transparent colour also when the read was stopped.
    if (error.isEmpty()) {
        // The block follows every frame of the file, also when fewer were read.
        const int64_t frameBytes = 2 + TSPR::paletteSize + int64_t(width) * height;
        // Needs 64 bits: two frames of 32,768 x 32,768 pixels already exceed the 32-bit range.
        const int64_t end = TSPR::headerSize + frameBytes * FNumFrames;
        if (end + 7 <= ZFile->size()) {
            ZFile->seek(int32_t(end));
            uint8_t block[7];
            int32_t got = 0;
            ZFile->read(block, 7, got);
            if (got == 7 && std::memcmp(block, transparentMarker, 6) == 0)
                transparentColor = block[6];
        }
    }
    if (!error.isEmpty())
        FReadShortfall = TAnimationFileAccessor::rsDamaged;
    else if (stopped) {
        error = text("STRING_CONST.101E");
        FReadShortfall = TAnimationFileAccessor::rsStopped;
    }
    ZFile->close();
    postProgress(id, -1);
}

void TSPR::SaveSprites(const QString &name, int32_t StartFrame, int32_t EndFrame, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, const TFrameArray &frames, const TDelays &delays, int32_t transparentColor,
                       QString &error)
{
    error.clear();
    const int32_t id = sprProgressId();
    postProgress(id, 1);
    // Corners and frame numbers may come in either order: x1 = 9 and x2 = 0 give a width of 10
    // starting at 0.
    const int32_t w = std::abs(x2 - x1) + 1;
    const int32_t h = std::abs(y2 - y1) + 1;
    const int32_t n = std::abs(EndFrame - StartFrame) + 1;
    const int32_t left = std::min(x1, x2);
    const int32_t top = std::min(y1, y2);
    const int32_t first = std::min(StartFrame, EndFrame);
    // Counts and sizes must fit the header's 16-bit words, and the whole frame range must lie
    // inside the array, which is indexed below without further tests.
    if (w > 0xFFFF || h > 0xFFFF || n > 0xFFFF || first < 0 || size_t(first + n - 1) >= frames.size()) {
        error = text("STRING_CONST.0044");
        postProgress(id, -1);
        return;
    }
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        error = text("STRING_CONST.0044");
        postProgress(id, -1);
        return;
    }
    const auto put = [&file](const void *data, qint64 size) {
        return file.write(static_cast<const char *>(data), size) == size;
    };
    const auto putWord = [&put](int32_t value) {
        const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        return put(bytes, 2);
    };
    bool ok = put("SPR", 3) && putWord(n) && putWord(w) && putWord(h);
    FBuffer.assign(size_t(w), 0);
    for (int32_t i = 0; ok && i < n; ++i) {
        const int32_t f = first + i;
        const TFrame *frame = frames[size_t(f)];
        // A frame without a delay entry gets 0, and a null frame still gets a black palette and
        // rows of 0, so each frame keeps its fixed size in the file.
        ok = putWord(size_t(f) < delays.size() ? delays[size_t(f)] : 0);
        uint8_t palette[TSPR::paletteSize] = {};
        if (frame) {
            const TRGBTable8 &table = *frame->getRgbTablePtr();
            for (int e = 0; e < 256; ++e) {
                palette[3 * e] = table[e].red;
                palette[3 * e + 1] = table[e].green;
                palette[3 * e + 2] = table[e].blue;
            }
        }
        ok = ok && put(palette, TSPR::paletteSize);
        for (int32_t y = 0; ok && y < h; ++y) {
            // Pixels outside the frame are written as 0.
            std::fill(FBuffer.begin(), FBuffer.end(), 0);
            const int32_t sy = top + y;
            if (frame && sy >= 0 && sy < frame->height()) {
                // Clips the area to the frame. With left = -2, w = 10 and a frame 5 wide, from is
                // 0 and to is 5: five pixels go to buffer offset 2, and the rest of the row stays
                // 0.
                const int32_t from = std::max(left, 0);
                const int32_t to = std::min(left + w, frame->width());
                if (to > from)
                    std::memcpy(FBuffer.data() + (from - left), rowOf(*frame, sy) + from, size_t(to - from));
            }
            ok = put(FBuffer.data(), w);
        }
        if (!ok)
            break;
        postProgressCount(id, int64_t(i + 1), n);
        // A stopped save would leave a header counting frames that are not there: the old file
        // stays instead.
        if (escapeKeyHeld()) {
            file.cancelWriting();
            error = text("STRING_CONST.101E");
            postProgress(id, -1);
            return;
        }
    }
    if (ok && transparentColor != -1) {
        const uint8_t index = uint8_t(transparentColor);
        ok = put(transparentMarker, 6) && put(&index, 1);
    }
    // ok still true here means that only the commit failed; otherwise a write failed and the
    // unfinished file is discarded.
    if (!ok || !commitSaveFile(file)) {
        if (ok)
            error = text("STRING_CONST.0044");
        else {
            file.cancelWriting();
            error = text("STRING_CONST.0044");
        }
    }
    postProgress(id, -1);
}

// --- TAnimationFileAccessorSpr --------------------------------------------------------------------

QString TAnimationFileAccessorSpr::getFileInfo(const QString &name)
{
    TSPR spr;
    QString error;
    // The results go straight into this accessor's fields, so after an error they hold no numbers
    // of an earlier file.
    spr.getInfo(name, FNumberOfFrames, FWidth, FHeight, error);
    if (error.isEmpty())
        FColorBitDepth = 8;
    return error;
}

QString TAnimationFileAccessorSpr::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                              TPlaneTypeSet planeTypes)
{
    QString error = getFileInfo(filename);
    if (!error.isEmpty())
        return error;
    error = checkFrameRange(FNumberOfFrames, maxFrameNumberExclusive - 1);
    if (!error.isEmpty())
        return error;
    TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (!container)
        return QString();
    // FFirstFrame counts the frames in front of the target: 4 with a count of 3 fills frames 5 to
    // 7.
    const int32_t startFrame = FFirstFrame + 1;
    const int32_t count = FFramesToProcess != 0 ? FFramesToProcess : FNumberOfFrames;
    const int32_t maxFrames = FFirstFrame + count;
    TDelays scratch{};
    // Without a project the delays are read into a local table and dropped.
    TDelays &delays = FProject ? FProject->delays : scratch;
    TSPR spr;
    spr.loadSprites(filename, startFrame, maxFrames, container->getAsArray(), delays, FTransparentColor, error);
    // Also after an error or a stop, so that the frames already loaded are reported to the base
    // class.
    noteFramesRead(spr.framesRead(), spr.readShortfall());
    return error;
}

QString TAnimationFileAccessorSpr::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                               TPlaneTypeSet planeTypes)
{
    const TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (!container)
        return QString();
    const int32_t n = getFrameCountToProcess(framePlanes);
    if (n <= 0)
        return text("STRING_CONST.0044");
    const TDelays delays = getFrameDelays();
    TSPR spr;
    QString error;
    // Saves the full frame area, and the last frame number is inclusive: FFirstFrame 4 and n = 3
    // write frames 5 to 7.
    spr.SaveSprites(filename, FFirstFrame + 1, FFirstFrame + n, 0, 0, framePlanes.width() - 1,
                    framePlanes.height() - 1, container->getAsArray(), delays, FTransparentColor, error);
    return error;
}

QString TAnimationFileAccessorSpr::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.spr");
}
