#include "fileio/FlcFramePlanesStore.h"

#include "core/TextTable.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/Flic.h"
#include "fileio/ImageFileAccessor.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"

#include <QFile>

#include <algorithm>

#include <memory>
#include <new>
#include <vector>

namespace {

constexpr TFrameContainerType planeOrder[] = {fctIndexedColor, fctAlpha};

// An empty set asks for every plane the frames hold.
bool planeWanted(const TFramePlanes &framePlanes, TPlaneTypeSet planeTypes, TFrameContainerType type)
{
    return framePlanes.contains(type) && (planeTypes.isEmpty() || planeTypes.contains(type));
}

QString mismatchText(const QString &fileName)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.history.error.backupDoesNotMatch"), {fileName});
}

std::unique_ptr<TFlcFramePlanesStore> installedFlcStore;

} // namespace

QString TFlcFramePlanesStore::planeFile(const QString &baseName, TFrameContainerType planeType)
{
    return planeFileName(baseName, planeType, QString());
}

QString TFlcFramePlanesStore::writePlanes(const QString &baseName, TFramePlanes &framePlanes,
                                          TPlaneTypeSet planeTypes, int32_t firstFrame, int32_t frameCount,
                                          QStringList &filesWritten)
{
    QStringList written;
    QString error;
    for (TFrameContainerType type : planeOrder) {
        if (!planeWanted(framePlanes, planeTypes, type))
            continue;
        TAnimationFileAccessorFlc accessor;
        accessor.setFirstFrame(firstFrame);
        // 0 means up to the last frame here, where the accessor would take that many frames
        // after firstFrame; with nothing left the range check refuses it.
        const int32_t count = frameCount != 0 ? frameCount : std::max(framePlanes.getFrameCount() - firstFrame, 1);
        accessor.setFramesToProcess(count);
        const QString fileName = planeFile(baseName, type);
        error = accessor.checkFrameRange(framePlanes.getFrameCount(), framePlanes.getFrameCount());
        if (error.isEmpty())
            error = accessor.writePlanes(fileName, framePlanes, TPlaneTypeSet{type});
        if (!error.isEmpty())
            break;
        written.append(fileName);
    }
    // Half a backup is no backup: what this call wrote goes again.
    if (!error.isEmpty()) {
        for (const QString &fileName : written)
            QFile::remove(fileName);
        return error;
    }
    filesWritten = written;
    return QString();
}

QString TFlcFramePlanesStore::readPlanes(const QString &baseName, TFramePlanes &framePlanes,
                                         TPlaneTypeSet planeTypes, int32_t firstFrame)
{
    struct TReadPlane {
        TFrameContainerType type;
        std::unique_ptr<TFrameContainer> frames;
    };
    std::vector<TReadPlane> readPlanes;
    try {
        for (TFrameContainerType type : planeOrder) {
            if (!planeWanted(framePlanes, planeTypes, type))
                continue;
            const QString fileName = planeFile(baseName, type);
            auto scratch = std::make_unique<TFrameContainer>(false);
            scratch->setContainerType(type);
            const QString error = TFlicReader::loadFile(fileName, *scratch, nullptr);
            if (!error.isEmpty())
                return error;
            // The frames must fit where they came from; anything else is not this backup.
            const int64_t last = int64_t(firstFrame) + scratch->getFrameCount();
            if (firstFrame < 0 || scratch->width() != framePlanes.width() ||
                scratch->height() != framePlanes.height() || last > framePlanes.getFrameCount())
                return mismatchText(fileName);
            readPlanes.push_back({type, std::move(scratch)});
        }
    } catch (const std::bad_alloc &) {
        return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
    }
    for (const TReadPlane &plane : readPlanes) {
        for (int32_t i = 1; i <= plane.frames->getFrameCount(); ++i) {
            TFrame *target = framePlanes.getFrame(plane.type, firstFrame + i);
            if (!target)
                continue;
            // The backup table is the frame's own working state, not part of the stored frame.
            const TRGBTable8 backupTable = *target->getBackupRgbTablePtr();
            target->assign(*plane.frames->getFrame(i));
            *target->getBackupRgbTablePtr() = backupTable;
        }
    }
    return QString();
}

void initializeFlcFramePlanesStore()
{
    if (installedFlcStore)
        return;
    installedFlcStore = std::make_unique<TFlcFramePlanesStore>();
    setFramePlanesStore(installedFlcStore.get());
}

void finalizeFlcFramePlanesStore()
{
    if (framePlanesStore() == installedFlcStore.get())
        setFramePlanesStore(nullptr);
    installedFlcStore.reset();
}

bool isFlcFramePlanesStoreInitialized()
{
    return installedFlcStore != nullptr;
}
