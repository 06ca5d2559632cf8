#include "fileio/GifFileAccessor.h"

#include "core/Memory.h"
#include "core/TextTable.h"
#include "fileio/Gif.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QString outOfMemoryText()
{
    return getTextValue(QStringLiteral("STRING_CONST.001D"));
}

// The decoder brings every frame it fills to the screen size, and a screen may be as large as
// 32,768 x 32,768 pixels (1 GB a frame). Before decoding, the memory for the frames first..last
// that are not of that size yet, and for one image buffer, is weighed against what the system can
// still give, so that a large screen is refused with a text instead of allocating without bound.
QString checkDecodeMemory(const TFrameArray &frames, int32_t first, int32_t last, int32_t width, int32_t height)
{
    const int64_t frameBytes = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    int64_t needed = frameBytes;
    const int64_t lastIndex = std::min<int64_t>(last, int64_t(frames.size()) - 1);
    for (int64_t f = std::max(first, 1); f <= lastIndex; ++f) {
        const TFrame *frame = frames[size_t(f)];
        if (!frame)
            break;
        if (frame->width() != width || frame->height() != height || !frame->Picture.Address())
            needed += frameBytes;
    }
    const int64_t available = getAvailableMemory();
    if (available > 0 && needed > available)
        return outOfMemoryText();
    return QString();
}

// The colour plane when named, else the alpha plane when named, else whichever the planes hold.
TFrameContainer *targetContainer(TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    if (planeTypes.contains(fctAlpha))
        return framePlanes.getPlane(fctAlpha);
    if (framePlanes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    return framePlanes.contains(fctAlpha) ? framePlanes.getPlane(fctAlpha) : nullptr;
}

bool projectOptimizesColors(const TProject *project)
{
    return project && project->projectSettings() && project->projectSettings()->optimizeGifColors();
}

} // namespace

// --- TImageFileAccessorGif ------------------------------------------------------------------------

void TImageFileAccessorGif::reset()
{
    TImageFileAccessor::reset();
    FOptimizeColors = projectOptimizesColors(FProject);
}

QString TImageFileAccessorGif::getFileInfo(const QString &name)
{
    TGIF gif;
    int32_t frames = 0;
    QString error;
    gif.getInfo(name, frames, FWidth, FHeight, FTransparentColor, error);
    return error;
}

QString TImageFileAccessorGif::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame)
        return QString();
    TGIF gif;
    int32_t frameCount = 0;
    QString error;
    gif.getInfo(filename, frameCount, FWidth, FHeight, FTransparentColor, error);
    if (!error.isEmpty())
        return error;
    const TFrameArray frames{nullptr, frame};
    error = checkDecodeMemory(frames, 1, 1, FWidth, FHeight);
    if (!error.isEmpty())
        return error;
    // Only the first image is decoded; its delay has no place in a single image.
    std::vector<int32_t> delays(2, 0);
    gif.processFrames(filename, 1, 1, frames, delays, error);
    return error;
}

QString TImageFileAccessorGif::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                           TPlaneTypeSet planeTypes)
{
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame)
        return QString();
    const TFrameArray frames{nullptr, frame};
    const std::vector<int32_t> delays(2, 0);
    TGIFAnimExport gif;
    // A repeat count of 1 writes the loop block; one frame shares its table with itself.
    return gif.save(filename, frames, delays, 1, 1, FTransparentColor != -1, FTransparentColor, 1,
                    FMinimizeColorDepth, FOptimizeColors, true);
}

QString TImageFileAccessorGif::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.gif"));
}

// --- TAnimationFileAccessorGif --------------------------------------------------------------------

void TAnimationFileAccessorGif::reset()
{
    TAnimationFileAccessor::reset();
    FOptimizeColors = false;
}

void TAnimationFileAccessorGif::setProject(TProject *project)
{
    TAnimationFileAccessor::setProject(project);
    if (project)
        FOptimizeColors = projectOptimizesColors(project);
}

QString TAnimationFileAccessorGif::getFileInfo(const QString &name)
{
    TGIF gif;
    QString error;
    gif.getInfo(name, FNumberOfFrames, FWidth, FHeight, FTransparentColor, error);
    return error;
}

QString TAnimationFileAccessorGif::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                              TPlaneTypeSet planeTypes)
{
    TGIF gif;
    QString error;
    gif.getInfo(filename, FNumberOfFrames, FWidth, FHeight, FTransparentColor, error);
    if (!error.isEmpty())
        return error;
    // The count comes from the file only now: frame numbers must stay within the delay table.
    error = checkFrameRange(FNumberOfFrames, maxFrameNumberExclusive - 1);
    if (!error.isEmpty())
        return error;
    TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (!container)
        return QString();
    // A file without images still asks for one, so that the decoder reports it.
    const int32_t n = std::max(FFramesToProcess > 0 ? FFramesToProcess : FNumberOfFrames, 1);
    const int32_t startFrame = FFirstFrame + 1;
    const int32_t maxFrame = FFirstFrame + n;
    const TFrameArray frames = container->getAsArray();
    // The frames the decoder can fill: those of the range, of the file and of the container.
    const int32_t lastFrame = int32_t(std::min<int64_t>(
        {int64_t(maxFrame), int64_t(FFirstFrame) + std::max(FNumberOfFrames, 1), int64_t(frames.size()) - 1}));
    error = checkDecodeMemory(frames, startFrame, lastFrame, FWidth, FHeight);
    if (!error.isEmpty())
        return error;

    std::vector<int32_t> delays(size_t(maxFrameNumberExclusive), 0);
    gif.processFrames(filename, startFrame, maxFrame, frames, delays, error);
    // A read that failed part way: the frames before the one it failed in came whole.
    if (!error.isEmpty())
        noteFramesRead(std::max(gif.framesReached() - 1, 0), rsDamaged);
    if (FProject) {
        // Only the frames the file reached take its delays: a short or damaged file leaves the
        // others' as they were. The project keeps delays in 16 bits; longer ones are held at the
        // largest it can keep.
        const int32_t lastReached = std::min(lastFrame, startFrame + gif.framesReached() - 1);
        for (int32_t f = startFrame; f <= lastReached && size_t(f) < FProject->delays.size(); ++f)
            FProject->delays[size_t(f)] =
                uint16_t(std::clamp<int32_t>(delays[size_t(f)], 0, std::numeric_limits<uint16_t>::max()));
    }
    return error;
}

QString TAnimationFileAccessorGif::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                               TPlaneTypeSet planeTypes)
{
    const TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (!container)
        return QString();
    const int32_t n = getFrameCountToProcess(framePlanes);
    const int32_t repeats =
        FProject && FProject->projectSettings() ? FProject->projectSettings()->gifLoopCount() : 1;
    const TFrameArray frames = container->getAsArray();
    const TDelays projectDelays = getFrameDelays();
    const std::vector<int32_t> delays(projectDelays.begin(), projectDelays.end());
    const int32_t startFrame = FFirstFrame + 1;
    const int32_t endFrame = FFirstFrame + n;
    const bool colorTablesAreEqual = container->scanIfPalettesEqual(startFrame, endFrame);
    TGIFAnimExport gif;
    return gif.save(filename, frames, delays, startFrame, endFrame, FTransparentColor != -1, FTransparentColor,
                    repeats, FMinimizeColorDepth, FOptimizeColors, colorTablesAreEqual);
}

QString TAnimationFileAccessorGif::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.gif"));
}
