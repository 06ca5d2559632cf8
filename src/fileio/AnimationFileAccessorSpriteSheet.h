#pragma once

#include "fileio/AnimationFileAccessor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TBaseSpriteSheet;
class TImageFileAccessor;

// An animation kept as one BMP or PNG image holding every frame as a grid (a sprite sheet). The
// grid comes from a layout file beside the image: ".asd.json" (written and read; it also keeps
// each frame's delay and the key frames) or the older ".asd" (read only), else from the user.
// The pixels go through the image accessor the subclass chooses.
class TAnimationFileAccessorSpriteSheet : public TAnimationFileAccessor {
public:
    struct TExtraFrameData {
        bool keyFrame = false;
        QString title;
        uint16_t duration = 80;
        uint32_t color = 0;
    };
    static constexpr int32_t maxExtraFrames = 9999;
    // A frame colour of this value leaves the key frame's own colour.
    static constexpr uint32_t noFrameColor = 0x7F000000u;

    explicit TAnimationFileAccessorSpriteSheet(std::unique_ptr<TImageFileAccessor> imageFileAccessor);
    ~TAnimationFileAccessorSpriteSheet() override;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes,
                                 TPlaneTypeSet planeTypes) override;
    void reset() override;
    void setFilename(const QString &name) override;
    void forgetProject(const TProject *project) override;
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    bool canHandle(const QString &filename, bool allowImageToAnimConversion, QString &error) override;
    QString writeFlattenedAnimationTrueColor() override;
    bool isReadSupported() const override;
    bool isWriteSupported() const override;
    bool isWriteTrueColorSupported() const override;
    bool isAppendingSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const override;
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const override;

    int32_t stripColumns() const { return FStripColumns; }
    int32_t stripRows() const { return FStripRows; }
    const TExtraFrameData &extraFrameData(int32_t index) const { return FExtraFrameData[size_t(index)]; }

    // The layout files beside an image.
    static QString layoutFileName(const QString &imageFileName);     // ".asd.json"
    static QString oldLayoutFileName(const QString &imageFileName);  // ".asd"

protected:
    // Each sheet is read into frames of its own and cut into the planes' frames, whatever its
    // size; reading the headers again would ask for a grid again where a sheet has no layout file.
    QString checkAlphaPlaneFileSize() override { return QString(); }
    // Reads the grid (and, from JSON, the frames' data) of the image's layout file; "" when there
    // is none (the grid stays 0 x 0).
    QString readLayoutFile(const QString &imageFileName);
    QString writeLayoutFile(const QString &imageFileName, const TBaseSpriteSheet &sheet);

private:
    void resetExtraFrameData();
    // Rows for n frames (the project's remembered rows or the user's), remembered by the project;
    // 0 when cancelled.
    int32_t requestRows(int32_t frameCount);

    uint16_t FStripColumns = 0;
    uint16_t FStripRows = 0;
    std::vector<TExtraFrameData> FExtraFrameData;
    std::unique_ptr<TImageFileAccessor> FImageFileAccessor;
    int32_t FImageWidth = 0;
    int32_t FImageHeight = 0;
};

class TAnimationFileAccessorBmp : public TAnimationFileAccessorSpriteSheet {
public:
    TAnimationFileAccessorBmp();
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("bmp"); }
    QString getFileTypeId() const override { return QStringLiteral("sbmp"); }
};

class TAnimationFileAccessorBmp24 : public TAnimationFileAccessorSpriteSheet {
public:
    TAnimationFileAccessorBmp24();
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("bmp"); }
    QString getFileTypeId() const override { return QStringLiteral("sbmp24"); }
};

class TAnimationFileAccessorPng : public TAnimationFileAccessorSpriteSheet {
public:
    TAnimationFileAccessorPng();
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("png"); }
    QString getFileTypeId() const override { return QStringLiteral("spng"); }
};

class TAnimationFileAccessorPng24 : public TAnimationFileAccessorSpriteSheet {
public:
    TAnimationFileAccessorPng24();
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("png"); }
    QString getFileTypeId() const override { return QStringLiteral("spng24"); }
};
