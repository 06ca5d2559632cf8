/*
 * Converts between RIFF animated cursors and frame planes, leaving the coding of each picture to
 * the icon accessor, which works on files, so every icon passes through a temporary file on disk.
 * Writing puts down a header whose lengths are computed in advance and then appends one equally
 * sized icon per frame. Reading starts in readFile, which checks the chunks and fills the tables
 * of icon positions, rates and step order. Both getFileInfo and loadAnimation call it first, and
 * loadAnimation then follows those tables step by step into the planes and the project's delays.
 */
#include "fileio/AnimationFileAccessorAni.h"

#include "core/Folders.h"
#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessorIco.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// The error text followed by the file name in square brackets.
QString openError(const QString &name)
{
    return text("STRING_CONST.001A") + QStringLiteral(" [") + name + QLatin1Char(']');
}

// Reads four bytes, lowest first: 24 00 00 00 (hex) gives 36. There is no bounds check here, so a
// caller must first make sure that at + 4 lies within data. The unsigned byte view keeps bytes
// above 7F from being sign-extended.
uint32_t le32(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of le32, independent of the machine's byte order.
QByteArray le32Bytes(uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// A file of a unique name in the process's private folder, removed with the object.
std::unique_ptr<QTemporaryFile> makeTemporaryIcon()
{
    const QString folder = getTempFolder();
    if (folder.isEmpty())
        return nullptr;
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("frame-XXXXXX.ico"));
    if (!file->open())
        return nullptr;
    // Closing releases the handle but keeps the file, so that others can open it by name. It lives
    // as long as the returned object, which callers must therefore hold while they use the name.
    file->close();
    return file;
}

// Truncating matters because one temporary file serves many icons: a shorter icon must not keep
// the tail of a longer one. A partial write counts as failure.
bool writeWhole(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Frame numbers start at 1. A plane type that is not held, or a number outside 1 to the frame
// count, gives null instead of reaching getFrame.
TFrame *frameAt(const TFramePlanes &planes, TFrameContainerType type, int32_t index)
{
    if (!planes.contains(type) || index < 1 || index > planes.getFrameCount())
        return nullptr;
    return planes.getFrame(type, index);
}

} // namespace

// The id is drawn on the first call and kept, so reading and writing report under the same one.
int32_t aniProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

QString TAnimationFileAccessorAni::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.ani");
}

// --- writing --------------------------------------------------------------------------------------

QString TAnimationFileAccessorAni::writePlanes(const QString &fileName, TFramePlanes &framePlanes,
                                               TPlaneTypeSet planesToWrite)
{
    Q_UNUSED(planesToWrite);
    // Other sizes are refused before the progress starts and before the target is opened, since
    // the icon sizes used below are fixed. Which planes are written follows from what framePlanes
    // holds, not from planesToWrite.
    if (framePlanes.width() != 32 || framePlanes.height() != 32)
        return text("STRING_CONST.0191");
    const int32_t id = aniProgressId();
    postProgress(id, 1);
    // Once progress has been posted, every return must go through here, or the progress would
    // never be ended with -1.
    const auto finish = [id](const QString &result) {
        postProgress(id, -1);
        return result;
    };
    const int32_t n = getFrameCountToProcess(framePlanes);
    const bool withAlpha = framePlanes.contains(fctAlpha);
    // The byte size of every icon is settled before any is written, because the RIFF and LIST
    // lengths in front depend on it.
    const int32_t S = withAlpha ? iconSizeWithAlpha : iconSizeIndexed;
    const TProjectSettings *settings = FProject ? FProject->projectSettings() : nullptr;
    TAniHeader header;
    // The header is nine 32-bit fields, 36 bytes. No "seq " chunk is written, so steps and frames
    // are equal in number and step i shows icon i. The hot spot travels in cx and cy, and again in
    // each icon.
    header.cbSizeof = 36;
    header.cFrames = uint32_t(n);
    header.cSteps = uint32_t(n);
    header.cx = settings ? uint32_t(settings->cursorHotSpotX()) : 0;
    header.cy = settings ? uint32_t(settings->cursorHotSpotY()) : 0;
    header.jifRate = 1;
    header.flags = 1;

    // Data goes to a temporary file until the commit at the end, so each early return leaves an
    // existing target as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return finish(openError(fileName));
    // The sum is RIFF header 12, anih chunk 8 + 36, rate chunk 8 + 4n, LIST header 12, then n
    // icons of S bytes with 8 bytes of chunk header each. For n = 2 this is 84 + 2 * (S + 8). The
    // RIFF size field leaves out its own first 8 bytes.
    const qint64 fileLength = 12 + 8 + 36 + 8 + 4 * qint64(n) + 12 + qint64(n) * (S + 8);
    QByteArray head = QByteArrayLiteral("RIFF") + le32Bytes(uint32_t(fileLength - 8)) + QByteArrayLiteral("ACON") +
                      QByteArrayLiteral("anih") + le32Bytes(36);
    for (uint32_t value : {header.cbSizeof, header.cFrames, header.cSteps, header.cx, header.cy, header.cBitCount,
                           header.cPlanes, header.jifRate, header.flags})
        head += le32Bytes(value);
    head += QByteArrayLiteral("rate") + le32Bytes(uint32_t(4 * n));
    const TDelays delays = getFrameDelays();
    for (int32_t i = FFirstFrame + 1; i <= FFirstFrame + n; ++i) {
        // A delay of 0 counts as unset and becomes 20 ms. Rates are whole units of 16 ms, rounded
        // down: 20 gives 1, and 40 gives 2, which reads back as 32.
        const int32_t delay = i < maxFrameNumberExclusive && delays[size_t(i)] != 0 ? delays[size_t(i)] : 20;
        head += le32Bytes(uint32_t(delay / 16));
    }
    // The list size covers the four bytes of "fram" and all icon chunks, but not the 8 bytes of
    // "LIST" and the size itself.
    head += QByteArrayLiteral("LIST") + le32Bytes(uint32_t(qint64(n) * (S + 8) + 4)) + QByteArrayLiteral("fram");
    if (file.write(head) != head.size())
        return finish(text("STRING_CONST.001F"));

    std::unique_ptr<QTemporaryFile> temporary = makeTemporaryIcon();
    if (!temporary)
        return finish(text("STRING_CONST.001F"));
    const QString iconName = temporary->fileName();
    for (int32_t i = FFirstFrame + 1; i <= FFirstFrame + n; ++i) {
        // With no colour plane the alpha plane is written as the picture itself, and no separate
        // alpha is passed. loadAnimation makes the same swap.
        TFrame *color = frameAt(framePlanes, framePlanes.contains(fctIndexedColor) ? fctIndexedColor : fctAlpha, i);
        TFrame *alpha = framePlanes.contains(fctIndexedColor) ? frameAt(framePlanes, fctAlpha, i) : nullptr;
        if (!color)
            return finish(text("STRING_CONST.001F"));
        TImageFileAccessorIco ico;
        ico.reset();
        if (settings) {
            ico.hotX = settings->cursorHotSpotX();
            ico.hotY = settings->cursorHotSpotY();
        }
        // The transparent colour is passed on only when there is no alpha plane; -1 means none is
        // set.
        if (!withAlpha && FTransparentColor != -1)
            ico.setTransparentColor(FTransparentColor);
        ico.setFilename(iconName);
        const QString error = ico.writeImage(color, alpha, QString());
        if (!error.isEmpty())
            return finish(error);
        QFile icon(iconName);
        // Asking for one byte more than S exposes an icon that is too long: it yields S + 1 bytes
        // and fails the comparison, just as a short one does.
        const QByteArray bytes = icon.open(QIODevice::ReadOnly) ? icon.read(S + 1) : QByteArray();
        // Every entry of the list has the size the header announced.
        if (bytes.size() != S)
            return finish(text("STRING_CONST.001F"));
        if (file.write(QByteArrayLiteral("icon") + le32Bytes(uint32_t(S)) + bytes) != S + 8)
            return finish(text("STRING_CONST.001F"));
        postProgress(id, int32_t(int64_t(i - FFirstFrame) * 100 / std::max(n, 1)));
    }
    if (!commitSaveFile(file))
        return finish(text("STRING_CONST.001F"));
    return finish(QString());
}

// --- reading --------------------------------------------------------------------------------------

QString TAnimationFileAccessorAni::getFileInfo(const QString &name)
{
    QByteArray data;
    const QString error = readFile(name, data);
    if (!error.isEmpty())
        return error;
    // The file is read whole once more while the frames exist.
    return checkFramesFitInMemory(FNumberOfFrames, FWidth, FHeight, FAlphaEnabled, data.size());
}

QString TAnimationFileAccessorAni::readFile(const QString &name, QByteArray &data)
{
    // Checks run from the outside in, and members are set along the way, so after an error they
    // may hold a mix of old and new values.
    const QString readError = readWholeFileWithinMemory(name, data);
    if (!readError.isEmpty())
        return readError;
    if (data.size() < 4)
        return text("STRING_CONST.0037");
    // Positions are kept in 32 bits, as the form's own sizes are.
    if (data.size() > std::numeric_limits<int32_t>::max())
        return text("STRING_CONST.0048");
    if (!data.startsWith("RIFF") || data.size() < 12 || data.mid(8, 4) != "ACON")
        return text("STRING_CONST.0048");
    const qsizetype size = data.size();
    qsizetype anihOfs = 0;
    qsizetype seqOfs = 0;
    qsizetype framOfs = 0;
    // The accessor can be used for several files, so results of an earlier scan are cleared.
    // Except for framOfs, the offsets point at a chunk's size field, with the data 4 bytes further
    // on. 0 means absent, which is unambiguous because chunks start at 12.
    FrateOfs = 0;
    FIconCount = 0;
    FIconOfs.fill(0);
    // Chunks carry an even number of bytes: an odd size is followed by a pad byte.
    const auto padded = [](uint32_t chunkSize) { return qsizetype(chunkSize) + (chunkSize & 1); };
    qsizetype pos = 12;
    while (pos + 8 <= size) {
        const QByteArray id = data.mid(pos, 4);
        const qsizetype sizeField = pos + 4;
        const uint32_t chunkSize = le32(data, sizeField);
        const qsizetype dataStart = pos + 8;
        // An odd chunk size of 5 moves on by 8 + 6 = 14 bytes. The result may lie past the end of
        // the file, which ends the scan; the tables are checked against the file size later.
        qsizetype next = dataStart + padded(chunkSize);
        // If anih, rate or "seq " occurs again, the last one counts. Of the "fram" lists only the
        // first is taken, so icons are never collected twice.
        if (id == "anih") {
            anihOfs = sizeField;
        } else if (id == "rate") {
            FrateOfs = int32_t(sizeField);
        } else if (id == "seq ") {
            seqOfs = sizeField;
        } else if (id == "LIST" && dataStart + 4 <= size && data.mid(dataStart, 4) == "fram" && framOfs == 0) {
            framOfs = dataStart;
            const qsizetype listEnd = std::min(next, size);
            qsizetype at = dataStart + 4;
            // The list is read up to the first chunk that is not an icon. An icon reaching past
            // the end is still entered here; its extent is checked before its data is used.
            while (at + 8 <= listEnd && data.mid(at, 4) == "icon") {
                if (FIconCount >= maxEntries)
                    return text("STRING_CONST.0048");
                FIconOfs[size_t(FIconCount++)] = int32_t(at + 4);
                at += 8 + padded(le32(data, at + 4));
            }
        }
        // Where qsizetype has 32 bits, a huge chunk size can turn negative, and without this test
        // the scan could loop forever.
        if (next <= pos)
            break;
        pos = next;
    }
    if (framOfs == 0 || anihOfs == 0 || FIconCount == 0)
        return text("STRING_CONST.0048");

    // Each table takes only what it holds.
    Fanih = TAniHeader{};
    const uint32_t headerSize = le32(data, anihOfs);
    if (anihOfs + 4 + qsizetype(std::min<uint32_t>(headerSize, 36)) > size)
        return text("STRING_CONST.0037");
    // A header shorter than 36 bytes leaves the remaining fields 0: with 20 bytes, five fields are
    // read and four stay 0. Bytes beyond 36 are ignored.
    uint32_t fields[9] = {};
    for (uint32_t i = 0; i < std::min<uint32_t>(headerSize, 36) / 4; ++i)
        fields[i] = le32(data, anihOfs + 4 + 4 * qsizetype(i));
    Fanih = TAniHeader{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]};
    const int32_t steps = int32_t(Fanih.cSteps & 0xFFFF);
    if (steps > maxEntries)
        return text("STRING_CONST.0048");

    FRates.fill(0);
    if (FrateOfs != 0) {
        // Surplus entries are dropped, and steps beyond a short table keep rate 0.
        const uint32_t count = std::min<uint32_t>(le32(data, FrateOfs) / 4, maxEntries + 1);
        if (FrateOfs + 4 + 4 * qsizetype(count) > size)
            return text("STRING_CONST.0037");
        for (uint32_t i = 0; i < count; ++i)
            FRates[i] = int32_t(le32(data, FrateOfs + 4 + 4 * qsizetype(i)));
    }
    // Without a "seq " chunk, step i shows icon i, counted from 0; a shorter chunk replaces only
    // the first entries. Four steps over three icons without a sequence are thus refused below, as
    // step 3 would need icon 3.
    for (int32_t i = 0; i <= maxEntries; ++i)
        FSeq[size_t(i)] = i;
    if (seqOfs != 0) {
        const uint32_t count = std::min<uint32_t>(le32(data, seqOfs) / 4, maxEntries + 1);
        if (seqOfs + 4 + 4 * qsizetype(count) > size)
            return text("STRING_CONST.0037");
        for (uint32_t i = 0; i < count; ++i)
            FSeq[i] = int32_t(le32(data, seqOfs + 4 + 4 * qsizetype(i)));
    }
    // Every step must show an icon of the list.
    for (int32_t i = 0; i < steps; ++i)
        if (FSeq[size_t(i)] < 0 || FSeq[size_t(i)] >= FIconCount)
            return text("STRING_CONST.0048");

    // The first icon decides the size, alpha and transparent colour.
    const uint32_t iconSize = le32(data, FIconOfs[0]);
    if (FIconOfs[0] + 4 + qsizetype(iconSize) > size)
        return text("STRING_CONST.0037");
    std::unique_ptr<QTemporaryFile> temporary = makeTemporaryIcon();
    if (!temporary || !writeWhole(temporary->fileName(), data.mid(FIconOfs[0] + 4, qsizetype(iconSize))))
        return text("STRING_CONST.0037");
    TImageFileAccessorIco ico;
    ico.reset();
    ico.setFilename(temporary->fileName());
    const QString error = ico.getFileInfo();
    if (!error.isEmpty())
        return error;
    FWidth = ico.getWidth();
    FHeight = ico.getHeight();
    FAlphaEnabled = ico.isAlphaEnabled();
    FTransparentColor = ico.transparentColor();
    FColorBitDepth = 8;
    // Frames are steps, not icons: two icons shown in the order 0, 1, 0 make three frames.
    FNumberOfFrames = steps;
    return QString();
}

QString TAnimationFileAccessorAni::loadAnimation(TFramePlanes &framePlanes)
{
    QByteArray data;
    // The file is parsed again even after getFileInfo, so that the offsets and tables belong to
    // the bytes held here.
    QString error = readFile(FFilename, data);
    if (!error.isEmpty())
        return error;
    error = checkFrameRange(FNumberOfFrames, framePlanes.getFrameCount());
    if (!error.isEmpty())
        return error;
    const int32_t n = FNumberOfFrames;
    if (FProject) {
        // One rate unit is 16 ms; the project keeps 16-bit delays.
        const auto delayOf = [](uint32_t rate) {
            // The product is formed in 64 bits and capped: rate 4095 gives 65520, while 5000 would
            // give 80000 and becomes 65535.
            return uint16_t(std::min<uint64_t>(uint64_t(rate) * 16, std::numeric_limits<uint16_t>::max()));
        };
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t f = FFirstFrame + i;
            if (f >= maxFrameNumberExclusive)
                break;
            // Rates are indexed by step, delays by project frame. With FFirstFrame = 10, the first
            // step's FRates[0] goes to delays[11]. Without a rate chunk, every frame gets the
            // header's single rate.
            FProject->delays[size_t(f)] = FrateOfs != 0 ? delayOf(uint32_t(FRates[size_t(i - 1)])) : delayOf(Fanih.jifRate);
        }
    }
    const int32_t id = aniProgressId();
    postProgress(id, 1);
    std::unique_ptr<QTemporaryFile> temporary = makeTemporaryIcon();
    if (!temporary) {
        postProgress(id, -1);
        return text("STRING_CONST.0037");
    }
    // From here on errors are stored and end the loop instead of returning, so that the progress
    // is closed in one place.
    for (int32_t i = 1; i <= n && error.isEmpty(); ++i) {
        // Several steps may name the same icon, which is then decoded anew for each. The index
        // needs no check, as readFile has refused sequences that point outside the icon list.
        const int32_t icon = FSeq[size_t(i - 1)];
        const qsizetype at = FIconOfs[size_t(icon)];
        if (at + 4 > data.size()) {
            error = text("STRING_CONST.0037");
            break;
        }
        const uint32_t iconSize = le32(data, at);
        if (at + 4 + qsizetype(iconSize) > data.size() ||
            !writeWhole(temporary->fileName(), data.mid(at + 4, qsizetype(iconSize)))) {
            error = text("STRING_CONST.0037");
            break;
        }
        TImageFileAccessorIco ico;
        ico.reset();
        ico.setFilename(temporary->fileName());
        // Every frame has the first icon's size; another one cannot go into the frames.
        if (!ico.getFileInfo().isEmpty() || ico.getWidth() != FWidth || ico.getHeight() != FHeight) {
            error = text("STRING_CONST.0037");
            break;
        }
        // Pictures that need reducing get up to 256 dithered colours, without a prescribed colour
        // table.
        ico.setQuantizeColorCount(256);
        ico.setQuantizeDither(true);
        ico.setQuantizeUseColorTable(false);
        ico.setProject(FProject);
        TFrame *color = frameAt(framePlanes, fctIndexedColor, FFirstFrame + i);
        TFrame *alpha = frameAt(framePlanes, fctAlpha, FFirstFrame + i);
        if (!color && alpha) {
            color = alpha;
            alpha = nullptr;
        }
        if (!ico.loadImage(color, alpha).isEmpty()) {
            error = text("STRING_CONST.0037");
            break;
        }
        // The hot spot and transparent colour come from the first step's icon, once it has been
        // loaded. A negative hot spot coordinate leaves both project settings unchanged.
        if (i == 1 && FProject) {
            if (TProjectSettings *settings = FProject->projectSettings()) {
                if (ico.hotX >= 0 && ico.hotY >= 0) {
                    settings->setCursorHotSpotX(ico.hotX);
                    settings->setCursorHotSpotY(ico.hotY);
                }
            }
            FTransparentColor = ico.transparentColor();
        }
        postProgress(id, int32_t(int64_t(i) * 100 / std::max(n, 1)));
    }
    postProgress(id, -1);
    return error;
}
