/*
 * Loads and saves animations as frame planes, leaving the file format itself to readPlanes,
 * writePlanes and writePlanesTrueColor. Colour and alpha go into one file or into two, whose names
 * derive from FFilename. Loading checks the frame range, reads each file and then makes the alpha
 * frames fit the colour frames. Saving a project chooses its layers, scales or merges them, and
 * ends in writePlanesToFiles unless a true-colour format takes the flattened frames itself.
 * Functions that return a QString report success with an empty one. FFirstFrame counts from 0 but
 * frames from 1, and an FFramesToProcess of 0 means all frames.
 */
#include "fileio/AnimationFileAccessor.h"

#include <algorithm>
#include <limits>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <new>

#include "core/TextTable.h"
#include "fileio/FileAccessorHooks.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ProjectManager.h"
#include "image/BaseBitmap.h"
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

const TProjectLayer::TLayerTypes exportedLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

QString noLayersText()
{
    return getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess"));
}

QString noMemoryText()
{
    return getTextValue(QStringLiteral("STRING_CONST.000D"));
}

constexpr int64_t mebibyte = int64_t(1) << 20;

// Needed sizes round up and available ones round down, so a message about too little memory cannot
// show two equal numbers: 10.2 against 10.1 MiB reads as 11 and 10.
QString mebibytesUp(int64_t bytes)
{
    return QString::number((bytes + mebibyte - 1) / mebibyte);
}

QString mebibytesDown(int64_t bytes)
{
    return QString::number(std::max<int64_t>(bytes, 0) / mebibyte);
}

} // namespace

// Fills data with the file's bytes, or leaves it empty and returns the error text. The size is
// compared with the available memory before anything is allocated.
QString readWholeFileWithinMemory(const QString &name, QByteArray &data)
{
    data.clear();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + name + QLatin1Char(']');
    // Only the size the file system states is read: a device or a file that keeps growing cannot
    // make the read go on.
    const qint64 size = file.size();
    const int64_t available = TProjectManager::availableMemory();
    if (size > available)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.fileTooLargeToLoad"),
                                    {mebibytesUp(size), mebibytesDown(available)});
    try {
        // The allocation can fail even after the check above, and the exception is turned into an
        // error text here.
        data.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        data.clear();
        return noMemoryText();
    }
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(data.data() + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    // A read that stops early still counts as success, with data cut to the bytes received, so
    // callers have to check the length against what they expect.
    data.truncate(qsizetype(done));
    return QString();
}

// Counts one byte per pixel and plane. Ten frames of 640 × 480 with alpha make 11 × 2 = 22 planes
// of 307200 bytes, 6758400 in all, shown as 7 MiB. Negative arguments count as 0.
QString checkFramesFitInMemory(int32_t frameCount, int32_t width, int32_t height, bool alpha, int64_t extraBytes)
{
    // A project's planes: every frame, and one working frame, each with its alpha plane.
    const int64_t planes = (int64_t(std::max(frameCount, 0)) + 1) * (alpha ? 2 : 1);
    const int64_t pixels = int64_t(std::max(width, 0)) * std::max(height, 0);
    const int64_t available = TProjectManager::availableMemory();
    // Sizes are 32-bit and frame counts 16-bit here, so the product stays far below the limit.
    const int64_t needed = pixels * planes + std::max<int64_t>(extraBytes, 0);
    if (needed <= available)
        return QString();
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.framesTooLargeToLoad"),
                                {QString::number(frameCount), QString::number(width), QString::number(height),
                                 mebibytesUp(needed), mebibytesDown(available)});
}

TAnimationFileAccessor::TAnimationFileAccessor()
{
    // The qualified name runs this class's own reset; the part of a derived class does not exist
    // yet at this point.
    TAnimationFileAccessor::reset();
}

TAnimationFileAccessor::~TAnimationFileAccessor() = default;

// Returns the options to their defaults but keeps the project, the file name and the delays. It
// also clears FMinimizeColorDepth, which setProject takes from the project, so a reset has to come
// before setProject.
void TAnimationFileAccessor::reset()
{
    FWidth = 0;
    FHeight = 0;
    FTransparentColor = -1;
    FColorBitDepth = 0;
    FQuantizeColorCount = 256;
    FQuantizeDither = false;
    FQuantizeUseColorTable = false;
    FAlphaEnabled = false;
    FFirstFrame = 0;
    FFramesToProcess = 0;
    FMinimizeColorDepth = false;
}

// The project is not owned. Its settings and delays are copied here, so changes made to them later
// need another call. Null only drops the pointer and leaves the copied values.
void TAnimationFileAccessor::setProject(TProject *project)
{
    FProject = project;
    if (!FProject)
        return;
    if (FProject->projectSettings()) {
        FMinimizeColorDepth = FProject->projectSettings()->saveImageWithLeastColors();
        FSaveTrueColorWithPalette = FProject->projectSettings()->saveTrueColorWithPalette();
    }
    // Both tables must have the same length, or the copy below would run past the end of FDelays.
    static_assert(std::tuple_size_v<decltype(FProject->delays)> == std::tuple_size_v<TDelays>);
    std::copy(FProject->delays.begin(), FProject->delays.end(), FDelays.begin());
}

// To be called before a project is destroyed, so that no dangling pointer stays. Another project
// than the current one changes nothing.
void TAnimationFileAccessor::forgetProject(const TProject *project)
{
    if (FProject == project)
        FProject = nullptr;
}

bool TAnimationFileAccessor::canHandle(const QString &, bool, QString &)
{
    return false;
}

// An alpha file beside the picture counts as alpha even when the option is off. Each call with the
// option off looks at the disk.
bool TAnimationFileAccessor::isAlphaEnabled() const
{
    return FAlphaEnabled || planeFileExists(fctAlpha);
}

void TAnimationFileAccessor::setQuantizeColorTable(const TRGBTable8 *colors)
{
    // The table is copied, so the caller may free its own; null keeps the earlier one.
    if (colors)
        FQuantizeColorTable = *colors;
}

QString TAnimationFileAccessor::getPlaneFilename(TFrameContainerType planeType, const QString &layerIdentifier) const
{
    return planeFileName(FFilename, planeType, layerIdentifier);
}

// Looks for the name without a layer identifier, so files written for single layers are not found
// here.
bool TAnimationFileAccessor::planeFileExists(TFrameContainerType planeType) const
{
    return QFileInfo::exists(getPlaneFilename(planeType, QString()));
}

int32_t TAnimationFileAccessor::getFrameCountToProcess(const TFramePlanes &planes) const
{
    return FFramesToProcess != 0 ? FFramesToProcess : planes.getFrameCount();
}

// With FFirstFrame 4 and FFramesToProcess 3, last is 7, and 6 available frames are too few; the
// message then names frames 5 to 7. The sum is 64-bit so that large values cannot wrap round and
// pass. With a count of 0, n is the full frameCount, added to FFirstFrame as it is.
QString TAnimationFileAccessor::checkFrameRange(int32_t frameCount, int32_t availableFrames) const
{
    const int64_t n = FFramesToProcess != 0 ? FFramesToProcess : frameCount;
    const int64_t last = int64_t(FFirstFrame) + n;
    const int32_t limit = std::min(availableFrames, maxFrameNumberExclusive - 1);
    if (FFirstFrame >= 0 && FFramesToProcess >= 0 && n >= 0 && last <= limit)
        return QString();
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.invalidFrameRange"),
                                {QString::number(int64_t(FFirstFrame) + 1), QString::number(last),
                                 QString::number(std::max(limit, 0))});
}

// Without a project an empty table is returned, not FDelays, which may still hold the values of an
// earlier project.
TDelays TAnimationFileAccessor::getFrameDelays() const
{
    if (FProject)
        return FDelays;
    return TDelays{};
}

// Pixel size and zoom multiply: 32 × 20 with pixels of 2 × 1 and zoom 3 gives 192 × 60. Factors
// below 1 count as 1, and results above the 32-bit range are held at its maximum.
TPoint TAnimationFileAccessor::getExportSize(TPoint size) const
{
    if (!FProject)
        return size;
    // The same rule as for single images.
    const auto factor = [](int32_t value) -> int64_t { return value < 1 ? 1 : value; };
    const TFrameExportSettings &settings = FProject->frameExportSettings;
    int64_t fx = 1;
    int64_t fy = 1;
    if (settings.scalePixelSize && FProject->projectSettings()) {
        fx = factor(FProject->projectSettings()->pixelSize().x);
        fy = factor(FProject->projectSettings()->pixelSize().y);
    }
    const int64_t z = factor(settings.zoomValue);
    const auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())); };
    return TPoint(clamp(int64_t(size.x) * fx * z), clamp(int64_t(size.y) * fy * z));
}

// Callers take a null result for lack of memory.
std::unique_ptr<TFramePlanes> TAnimationFileAccessor::createScaledPlanes(TFramePlanes &planes) const
{
    return TScaling::simpleScale(planes, -1, getExportSize(TPoint(planes.width(), planes.height())));
}

// Draws one frame of the selected layers into bitmap. A bitmap of the project's size is drawn to
// directly; for another size the frame is first flattened at project size and then enlarged.
void TAnimationFileAccessor::flattenFrameToBitmap(int32_t frameIndex, TBaseBitmap &bitmap)
{
    if (!FProject)
        return;
    const TFrameExportSettings &s = FProject->frameExportSettings;
    const TLayerFlattener::TLayerList layers =
        FProject->getLayerStack().getLayers(s.layerSelection, exportedLayerTypes, {});
    TLayerFlattener flattener(*FProject, layers);
    flattener.flattenEffects = s.includeEffects;
    flattener.renderEffectsOfAllLayers = s.includeEffects;
    flattener.flattenToBackgroundColor = s.flattenToBackgroundColor;
    const int32_t width = FProject->getWidth(false);
    const int32_t height = FProject->getHeight(false);
    if (bitmap.getWidth() == width && bitmap.getHeight() == height) {
        flattener.flattenToBitmap(frameIndex, bitmap);
        return;
    }
    // The sizes are divisors further down, so an empty project ends here with the bitmap
    // untouched.
    if (width <= 0 || height <= 0)
        return;
    TBaseBitmap projectSized;
    if (!projectSized.resize(width, height, true))
        return;
    flattener.flattenToBitmap(frameIndex, projectSized);
    // The enlargement uses whole factors: a 96 × 96 bitmap for a 32 × 32 project gives 3 in each
    // direction.
    bitmap.setPixels(0, 0, bitmap.getWidth() / width, bitmap.getHeight() / height, projectSized, 0, 0, width, height);
}

// --- reading --------------------------------------------------------------------------------------

QString TAnimationFileAccessor::checkAlphaPlaneFileSize()
{
    // getFileInfo leaves its result in FWidth and FHeight, so the callback copies them out before
    // a call for another file overwrites them.
    return checkPlaneFileSize(FFilename, getPlaneFilename(fctAlpha, QString()),
                              [this](const QString &fileName, TPoint &size) {
                                  const QString error = getFileInfo(fileName);
                                  size = TPoint(FWidth, FHeight);
                                  return error;
                              });
}

// Keeps the lowest count over all files read, as a frame is complete only with all its planes: 10
// colour and 7 alpha frames give 7. A negative FFramesRead means that nothing has been noted yet.
// A later file without a shortfall does not erase an earlier one.
void TAnimationFileAccessor::noteFramesRead(int32_t frames, TReadShortfall shortfall)
{
    FFramesRead = FFramesRead < 0 ? frames : std::min(FFramesRead, frames);
    if (shortfall != rsNone)
        FReadShortfall = shortfall;
}

// Needs FFilename and FNumberOfFrames to be set. Colour alone or a shared file takes one
// readPlanes call, and separate files take one call per plane type. An error does not undo the
// frames already read.
QString TAnimationFileAccessor::loadAnimation(TFramePlanes &framePlanes)
{
    FFramesRead = -1;
    FReadShortfall = rsNone;
    // Frame numbers index the delay table, which readers fill as they go.
    QString result = checkFrameRange(FNumberOfFrames, maxFrameNumberExclusive - 1);
    if (!result.isEmpty())
        return result;
    const TPlaneTypeSet planeTypes = framePlanes.enabledPlaneTypes();
    if (planeTypes == TPlaneTypeSet{fctIndexedColor})
        return readPlanes(FFilename, framePlanes, planeTypes);
    // An empty set goes to readPlanes when one file serves all planes; a set with one type limits
    // it to that plane.
    if (!mustReadPlanesWithDifferentFiles(planeTypes))
        return readPlanes(FFilename, framePlanes, TPlaneTypeSet{});

    if (planeTypes.contains(fctAlpha) && planeFileExists(fctAlpha)) {
        // Checked before any reading, so an alpha file of the wrong size stops the load while the
        // frames are still untouched.
        result = checkAlphaPlaneFileSize();
        if (!result.isEmpty())
            return result;
    }
    const int32_t n = FFramesToProcess != 0 ? FFramesToProcess : FNumberOfFrames;
    // The last frame number, held to what the container has: first 4 and count 3 with 6 frames
    // gives frames 5 to 6.
    const int32_t last = std::min(FFirstFrame + n, framePlanes.getFrameCount());
    const uint8_t opaque = opaqueAlphaValue(FProject);
    // Taken before the files are read, because checkReadAlphaFrameSizes needs the sizes from
    // before the alpha file changed them.
    const std::vector<TPoint> alphaSizes = alphaFrameSizes(framePlanes, FFirstFrame + 1, last);
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        if (!planeTypes.contains(type) || !planeFileExists(type))
            continue;
        result = readPlanes(getPlaneFilename(type, QString()), framePlanes, TPlaneTypeSet{type});
        // A damaged alpha file may still have given frames: they fit their colour frames too.
        if (type == fctAlpha) {
            const QString sizes = checkReadAlphaFrameSizes(framePlanes, FFirstFrame + 1, last, alphaSizes,
                                                           getPlaneFilename(fctAlpha, QString()), opaque);
            if (!sizes.isEmpty()) {
                result = sizes;
                // The alpha file does not belong to the picture: no frame of it counts.
                FFramesRead = -1;
                FReadShortfall = rsNone;
            }
        }
        if (!result.isEmpty())
            break;
    }
    if (!planeFileExists(fctAlpha) && framePlanes.contains(fctAlpha)) {
        // Without an alpha file the alpha plane gets the opaque value, frame by frame. This also
        // runs after a failed colour read, and an error found earlier is kept.
        for (int32_t i = FFirstFrame + 1; i <= last; ++i)
            if (!fillAlphaFrameAsColorFrame(framePlanes, i, opaque) && result.isEmpty()) {
                result = getTextValue(QStringLiteral("STRING_CONST.0016"));
                FFramesRead = -1;
                FReadShortfall = rsNone;
            }
    }
    return result;
}

// --- writing --------------------------------------------------------------------------------------

QString TAnimationFileAccessor::callWriter(TPlaneWriter writer, const QString &filename, TFramePlanes &framePlanes,
                                           TPlaneTypeSet planeTypes)
{
    if (writer == pwTrueColor)
        return writePlanesTrueColor(filename, framePlanes, planeTypes);
    return writePlanes(filename, framePlanes, planeTypes);
}

// Common path of the indexed and true-colour saves. Colour is written before alpha, and the first
// error ends the work, so a colour file may be left without its alpha file.
QString TAnimationFileAccessor::writePlanesToFiles(TFramePlanes &framePlanes, const QString &layerIdentifier,
                                                   TPlaneWriter writer)
{
    QString result = checkFrameRange(framePlanes.getFrameCount(), framePlanes.getFrameCount());
    if (!result.isEmpty())
        return result;
    const TPlaneTypeSet planeTypes = framePlanes.enabledPlaneTypes();
    // Stays false unless a separate alpha file was written. An old one is then removed at the end,
    // since loadAnimation and isAlphaEnabled find it by name and would take it for part of the new
    // animation.
    bool alphaFileWritten = false;
    if (planeTypes == TPlaneTypeSet{fctIndexedColor}) {
        result = callWriter(writer, getPlaneFilename(fctIndexedColor, layerIdentifier), framePlanes, planeTypes);
    } else if (mustWritePlanesWithDifferentFiles(planeTypes)) {
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planeTypes.contains(type))
                continue;
            result = callWriter(writer, getPlaneFilename(type, layerIdentifier), framePlanes, TPlaneTypeSet{type});
            if (!result.isEmpty())
                break;
            alphaFileWritten = alphaFileWritten || type == fctAlpha;
        }
    } else {
        result = callWriter(writer, getPlaneFilename(fctIndexedColor, layerIdentifier), framePlanes, TPlaneTypeSet{});
    }
    // An alpha file of an earlier save goes only once the new animation is on disk.
    if (result.isEmpty() && !alphaFileWritten)
        removeStaleFile(getPlaneFilename(fctAlpha, layerIdentifier));
    return result;
}

QString TAnimationFileAccessor::writeAnimation(TFramePlanes &framePlanes, const QString &layerIdentifier)
{
    return writePlanesToFiles(framePlanes, layerIdentifier, pwIndexed);
}

QString TAnimationFileAccessor::writeAnimationTrueColor(TFramePlanes &framePlanes, const QString &layerIdentifier)
{
    return writePlanesToFiles(framePlanes, layerIdentifier, pwTrueColor);
}

QString TAnimationFileAccessor::writeFlattenedAnimationTrueColor()
{
    return QString();
}

// Saves the project by one of three routes: a single layer as it is, each layer to its own file,
// or all layers flattened into one picture. The frame range is checked against the project before
// any planes are scaled.
QString TAnimationFileAccessor::writeAnimation()
{
    if (!FProject)
        return noLayersText();
    const TFrameExportSettings &s = FProject->frameExportSettings;
    const TLayerFlattener::TLayerList layers =
        FProject->getLayerStack().getLayers(s.layerSelection, exportedLayerTypes, {});
    if (layers.empty())
        return noLayersText();
    const int32_t projectFrames = FProject->getFrameCount();
    QString result = checkFrameRange(projectFrames, projectFrames);
    if (!result.isEmpty())
        return result;

    TProjectLayer *first = layers.front();
    const bool hasEnabledEffect = first->effectStack() && first->effectStack()->isAnyEffectEnabled();
    // A single layer with an enabled effect still counts as several when flattening is on, because
    // only the flattening route draws the effect.
    const bool singleLayer = layers.size() == 1 && !(hasEnabledEffect && s.flattenLayers);
    if (singleLayer && !s.flattenToBackgroundColor) {
        if (!first->framePlanes())
            return noLayersText();
        std::unique_ptr<TFramePlanes> scaled = createScaledPlanes(*first->framePlanes());
        if (!scaled)
            return noMemoryText();
        return writeAnimation(*scaled, QString());
    }

    const int32_t n = FFramesToProcess != 0 ? FFramesToProcess : projectFrames;

    if (!s.flattenLayers) {
        // An error ends the loop, and files of earlier layers stay on disk. Layers without planes
        // are passed over.
        for (TProjectLayer *layer : layers) {
            if (!layer->framePlanes())
                continue;
            // Differs from layer to layer, so it has to be set before the writer for this layer
            // runs.
            FTransparentColor = layer->transparentColor();
            std::unique_ptr<TFramePlanes> scaled = createScaledPlanes(*layer->framePlanes());
            if (!scaled)
                return noMemoryText();
            // Goes into the file name, so that the layers do not overwrite each other.
            const QString identifier = layerFileIdentifier(*FProject, *layer);
            if (!layer->isIndexedColorTablesEqual() && isWriteTrueColorSupported())
                result = writeAnimationTrueColor(*scaled, identifier);
            else
                result = writeAnimation(*scaled, identifier);
            if (!result.isEmpty())
                return result;
        }
        return QString();
    }

    if (isWriteTrueColorSupported())
        return writeFlattenedAnimationTrueColor();
    return writeFlattenedToPalette(n);
}

// Merges the layers into a temporary layer and saves that as an indexed animation. FProject must
// be set and the range checked, as writeAnimation() does before it calls this. The merging itself
// is done by a registered function, and without one an error text is returned.
QString TAnimationFileAccessor::writeFlattenedToPalette(int32_t frameCount)
{
    const TFrameExportSettings &s = FProject->frameExportSettings;
    const TTemporaryLayerMerger &merger = temporaryLayerMerger();
    if (!merger)
        return getTextValue(QStringLiteral("STRING_CONST.fileio.error.layerMergeUnavailable"));
    const TLayerFlattener::TLayerList layers =
        FProject->getLayerStack().getLayers(s.layerSelection, exportedLayerTypes, {});
    TLayerMergeOptions options;
    options.flattenEffects = s.includeEffects;
    options.useEffectsOfAllLayers = s.includeEffects;
    options.flattenToBackgroundColor = s.flattenToBackgroundColor;
    const std::unique_ptr<TProjectLayer> temporaryLayer =
        merger(*FProject, layers, frameCount, FFirstFrame + 1, FFirstFrame + frameCount, options);
    if (!temporaryLayer || !temporaryLayer->framePlanes())
        return noMemoryText();
    // Frames flattened to the background colour are saved without a transparent colour, which -1
    // stands for.
    FTransparentColor = s.flattenToBackgroundColor ? -1 : temporaryLayer->transparentColor();
    temporaryLayer->setIndexedColorTablesEqual(temporaryLayer->scanIfIndexedColorTablesEqual());
    std::unique_ptr<TFramePlanes> scaled = createScaledPlanes(*temporaryLayer->framePlanes());
    if (!scaled)
        return noMemoryText();
    // The merged frames are numbered from 1, so their delays move down with them.
    const auto &projectDelays = FProject->delays;
    // With FFirstFrame 4, merged frame 1 is project frame 5, so FDelays[1] takes entry 5. The
    // bound keeps the index inside the project's table; the last entries of FDelays keep their old
    // values.
    for (size_t j = 0; j + size_t(FFirstFrame) < projectDelays.size(); ++j)
        FDelays[j] = projectDelays[j + size_t(FFirstFrame)];
    // The merged planes hold only the chosen frames. With first 4 and count 3 the range check in
    // writePlanesToFiles would expect 7 frames where there are 3. The value stays 0 after the
    // call, so a further save has to set it again.
    FFirstFrame = 0;
    return writeAnimation(*scaled, QString());
}
