#pragma once

#include "core/PlaneTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TFramePlanes;

// Where the history keeps the frames it backs up (removed layers, whole-project resizes, deleted
// frame runs): one file per plane under a base name. The file format lives with the file formats,
// above the history, and is installed at start-up; without a store every backup reports that it
// cannot be written, so no change is made without its undo data.
class IFramePlanesStore {
public:
    virtual ~IFramePlanesStore() = default;

    // Writes frames firstFrame + 1 .. firstFrame + frameCount (frameCount 0: to the last frame) of
    // the listed planes, palettes included. The colour plane goes to baseName, the alpha plane to
    // the plane file beside it (".alpha" before the last "."). Answers an error text, empty on
    // success; on success filesWritten holds the name of every file written, in plane order.
    virtual QString writePlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                                int32_t firstFrame, int32_t frameCount, QStringList &filesWritten) = 0;
    // Reads what writePlanes wrote under baseName into frames firstFrame + 1 .. firstFrame + n of
    // framePlanes (n: the frames in the file), which must hold them; error text, empty on success.
    virtual QString readPlanes(const QString &baseName, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes,
                               int32_t firstFrame) = 0;
};

// The installed store (borrowed; null when none is installed).
IFramePlanesStore *framePlanesStore();
// Installs the store (null removes it); the caller keeps ownership and removes it before freeing it.
void setFramePlanesStore(IFramePlanesStore *store);
// The text of the error every backup reports while no store is installed.
QString framePlanesStoreMissingError();
