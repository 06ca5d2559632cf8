/*
 * Decodes IFF animations into the frames of one plane. TIFF loads the whole file, then finds its
 * way by chunks: getInfo checks the file and takes size, colours and frame count, and
 * processFrames calls it first because it relies on the fields it leaves behind. The key frame is
 * built from bit planes; each later frame starts as a copy of an earlier one and has byte columns
 * changed in it. The accessor uses one TIFF for the header and another for the frames, so reading
 * planes loads the file twice.
 */
#include "fileio/AnimationFileAccessorIff.h"

#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessorLbm.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Most significant byte first: 00 00 01 02 gives 258. The caller must have checked that four bytes
// are there. The casts keep a first byte of 128 or more from being shifted into the sign of an
// int.
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// The id is made on the first call and shared by all later reads.
int32_t iffAnimProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

// --- TIFF -----------------------------------------------------------------------------------------

bool TIFF::loadFile(const QString &name, QString &Error)
{
    Error = readWholeFileWithinMemory(name, FData);
    return Error.isEmpty();
}

// Only the eight header bytes are checked against the limit and the file. The stated size is taken
// as it is, so data + size and end may lie past the file, and callers must clamp or test them
// before touching the data. Chunks are padded to even length: size 5 at pos 12 gives data 20 and
// end 26.
bool TIFF::chunkAt(qsizetype pos, qsizetype limit, TChunk &chunk) const
{
    if (pos < 0 || pos + 8 > limit || pos + 8 > FData.size())
        return false;
    const auto *p = reinterpret_cast<const uint8_t *>(FData.constData()) + pos;
    std::memcpy(chunk.id, p, 4);
    const uint32_t size = be32(p + 4);
    chunk.data = pos + 8;
    chunk.size = qsizetype(size);
    chunk.end = chunk.data + chunk.size + (size & 1);
    return true;
}

// On success FPos stands at the chunk's data, not after it, so a caller that wants the next
// sibling must set FPos itself. On failure the chunk is reset and FPos has moved past the chunks
// skipped. The loop ends because each step moves on by at least the eight header bytes.
QString TIFF::FindChunk(const std::vector<const char *> &names, qsizetype limit, TChunk &chunk)
{
    TChunk found;
    while (chunkAt(FPos, limit, found)) {
        for (const char *name : names)
            if (found.is(name)) {
                FPos = found.data;
                chunk = found;
                return QString();
            }
        FPos = found.end;
    }
    chunk = TChunk{};
    return text("STRING_CONST.0022");
}

void TIFF::takeColorMap(const TChunk &chunk)
{
    // Only the first 256 entries have a meaning; entries a short map leaves out are black.
    FRGBBuffer.fill(0);
    // Limits the copy to what the file holds as well as to the stated size and the buffer. A
    // 48-byte map fills 16 entries; a 1000-byte one gives its first 768 bytes.
    const qsizetype available = std::max<qsizetype>(0, std::min<qsizetype>(chunk.size, FData.size() - chunk.data));
    const qsizetype taken = std::min<qsizetype>(available, qsizetype(FRGBBuffer.size()));
    std::memcpy(FRGBBuffer.data(), FData.constData() + chunk.data, size_t(taken));
    for (int e = 0; e < 256; ++e)
        FRGBTable[size_t(e)] = TRGBTableEntry{FRGBBuffer[size_t(3 * e)], FRGBBuffer[size_t(3 * e + 1)],
                                              FRGBBuffer[size_t(3 * e + 2)], 0};
}

// The output arguments are set at the very end, so on an error they keep the caller's values;
// Delay is not set at all. The loaded data, header and colour table stay in the object.
void TIFF::getInfo(const QString &name, int32_t &NumFrames, int32_t &Delay, int32_t &Width, int32_t &Height,
                   QString &Error)
{
    Q_UNUSED(Delay);
    Error.clear();
    if (!loadFile(name, Error))
        return;
    if (FData.size() < 12 || !FData.startsWith("FORM") || FData.mid(8, 4) != "ANIM") {
        Error = text("STRING_CONST.0023");
        return;
    }
    FType = FData.left(4);
    FSubType = FData.mid(8, 4);
    // Frames: the forms inside the animation; the last two of more than three only repeat the
    // first ones for looping.
    int32_t forms = 0;
    TChunk chunk;
    // The outer form's id, size and type take 12 bytes, so its first inner chunk starts at 12.
    for (qsizetype pos = 12; chunkAt(pos, FData.size(), chunk); pos = chunk.end)
        if (chunk.is("FORM"))
            ++forms;
    // Three forms stay three, four become two, ten become eight.
    if (forms > 3)
        forms -= 2;
    FNumFrames = uint16_t(std::min(forms, 0xFFFF));

    // The key frame's header and colours, within the first form.
    TChunk first;
    // The first form has its id at 12, its size at 16 and its type at 20, which puts its own
    // chunks at 24.
    if (!chunkAt(12, FData.size(), first) || !first.is("FORM") || FData.mid(20, 4) != "ILBM") {
        Error = text("STRING_CONST.0023");
        return;
    }
    const qsizetype firstEnd = std::min(first.end, FData.size());
    bool haveMap = false;
    bool haveHeader = false;
    // The two chunks may come in either order, and the walk stops once both are found. Reaching
    // the end of the form without one of them is an error, so a key frame without a colour map is
    // refused.
    for (qsizetype pos = 24; !(haveMap && haveHeader); pos = chunk.end) {
        if (!chunkAt(pos, firstEnd, chunk)) {
            Error = text("STRING_CONST.0023");
            return;
        }
        if (chunk.is("CMAP")) {
            takeColorMap(chunk);
            haveMap = true;
        } else if (chunk.is("BMHD")) {
            if (chunk.size < TIffBitmapHeader::storedSize || chunk.data + TIffBitmapHeader::storedSize > FData.size()) {
                Error = text("STRING_CONST.0023");
                return;
            }
            std::memcpy(FHeader.data(), FData.constData() + chunk.data, size_t(TIffBitmapHeader::storedSize));
            haveHeader = true;
        }
    }
    const TIffBitmapHeader header =
        TIffBitmapHeader::fromBytes(reinterpret_cast<const uint8_t *>(FHeader.data()));
    FColDepth = header.planes;
    // Pixels are stored as one byte each, which leaves room for eight planes.
    if (FColDepth > 8) {
        Error = text("STRING_CONST.0024");
        return;
    }
    if (header.width == 0 || header.height == 0) {
        Error = text("STRING_CONST.0023");
        return;
    }
    if (header.width > TFrame::maxFrameSize || header.height > TFrame::maxFrameSize) {
        Error = imageTooLargeText();
        return;
    }
    FWidth = header.width;
    FHeight = header.height;
    // Value 1 means ByteRun1 packing; with other values the rows are copied as they stand.
    FCompressed = header.compression == 1;
    FMasked = header.masking == 1;
    NumFrames = FNumFrames;
    Width = FWidth;
    Height = FHeight;
}

// An error up to and including the key frame leaves framesRead at 0 and the shortfall at none.
// Later errors keep the frames already decoded, and framesRead tells how many are whole.
void TIFF::processFrames(const QString &name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &DFrames,
                         TDelays delays, QString &Error)
{
    Q_UNUSED(delays);
    FFramesRead = 0;
    FReadShortfall = TAnimationFileAccessor::rsNone;
    int32_t numFrames = 0;
    int32_t delay = 0;
    int32_t width = 0;
    int32_t height = 0;
    getInfo(name, numFrames, delay, width, height, Error);
    if (!Error.isEmpty())
        return;
    // Frame numbers start at 1, so slot 0 is not handed out: an array of 11 entries serves frames
    // 1 to 10. Other numbers give null.
    const auto frameAt = [&DFrames](int32_t f) -> TFrame * {
        return f >= 1 && size_t(f) < DFrames.size() ? DFrames[size_t(f)] : nullptr;
    };
    TFrame *key = frameAt(StartFrame);
    if (!key)
        return;
    const int32_t id = iffAnimProgressId();
    postProgress(id, 1);
    // Each way out from here on must call this, or the progress begun above is left without its
    // closing post.
    const auto finish = [id] { postProgress(id, -1); };
    const uint8_t *const bytes = reinterpret_cast<const uint8_t *>(FData.constData());
    const qsizetype fileSize = FData.size();

    // The key frame's body.
    TChunk chunk;
    TChunk body;
    // Walks the first form again, this time as far as BODY. A map met on the way replaces the
    // table from getInfo; if none comes before BODY, that earlier table stays. Unlike in getInfo,
    // a map that runs past the file is an error here.
    for (qsizetype pos = 24;; pos = chunk.end) {
        if (!chunkAt(pos, fileSize, chunk) || chunk.data >= fileSize) {
            Error = text("STRING_CONST.0023");
            finish();
            return;
        }
        if (chunk.is("CMAP")) {
            if (chunk.data + chunk.size > fileSize) {
                Error = text("STRING_CONST.0026");
                finish();
                return;
            }
            takeColorMap(chunk);
        } else if (chunk.is("BODY")) {
            body = chunk;
            break;
        }
    }
    const int32_t rowBytes = ilbmPlaneRowBytes(FWidth);
    // A frame smaller than the picture takes its top left part; a larger one keeps its other
    // pixels. Rows are still decoded at the file's full width, since the data has no marks to skip
    // by.
    const int32_t storedWidth = std::min<int32_t>(key->width(), FWidth);
    const int32_t storedHeight = std::min<int32_t>(key->height(), FHeight);
    std::vector<uint8_t> planeRow(size_t(rowBytes) + 2);
    std::vector<uint8_t> pixels(size_t(FWidth) + 2);
    const uint8_t *source = bytes + body.data;
    const uint8_t *const bodyEnd = bytes + std::min(body.data + body.size, fileSize);
    const auto readRow = [&]() {
        return FCompressed ? decodeByteRun1(source, bodyEnd, planeRow.data(), rowBytes)
                           : copyIffRow(source, bodyEnd, planeRow.data(), rowBytes);
    };
    for (int32_t y = 0; y < storedHeight; ++y) {
        std::fill(pixels.begin(), pixels.end(), 0);
        // Each line holds one row per plane, then the mask row if there is one: five planes with a
        // mask make six reads. The mask must be read although unused, because the next line's data
        // follows it.
        for (int32_t p = 0; p < FColDepth; ++p) {
            if (!readRow()) {
                Error = text("STRING_CONST.0026");
                finish();
                return;
            }
            addBitplaneRow(planeRow.data(), FWidth, p, pixels.data());
        }
        // A mask plane follows the colour planes; it carries no colour.
        if (FMasked && !readRow()) {
            Error = text("STRING_CONST.0026");
            finish();
            return;
        }
        std::memcpy(key->Picture.Address() + int64_t(y) * key->width(), pixels.data(), size_t(storedWidth));
    }
    key->setPalette(&FRGBTable, fpsOverrideBackup);
    FFramesRead = 1;

    // The delta frames, one form each.
    const qsizetype animationEnd = fileSize;
    bool stopped = false;
    for (int32_t f = StartFrame + 1; f <= MaxFrame; ++f) {
        TFrame *frame = frameAt(f);
        // Running out of frames to fill is a quiet end, with no error set.
        if (!frame)
            break;
        TChunk form;
        // The next form follows the chunks of the one before.
        if (f == StartFrame + 1) {
            FPos = 12;
            TChunk firstForm;
            if (chunkAt(12, fileSize, firstForm))
                FPos = firstForm.end;
        }
        // If the forms run out before MaxFrame, this error ends the loop and the read counts as
        // damaged.
        Error = FindChunk({"FORM"}, animationEnd, form);
        if (!Error.isEmpty())
            break;
        if (form.data + 4 > fileSize || FData.mid(form.data, 4) != "ILBM")
            break;
        // The searches for ANHD, DLTA and CMAP all restart here, so their order within the form
        // does not matter.
        const qsizetype P = form.data + 4;
        const qsizetype formEnd = std::min(form.end, fileSize);

        TChunk anhd;
        FPos = P;
        Error = FindChunk({"ANHD"}, formEnd, anhd);
        if (!Error.isEmpty())
            break;
        // Byte 18, the interleave, is the last one needed, hence 19 bytes.
        if (anhd.size < 19 || anhd.data + 19 > fileSize)
            break;
        FHeader.fill(0);
        // A header the file ends inside gives only the bytes the file holds.
        std::memcpy(FHeader.data(), bytes + anhd.data,
                    size_t(std::min({anhd.size, fileSize - anhd.data, qsizetype(FHeader.size())})));
        // Byte 0 is the delta operation; only 5, the byte vertical delta, is decoded below.
        if (FHeader[0] != 5) {
            Error = text("STRING_CONST.0023");
            break;
        }
        // The interleave says how many frames back the delta's base lies, with 0 standing for 2.
        // From StartFrame 1, frame 4 builds on frame 2, while frames 2 and 3 both build on the key
        // frame, because the result is held at StartFrame.
        const int32_t interleave = FHeader[18] == 0 ? 2 : FHeader[18];
        const int32_t src = std::max(f - interleave, StartFrame);

        TChunk dlta;
        FPos = P;
        Error = FindChunk({"DLTA"}, formEnd, dlta);
        if (!Error.isEmpty())
            break;
        const qsizetype dltaEnd = std::min(dlta.data + dlta.size, fileSize);
        // The chunk opens with 16 offsets of four bytes each.
        if (dlta.data + 64 > dltaEnd)
            break;
        qsizetype planeData[16];
        bool offsetsValid = true;
        for (int p = 0; p < 16; ++p) {
            const uint32_t offset = be32(bytes + dlta.data + 4 * p);
            // Offsets count from the start of the chunk's data, so 64 is the byte right after the
            // table. Zero marks a plane without changes, and is kept as 0 for the test in the
            // plane loop.
            planeData[p] = offset == 0 ? 0 : dlta.data + qsizetype(offset);
            if (offset != 0 && (planeData[p] < dlta.data || planeData[p] >= dltaEnd))
                offsetsValid = false;
        }
        if (!offsetsValid) {
            Error = text("STRING_CONST.0023");
            break;
        }
        // The copy must come before the deltas, which touch only the bytes that differ from the
        // base. It comes after the checks, so a delta refused above leaves the frame as it was.
        if (TFrame *source = frameAt(src); source && source != frame)
            source->copyTo(frame);

        const int32_t rows = std::min<int32_t>(FHeight, frame->height());
        for (int32_t p = 0; p < FColDepth && Error.isEmpty(); ++p) {
            if (planeData[p] == 0)
                continue;
            qsizetype at = planeData[p];
            const auto next = [&](uint8_t &value) {
                if (at >= dltaEnd)
                    return false;
                value = bytes[at++];
                return true;
            };
            const uint8_t bit = uint8_t(1u << p);
            // Writes eight pixels of one plane and leaves the other planes' bits alone. Value 0x81
            // at x 8 sets the bit in pixels 8 and 15 and clears it in 9 to 14. Pixels past the
            // frame's width are dropped.
            const auto put = [&](int32_t row, int32_t x, uint8_t value) {
                // Ops past the frame's last row change nothing.
                if (row >= rows)
                    return;
                uint8_t *line = frame->Picture.Address() + int64_t(row) * frame->width();
                for (int32_t i = 0; i < 8 && x + i < frame->width(); ++i) {
                    if (value & (0x80 >> i))
                        line[x + i] |= bit;
                    else
                        line[x + i] &= uint8_t(~bit);
                }
            };
            // A plane's data runs column by column, each eight pixels wide and opened by its own
            // op count. A width of 20 gives columns at 0, 8 and 16.
            for (int32_t x = 0; x < FWidth; x += 8) {
                uint8_t opCount = 0;
                if (!next(opCount)) {
                    Error = text("STRING_CONST.0023");
                    break;
                }
                int32_t row = 0;
                // Row carries over from op to op. The three ops 02, 00 04 FF and 82 AA 55 skip
                // rows 0 and 1, fill rows 2 to 5 with FF, and put AA in row 6 and 55 in row 7.
                for (int32_t op = 0; op < opCount; ++op) {
                    uint8_t code = 0;
                    if (!next(code)) {
                        Error = text("STRING_CONST.0023");
                        break;
                    }
                    if (code == 0) {
                        uint8_t count = 0;
                        uint8_t value = 0;
                        if (!next(count) || !next(value)) {
                            Error = text("STRING_CONST.0023");
                            break;
                        }
                        for (int32_t i = 0; i < count; ++i)
                            put(row++, x, value);
                    } else if (code < 128) {
                        row += code;
                    } else {
                        // The low seven bits count the literal bytes. They are consumed even for
                        // rows outside the frame, which keeps the position in the data right.
                        for (int32_t i = 0; i < code - 128; ++i) {
                            uint8_t value = 0;
                            if (!next(value)) {
                                Error = text("STRING_CONST.0023");
                                break;
                            }
                            put(row++, x, value);
                        }
                        // A break leaves just one loop, so Error is tested again after each level
                        // to carry the failure outwards.
                        if (!Error.isEmpty())
                            break;
                    }
                }
                if (!Error.isEmpty())
                    break;
            }
        }
        // The frame may be half changed by now; it is not counted in FFramesRead.
        if (!Error.isEmpty())
            break;

        // A colour map of this form replaces the one copied from the source frame.
        TChunk map;
        FPos = P;
        // The result is tested without going into Error, since a form without a map is normal and
        // keeps the copied palette.
        if (FindChunk({"CMAP"}, formEnd, map).isEmpty()) {
            if (map.data + std::min<qsizetype>(map.size, 768) > fileSize) {
                Error = text("STRING_CONST.0023");
                break;
            }
            takeColorMap(map);
            frame->setPalette(&FRGBTable, fpsOverrideBackup);
        }
        FFramesRead = f - StartFrame + 1;
        // With frames 1 to 11, frame 6 posts 5 * 100 / 10 = 50.
        postProgress(id, int32_t(int64_t(f - StartFrame) * 100 / std::max(MaxFrame - StartFrame, 1)));
        // The searches left FPos inside this form; the next one must start behind it.
        FPos = formEnd;
        // Escape is ignored after the last frame, so a complete read is not reported as stopped.
        if (f < MaxFrame && escapeKeyHeld()) {
            stopped = true;
            break;
        }
    }
    // Every error past the key frame comes from the file's data; a stop is no whole read either.
    if (!Error.isEmpty())
        FReadShortfall = TAnimationFileAccessor::rsDamaged;
    else if (stopped) {
        Error = text("STRING_CONST.101E");
        FReadShortfall = TAnimationFileAccessor::rsStopped;
    }
    finish();
}

// --- TAnimationFileAccessorIff --------------------------------------------------------------------

QString TAnimationFileAccessorIff::getFileInfo(const QString &name)
{
    const QString error = readHeader(name);
    if (!error.isEmpty())
        return error;
    // The file is read whole once more while the frames exist.
    return checkFramesFitInMemory(FNumberOfFrames, FWidth, FHeight, false, QFileInfo(name).size());
}

QString TAnimationFileAccessorIff::readHeader(const QString &name)
{
    TIFF iff;
    QString error;
    int32_t delay = 0;
    iff.getInfo(name, FNumberOfFrames, delay, FWidth, FHeight, error);
    // Set to 8 whatever the file's plane count, since decoded pixels are one byte each.
    if (error.isEmpty())
        FColorBitDepth = 8;
    return error;
}

QString TAnimationFileAccessorIff::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                              TPlaneTypeSet planeTypes)
{
    QString error = readHeader(filename);
    if (!error.isEmpty())
        return error;
    error = checkFrameRange(FNumberOfFrames, maxFrameNumberExclusive - 1);
    if (!error.isEmpty())
        return error;
    // Zero asks for all the file's frames.
    const int32_t n = FFramesToProcess != 0 ? FFramesToProcess : FNumberOfFrames;
    TFrameContainer *container = nullptr;
    if (planeTypes.contains(fctIndexedColor) || (planeTypes.isEmpty() && framePlanes.contains(fctIndexedColor)))
        container = framePlanes.getPlane(fctIndexedColor);
    else if (planeTypes.contains(fctAlpha) || framePlanes.contains(fctAlpha))
        container = framePlanes.getPlane(fctAlpha);
    // With no plane to fill, nothing is decoded and no error is given.
    if (!container)
        return QString();
    TIFF iff;
    // FFirstFrame counts from 0 and the decoder from 1: 10 with five frames fills 11 to 15.
    iff.processFrames(filename, FFirstFrame + 1, FFirstFrame + n, container->getAsArray(), getFrameDelays(), error);
    // Noted before returning even when there is an error, so that the whole frames of a partial
    // read are known.
    noteFramesRead(iff.framesRead(), iff.readShortfall());
    return error;
}

QString TAnimationFileAccessorIff::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.iff");
}
