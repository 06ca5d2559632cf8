#include "tilemap/FrameClipboard.h"

#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/BaseBitmap.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>

const QString TFrameClipboard::mimeType = QStringLiteral("application/x-karvello-frame-data");

namespace {

std::unique_ptr<TFrameClipboard> globalFrameClipboard;

// A copy that could not be made for want of memory leaves the clipboard with what it held before:
// the user is told, so that a later paste is not taken for the copy. Said once: a step that told
// the user already (a cut that could not be recorded) is not told again.
void sayNotCopied(int64_t saidBefore, const char *textKey = "STRING_CONST.000D")
{
    if (failureMessagesShownCount() == saidBefore)
        messageDlg(getTextValue(QString::fromLatin1(textKey)), mtError, TMsgDlgButtons{mbOK});
}

// Null without a GUI application (the clipboard then counts as holding nothing).
QClipboard *systemClipboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

const QMimeData *systemMimeData()
{
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

// Plug-in programs exchange pictures as bitmaps of this type.
const QString bmpMimeType = QStringLiteral("image/bmp");

// The clipboard offers a picture: as image data, or as a bitmap only.
bool hasSystemImage(const QMimeData *mime)
{
    return mime && (mime->hasImage() || mime->hasFormat(bmpMimeType));
}

bool isSizeAccepted(const QSize &size)
{
    return size.isValid() && size.width() > 0 && size.height() > 0 &&
           size.width() <= TFrameClipboard::maxForeignImageSize &&
           size.height() <= TFrameClipboard::maxForeignImageSize;
}

bool isImageSizeAccepted(const QImage &image)
{
    return !image.isNull() && isSizeAccepted(image.size());
}

void postImageSizeError()
{
    if (!isAppEventQueueInitialized())
        return;
    appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(
        nkError,
        getTextValueWithArgs(QStringLiteral("STRING_CONST.clipboard.error.imageSize"),
                             {QString::number(TFrameClipboard::maxForeignImageSize)}),
        10000));
}

// The clipboard's bitmap (a file or a packed bitmap). Its size is checked before it is decoded,
// so that a header claiming a huge picture allocates nothing.
QImage bitmapImage(const QMimeData &mime, bool &sizeRefused)
{
    QByteArray bytes = mime.data(bmpMimeType);
    if (!bytes.startsWith("BM"))
        bytes = TFrameClipboard::bmpFileFromDib(bytes);
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QSize size = reader.size();
    if (size.isValid() && !isSizeAccepted(size)) {
        sizeRefused = true;
        return QImage();
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    // The reader takes every colour-table entry as opaque; the entry an 8-bit bitmap marks as
    // transparent becomes the one transparent entry, which the paste takes as transparent index.
    if (image.format() == QImage::Format_Indexed8) {
        const int32_t marked = TBitmapUtils::markedTransparentIndex(bytes);
        if (marked >= 0 && marked < image.colorCount())
            image.setColor(marked, image.color(marked) & 0x00FFFFFFu);
    }
    // Nor does it take the alpha bytes of a 32-bit bitmap without colour masks.
    if (!image.hasAlphaChannel())
        TBitmapUtils::applyDibAlpha(bytes, image);
    return image;
}

// The system clipboard's image when it can be used; an empty or oversized one is refused (and
// reported when notify is set). Image data wins over a bitmap: another program's image data
// keeps its alpha, which a bitmap of it may have lost.
QImage acceptedSystemImage(bool notify)
{
    const QMimeData *mime = systemMimeData();
    if (!hasSystemImage(mime))
        return QImage();
    QImage image;
    if (mime->hasImage()) {
        image = qvariant_cast<QImage>(mime->imageData());
    } else {
        bool sizeRefused = false;
        image = bitmapImage(*mime, sizeRefused);
        // A bitmap that cannot be read is no picture at all.
        if (image.isNull() && !sizeRefused)
            return QImage();
    }
    if (!isImageSizeAccepted(image)) {
        if (notify)
            postImageSizeError();
        return QImage();
    }
    return image;
}

// The first colour-table entry with alpha 0 marks an indexed image's transparent index.
int32_t indexedTransparentIndex(const QImage &image)
{
    const QList<QRgb> colors = image.colorTable();
    const qsizetype count = std::min<qsizetype>(colors.size(), 256);
    for (qsizetype i = 0; i < count; ++i)
        if (qAlpha(colors[i]) == 0)
            return int32_t(i);
    return -1;
}

bool isIndexedImage(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8;
}

// A true-colour image with an alpha channel, the alpha rules of 32-bit images apply.
bool isAlphaImage(const QImage &image)
{
    return !isIndexedImage(image) && image.hasAlphaChannel();
}

struct TAlphaScan {
    bool someTransparent = false;
    bool someTranslucent = false;
};

TAlphaScan scanAlpha(const QImage &argb)
{
    TAlphaScan scan;
    for (int32_t y = 0; y < argb.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int32_t x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            scan.someTransparent = scan.someTransparent || alpha == 0;
            scan.someTranslucent = scan.someTranslucent || (alpha > 0 && alpha < 255);
        }
        if (scan.someTransparent && scan.someTranslucent)
            break;
    }
    return scan;
}

QImage toStraightArgb(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

bool palettesEqual(const TFrame &a, const TFrame &b)
{
    return std::memcmp(a.getRgbTablePtr()->data(), b.getRgbTablePtr()->data(), sizeof(TRGBTable8)) == 0;
}

// The image into the frames, as the clipboard import defines it (origin within the frame).
bool readImageIntoFrames(const QImage &image, TFrame &colorFrame, TFrame *alphaFrame, int32_t originX,
                         int32_t originY, TColorImportMode colorImportMode, int32_t targetTransparentColor)
{
    TFrame tempColor;
    if (!tempColor.resize(image.width(), image.height()))
        return false;
    std::unique_ptr<TFrame> tempAlpha;
    int32_t imageTransparentIndex = -1;

    if (isIndexedImage(image)) {
        TRGBTable8 palette{};
        const QList<QRgb> colors = image.colorTable();
        const qsizetype count = std::min<qsizetype>(colors.size(), 256);
        for (qsizetype i = 0; i < count; ++i)
            palette[size_t(i)] =
                TRGBTableEntry{uint8_t(qRed(colors[i])), uint8_t(qGreen(colors[i])), uint8_t(qBlue(colors[i])), 0};
        tempColor.setPalette(&palette, fpsBackupCurrent);
        // Pixels an offset image leaves uncovered keep index 0.
        tempColor.fill(0);
        const int32_t left = std::max(0, originX);
        const int32_t right = std::min(tempColor.width(), originX + image.width());
        for (int32_t y = std::max(0, originY); y < std::min(tempColor.height(), originY + image.height()); ++y)
            if (right > left)
                tempColor.setPixels(left, y, image.constScanLine(y - originY) + (left - originX), right - left);
        imageTransparentIndex = indexedTransparentIndex(image);
    } else if (isAlphaImage(image)) {
        const QImage argb = toStraightArgb(image);
        tempAlpha = std::make_unique<TFrame>();
        if (!tempAlpha->resize(image.width(), image.height()))
            tempAlpha.reset();
        TBitmapUtils::bmp2Frame(argb, tempColor, tempAlpha.get(), 255, false, false);
        // Index 0 was freed for the pixels of zero alpha, when there are any; a fully opaque
        // image keeps index 0 as an ordinary colour.
        if (scanAlpha(argb).someTransparent)
            imageTransparentIndex = 0;
    } else {
        TBitmapUtils::bmp2Frame(image, tempColor, nullptr, 255, false, false);
    }

    if (alphaFrame && tempAlpha) {
        tempAlpha->setPalette(alphaFrame->getRgbTablePtr(), fpsBackupCurrent);
        tempAlpha->remapColors(-1);
    }

    if (colorImportMode == cimReplace) {
        if (targetTransparentColor != -1 && targetTransparentColor != imageTransparentIndex)
            tempColor.freeIndex(targetTransparentColor);
        colorFrame.setPalette(tempColor.getRgbTablePtr(), fpsOverrideBackup);
    } else if (targetTransparentColor != -1) {
        bool free;
        if (tempAlpha)
            free = TFramePlanes::findTransparentColorByZeroAlpha(tempColor, *tempAlpha) != targetTransparentColor;
        else
            free = !palettesEqual(tempColor, colorFrame) && targetTransparentColor != tempColor.guessBackgroundColor();
        if (free)
            tempColor.freeIndex(targetTransparentColor);
    }

    tempColor.setPalette(colorFrame.getRgbTablePtr(), fpsBackupCurrent);
    tempColor.remapColors(targetTransparentColor);

    if (!colorFrame.assign(tempColor))
        return false;
    if (alphaFrame && tempAlpha && !alphaFrame->assign(*tempAlpha))
        return false;
    return true;
}

} // namespace

// --- construction ---------------------------------------------------------------------------

QByteArray TFrameClipboard::bmpFileFromDib(const QByteArray &dib)
{
    if (dib.size() < 40)
        return QByteArray();
    const uint32_t headerSize = qFromLittleEndian<uint32_t>(dib.constData());
    const uint16_t bitCount = qFromLittleEndian<uint16_t>(dib.constData() + 14);
    const uint32_t compression = qFromLittleEndian<uint32_t>(dib.constData() + 16);
    const uint32_t colorsUsed = qFromLittleEndian<uint32_t>(dib.constData() + 32);
    if (headerSize < 40 || headerSize > uint32_t(dib.size()) || colorsUsed > 256)
        return QByteArray();
    uint32_t tableSize = 0;
    if (bitCount <= 8)
        tableSize = (colorsUsed ? colorsUsed : (1u << bitCount)) * 4;
    else if (compression == 3 && headerSize == 40)
        tableSize = 12;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<uint32_t>(uint32_t(14 + dib.size()), file.data() + 2);
    qToLittleEndian<uint32_t>(14 + headerSize + tableSize, file.data() + 10);
    return file + dib;
}

TFrameClipboard::TFrameClipboard() : FInstanceId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

TFrameClipboard::~TFrameClipboard() = default;

// --- the source of a paste ------------------------------------------------------------------

TFrameClipboard::TSource TFrameClipboard::currentSource(QImage *foreignImage, bool notify) const
{
    if (const QMimeData *mime = systemMimeData()) {
        if (mime->hasFormat(mimeType)) {
            const QByteArray ownMark = (FInstanceId + QLatin1Char(' ') + QString::number(FCopyNumber)).toLatin1();
            return FFrameData && FCopyNumber != 0 && mime->data(mimeType) == ownMark ? srcOwn : srcNone;
        }
        if (hasSystemImage(mime)) {
            const QImage image = acceptedSystemImage(notify);
            if (image.isNull())
                return srcNone;
            if (foreignImage)
                *foreignImage = image;
            return srcForeign;
        }
    }
    return FFrameData ? srcOwn : srcNone;
}

void TFrameClipboard::foreignImageDetails(const QImage &image, TDetails &details)
{
    details.reset();
    details.frameCount = 1;
    details.numberOfLayers = 1;
    details.planes = TPlaneTypeSet{fctIndexedColor};
    details.width = image.width();
    details.height = image.height();
    if (isIndexedImage(image)) {
        details.transparentColorIndex = indexedTransparentIndex(image);
    } else if (isAlphaImage(image)) {
        const TAlphaScan scan = scanAlpha(toStraightArgb(image));
        details.transparentColorIndex = scan.someTransparent ? 0 : -1;
        if (scan.someTranslucent)
            details.planes += TPlaneTypeSet{fctAlpha};
    }
}

bool TFrameClipboard::isEmpty() const
{
    if (FFrameData)
        return false;
    return !hasSystemImage(systemMimeData());
}

bool TFrameClipboard::getDetails(TDetails &details) const
{
    QImage image;
    switch (currentSource(&image, true)) {
    case srcForeign:
        foreignImageDetails(image, details);
        return true;
    case srcOwn: {
        details.reset();
        details.width = FFrameData->size().x;
        details.height = FFrameData->size().y;
        TFloatingPixelData *data = FFrameData->pixelData();
        if (data) {
            details.frameCount = data->frameCount();
            details.planes = data->enabledFramePlanes();
            details.numberOfLayers = int32_t(data->layers().size());
            if (!data->layers().empty())
                details.transparentColorIndex = data->layers().front()->frameProvider()->getTransparentColorIndex();
        }
        details.maskAvailable = true;
        return true;
    }
    case srcNone:
        break;
    }
    return false;
}

// --- copying --------------------------------------------------------------------------------

bool TFrameClipboard::copySelectedPixels(TProject &project, bool merge, bool cut)
{
    TFloatingPixelDefinition *floating = project.floatingPixelDefinition();
    if (floating && floating->isActive())
        return copyFromFloatingSelection(project, merge, cut);
    return copyFromLayers(project, merge, cut);
}

bool TFrameClipboard::copyFromFloatingSelection(TProject &project, bool merge, bool cut)
{
    // The copy is made aside: until it and the cut have succeeded, the clipboard keeps what it holds.
    const int64_t saidBefore = failureMessagesShownCount();
    auto copy = std::make_unique<TFloatingPixelDefinition>(QString());
    // Merged before the block is dropped: a merge that cannot be made then cuts nothing.
    if (!copy->assign(*project.floatingPixelDefinition()) || (merge && !copy->merge()) ||
        (cut && !TFloatingSelectionUtils::remove(project, false))) {
        sayNotCopied(saidBefore);
        return false;
    }
    setData(std::move(copy));
    exportToSystemClipboard();
    return true;
}

bool TFrameClipboard::copyFromLayers(TProject &project, bool merge, bool cut)
{
    using TStack = TProjectLayerStack;
    const TStack &stack = project.getLayerStack();
    const TStack::TLayerTypes frameLayers{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};
    TFrameLayerSelection selection = flsSelected;
    // A merged copy of one layer copies the picture as it is seen.
    if (merge && stack.getLayerCount(flsSelected, frameLayers, TStack::TFilterOptions{TStack::foIncludeLayersOfSelectedGroups}) <= 1)
        selection = flsVisible;
    const TStack::TFilterOptions filter =
        cut ? TStack::TFilterOptions{TStack::foNotLocked, TStack::foIncludeLayersOfSelectedGroups}
            : TStack::TFilterOptions{TStack::foIncludeLayersOfSelectedGroups};
    const QStringList layerIds = stack.getLayerIds(selection, frameLayers, filter);

    std::vector<int32_t> frames = project.timeLine() ? project.timeLine()->getSelectedFrames() : std::vector<int32_t>{};
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [&](int32_t f) { return f < 1 || f > project.getFrameCount(); }),
                 frames.end());
    if (frames.empty())
        frames.push_back(project.getActiveFrameIndex());

    const TBooleanMap *selectionMap =
        project.pixelSelection()->active() ? project.pixelSelection()->map() : nullptr;
    // The copy is made aside: until it and the cut have succeeded, the clipboard keeps what it holds.
    const int64_t saidBefore = failureMessagesShownCount();
    auto copy = std::make_unique<TFloatingPixelDefinition>(QString());
    if (layerIds.isEmpty())
        return false;
    if (!copy->setup(stack, layerIds, project.tileMapEngine(), frames, project.getActiveFrameIndex(),
                     project.getFrameCount(), selectionMap)) {
        // Nothing to copy is no failure: the clipboard simply keeps what it holds.
        if (!copy->foundNothingToLift())
            sayNotCopied(saidBefore);
        return false;
    }
    if (cut) {
        const int32_t fill = sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : 0;
        std::unique_ptr<TCombinedOperation> operation =
            TFloatingSelectionUtils::cutOff(project, *copy, uint8_t(fill));
        // The cut could not be recorded (reported) and changed nothing: nor does the copy.
        if (!operation)
            return false;
        if (project.operationHistory())
            project.operationHistory()->append(std::move(operation));
        project.setUnsavedChanges(true);
    }
    // The cut needs the block's layers, so the merge comes after it; a cut whose block cannot be
    // merged still leaves its pixels on the clipboard, layer by layer, rather than losing them, and
    // the user learns that what a paste gives back is not the merged picture.
    if (merge && !copy->merge()) {
        if (!cut) {
            sayNotCopied(saidBefore);
            return false;
        }
        sayNotCopied(saidBefore, "STRING_CONST.clipboard.error.cutNotMerged");
    }
    setData(std::move(copy));
    exportToSystemClipboard();
    return true;
}

bool TFrameClipboard::copyFrames(const TBitmapBrush &brush)
{
    const TFramePlanes *planes = brush.framePlanes();
    if (!planes || planes->width() <= 0 || planes->height() <= 0)
        return false;
    const int64_t saidBefore = failureMessagesShownCount();
    auto copy = std::make_unique<TFloatingPixelDefinition>(QString());
    if (!copy->setup(*planes, brush.transparentColor())) {
        sayNotCopied(saidBefore);
        return false;
    }
    setData(std::move(copy));
    exportToSystemClipboard();
    return true;
}

void TFrameClipboard::setData(std::unique_ptr<TFloatingPixelDefinition> pixelDefinition)
{
    clear();
    FFrameData = std::move(pixelDefinition);
}

void TFrameClipboard::clear()
{
    FFrameData.reset();
    FCopyNumber = 0;
    clearSystemClipboard();
}

void TFrameClipboard::clearSystemClipboard()
{
    if (QClipboard *clipboard = systemClipboard())
        clipboard->clear(QClipboard::Clipboard);
}

bool TFrameClipboard::exportToSystemClipboard()
{
    TFloatingPixelData *data = FFrameData ? FFrameData->pixelData() : nullptr;
    QClipboard *clipboard = systemClipboard();
    if (!data || data->layers().empty() || !clipboard)
        return false;
    TBaseBitmap bitmap;
    if (!bitmap.resize(data->width(), data->height(), true)) {
        clearSystemClipboard();
        return false;
    }
    // A block whose frames miss the project's active frame still shows its first frame.
    const int32_t frameIndex = data->activeFrameIndex() >= 1 ? data->activeFrameIndex() : 1;
    std::unique_ptr<TFrameProviderList> providers = data->getFrameProviders();
    TFrameFlattener::flatten(*providers, bitmap, frameIndex);
    data->refreshActiveFrame();
    const QImage image = TBitmapUtils::convertBitmap(bitmap);
    if (image.isNull()) {
        clearSystemClipboard();
        return false;
    }
    FCopyNumber = ++FLastCopyNumber;
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(image);
    mime->setData(mimeType, (FInstanceId + QLatin1Char(' ') + QString::number(FCopyNumber)).toLatin1());
    clipboard->setMimeData(mime.release(), QClipboard::Clipboard);
    return true;
}

// --- pasting --------------------------------------------------------------------------------

bool TFrameClipboard::getImageDataFromWindowsClipboard(TFrame &colorFrame, TFrame *alphaFrame, int32_t originX,
                                                       int32_t originY, TColorImportMode colorImportMode,
                                                       int32_t targetTransparentColor)
{
    if (std::abs(int64_t(originX)) >= colorFrame.width() || std::abs(int64_t(originY)) >= colorFrame.height())
        return true;
    const QImage image = acceptedSystemImage(true);
    if (image.isNull())
        return false;
    return readImageIntoFrames(image, colorFrame, alphaFrame, originX, originY, colorImportMode,
                               targetTransparentColor);
}

bool TFrameClipboard::importSystemImage(TFramePlanes &planes, int32_t frameIndex, int32_t originX, int32_t originY,
                                        TColorImportMode colorImportMode, int32_t targetTransparentColor)
{
    if (!hasSystemImage(systemMimeData()))
        return false;
    TFrame *colorFrame = planes.getFrame(fctIndexedColor, frameIndex);
    if (!colorFrame)
        return false;
    TFrame *alphaFrame = planes.contains(fctAlpha) ? planes.getFrame(fctAlpha, frameIndex) : nullptr;
    // Read into copies first: the frames take the image's size, and should the clipboard hold a
    // picture of another size by now, the planes must keep frames of their own size.
    TFrame color;
    if (!color.assign(*colorFrame))
        return false;
    std::unique_ptr<TFrame> alpha;
    if (alphaFrame) {
        alpha = std::make_unique<TFrame>();
        if (!alpha->assign(*alphaFrame))
            return false;
    }
    if (!getImageDataFromWindowsClipboard(color, alpha.get(), originX, originY, colorImportMode,
                                          targetTransparentColor))
        return false;
    const auto sameSize = [](const TFrame &a, const TFrame &b) {
        return a.width() == b.width() && a.height() == b.height();
    };
    if (!sameSize(color, *colorFrame) || (alpha && !sameSize(*alpha, *alphaFrame)))
        return false;
    return colorFrame->assign(color) && (!alpha || alphaFrame->assign(*alpha));
}

bool TFrameClipboard::importSystemImageToDefinition(TFloatingPixelDefinition &definition)
{
    TDetails details;
    QImage image;
    if (currentSource(&image, true) != srcForeign)
        return false;
    foreignImageDetails(image, details);
    TFramePlanes planes(false);
    if (!planes.setDimensions(details.planes, details.width, details.height, 1))
        return false;
    if (planes.contains(fctAlpha))
        planes.setAlphaBitDepth(8);
    if (!importSystemImage(planes, 1, 0, 0, cimReplace, details.transparentColorIndex))
        return false;
    return definition.setup(planes, details.transparentColorIndex);
}

bool TFrameClipboard::pasteTo(TFloatingPixelDefinition &floatingPixelDefinition)
{
    switch (currentSource(nullptr, false)) {
    case srcForeign:
        return importSystemImageToDefinition(floatingPixelDefinition);
    case srcOwn:
        return floatingPixelDefinition.assign(*FFrameData);
    case srcNone:
        break;
    }
    return false;
}

bool TFrameClipboard::pasteTo(TBitmapBrush &brush)
{
    TDetails details;
    QImage image;
    const TSource source = currentSource(&image, true);
    if (source == srcNone)
        return false;
    if (source == srcForeign)
        foreignImageDetails(image, details);
    else if (!getDetails(details))
        return false;
    if (!brush.resize(details.width, details.height, details.frameCount, details.planes))
        return false;
    if (details.transparentColorIndex != -1)
        brush.setTransparentColor(uint8_t(details.transparentColorIndex));
    brush.clearFrames();
    TFramePlanes *planes = brush.framePlanes();
    bool ok = planes != nullptr;
    if (ok && source == srcForeign) {
        ok = importSystemImage(*planes, 1, 0, 0, cimReplace, -1);
    } else if (ok) {
        TFloatingPixelData *data = FFrameData->pixelData();
        if (!data || data->layers().empty()) {
            ok = false;
        } else if (data->layers().size() == 1) {
            TFramePlanes *source = data->layers().front()->frameProvider()->getSourceFramePlanes();
            ok = source && planes->assign(*source);
        } else {
            std::unique_ptr<TFrameProviderList> providers = data->getFrameProviders();
            ok = TFrameFlattener::flatten(*providers, *planes, 1, details.frameCount);
            data->refreshActiveFrame();
        }
    }
    if (ok && details.transparentColorIndex == -1)
        brush.setTransparentColor(brush.findUnusedColor());
    return ok;
}

bool TFrameClipboard::pasteDataToNewProject(TProject &project)
{
    TProjectLayer *activeLayer = project.getLayerStack().getActiveLayer();
    if (!activeLayer || !activeLayer->hasFrames())
        return false;
    QImage image;
    const TSource source = currentSource(&image, true);
    // The project was made from the details; should the clipboard have changed since, data of
    // another size would leave the layer's frames out of step with the project.
    const TPoint dataSize = source == srcForeign ? TPoint{image.width(), image.height()}
                            : source == srcOwn   ? FFrameData->size()
                                                 : TPoint{0, 0};
    if (dataSize.x != project.getWidth() || dataSize.y != project.getHeight())
        return false;
    if (source == srcOwn &&
        (!FFrameData->pixelData() || FFrameData->pixelData()->frameCount() != project.getFrameCount()))
        return false;
    switch (source) {
    case srcForeign: {
        const int32_t transparent = project.transparentColorIndex();
        if (project.isAlphaEnabled())
            project.clearFrame(1, 0, 0);
        else
            project.clearFrame(1, transparent == -1 ? 0 : transparent, -1);
        TFramePlanes *planes = activeLayer->framePlanes();
        return planes && importSystemImage(*planes, 1, 0, 0, cimReplace, transparent);
    }
    case srcOwn:
        return pasteOwnDataToNewProject(project);
    case srcNone:
        break;
    }
    return false;
}

bool TFrameClipboard::pasteOwnDataToNewProject(TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TFloatingPixelData *data = FFrameData->pixelData();
    if (!data)
        return false;
    const auto &dataLayers = data->layers();
    while (stack.count() < int32_t(dataLayers.size()))
        if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
            return false;
    for (size_t k = 0; k < dataLayers.size(); ++k) {
        TProjectLayer *layer = stack.layerAt(int32_t(k));
        const TFloatingPixelLayer &source = *dataLayers[k];
        TFramePlanes *sourcePlanes = source.frameProvider()->getSourceFramePlanes();
        if (!layer || !layer->framePlanes() || !sourcePlanes)
            continue;
        layer->setTransparentColor(source.frameProvider()->getTransparentColorIndex());
        if (!source.caption().isEmpty())
            layer->setCaption(source.caption());
        layer->setBlendModeId(source.blendModeId());
        if (source.opacity() != -1)
            layer->opacity = source.opacity();
        if (!layer->framePlanes()->assign(*sourcePlanes))
            return false;
    }
    stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
    return true;
}

// --- stored brushes -------------------------------------------------------------------------

bool TFrameClipboard::storeBrushes(const std::vector<const TBitmapBrush *> &brushes)
{
    clearBrushes();
    for (const TBitmapBrush *brush : brushes) {
        if (!brush)
            continue;
        auto copy = std::make_unique<TBitmapBrush>();
        if (!copy->assign(*brush))
            return false;
        FBrushes.push_back(std::move(copy));
    }
    return true;
}

void TFrameClipboard::clearBrushes()
{
    FBrushes.clear();
}

// --- the application's clipboard ------------------------------------------------------------

TFrameClipboard *frameClipboard()
{
    return globalFrameClipboard.get();
}

void initializeFrameClipboard()
{
    globalFrameClipboard = std::make_unique<TFrameClipboard>();
}

void finalizeFrameClipboard()
{
    globalFrameClipboard.reset();
}
