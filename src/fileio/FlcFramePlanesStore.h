#pragma once

#include "history/FramePlanesStore.h"

#include <memory>

class TFlicReader;

// The history's frame backups as FLC files, one per plane (the format keeps indices, palettes
// and grey tables exactly). Reading is all or nothing: every plane file is decoded into scratch
// frames and checked against the target first, so a damaged or missing file leaves the target
// frames as they were. Then an animation plane of several frames takes the decoded frame objects
// in place of its own (pointers to its old frames go stale); other planes get copies.
class TFlcFramePlanesStore : public IFramePlanesStore {
public:
    TFlcFramePlanesStore();
    ~TFlcFramePlanesStore() override;

    QString writePlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                        int32_t firstFrame, int32_t frameCount, QStringList &filesWritten) override;
    QString readPlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                       int32_t firstFrame) override;

    // The file a plane is stored in under baseName.
    static QString planeFile(const QString &baseName, TFrameContainerType planeType);

private:
    // One reader for every file: its read buffer (2 MiB) and chunk buffer are made once, not per
    // plane file.
    std::unique_ptr<TFlicReader> FReader;
};

// Start-up: creates the store and installs it; shutdown: removes and frees it.
void initializeFlcFramePlanesStore();
void finalizeFlcFramePlanesStore();
bool isFlcFramePlanesStoreInitialized();
