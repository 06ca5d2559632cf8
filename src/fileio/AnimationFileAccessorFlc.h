#pragma once

#include "fileio/AnimationFileAccessor.h"
#include "fileio/Flic.h"

class TFrameContainer;

// FLC animations: read and written, one plane per file (the alpha plane goes to the ".alpha" file
// beside it). Also the program's own store for layer frames, so what it writes reads back exactly.
class TAnimationFileAccessorFlc : public TAnimationFileAccessor {
public:
    using TChunkHeader = TFlicChunkHeader;
    using TFileHeader = TFlicFileHeader;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes,
                                 TPlaneTypeSet planeTypes) override;
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override;
    QString getFileTypeId() const override;
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool isAppendingSupported() const override { return true; }
    bool isAreaSaveSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

    const TFileHeader &fileHeader() const { return FFileHeader; }

protected:
    // The colour plane when named (or, with none named, when present), else the alpha plane.
    static TFrameContainer *targetContainer(TFramePlanes &framePlanes, TPlaneTypeSet planeTypes);

    TFileHeader FFileHeader;

private:
    // Reads the header into the fields, leaving the file open for the frames.
    QString readHeader(const QString &name);

    TFlicReader FReader;
};

// FLI animations: read only, by the FLC reader.
class TAnimationFileAccessorFli : public TAnimationFileAccessorFlc {
public:
    QString writePlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override;
    QString getFileTypeId() const override;
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return false; }
    bool isAreaSaveSupported() const override { return false; }
};
