/*
 * Supplies what image file formats share: it decides which file holds the colour plane and which
 * the alpha plane, and calls the format's readPlanes and writePlanes for them. Loading compares
 * sizes before and after reading and makes alpha opaque where no alpha file exists. Exporting a
 * project frame selects layers, then scales, flattens or merges them before the result reaches the
 * same writing path. Most operations report failure as a text, with an empty one meaning success.
 * FFilename and FProject steer all of this, while FCurrentLayerId and FTransparentColor are
 * members that the export sets ahead of the write.
 */
#include "fileio/ImageFileAccessor.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorHooks.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/BaseBitmap.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Scaling.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "render/LayerFlattener.h"

namespace {

// Where the file-name part of a path begins: after the last "/" or "\".
qsizetype fileNamePartStart(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = fileName.lastIndexOf(QLatin1Char('\\'));
    // A bare name has neither separator; both searches give -1 and the name part starts at 0.
    return std::max(slash, backslash) + 1;
}

// The position of the last "." of the file-name part, or the end of the name when it has none.
qsizetype suffixInsertionPoint(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: in "a.b/pic" the dot is at 1 but the name part starts
    // at 4, so the answer is the end, 7.
    return dot >= fileNamePartStart(fileName) ? dot : fileName.size();
}

// Side palette errors are shown to the user right here; the callers only pass on false.
void showSidePaletteError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

int64_t scaleFactor(int32_t value)
{
    // A factor below 1 would export an empty picture; the settings never mean that.
    return value < 1 ? 1 : value;
}

int32_t clampToInt32(int64_t value)
{
    // Capping keeps an oversized product large and positive, where a plain narrowing would wrap to
    // an unrelated value.
    return int32_t(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

const TProjectLayer::TLayerTypes exportedLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

} // namespace

// --- free helpers ---------------------------------------------------------------------------------

QString imageTooLargeText()
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.imageio.error.tooLarge"),
                                {QString::number(TFrame::maxFrameSize)});
}

QString planeFileName(const QString &fileName, TFrameContainerType planeType, const QString &layerIdentifier)
{
    QString result = fileName;
    const qsizetype at = suffixInsertionPoint(result);
    // Both insertions use the same position, so the one made later ends up in front: "pic.png"
    // with alpha and the layer "sky" becomes "pic-sky.alpha.png". Swapping them would change the
    // names of the files.
    if (planeType == fctAlpha)
        result.insert(at, QStringLiteral(".alpha"));
    if (!layerIdentifier.isEmpty())
        result.insert(at, QLatin1Char('-') + layerIdentifier);
    return result;
}

QString sidePaletteFileName(const QString &fileName)
{
    return fileName.left(suffixInsertionPoint(fileName)) + QStringLiteral(".pal");
}

bool removeStaleFile(const QString &fileName)
{
    // A file that is not there counts as removed, so false means that a file is still in the way.
    if (!QFileInfo::exists(fileName))
        return true;
    return QFile::remove(fileName);
}

QString layerFileIdentifier(const TProject &project, const TProjectLayer &layer)
{
    const QString caption = sanitizeFileName(layer.caption());
    if (!caption.isEmpty())
        return caption;
    // A caption with nothing left after sanitizing is replaced by the layer's zero-based place in
    // the whole stack, which does not depend on which layers are being exported.
    const auto &layers = project.getLayerStack().layers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].get() == &layer)
            return QString::number(i);
    return QStringLiteral("0");
}

uint8_t opaqueAlphaValue(const TProject *project)
{
    int32_t bits = 8;
    // The clamp keeps the result within a byte: 8 bits give 255, 4 bits give 15 and 0 bits give 0.
    if (project && project->projectSettings())
        bits = std::clamp(project->projectSettings()->channels().alphaBits, 0, 8);
    return uint8_t((1 << bits) - 1);
}

// --- TImageFileAccessor ---------------------------------------------------------------------------

TImageFileAccessor::TImageFileAccessor()
{
    // The qualified name calls this class's own reset, since the derived part of the object does
    // not exist yet.
    TImageFileAccessor::reset();
}

TImageFileAccessor::~TImageFileAccessor() = default;

// FFilename, FProject and the quantize colour table survive a reset; only the flag that puts the
// table to use is cleared. The project's save settings are applied after the plain defaults, so
// they win when a project is set.
void TImageFileAccessor::reset()
{
    FWidth = 0;
    FHeight = 0;
    FTransparentColor = -1;
    FColorBitDepth = 8;
    FQuantizeColorCount = 256;
    FQuantizeDither = false;
    FQuantizeUseColorTable = false;
    FAlphaEnabled = false;
    FMinimizeColorDepth = false;
    FSaveTrueColorWithPalette = false;
    FCurrentLayerId.clear();
    if (FProject && FProject->projectSettings()) {
        FMinimizeColorDepth = FProject->projectSettings()->saveImageWithLeastColors();
        FSaveTrueColorWithPalette = FProject->projectSettings()->saveTrueColorWithPalette();
    }
    FColorTable.fill(TRGBTableEntry{});
}

bool TImageFileAccessor::canHandle(const QString &, QString &)
{
    return false;
}

bool TImageFileAccessor::isAlphaEnabled() const
{
    // A separate alpha file next to the picture counts as alpha even when the picture itself has
    // none.
    return FAlphaEnabled || alphaPlaneFileExists();
}

// Black in every entry is taken as "not filled", the state reset leaves behind.
bool TImageFileAccessor::isPaletteFilled() const
{
    return std::any_of(FColorTable.begin(), FColorTable.end(), [](const TRGBTableEntry &e) {
        return e.red != 0 || e.green != 0 || e.blue != 0;
    });
}

bool TImageFileAccessor::separatePaletteFileExists() const
{
    return QFileInfo::exists(sidePaletteFileName(FFilename));
}

TImageFileUsage TImageFileAccessor::getImageFileUsage() const
{
    return TImageFileUsage{ifuIcon, ifuFont, ifuTileLibrary, ifuAnimationFrame};
}

void TImageFileAccessor::setQuantizeColorTable(const TRGBTable8 *colors)
{
    // Null leaves the earlier table in place.
    if (colors)
        FQuantizeColorTable = *colors;
}

QString TImageFileAccessor::getPlaneFilename(TFrameContainerType planeType, const QString &layerIdentifier) const
{
    return planeFileName(FFilename, planeType, layerIdentifier);
}

bool TImageFileAccessor::alphaPlaneFileExists() const
{
    return planeFileExists(fctAlpha);
}

bool TImageFileAccessor::planeFileExists(TFrameContainerType planeType) const
{
    return QFileInfo::exists(getPlaneFilename(planeType, QString()));
}

TFrameContainerType TImageFileAccessor::getPlaneTypeToProcess(TPlaneTypeSet planeTypes)
{
    // Colour wins when both planes are in the set. The empty set, which writeFramePlanes passes
    // for a combined file, falls through to colour as well.
    if (planeTypes.contains(fctIndexedColor))
        return fctIndexedColor;
    if (planeTypes.contains(fctAlpha))
        return fctAlpha;
    return fctIndexedColor;
}

QString TImageFileAccessor::quantizeToFrame(const QImage &bitmap, TFrame &frame)
{
    // The quantizer is handed only the flag, not the table, so the frame must already carry the
    // palette when it is called.
    if (FQuantizeUseColorTable)
        frame.setPalette(&FQuantizeColorTable, fpsOverrideBackup);
    QString error;
    try {
        // EJPEG is turned into the returned text, so callers need to check only that; other
        // exceptions pass through.
        quantizeBitmapToFrame(bitmap, frame, FQuantizeColorCount, FQuantizeDither, FQuantizeUseColorTable, error);
    } catch (const EJPEG &e) {
        error = QString::fromUtf8(e.what());
    }
    return error;
}

QString TImageFileAccessor::quantizeToFrame(const TBitmap32View &bitmap, TFrame &frame)
{
    // The palette goes into the frame first for the same reason as in the QImage overload, and
    // errors come back the same way.
    if (FQuantizeUseColorTable)
        frame.setPalette(&FQuantizeColorTable, fpsOverrideBackup);
    QString error;
    try {
        quantizeBitmap32ToFrame(bitmap, frame, nullptr, FQuantizeColorCount, FQuantizeDither, FQuantizeUseColorTable,
                                error);
    } catch (const EJPEG &e) {
        error = QString::fromUtf8(e.what());
    }
    return error;
}

void TImageFileAccessor::greyLevelsToAlphaFrame(const QImage &bitmap, TFrame &alphaFrame) const
{
    int32_t bits = 8;
    // At least one bit is assumed here, unlike in opaqueAlphaValue, so the highest level is never
    // 0 and the grey levels do not all collapse to it.
    if (FProject && FProject->projectSettings())
        bits = std::clamp(FProject->projectSettings()->channels().alphaBits, 1, 8);
    const int32_t highest = (1 << bits) - 1;
    const QImage grey = bitmap.convertToFormat(QImage::Format_Grayscale8);
    // Only the area common to both pictures is written; alpha pixels outside it keep their values.
    const int32_t width = std::min(grey.width(), alphaFrame.width());
    const int32_t height = std::min(grey.height(), alphaFrame.height());
    std::vector<uint8_t> row(size_t(std::max(width, 0)));
    for (int32_t y = 0; y < height; ++y) {
        const uchar *source = grey.constScanLine(y);
        // Rescales 0..255 to 0..highest with rounding. With 4 bits, grey 128 gives (128 * 15 +
        // 127) / 255 = 8 and 255 gives 15; with 8 bits the values stay as they are.
        for (int32_t x = 0; x < width; ++x)
            row[size_t(x)] = uint8_t((source[x] * highest + 127) / 255);
        alphaFrame.setPixels(0, y, row.data(), width);
    }
    alphaFrame.setGrayPalette(bits);
}

bool TImageFileAccessor::loadSeparatePalette()
{
    TRGBPaletteFileAccessor accessor;
    // Reading into a local table leaves FColorTable untouched when the file cannot be loaded.
    TRGBTable8 table{};
    if (!accessor.loadFromFile(sidePaletteFileName(FFilename), table)) {
        showSidePaletteError(accessor.lastError());
        return false;
    }
    FColorTable = table;
    return true;
}

bool TImageFileAccessor::saveSeparatePalette(const QString &filename)
{
    TRGBPaletteFileAccessor accessor;
    // The path comes from the filename argument, whereas loadSeparatePalette derives it from
    // FFilename.
    if (!accessor.saveToFile(sidePaletteFileName(filename), FColorTable)) {
        showSidePaletteError(accessor.lastError());
        return false;
    }
    return true;
}

// Pixel size and zoom multiply: 100 x 50 with a pixel size of 2 x 1 and zoom 3 becomes 600 x 150.
// Without a project the size is returned as it is.
TPoint TImageFileAccessor::getExportSize(TPoint size) const
{
    if (!FProject)
        return size;
    const TFrameExportSettings &settings = FProject->frameExportSettings;
    int64_t fx = 1;
    int64_t fy = 1;
    if (settings.scalePixelSize && FProject->projectSettings()) {
        fx = scaleFactor(FProject->projectSettings()->pixelSize().x);
        fy = scaleFactor(FProject->projectSettings()->pixelSize().y);
    }
    const int64_t z = scaleFactor(settings.zoomValue);
    // The products are formed in 64 bits before the cap: width 3000 with pixel width 1000 and zoom
    // 1000 is 3000000000, which no longer fits 32 bits and becomes 2147483647.
    return TPoint(clampToInt32(int64_t(size.x) * fx * z), clampToInt32(int64_t(size.y) * fy * z));
}

std::unique_ptr<TFramePlanes> TImageFileAccessor::createScaledPlanes(TFramePlanes &planes, int32_t frameIndex) const
{
    return TScaling::simpleScale(planes, frameIndex, getExportSize(TPoint(planes.width(), planes.height())));
}

// --- reading --------------------------------------------------------------------------------------

QString planeFileSizeText(const QString &planeFileName, TPoint planeFileSize, TPoint pictureSize)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.imageio.error.planeFileSize"),
                                {planeFileName, QString::number(planeFileSize.x), QString::number(planeFileSize.y),
                                 QString::number(pictureSize.x), QString::number(pictureSize.y)});
}

// The sizes are compared from the headers alone. The order of the reads matters because readHeader
// may leave facts about the last file it saw in its owner, as the one in checkAlphaPlaneFileSize
// does.
QString checkPlaneFileSize(const QString &pictureFileName, const QString &planeFileName,
                           const THeaderSizeReader &readHeader)
{
    TPoint pictureSize;
    QString result = readHeader(pictureFileName, pictureSize);
    if (!result.isEmpty())
        return result;
    TPoint planeSize;
    result = readHeader(planeFileName, planeSize);
    // The caller reads the picture's own header facts after the load.
    TPoint again;
    // Runs even when the plane's header could not be read, so both outcomes leave the reader on
    // the picture again. The plane's error is then reported ahead of any error from this repeat.
    const QString restored = readHeader(pictureFileName, again);
    if (!result.isEmpty())
        return result;
    if (!restored.isEmpty())
        return restored;
    return planeSize == pictureSize ? QString() : planeFileSizeText(planeFileName, planeSize, pictureSize);
}

std::vector<TPoint> alphaFrameSizes(const TFramePlanes &planes, int32_t first, int32_t last)
{
    std::vector<TPoint> sizes;
    for (int32_t f = first; f <= last; ++f) {
        const TFrame *alpha = planes.contains(fctAlpha) ? planes.getFrame(fctAlpha, f) : nullptr;
        // A missing alpha frame still gets an entry, 0 x 0, so that the size of frame f stays at
        // index f - first.
        sizes.push_back(alpha ? TPoint(alpha->width(), alpha->height()) : TPoint(0, 0));
    }
    return sizes;
}

// Forces each alpha frame to the size it must have after a read. If the colour frame is 64 x 64
// and the alpha read is 32 x 32, alpha is resized to 64 x 64 and filled with opaque, and the size
// message is returned.
QString checkReadAlphaFrameSizes(TFramePlanes &planes, int32_t first, int32_t last,
                                 const std::vector<TPoint> &sizesBefore, const QString &planeFileName, uint8_t opaque)
{
    if (!planes.contains(fctAlpha))
        return QString();
    QString result;
    for (int32_t f = first; f <= last; ++f) {
        TFrame *alpha = planes.getFrame(fctAlpha, f);
        if (!alpha)
            continue;
        const TFrame *color = planes.contains(fctIndexedColor) ? planes.getFrame(fctIndexedColor, f) : nullptr;
        const size_t i = size_t(f - first);
        // The colour frame decides when there is one, otherwise the size alpha had before the
        // read. 0 x 0 means nothing is known, and the frame is then accepted as read.
        const TPoint wanted = color ? TPoint(color->width(), color->height())
                                    : i < sizesBefore.size() ? sizesBefore[i] : TPoint(0, 0);
        const TPoint read(alpha->width(), alpha->height());
        if (wanted.x <= 0 || wanted.y <= 0 || read == wanted)
            continue;
        // Only the first mismatch is reported, but the loop goes on so that later frames are
        // corrected too.
        if (result.isEmpty())
            result = planeFileSizeText(planeFileName, read, wanted);
        // A failed resize ends the loop at once, and its text replaces any size message gathered
        // so far.
        if (!alpha->resize(wanted.x, wanted.y))
            return getTextValue(QStringLiteral("STRING_CONST.0016"));
        // Values read at the wrong size are discarded as a whole, not stretched or cropped.
        alpha->fill(opaque);
    }
    return result;
}

// False means only that the resize failed; having no alpha frame is a success. Without a usable
// colour frame alpha keeps its size and is still filled.
bool fillAlphaFrameAsColorFrame(TFramePlanes &planes, int32_t frameIndex, uint8_t opaque)
{
    TFrame *alpha = planes.contains(fctAlpha) ? planes.getFrame(fctAlpha, frameIndex) : nullptr;
    if (!alpha)
        return true;
    const TFrame *color = planes.contains(fctIndexedColor) ? planes.getFrame(fctIndexedColor, frameIndex) : nullptr;
    if (color && color->width() > 0 && color->height() > 0 &&
        (alpha->width() != color->width() || alpha->height() != color->height()) &&
        !alpha->resize(color->width(), color->height()))
        return false;
    alpha->fill(opaque);
    return true;
}

QString TImageFileAccessor::checkAlphaPlaneFileSize()
{
    return checkPlaneFileSize(FFilename, getPlaneFilename(fctAlpha, QString()),
                              [this](const QString &fileName, TPoint &size) {
                                  const QString error = getFileInfo(fileName);
                                  // getFileInfo leaves the size in FWidth and FHeight. Reading the
                                  // alpha file's header therefore overwrites the picture's values,
                                  // which is why checkPlaneFileSize reads the picture once more.
                                  size = TPoint(FWidth, FHeight);
                                  return error;
                              });
}

QString TImageFileAccessor::loadImage(TFrame *colorFrame, TFrame *alphaFrame)
{
    TFramePlanes planes(colorFrame, alphaFrame);
    return loadImage(planes);
}

QString TImageFileAccessor::loadImage(TFramePlanes &framePlanes)
{
    const TPlaneTypeSet planeTypes = framePlanes.enabledPlaneTypes();
    // Colour alone never involves a second file, so the format is not asked about splitting
    // planes.
    if (planeTypes == TPlaneTypeSet{fctIndexedColor})
        return readPlanes(FFilename, framePlanes, planeTypes);
    if (!mustReadPlanesWithDifferentFiles(planeTypes))
        return readPlanes(FFilename, framePlanes, planeTypes);

    QString result;
    // Checked before any readPlanes call, so a size mismatch found in the headers leaves the
    // caller's frames unchanged.
    if (planeTypes.contains(fctAlpha) && alphaPlaneFileExists()) {
        result = checkAlphaPlaneFileSize();
        if (!result.isEmpty())
            return result;
    }
    // Has to be taken before the loop, as reading may change the size of the alpha frame. Only
    // frame 1 is looked at here and in the later checks.
    const std::vector<TPoint> alphaSizes = alphaFrameSizes(framePlanes, 1, 1);
    // Colour is read first, so that the alpha check can compare with the colour frame just loaded.
    // A missing alpha file is no error; the frame is filled after the loop.
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        if (!planeTypes.contains(type) || !planeFileExists(type))
            continue;
        result = readPlanes(getPlaneFilename(type, QString()), framePlanes, TPlaneTypeSet{type});
        if (!result.isEmpty())
            break;
        if (type == fctAlpha)
            result = checkReadAlphaFrameSizes(framePlanes, 1, 1, alphaSizes, getPlaneFilename(fctAlpha, QString()),
                                              opaqueAlphaValue(FProject));
    }
    // This step also runs after a failed read, but an earlier error text is kept in preference to
    // the resize error.
    if (!alphaPlaneFileExists() && !fillAlphaFrameAsColorFrame(framePlanes, 1, opaqueAlphaValue(FProject)) &&
        result.isEmpty())
        result = getTextValue(QStringLiteral("STRING_CONST.0016"));
    return result;
}

// --- writing --------------------------------------------------------------------------------------

QString TImageFileAccessor::writeImage(TFrame *colorFrame, TFrame *alphaFrame, const QString &layerIdentifier)
{
    TFramePlanes planes(colorFrame, alphaFrame);
    return writeFramePlanes(planes, layerIdentifier);
}

QString TImageFileAccessor::writeFramePlanes(TFramePlanes &planes, const QString &layerIdentifier)
{
    const TPlaneTypeSet planeTypes = planes.enabledPlaneTypes();
    QString result;
    bool alphaFileWritten = false;
    if (planeTypes == TPlaneTypeSet{fctIndexedColor}) {
        result = writePlanes(getPlaneFilename(fctIndexedColor, layerIdentifier), planes, planeTypes);
    } else if (mustWritePlanesWithDifferentFiles(planeTypes)) {
        // Colour goes first, and a failure there stops the loop before an alpha file is written.
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planeTypes.contains(type))
                continue;
            result = writePlanes(getPlaneFilename(type, layerIdentifier), planes, TPlaneTypeSet{type});
            if (!result.isEmpty())
                break;
            // Set only after a successful write. It keeps the cleanup below from deleting the
            // alpha file that this call has just produced.
            alphaFileWritten = alphaFileWritten || type == fctAlpha;
        }
    } else {
        // No single plane type is named because the planes share one file here, stored under the
        // plain picture name.
        result = writePlanes(getPlaneFilename(fctIndexedColor, layerIdentifier), planes, TPlaneTypeSet{});
    }
    // Only now that the new picture is on disk may an alpha file of an earlier save go: deleting
    // it first would lose it when the write fails.
    if (result.isEmpty() && !alphaFileWritten)
        removeStaleFile(getPlaneFilename(fctAlpha, layerIdentifier));
    return result;
}

// Stands in for formats without true colour. The flattening export calls it only when
// isWriteTrueColorSupported answers true, so a format that says so has to supply its own version.
QString TImageFileAccessor::writeImageTrueColor(TBaseBitmap &, const QString &)
{
    return QString();
}

QString TImageFileAccessor::writeImage(int32_t frameIndex, const TFrameExportSettings &frameExportSettings)
{
    const TFrameExportSettings &s = frameExportSettings;
    if (!FProject)
        return getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess"));
    const TLayerFlattener::TLayerList layers =
        FProject->getLayerStack().getLayers(s.layerSelection, exportedLayerTypes, {});
    if (layers.empty())
        return getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess"));
    const int32_t frameCount = FProject->getFrameCount();
    // Frames count from 1. The index fills both ends of the range in the message, since a single
    // frame is exported.
    if (frameIndex < 1 || frameIndex > frameCount)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.invalidFrameRange"),
                                    {QString::number(frameIndex), QString::number(frameIndex),
                                     QString::number(frameCount)});

    // The scaled planes are addressed with the same frame number as their source. A layer without
    // alpha passes null for it.
    const auto writeScaledFrame = [&](TFramePlanes &planes, int32_t index, const QString &identifier) -> QString {
        std::unique_ptr<TFramePlanes> scaled = createScaledPlanes(planes, index);
        if (!scaled)
            return getTextValue(QStringLiteral("STRING_CONST.000D"));
        TFrame *alpha = scaled->contains(fctAlpha) ? scaled->getFrame(fctAlpha, index) : nullptr;
        return writeImage(scaled->getFrame(fctIndexedColor, index), alpha, identifier);
    };

    TProjectLayer *first = layers.front();
    // Effects are rendered only on the flattening path, so a lone layer with an enabled effect
    // must not take the shortcut when flattening is on. With flattening off it is written without
    // its effects.
    const bool hasEnabledEffect = first->effectStack() && first->effectStack()->isAnyEffectEnabled();
    const bool singleLayer = layers.size() == 1 && !(hasEnabledEffect && s.flattenLayers);

    // A background colour also rules out the direct write. If flattening is off, the lone layer
    // then goes through the loop below and its file name gets the layer identifier.
    if (singleLayer && !s.flattenToBackgroundColor) {
        FCurrentLayerId = first->id();
        if (!first->framePlanes())
            return getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess"));
        return writeScaledFrame(*first->framePlanes(), frameIndex, QString());
    }

    // Writes one file per layer, told apart by layerFileIdentifier. Layers without planes are
    // skipped, and the first error stops the loop while files already written stay.
    if (!s.flattenLayers) {
        for (TProjectLayer *layer : layers) {
            if (!layer->framePlanes())
                continue;
            // writeImage is not given the layer, so its id and transparent colour have to be in
            // the members before the call.
            FCurrentLayerId = layer->id();
            FTransparentColor = layer->transparentColor();
            const QString result =
                writeScaledFrame(*layer->framePlanes(), frameIndex, layerFileIdentifier(*FProject, *layer));
            if (!result.isEmpty())
                return result;
        }
        return QString();
    }

    // A flattened picture belongs to no single layer, so an id left from an earlier export must
    // not remain.
    FCurrentLayerId.clear();
    const int32_t width = FProject->getWidth(false);
    const int32_t height = FProject->getHeight(false);
    // Formats with true colour get the composed bitmap directly; the others need the layers merged
    // into frame planes first.
    if (isWriteTrueColorSupported()) {
        TBaseBitmap bitmap;
        if (!bitmap.resize(width, height, true))
            return getTextValue(QStringLiteral("STRING_CONST.000D"));
        TLayerFlattener flattener(*FProject, layers);
        flattener.flattenEffects = s.includeEffects;
        flattener.flattenToBackgroundColor = s.flattenToBackgroundColor;
        flattener.renderEffectsOfAllLayers = true;
        flattener.flattenToBitmap(frameIndex, bitmap);
        const TPoint exportSize = getExportSize(TPoint(width, height));
        // At unchanged size the bitmap is written as it is, which saves a second full-size copy.
        if (exportSize == TPoint(width, height))
            return writeImageTrueColor(bitmap, QString());
        std::unique_ptr<TBaseBitmap> scaled = TScaling::simpleScale(bitmap, exportSize);
        if (!scaled)
            return getTextValue(QStringLiteral("STRING_CONST.000D"));
        return writeImageTrueColor(*scaled, QString());
    }

    const TTemporaryLayerMerger &merger = temporaryLayerMerger();
    // The merger is a replaceable hook and may be unset, which is reported as an error of its own.
    if (!merger)
        return getTextValue(QStringLiteral("STRING_CONST.fileio.error.layerMergeUnavailable"));
    TLayerMergeOptions options;
    options.flattenEffects = s.includeEffects;
    options.useEffectsOfAllLayers = s.includeEffects;
    options.flattenToBackgroundColor = s.flattenToBackgroundColor;
    // The range runs from frameIndex to frameIndex, so the temporary layer holds the result as its
    // frame 1, whatever the project's frame number was. That is why 1 is passed to
    // writeScaledFrame below.
    const std::unique_ptr<TProjectLayer> temporaryLayer = merger(*FProject, layers, 1, frameIndex, frameIndex, options);
    if (!temporaryLayer || !temporaryLayer->framePlanes())
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    // On a background colour no see-through areas are left to mark, hence -1, the same "none" that
    // reset sets.
    FTransparentColor = s.flattenToBackgroundColor ? -1 : temporaryLayer->transparentColor();
    return writeScaledFrame(*temporaryLayer->framePlanes(), 1, QString());
}
