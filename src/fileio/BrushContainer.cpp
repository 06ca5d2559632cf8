/*
 * Keeps a list of brushes with thumbnails and stores it as a chunk file, in which a one-frame
 * brush is a PNG picture and a longer one an FLC animation, with an alpha chunk after it when the
 * brush has an alpha plane. Saving writes every slot into a temporary file that then takes the
 * target's place; loading fills a second container whose entries are taken over at the end.
 * Entries hold pointers to the settings and background colour of their container, so they must be
 * redirected when they change owner. A separate event handler keeps copies of brushes so that a
 * changed pen tip can be brought back. The application-wide objects exist between
 * initializeBrushContainer and finalizeBrushContainer.
 */
#include "fileio/BrushContainer.h"

#include "core/AppEvents.h"
#include "core/ChunkFile.h"
#include "core/Folders.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/SaveFile.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/FileBasedChunks.h"
#include "fileio/ImageFileAccessorPng.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Null before initializeBrushContainer and after finalizeBrushContainer, so globalBrushContainer
// can return null at those times.
std::unique_ptr<TBrushContainer> globalContainer;
TBrushProcessingStorage *processingStorage = nullptr; // owned by the event queue once registered
std::unique_ptr<TBrushProcessingStorage> unregisteredStorage; // when there is no queue
// One id shared by the loads and saves of all containers; it stays 0 until
// initializeBrushContainer asks for a new one.
int32_t progressId = 0;
// A negative value means no override; 0 is a real limit that refuses every slot.
int64_t memoryLimitOverride = -1;

QString fileLoadErrorText()
{
    return getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.fileLoad"));
}

QString brushSizeErrorText()
{
    return getTextValue(QStringLiteral("STRING_CONST.01DD"));
}

// Low byte first whatever the machine's own order, and the bits above 16 are dropped. 300 is
// 0x012C and is stored as 2C 01, which getU16 reads back as 0x2C + 0x01 * 256 = 300.
void putU16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putI32(uint8_t *p, int32_t v)
{
    // Shifting the unsigned value keeps the two's complement bits of negative offsets: -2 becomes
    // FE FF FF FF, and getI32 turns that into -2 again.
    const auto u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

uint16_t getU16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

int32_t getI32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // shifted by 24 would not fit.
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// The memory a slot may take: what the system has left, or the lowered figure of a test.
int64_t memoryLimit()
{
    return memoryLimitOverride >= 0 ? memoryLimitOverride : getAvailableMemory();
}

// Reports the end of the progress job on every way out.
class TProgressJob {
public:
    TProgressJob() { postProgress(progressId, 1); }
    ~TProgressJob() { postProgress(progressId, -1); }
    TProgressJob(const TProgressJob &) = delete;
    TProgressJob &operator=(const TProgressJob &) = delete;
};

// Removes the working files of a slot however it ends.
class TTempFiles {
public:
    void add(const QString &name) { names.push_back(name); }
    ~TTempFiles()
    {
        // Removing a name that has no file merely fails, so names may be added before their file
        // is written, and more than once, as the save loop does for each slot.
        for (const QString &name : names)
            QFile::remove(name);
    }

private:
    std::vector<QString> names;
};

bool validBrushType(uint8_t value)
{
    // Relies on BtPicture being the highest brush type; a type added after it would be refused on
    // loading until this test is changed. validHandleType depends on bhtBottomLeft in the same
    // way.
    return value <= BtPicture;
}

bool validHandleType(uint8_t value)
{
    return value <= bhtBottomLeft;
}

// The settings of a loaded slot; the defaults are those of the older slot chunks.
struct TSlotHeader {
    // Kept as a raw byte, as is handleType, because it comes from the file; finishSlot checks the
    // range before it casts to the enum.
    uint8_t brushType = BtPicture;
    uint8_t transparentColor = 0;
    int32_t width = 0;
    // Frames count from 1.
    int32_t currentFrame = 1;
    uint8_t handleType = bhtCenter;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

// Reads the slots of a brush-container file into a fresh container.
class TBrushContainerReader {
public:
    TBrushContainerReader(TChunkFileReader &reader, TFileBasedChunkReader &chunk, TBrushContainer &target,
                          const QString &tempFolder)
        : reader(reader), chunk(chunk), target(target), tempFolder(tempFolder)
    {
    }

    // Captures the next chunk when one follows; hasChunk tells.
    QString next()
    {
        // Cleared first, so hasChunk is false both at the end of the file, where the text is
        // empty, and after a failure, where it is not. The main loop tells the two apart by the
        // text.
        hasChunk = false;
        if (reader.getCurrentPosition() >= reader.getFileSize())
            return QString();
        const TChunkFileError error = chunk.initialize(&reader);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        hasChunk = true;
        return QString();
    }

    // Passes over a chunk of an unknown name by its recorded length, so a file with additional
    // kinds of chunk can still be loaded.
    QString skip()
    {
        const TChunkFileError error = reader.setCurrentPosition(chunk.getPosition() + chunk.getLength());
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        return next();
    }

    // Loads a one-frame slot: header, colour picture into a work file, optional alpha chunk into
    // its sibling file, then both through the PNG accessor into the working brush. On success the
    // chunk after the slot is already captured, so the main loop must not call next itself.
    QString readImageSlot(bool old)
    {
        uint8_t header[14] = {};
        // The older header ends after the transparent colour; the newer one adds a handle type
        // byte and two 32-bit offsets, 5 + 1 + 4 + 4 = 14. For an old slot the handle keeps the
        // defaults of TSlotHeader. These positions must match those written by saveToFile.
        const int32_t headerSize = old ? 5 : 14;
        TChunkFileError error = chunk.getData(header, headerSize);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        TSlotHeader slot;
        slot.width = getU16(header + 1);
        slot.brushType = header[3];
        slot.transparentColor = header[4];
        if (!old) {
            slot.handleType = header[5];
            slot.offsetX = getI32(header + 6);
            slot.offsetY = getI32(header + 10);
        }
        const QString colorFile = tempFolder + QStringLiteral("~bcimg.tmp");
        // Declared before the accessor, so the files are removed after the accessor has been
        // destroyed.
        TTempFiles temp;
        temp.add(colorFile);
        // The header has been taken out of the chunk by now; what is left is the picture file
        // itself.
        error = chunk.store(colorFile);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        TImageFileAccessorPng accessor;
        accessor.setFilename(colorFile);
        // The accessor derives the alpha file's name from the colour file's, so the alpha data has
        // to be stored under exactly this name for loadImage to find it.
        const QString alphaFile = accessor.getPlaneFilename(fctAlpha, QString());
        temp.add(alphaFile);
        // No alpha plane of an earlier slot may be taken over.
        QFile::remove(alphaFile);
        // Must come before getFileInfo, so that the alpha file is already beside the colour file
        // when the accessor examines the picture.
        QString result = readAlphaChunk("BCIA", alphaFile);
        if (!result.isEmpty())
            return result;

        result = accessor.getFileInfo();
        if (!result.isEmpty())
            return result;
        // The picture's own header decides the size; a slot whose width disagrees is damaged.
        if (accessor.getWidth() != slot.width)
            return fileLoadErrorText();
        const bool alpha = accessor.isAlphaEnabled();
        if (alpha && QFile::exists(alphaFile)) {
            TImageFileAccessorPng alphaAccessor;
            result = alphaAccessor.getFileInfo(alphaFile);
            if (!result.isEmpty())
                return result;
            // A 32 x 32 picture with a 32 x 16 alpha plane, for example, is refused here, before
            // the brush is sized or a pixel is loaded.
            if (alphaAccessor.getWidth() != accessor.getWidth() || alphaAccessor.getHeight() != accessor.getHeight())
                return fileLoadErrorText();
        }
        result = sizeBrush(accessor.getWidth(), accessor.getHeight(), 1, alpha);
        if (!result.isEmpty())
            return result;
        TFrame *colorFrame = brush.getFrame(fctIndexedColor, 1);
        TFrame *alphaFrame = alpha ? brush.getFrame(fctAlpha, 1) : nullptr;
        // Without alpha the second frame is null and just the colour plane is filled.
        result = accessor.loadImage(colorFrame, alphaFrame);
        if (!result.isEmpty())
            return result;
        if (!framesKeptSize())
            return fileLoadErrorText();
        return finishSlot(slot);
    }

    // The animated counterpart of readImageSlot, with the same order of steps and the same rule
    // that the following chunk is captured on success. The three names stand for three header
    // lengths.
    QString readAnimatedSlot(const QByteArray &name)
    {
        uint8_t header[18] = {};
        // The header length has to fit the chunk's name exactly, since store below takes what
        // follows as the animation file. The 18 bytes of BCA3 are the 9 of BCA2 plus a handle type
        // byte and two 32-bit offsets.
        const int32_t headerSize = name == "BCAN" ? 7 : name == "BCA2" ? 9 : 18;
        TChunkFileError error = chunk.getData(header, headerSize);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        TSlotHeader slot;
        slot.brushType = header[3];
        slot.transparentColor = header[4];
        // The two other forms keep the defaults: first frame, centred handle, no offset.
        if (name == "BCA3") {
            slot.currentFrame = getU16(header + 7);
            slot.handleType = header[9];
            slot.offsetX = getI32(header + 10);
            slot.offsetY = getI32(header + 14);
        }
        const QString colorFile = tempFolder + QStringLiteral("~bcanim.tmp");
        TTempFiles temp;
        temp.add(colorFile);
        error = chunk.store(colorFile);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        TAnimationFileAccessorFlc accessor;
        accessor.setFilename(colorFile);
        const QString alphaFile = accessor.getPlaneFilename(fctAlpha, QString());
        temp.add(alphaFile);
        // The work file names are the same for each animated slot, so a leftover alpha file would
        // otherwise be taken for part of this one.
        QFile::remove(alphaFile);
        QString result = readAlphaChunk("BCAA", alphaFile);
        if (!result.isEmpty())
            return result;

        result = accessor.getFileInfo();
        if (!result.isEmpty())
            return result;
        const bool alpha = accessor.isAlphaEnabled();
        if (alpha) {
            TAnimationFileAccessorFlc alphaAccessor;
            result = alphaAccessor.getFileInfo(alphaFile);
            if (!result.isEmpty())
                return result;
            // The frame counts must agree as well as the sizes, because colour and alpha are
            // loaded as planes of the same frames.
            if (alphaAccessor.getWidth() != accessor.getWidth() || alphaAccessor.getHeight() != accessor.getHeight() ||
                alphaAccessor.numberOfFrames() != accessor.numberOfFrames())
                return fileLoadErrorText();
        }
        // The size and frame count come from the animation file itself, not from the slot header.
        result = sizeBrush(accessor.getWidth(), accessor.getHeight(), accessor.numberOfFrames(), alpha);
        if (!result.isEmpty())
            return result;
        result = accessor.loadAnimation(*brush.framePlanes());
        if (!result.isEmpty())
            return result;
        if (!framesKeptSize())
            return fileLoadErrorText();
        return finishSlot(slot);
    }

    bool hasChunk = false;

private:
    // When the captured chunk is the alpha chunk, its data goes to alphaFile and the chunk after
    // it is captured; otherwise the captured chunk stays for the main loop.
    QString readAlphaChunk(const char *alphaName, const QString &alphaFile)
    {
        QString result = next();
        // Three cases end here with the captured chunk untouched: an error, the end of the file,
        // and a chunk of another name, which is then the next slot. The last two are normal for a
        // slot without alpha.
        if (!result.isEmpty() || !hasChunk || chunk.getName() != QByteArray(alphaName))
            return result;
        const TChunkFileError error = chunk.store(alphaFile);
        if (error.code != ECF_NONE)
            return chunkFileErrorToText(error);
        return next();
    }

    // The working brush sized for the slot, after the checks of size, frame count and memory.
    QString sizeBrush(int32_t width, int32_t height, int32_t frames, bool alpha)
    {
        // These limits are tested before the product below is formed and before any memory is
        // asked for, so a damaged file cannot request a huge brush.
        if (width < 1 || height < 1 || width > TBitmapBrush::maxBrushSize || height > TBitmapBrush::maxBrushSize ||
            frames < 1 || frames > TBitmapBrush::maxFrameCount)
            return brushSizeErrorText();
        // The working brush, the slot's copy and its thumbnail; every plane one byte a pixel.
        const int64_t bytes = int64_t(width) * height * frames * (alpha ? 2 : 1) * 2;
        if (bytes > memoryLimit())
            return brushSizeErrorText();
        TPlaneTypeSet planes{fctIndexedColor};
        if (alpha)
            planes.include(fctAlpha);
        try {
            // The size is read back as well, so a brush that ended up with other dimensions than
            // asked for counts as a failure.
            if (!brush.resize(width, height, frames, planes) || brush.width() != width || brush.height() != height ||
                brush.getFrameCount() != frames)
                return brushSizeErrorText();
        } catch (const std::exception &) {
            return brushSizeErrorText();
        }
        // Remembered for framesKeptSize, which runs after the accessor has filled the planes.
        expectedWidth = width;
        expectedHeight = height;
        return QString();
    }

    // A reader that resized a frame to a size of its own would leave planes that disagree.
    bool framesKeptSize() const
    {
        const TFramePlanes *planes = brush.framePlanes();
        for (int32_t i = 1; i <= planes->getFrameCount(); ++i) {
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
                // A plane the brush does not have, or a frame that is null, is passed over and
                // does not count as a mismatch.
                const TFrame *frame = planes->contains(type) ? planes->getFrame(type, i) : nullptr;
                if (frame && (frame->width() != expectedWidth || frame->height() != expectedHeight))
                    return false;
            }
        }
        return true;
    }

    // Gives the loaded brush its settings and hands it to the container, which clones it. The
    // working brush is reused for the next slot, so every setting is assigned here; one left out
    // would carry over from the slot before.
    QString finishSlot(const TSlotHeader &slot)
    {
        if (!validBrushType(slot.brushType) || !validHandleType(slot.handleType))
            return fileLoadErrorText();
        brush.setBrushType(TBrushType(slot.brushType));
        brush.setTransparentColor(slot.transparentColor);
        brush.handle.handleType = TBrushHandleType(slot.handleType);
        brush.handle.customCenterOffset = TPoint(slot.offsetX, slot.offsetY);
        // An index outside the brush is pulled to the nearest frame instead of failing the load:
        // with 8 frames, 0 becomes 1 and 12 becomes 8. sizeBrush has made sure that there is at
        // least one frame.
        brush.setCurrentFrameIndex(std::clamp(slot.currentFrame, 1, brush.getFrameCount()));
        if (!target.addEntry(brush))
            return getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory"));
        return QString();
    }

    TChunkFileReader &reader;
    TFileBasedChunkReader &chunk;
    TBrushContainer &target;
    QString tempFolder;
    TBitmapBrush brush;
    int32_t expectedWidth = 0;
    int32_t expectedHeight = 0;
};

// Draws the brush's current frame scaled into the middle of the thumbnail (see updateThumbnail).
void drawThumbnail(TScreenBitmap &thumbnail, TBitmapBrush &brush, const TBrushContainerPreferences &settings,
                   uint32_t projectBackgroundColor)
{
    const int32_t tw = thumbnail.getWidth();
    const int32_t th = thumbnail.getHeight();
    TFrame *colorFrame = brush.getCurrentFrame(fctIndexedColor);
    TFrame *alphaFrame = brush.isAlphaEnabled() ? brush.getCurrentFrame(fctAlpha) : nullptr;
    if (tw <= 0 || th <= 0 || !colorFrame || colorFrame->width() <= 0 || colorFrame->height() <= 0)
        return;
    const int32_t fw = colorFrame->width();
    const int32_t fh = colorFrame->height();
    // The smaller ratio fits the whole brush and keeps its proportions. A 128 x 32 brush in a 64 x
    // 64 thumbnail gets min(0.5, 2) = 0.5, so it is drawn 64 x 16 at x = 0, y = 24.
    double scale = std::min(double(tw) / fw, double(th) / fh);
    // Without autoZoom small brushes keep their own size: 16 x 16 in a 64 x 64 thumbnail stays as
    // it is instead of growing by 4.
    if (!settings.autoZoom && scale > 1)
        scale = 1;
    // A very long, thin brush would round to nothing: 1000 x 1 in 64 x 64 has a scale of 0.064 and
    // a height of 0, which is raised to 1.
    const int32_t w = std::max(int32_t(fw * scale), 1);
    const int32_t h = std::max(int32_t(fh * scale), 1);
    const int32_t x = (tw - w) / 2;
    const int32_t y = (th - h) / 2;

    TIndexedBitmapAlphaTransparency source;
    // The source is given a pointer to this table, so the table has to stay in scope until the
    // pixels have been copied below.
    TByteArray8 alphaTable{};
    if (alphaFrame && alphaFrame->width() == fw && alphaFrame->height() == fh) {
        const TByteArray8 &grey = *alphaFrame->getGrayScalePalette();
        alphaTable = grey;
        source.setDataSource(colorFrame->Picture.Address(), alphaFrame->Picture.Address(), fw, fh,
                             colorFrame->getRgbTablePtr(), &alphaTable);
    } else {
        // Without a usable alpha plane the colour indexes serve as the alpha plane too. The table
        // makes each index opaque except the transparent colour, which therefore vanishes wherever
        // it occurs.
        alphaTable.fill(255);
        alphaTable[brush.transparentColor()] = 0;
        source.setDataSource(colorFrame->Picture.Address(), colorFrame->Picture.Address(), fw, fh,
                             colorFrame->getRgbTablePtr(), &alphaTable);
    }

    // The pattern is prepared here but applied after the brush has been drawn, which is why the
    // thumbnail starts out cleared. The other two backgrounds are filled in beforehand and the
    // brush is blended over them.
    if (settings.backgroundType == bcbtPattern) {
        thumbnail.clear();
        // Colour words carry no alpha; the checkerboard is opaque.
        thumbnail.setTransparencyColor1(
            TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
        thumbnail.setTransparencyColor2(
            TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));
        thumbnail.updateTransparencyPattern();
    } else {
        // The individual colour is converted from BGR, while the project's colour is used as it
        // comes, so it must already be in the pixel's order. The alpha byte is set for both.
        const uint32_t color = settings.backgroundType == bcbtIndividualColor
                                   ? TColorProcessing::BGRToRGB(settings.backgroundColor)
                                   : projectBackgroundColor;
        thumbnail.fill(TPixel::fromDword(color | 0xFF000000u));
    }

    TBaseBitmap scaled;
    if (!scaled.resize(w, h, true))
        return;
    const TRectangle area = TRectangle::fromValues(w, h);
    if (scale < 1) {
        // The factors come from the rounded size rather than from scale. A 100 x 30 brush in 64 x
        // 64 has a scale of 0.64 and a height of 19 (from 19.2), so the vertical factor is 19 /
        // 30.
        scaled.setPixels(area, TPoint(0, 0), source, TPoint(0, 0), double(w) / fw, double(h) / fh, rmBilinear);
    } else {
        // Enlarging goes through an unscaled copy and takes the nearest pixel, so the brush's
        // pixels stay sharp blocks instead of being blurred.
        TBaseBitmap copy;
        if (!copy.resize(fw, fh, true))
            return;
        copy.setPixels(0, 0, fw, fh, source, 0, 0);
        scaled.setPixels(area, TPoint(0, 0), copy, TPoint(0, 0), scale, scale, rmNearestNeighbour);
    }
    thumbnail.combinePixels(x, y, w, h, scaled, 0, 0, 255);
    if (settings.backgroundType == bcbtPattern)
        thumbnail.applyTransparencyPattern(thumbnail.getSizeAsRectangle(), 0, 0);
}

} // namespace

// --- TBrushContainerEntry ------------------------------------------------------------------------

TBrushContainerEntry::TBrushContainerEntry(const TBrushContainerPreferences *settings,
                                           const uint32_t *projectBackgroundColor, bool lastEntry)
    : settings(settings), projectBackgroundColor(projectBackgroundColor), thumbnail(std::make_unique<TScreenBitmap>()),
      FLastEntry(lastEntry)
{
}

TBrushContainerEntry::~TBrushContainerEntry() = default;

// Thumbnails are square, so comparing the width is enough. A hidden entry keeps its old bitmap
// size, and its thumbnail is not redrawn either.
void TBrushContainerEntry::resize(int32_t newSize)
{
    if (FVisible && newSize != thumbnail->getWidth())
        thumbnail->resize(newSize, newSize, true);
}

// An entry without a brush leaves the bitmap as it is; nothing is cleared.
void TBrushContainerEntry::updateThumbnail()
{
    if (!brush || !FVisible)
        return;
    drawThumbnail(*thumbnail, *brush, *settings, *projectBackgroundColor);
}

// The copy is complete before the old brush is let go, so a false result means the entry still
// holds what it had.
bool TBrushContainerEntry::storeBrush(const TBitmapBrush &newBrush)
{
    std::unique_ptr<TBitmapBrush> copy;
    try {
        copy = newBrush.clone();
    } catch (const std::exception &) {
        return false;
    }
    if (!copy)
        return false;
    brush = std::move(copy);
    updateThumbnail();
    return true;
}

bool TBrushContainerEntry::getBrush(TBitmapBrush &target) const
{
    // An empty entry counts as success and leaves target unchanged, so the result alone does not
    // tell whether a brush was there.
    if (!brush)
        return true;
    return target.assign(*brush);
}

// Exchanges the two brushes by way of a clone. The clone is made first, because assign overwrites
// other; when it fails, neither side has changed. An empty entry takes over the copy and leaves
// other as it is.
bool TBrushContainerEntry::swapBrush(TBitmapBrush &other)
{
    std::unique_ptr<TBitmapBrush> copy;
    try {
        copy = other.clone();
    } catch (const std::exception &) {
        return false;
    }
    if (!copy)
        return false;
    if (brush && !other.assign(*brush))
        return false;
    brush = std::move(copy);
    updateThumbnail();
    return true;
}

// --- TBrushContainer -----------------------------------------------------------------------------

TBrushContainer::TBrushContainer()
{
    // Starts with a copy of the preferences; later changes arrive through updateSettings.
    FSettings = preferences.brushContainer;
    clear();
}

TBrushContainer::~TBrushContainer() = default;

void TBrushContainer::setThumbnailSize(int32_t value)
{
    if (value == FThumbnailSize)
        return;
    FThumbnailSize = value;
    for (auto &entry : FBrushEntries) {
        entry->resize(value);
        entry->updateThumbnail();
    }
}

// Leaves a single entry without a brush, so the list is not empty afterwards. saveToFile passes
// over such entries.
void TBrushContainer::clear()
{
    FBrushEntries.clear();
    FBrushEntries.push_back(std::make_unique<TBrushContainerEntry>(&FSettings, &FProjectBackgroundColor, true));
}

// Throws for a bad index instead of returning an error; the methods that call it do so before they
// touch the list.
void TBrushContainer::checkIndex(int32_t index) const
{
    if (index < 0 || index >= getNumberOfEntries())
        throw std::out_of_range("Brush container index out of range: " + std::to_string(index));
}

TBrushContainerEntry *TBrushContainer::getEntry(int32_t index) const
{
    checkIndex(index);
    return FBrushEntries[size_t(index)].get();
}

std::unique_ptr<TBrushContainerEntry> TBrushContainer::newEntry(const TBitmapBrush &brush)
{
    auto entry = std::make_unique<TBrushContainerEntry>(&FSettings, &FProjectBackgroundColor, false);
    // Sized before the brush is stored, because storing draws the thumbnail at the size the bitmap
    // has at that moment.
    entry->resize(FThumbnailSize);
    if (!entry->storeBrush(brush))
        return nullptr;
    return entry;
}

// Appends a copy of the brush; null means that the copy failed and the list is unchanged. The
// entries are held by pointer, so the result stays valid when the vector grows, until the entry is
// removed or the list is replaced.
TBrushContainerEntry *TBrushContainer::addEntry(const TBitmapBrush &brush)
{
    auto entry = newEntry(brush);
    if (!entry)
        return nullptr;
    FBrushEntries.push_back(std::move(entry));
    FUnsavedChanges = true;
    return FBrushEntries.back().get();
}

TBrushContainerEntry *TBrushContainer::insertBrush(int32_t entryIdx, const TBitmapBrush &brush)
{
    // Here an index equal to the number of entries is allowed and means appending, which
    // checkIndex would refuse.
    if (entryIdx < 0 || entryIdx > getNumberOfEntries())
        throw std::out_of_range("Brush container index out of range: " + std::to_string(entryIdx));
    auto entry = newEntry(brush);
    if (!entry)
        return nullptr;
    auto it = FBrushEntries.insert(FBrushEntries.begin() + entryIdx, std::move(entry));
    FUnsavedChanges = true;
    return it->get();
}

void TBrushContainer::removeEntry(int32_t index)
{
    checkIndex(index);
    FBrushEntries.erase(FBrushEntries.begin() + index);
    FUnsavedChanges = true;
}

bool TBrushContainer::storeBrush(int32_t entryIdx, const TBitmapBrush &brush)
{
    checkIndex(entryIdx);
    if (!FBrushEntries[size_t(entryIdx)]->storeBrush(brush))
        return false;
    FUnsavedChanges = true;
    return true;
}

bool TBrushContainer::swapBrush(int32_t entryIdx, TBitmapBrush &brush)
{
    checkIndex(entryIdx);
    TBrushContainerEntry &entry = *FBrushEntries[size_t(entryIdx)];
    if (!entry.swapBrush(brush))
        return false;
    FUnsavedChanges = true;
    entry.updateThumbnail();
    return true;
}

bool TBrushContainer::getBrush(int32_t entryIdx, TBitmapBrush &brush) const
{
    checkIndex(entryIdx);
    return FBrushEntries[size_t(entryIdx)]->getBrush(brush);
}

// destIdx is the position in the finished list, since the insertion follows the removal: with A B
// C D, moving 0 to 2 gives B C D, then B C A D. Bad or equal indexes are ignored, unlike in the
// methods that throw.
void TBrushContainer::moveBrush(int32_t sourceIdx, int32_t destIdx)
{
    const int32_t count = getNumberOfEntries();
    if (sourceIdx < 0 || sourceIdx >= count || destIdx < 0 || destIdx >= count || sourceIdx == destIdx)
        return;
    auto entry = std::move(FBrushEntries[size_t(sourceIdx)]);
    FBrushEntries.erase(FBrushEntries.begin() + sourceIdx);
    FBrushEntries.insert(FBrushEntries.begin() + destIdx, std::move(entry));
}

void TBrushContainer::copyBrush(int32_t sourceIdx, int32_t destIdx)
{
    checkIndex(sourceIdx);
    TBrushContainerEntry &source = *FBrushEntries[size_t(sourceIdx)];
    // The empty slot has nothing to copy.
    if (!source.brush)
        return;
    // The source may be replaced by the store below; it works on its own copy.
    const std::unique_ptr<TBitmapBrush> brush = source.brush->clone();
    if (!brush)
        return;
    if (destIdx < getNumberOfEntries() - 1)
        storeBrush(destIdx, *brush);
    else
        addEntry(*brush);
}

// Compares addresses, not contents; -1 when the entry is not in this container.
int32_t TBrushContainer::indexOf(const TBrushContainerEntry *entry) const
{
    for (size_t i = 0; i < FBrushEntries.size(); ++i) {
        if (FBrushEntries[i].get() == entry)
            return int32_t(i);
    }
    return -1;
}

void TBrushContainer::updateThumbnails()
{
    for (auto &entry : FBrushEntries)
        entry->updateThumbnail();
}

// Stores the values and tells whether anything differed. Nothing is redrawn here: after true the
// caller has to call updateThumbnails, and a new thumbnail size takes effect through
// setThumbnailSize.
bool TBrushContainer::updateSettings(const TBrushContainerPreferences &settings, uint32_t projectBackgroundColor)
{
    const bool same = settings.backgroundColor == FSettings.backgroundColor &&
                      settings.backgroundType == FSettings.backgroundType &&
                      settings.autoZoom == FSettings.autoZoom && settings.sizeMode == FSettings.sizeMode &&
                      settings.thumbnailSize == FSettings.thumbnailSize;
    if (same && projectBackgroundColor == FProjectBackgroundColor)
        return false;
    FSettings = settings;
    FProjectBackgroundColor = projectBackgroundColor;
    return true;
}

QString TBrushContainer::saveToFile(const QString &filename)
{
    TProgressJob progress;
    const QString tempFolder = getTempFolder();
    if (tempFolder.isEmpty())
        return chunkFileErrorToText(TChunkFileError{ECF_COULD_NOT_OPEN_FILE, QDir::tempPath()});

    // The new file goes beside the target under a name of its own and replaces it only when
    // complete, so a failed save leaves the old file as it was. A link is saved through.
    const QString targetName = saveTargetFileName(filename);
    const QFileInfo targetInfo(targetName);
    QString tempName;
    {
        // Kept in the target's own folder, so replacing the target does not have to cross file
        // systems. Qt fills in the XXXXXX to get an unused name.
        QTemporaryFile reserve(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                               QStringLiteral(".XXXXXX"));
        // The block around the object closes the file, and without automatic removal the name
        // stays reserved for the creator that opens it next. From there on cleanup removes it if
        // the save ends early.
        reserve.setAutoRemove(false);
        if (!reserve.open())
            return chunkFileErrorToText(TChunkFileError{ECF_COULD_NOT_OPEN_FILE, filename});
        tempName = reserve.fileName();
    }
    TTempFiles cleanup;
    cleanup.add(tempName);

    TChunkFileCreator creator;
    TChunkFileError error = creator.openFile(tempName);
    // The error names the file the user chose, not the temporary one.
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(TChunkFileError{error.code, filename});

    // The leading chunk marks the file type. loadFromFile requires its name and at least these
    // four bytes but ignores their value.
    const uint8_t zero[4] = {};
    TMemoryBasedChunkCreator brcn;
    brcn.setDataPointer(zero, 4);
    error = creator.writeChunk("BRCN", brcn);
    QString result = chunkFileErrorToText(error);

    const QString imageFile = tempFolder + QStringLiteral("~bcimg.tmp");
    const QString animFile = tempFolder + QStringLiteral("~bcanim.tmp");
    TTempFiles workFiles;
    const int32_t count = getNumberOfEntries();
    for (int32_t i = 0; i < count && result.isEmpty(); ++i) {
        TBitmapBrush *brush = FBrushEntries[size_t(i)]->brush.get();
        // Empty entries are not written, so the slots after them move up when the file is loaded
        // again.
        if (!brush || brush->getFrameCount() < 1)
            continue;
        const bool alpha = brush->isAlphaEnabled();
        QString colorFile;
        QString alphaFile;
        std::vector<uint8_t> header;
        QByteArray slotName;
        QByteArray alphaName;
        if (brush->getFrameCount() == 1) {
            TImageFileAccessorPng accessor;
            accessor.setFilename(imageFile);
            colorFile = accessor.getPlaneFilename(fctIndexedColor, QString());
            alphaFile = accessor.getPlaneFilename(fctAlpha, QString());
            workFiles.add(colorFile);
            workFiles.add(alphaFile);
            result = accessor.writeImage(brush->getFrame(fctIndexedColor, 1),
                                         alpha ? brush->getFrame(fctAlpha, 1) : nullptr, QString());
            // The layout read by readImageSlot: 0 slot number, 1-2 width, 3 brush type, 4
            // transparent colour, 5 handle type, 6-9 and 10-13 the offsets. The slot number keeps
            // just its low byte, and the reader goes by the order in the file instead.
            header.assign(14, 0);
            header[0] = uint8_t(i);
            putU16(&header[1], uint32_t(brush->width()));
            header[3] = uint8_t(brush->brushType());
            header[4] = brush->transparentColor();
            header[5] = uint8_t(brush->handle.handleType);
            putI32(&header[6], brush->handle.customCenterOffset.x);
            putI32(&header[10], brush->handle.customCenterOffset.y);
            slotName = "BCI2";
            alphaName = "BCIA";
        } else {
            TAnimationFileAccessorFlc accessor;
            accessor.setFilename(animFile);
            colorFile = accessor.getPlaneFilename(fctIndexedColor, QString());
            alphaFile = accessor.getPlaneFilename(fctAlpha, QString());
            workFiles.add(colorFile);
            workFiles.add(alphaFile);
            result = accessor.writeAnimation(*brush->framePlanes(), QString());
            // The layout read by readAnimatedSlot: 0-4 as for a picture, 5-6 frame count, 7-8
            // current frame, 9 handle type, 10-13 and 14-17 the offsets.
            header.assign(18, 0);
            header[0] = uint8_t(i);
            putU16(&header[1], uint32_t(brush->width()));
            header[3] = uint8_t(brush->brushType());
            header[4] = brush->transparentColor();
            putU16(&header[5], uint32_t(brush->getFrameCount()));
            putU16(&header[7], uint32_t(brush->currentFrameIndex()));
            header[9] = uint8_t(brush->handle.handleType);
            putI32(&header[10], brush->handle.customCenterOffset.x);
            putI32(&header[14], brush->handle.customCenterOffset.y);
            slotName = "BCA3";
            alphaName = "BCAA";
        }
        if (!result.isEmpty())
            break;
        TFileBasedChunkCreator slotChunk;
        slotChunk.setHeaderDataPointer(header.data(), int32_t(header.size()));
        slotChunk.setFile(colorFile);
        error = creator.writeChunk(slotName, slotChunk);
        // The brush decides about the alpha chunk, not the existence of the file: an earlier slot
        // may have left one under the same name. The chunk must directly follow its colour chunk,
        // because readAlphaChunk looks nowhere else.
        if (error.code == ECF_NONE && alpha) {
            TFileBasedChunkCreator alphaChunk;
            alphaChunk.setFile(alphaFile);
            error = creator.writeChunk(alphaName, alphaChunk);
        }
        result = chunkFileErrorToText(error);
        postProgress(progressId, runningProgressValue(int64_t(i) + 1, count));
    }

    // Closed after a failure too, and before the file replaces the target. An error from the slots
    // takes precedence over one from closing.
    error = creator.closeFile();
    if (result.isEmpty())
        result = chunkFileErrorToText(error);
    if (!result.isEmpty())
        return result;
    // The reserved name was made private; the file gets the old file's permissions (or those a
    // newly created file gets) and is on the disk before it replaces the target in one step.
    if (!replaceFileWith(tempName, targetName))
        return chunkFileErrorToText(TChunkFileError{ECF_COULD_NOT_WRITE_FILE, filename});
    // Reached after the target has been replaced, so a failed save keeps the former name and the
    // unsaved mark.
    FLatestFilename = filename;
    FUnsavedChanges = false;
    return QString();
}

// Replaces the contents with those of the file. Until the whole file has been read, nothing in
// this container changes, so after an error text it is as it was before.
QString TBrushContainer::loadFromFile(const QString &filename)
{
    TProgressJob progress;
    const QString tempFolder = getTempFolder();
    if (tempFolder.isEmpty())
        return chunkFileErrorToText(TChunkFileError{ECF_COULD_NOT_OPEN_FILE, QDir::tempPath()});

    TChunkFileReader reader;
    TChunkFileError error = reader.openFile(filename);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    TChunkReader first;
    error = first.initialize(&reader);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    // The name of the first chunk identifies the file type; anything else is refused before a slot
    // is read.
    if (first.getName() != "BRCN")
        return fileLoadErrorText();
    uint8_t ignored[4] = {};
    error = first.getData(ignored, 4);
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);
    // The data after the four bytes (a longer "BRCN" of a later version) is not ours to read.
    error = reader.setCurrentPosition(first.getPosition() + first.getLength());
    if (error.code != ECF_NONE)
        return chunkFileErrorToText(error);

    // The slots go into a container of their own and replace ours only when the file was read
    // to its end (or to the slot limit).
    TBrushContainer fresh;
    // Copied beforehand, so the thumbnails drawn while the slots are added already have our
    // settings, background and size.
    fresh.FSettings = FSettings;
    fresh.FProjectBackgroundColor = FProjectBackgroundColor;
    fresh.FThumbnailSize = FThumbnailSize;

    TFileBasedChunkReader chunk;
    QString result;
    {
        TBrushContainerReader slotReader(reader, chunk, fresh, tempFolder);
        result = slotReader.next();
        while (result.isEmpty() && slotReader.hasChunk) {
            // Reaching the limit is not an error: result stays empty, the slots read so far are
            // kept and the remaining ones are left out.
            if (fresh.getNumberOfEntries() >= maxEntries)
                break;
            const QByteArray name = chunk.getName();
            if (name == "BCIM" || name == "BCI2")
                result = slotReader.readImageSlot(name == "BCIM");
            else if (name == "BCAN" || name == "BCA2" || name == "BCA3")
                result = slotReader.readAnimatedSlot(name);
            else
                result = slotReader.skip();
            // Progress goes by the position in the file, as the number of slots is not known in
            // advance.
            postProgress(progressId, runningProgressValue(reader.getCurrentPosition(), reader.getFileSize()));
        }
    }
    reader.closeFile();
    if (!result.isEmpty())
        return result;

    FBrushEntries = std::move(fresh.FBrushEntries);
    for (auto &entry : FBrushEntries) {
        // The entries still point into fresh, which is destroyed on return; without this the next
        // thumbnail update would read freed memory.
        entry->settings = &FSettings;
        entry->projectBackgroundColor = &FProjectBackgroundColor;
    }
    fresh.clear();
    FLatestFilename = filename;
    FUnsavedChanges = false;
    return QString();
}

// saveToFile records the backup as the container's own file and clears the unsaved mark, so both
// are put back, whether it succeeded or not.
QString TBrushContainer::saveBackupToFile(const QString &filename)
{
    const QString ownFilename = FLatestFilename;
    const bool unsaved = FUnsavedChanges;
    const QString error = saveToFile(filename);
    FLatestFilename = ownFilename;
    FUnsavedChanges = unsaved;
    return error;
}

QString TBrushContainer::loadBackupFromFile(const QString &filename, const QString &ownFilename)
{
    const QString error = loadFromFile(filename);
    if (error.isEmpty()) {
        // The container belongs to its original file again, not to the backup, and counts as
        // unsaved because its contents came from elsewhere. After a failed load both values are
        // still the old ones.
        FLatestFilename = ownFilename;
        FUnsavedChanges = true;
    }
    return error;
}

void TBrushContainer::setMemoryLimitForTesting(int64_t bytes)
{
    // A negative value returns to the memory the system reports.
    memoryLimitOverride = bytes;
}

// --- TBrushProcessingStorage ---------------------------------------------------------------------

TBrushProcessingStorage::TBrushProcessingStorage() = default;
TBrushProcessingStorage::~TBrushProcessingStorage() = default;

// Must name the same event types as process; one missing here would not be accepted even if
// process had a branch for it.
bool TBrushProcessingStorage::canProcess(TAppEvent &event)
{
    return dynamic_cast<TBrushRedefinitionEvent *>(&event) || dynamic_cast<TBrushPenTipRestoreRequiredEvent *>(&event) ||
           dynamic_cast<TBrushModificationEvent *>(&event);
}

void TBrushProcessingStorage::process(TAppEvent &event)
{
    if (auto *redefinition = dynamic_cast<TBrushRedefinitionEvent *>(&event)) {
        TBitmapBrush *brush = redefinition->brush();
        // Rectangles and ovals are not kept, so FRestoreBrush goes on holding the last brush of
        // another type.
        if (brush && brush->brushType() != BtRectangle && brush->brushType() != BtOval) {
            // A copy that cannot be made keeps the former one.
            if (auto copy = brush->clone())
                FRestoreBrush = std::move(copy);
        }
        // The pen tip copy belonged to the former brush. It is dropped for every redefinition,
        // even one with a null, rectangular or oval brush, so that a later restore cannot bring
        // back an outdated tip.
        FPenTipBrush.reset();
    } else if (auto *restore = dynamic_cast<TBrushPenTipRestoreRequiredEvent *>(&event)) {
        TBitmapBrush *brush = restore->brush();
        if (!brush)
            return;
        // The pen tip copy comes first, for any brush type. Without it, a brush that is neither
        // rectangle nor oval falls back to the last redefined one, and a rectangle or oval stays
        // as it is.
        if (FPenTipBrush)
            brush->assign(*FPenTipBrush);
        else if (brush->brushType() != BtRectangle && brush->brushType() != BtOval)
            getRestoreBrush(*brush);
        // The stored copy has the colour of the time it was made; a text brush is given the
        // current foreground colour instead.
        if (brush->brushType() == BtText && sharedGlobalUIValues)
            brush->setColors(uint8_t(sharedGlobalUIValues->foregroundDrawingColor()), brush->transparentColor());
    } else if (auto *modification = dynamic_cast<TBrushModificationEvent *>(&event)) {
        // Only modifications that ask for it replace the pen tip copy. When no clone results, the
        // former copy remains.
        if (modification->updatePenTipStorage() && modification->brush()) {
            if (auto copy = modification->brush()->clone())
                FPenTipBrush = std::move(copy);
        }
    }
}

// Without a stored brush the argument is left unchanged; otherwise it starts at its first frame,
// whichever frame the copy was showing.
void TBrushProcessingStorage::getRestoreBrush(TBitmapBrush &brush) const
{
    if (!FRestoreBrush)
        return;
    brush.assign(*FRestoreBrush);
    brush.setCurrentFrameIndex(1);
}

// --- application-wide objects ---------------------------------------------------------------------

TBrushContainer *globalBrushContainer()
{
    return globalContainer.get();
}

TBrushProcessingStorage *brushProcessingStorage()
{
    return processingStorage;
}

int32_t brushContainerProgressId()
{
    return progressId;
}

void initializeBrushContainer()
{
    progressId = newProgressId();
    globalContainer = std::make_unique<TBrushContainer>();
    auto storage = std::make_unique<TBrushProcessingStorage>();
    // The plain pointer is taken before ownership moves on, so brushProcessingStorage works the
    // same whether the queue or unregisteredStorage owns the object.
    processingStorage = storage.get();
    if (isAppEventQueueInitialized())
        appEventQueue().addHandler(std::move(storage));
    else
        unregisteredStorage = std::move(storage);
}

void finalizeBrushContainer()
{
    globalContainer.reset();
    // An empty unregisteredStorage means the queue was given the object, so it has to be taken out
    // there. If the queue was set up only after initialization, the object was never registered
    // and is released below.
    if (processingStorage && isAppEventQueueInitialized() && !unregisteredStorage)
        appEventQueue().removeHandler(processingStorage);
    unregisteredStorage.reset();
    processingStorage = nullptr;
}

void registerProjectBrushContainer()
{
    TBrushContainerFactory factory;
    // Ownership passes to the caller as a plain pointer, to be given back through destroy, which
    // uses the matching delete. Through these functions the project can use a container without
    // creating or deleting one itself.
    factory.create = []() -> TBrushContainer * { return std::make_unique<TBrushContainer>().release(); };
    factory.destroy = [](TBrushContainer *container) { delete container; };
    factory.hasUnsavedChanges = [](const TBrushContainer &container) { return container.hasUnsavedChanges(); };
    registerBrushContainerFactory(factory);
}

void unregisterProjectBrushContainer()
{
    // An empty factory takes the place of the registered one, so its functions are no longer set.
    registerBrushContainerFactory(TBrushContainerFactory{});
}
