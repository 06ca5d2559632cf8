#pragma once

#include "fileio/AnimationFileAccessor.h"
#include "fileio/ImageFileAccessor.h"

#include <memory>

class TGraphicsFileIoPlugin;

// A plug-in library's image format as an image accessor: questions go to the library, reads and
// writes become its frame-by-frame calls, each ended by finishProcessing. Sizes the library
// reports are checked before any pixels are handed over, and pixels arrive in buffers of the
// library's own size, so a library and a frame of different sizes cannot overrun memory.
class TImageFileIoPlugin : public TImageFileAccessor {
public:
    explicit TImageFileIoPlugin(std::unique_ptr<TGraphicsFileIoPlugin> fileIoPlugin);
    ~TImageFileIoPlugin() override;

    QString readPlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    void setFilename(const QString &name) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    int32_t getWidth() const override;
    int32_t getHeight() const override;
    using TImageFileAccessor::loadImage;
    QString loadImage(TFrame *colorFrame, TFrame *alphaFrame) override;
    using TImageFileAccessor::writeImage;
    QString writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override;
    QString getFileTypeId() const override;
    bool isReadSupported() const override;
    bool isWriteSupported() const override;
    bool isWriteTrueColorSupported() const override;
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const override;
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const override;
    bool isAlphaEnabled() const override;
    bool canLoadPalette() const override;
    // The library's recogniser for the file last set (its message, if any, in an error box).
    // Content detection asks it only when no built-in rule knows the file, so it is not the
    // base's own-rule recogniser, which is asked before every content rule.
    using TImageFileAccessor::canHandle;
    bool canHandle();

    TGraphicsFileIoPlugin &fileIoPlugin() const { return *FFileIoPlugin; }

private:
    std::unique_ptr<TGraphicsFileIoPlugin> FFileIoPlugin;
};

// A plug-in library's animation format as an animation accessor.
class TAnimationFileIoPlugin : public TAnimationFileAccessor {
public:
    explicit TAnimationFileIoPlugin(std::unique_ptr<TGraphicsFileIoPlugin> fileIoPlugin);
    ~TAnimationFileIoPlugin() override;

    QString readPlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    void setFilename(const QString &name) override;
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    // -1 (and the library's message in an error box) when the library reports a message.
    int32_t getWidth() const override;
    int32_t getHeight() const override;
    QString loadAnimation(TFramePlanes &framePlanes) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override;
    QString getFileTypeId() const override;
    bool isReadSupported() const override;
    bool isWriteSupported() const override;
    bool isAppendingSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const override;
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const override;
    bool isAlphaEnabled() const override;
    // The library's recogniser for the file last set; asked last, like the image plug-ins'.
    using TAnimationFileAccessor::canHandle;
    bool canHandle();

    TGraphicsFileIoPlugin &fileIoPlugin() const { return *FFileIoPlugin; }

private:
    std::unique_ptr<TGraphicsFileIoPlugin> FFileIoPlugin;
};
