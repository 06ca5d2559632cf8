#pragma once

#include "fileio/AnimationFileAccessor.h"
#include "fileio/ImageFileAccessor.h"

// GIF files through the GIF codec (fileio/Gif). Both accessors keep every plane in a file of its
// own: the alpha plane goes to the ".alpha" file beside the colour file. Errors of reading and
// writing are the codec's texts, passed on unchanged.

// The first image of a GIF file into frame 1; one frame written as a one-image GIF.
class TImageFileAccessorGif : public TImageFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    // Also takes the project's choice of optimised colours.
    void reset() override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("gif"); }
    QString getFileTypeId() const override { return QStringLiteral("gif"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

    bool optimizeColors() const { return FOptimizeColors; }

private:
    // Compact each written frame's colours and give it a local colour table.
    bool FOptimizeColors = false;
};

// GIF animations, read and written; appending to a project's frames is supported.
class TAnimationFileAccessorGif : public TAnimationFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    // GIF has no true colour: nothing is written and that is no error.
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    void reset() override;
    // Also takes the project's choice of optimised colours.
    void setProject(TProject *project) override;
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("gif"); }
    QString getFileTypeId() const override { return QStringLiteral("gif"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool isAppendingSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

    bool optimizeColors() const { return FOptimizeColors; }

private:
    bool FOptimizeColors = false;
};
