/*
 * Moves one plane of frames between a FLC file and memory, with a reader object that is kept from
 * call to call. A read first takes the file's header, which opens the file and sets the frame
 * count and size, then decodes the frames, and ends by releasing the reader. A write hands the
 * chosen plane and the delays to a temporary writer. The FLI class below inherits the reading.
 */
#include "fileio/AnimationFileAccessorFlc.h"

#include "core/TextTable.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"

#include <algorithm>

// Gives null when no plane is named and neither is present; both callers then move no frames. With
// only fctAlpha named, the alpha plane wins even if a colour plane exists.
TFrameContainer *TAnimationFileAccessorFlc::targetContainer(TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    if (planeTypes.contains(fctAlpha))
        return framePlanes.getPlane(fctAlpha);
    if (framePlanes.contains(fctIndexedColor))
        return framePlanes.getPlane(fctIndexedColor);
    return framePlanes.contains(fctAlpha) ? framePlanes.getPlane(fctAlpha) : nullptr;
}

QString TAnimationFileAccessorFlc::getFileInfo(const QString &name)
{
    const QString error = readHeader(name);
    // The accessors live for the whole run: between reads they hold no file and no buffers.
    FReader.release();
    return error;
}

QString TAnimationFileAccessorFlc::readHeader(const QString &name)
{
    const QString error = FReader.readFileHeader(name);
    // Copied before the error test, so a failed read still replaces FFileHeader, while count and
    // size keep their earlier values.
    FFileHeader = FReader.fileHeader();
    if (!error.isEmpty())
        return error;
    FNumberOfFrames = FReader.numberOfFrames();
    FWidth = FReader.width();
    FHeight = FReader.height();
    return QString();
}

QString TAnimationFileAccessorFlc::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                              TPlaneTypeSet planeTypes)
{
    QString error = readHeader(filename);
    TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (error.isEmpty() && container) {
        // Zero or less asks for the whole file: 0 with a 30-frame file gives 30.
        const int32_t count = FFramesToProcess > 0 ? FFramesToProcess : FNumberOfFrames;
        // Delays go to the project's table at the same frame numbers; without a project they are
        // dropped.
        TDelays delays{};
        // Filled from the project first, so entries the read leaves alone return unchanged in the
        // copy back below.
        if (FProject)
            std::copy(FProject->delays.begin(), FProject->delays.end(), delays.begin());
        error = FReader.readFrames(*container, FFirstFrame, count, &delays);
        if (FProject)
            std::copy(delays.begin(), delays.end(), FProject->delays.begin());
    }
    FReader.release();
    return error;
}

QString TAnimationFileAccessorFlc::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                               TPlaneTypeSet planeTypes)
{
    const TFrameContainer *container = targetContainer(framePlanes, planeTypes);
    if (!container)
        return QString();
    const TDelays delays = getFrameDelays();
    TFLIC flic;
    QString error;
    // Frame numbers here start at 1 and the range includes its end: FFirstFrame 5 with three
    // frames saves 6 to 8. The corners are inclusive too, hence width - 1.
    flic.SaveFrames(filename, *container, delays, FFirstFrame + 1, FFirstFrame + getFrameCountToProcess(framePlanes), 0,
                    0, container->width() - 1, container->height() - 1, error);
    return error;
}

QString TAnimationFileAccessorFlc::writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet)
{
    return QString();
}

QString TAnimationFileAccessorFlc::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.flc"));
}

QString TAnimationFileAccessorFlc::getFileExtension() const { return QStringLiteral("flc"); }
QString TAnimationFileAccessorFlc::getFileTypeId() const { return QStringLiteral("flc"); }

QString TAnimationFileAccessorFli::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.fli"));
}

QString TAnimationFileAccessorFli::getFileExtension() const { return QStringLiteral("fli"); }
QString TAnimationFileAccessorFli::getFileTypeId() const { return QStringLiteral("fli"); }
