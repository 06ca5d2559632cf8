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

TFlcFramePlanesStore::TFlcFramePlanesStore() : FReader(std::make_unique<TFlicReader>()) {}

TFlcFramePlanesStore::~TFlcFramePlanesStore() = default;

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
            const QString error = FReader->load(fileName, *scratch, nullptr);
            FReader->close();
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
        TFrameContainer *targetPlane = framePlanes.getPlane(plane.type);
        // An animation plane takes the decoded frame objects themselves (its old ones go with the
        // scratch container), which saves copying every pixel once more. A single image shares
        // one frame between all its numbers, and a one-frame plane may be made around a frame it
        // only borrows: both get a copy.
        const bool exchange = !targetPlane->singleFrameInstance() && targetPlane->getFrameCount() > 1;
        for (int32_t i = 1; i <= plane.frames->getFrameCount(); ++i) {
            TFrame *target = targetPlane->getFrame(firstFrame + i);
            if (!target)
                continue;
            TFrame *decoded = plane.frames->getFrame(i);
            // The backup table is the frame's own working state, not part of the stored frame.
            const TRGBTable8 backupTable = *target->getBackupRgbTablePtr();
            if (exchange) {
                *decoded->getBackupRgbTablePtr() = backupTable;
                std::unique_ptr<TFrame> taken = plane.frames->setFrame(i, nullptr, true);
                plane.frames->setFrame(i, targetPlane->setFrame(firstFrame + i, std::move(taken), true), false);
            } else {
                target->assign(*decoded);
                *target->getBackupRgbTablePtr() = backupTable;
            }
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
