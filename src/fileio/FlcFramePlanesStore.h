#pragma once

#include "history/FramePlanesStore.h"

// The history's frame backups as FLC files, one per plane (the format keeps indices, palettes
// and grey tables exactly). Reading is all or nothing: every plane file is decoded into scratch
// frames and checked against the target first, so a damaged or missing file leaves the target
// frames as they were.
class TFlcFramePlanesStore : public IFramePlanesStore {
public:
    QString writePlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                        int32_t firstFrame, int32_t frameCount, QStringList &filesWritten) override;
    QString readPlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                       int32_t firstFrame) override;

    // The file a plane is stored in under baseName.
    static QString planeFile(const QString &baseName, TFrameContainerType planeType);
};

// Start-up: creates the store and installs it; shutdown: removes and frees it.
void initializeFlcFramePlanesStore();
void finalizeFlcFramePlanesStore();
bool isFlcFramePlanesStoreInitialized();
