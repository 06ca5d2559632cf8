#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"
#include "core/Point.h"
#include "core/Set.h"

class QImage;
class TBaseBitmap;
class TFrame;
class TFramePlanes;
class TProject;
class TProjectLayer;
struct TBitmap32View;
struct TFrameExportSettings;

// The purposes an image format is offered for (bit values 1, 2, 4, 8).
enum TImageFileUsageType : uint8_t { ifuIcon, ifuFont, ifuTileLibrary, ifuAnimationFrame };
using TImageFileUsage = TSet<TImageFileUsageType, 4>;

// The name of a plane file: ".alpha" for the alpha plane and "-" plus the layer identifier (the
// identifier first), both inserted before the last "." of the file-name part of fileName, or at
// its end when that part has none. Dots in folder names never count, so a plane file always lies
// beside fileName. "/" and "\" both end a folder name.
QString planeFileName(const QString &fileName, TFrameContainerType planeType, const QString &layerIdentifier);
// fileName with the extension of its file-name part replaced by ".pal" (appended when it has none).
QString sidePaletteFileName(const QString &fileName);
// Removes a side file left from an earlier save; false only when it exists and stays.
bool removeStaleFile(const QString &fileName);
// The identifier that names a layer's plane files in a per-layer export: the caption with each
// character a file name cannot hold replaced by "_", or, for an empty caption, the layer's
// position in the project's layer list counted from 0.
QString layerFileIdentifier(const TProject &project, const TProjectLayer &layer);
// The error of a reader whose file states a width or height above the frame limit: the limit
// named, for every format alike.
QString imageTooLargeText();
// The error of an alpha plane file whose size is not the picture's: read beside it, it would
// leave the two planes of one frame of different sizes.
QString planeFileSizeText(const QString &planeFileName, TPoint planeFileSize, TPoint pictureSize);
// Reads the header of a file: its error (empty on success) and the size it states.
using THeaderSizeReader = std::function<QString(const QString &fileName, TPoint &size)>;
// Empty when the plane file states the picture's size; else the error that refuses it, or the
// error of reading either header. The picture's header is read last, so that its facts stay.
QString checkPlaneFileSize(const QString &pictureFileName, const QString &planeFileName,
                           const THeaderSizeReader &readHeader);
// The alpha index of a fully opaque pixel at the project's alpha bit depth (8 bits without one).
uint8_t opaqueAlphaValue(const TProject *project);
// The sizes of the alpha frames first to last of planes (1-based), as they are now.
std::vector<TPoint> alphaFrameSizes(const TFramePlanes &planes, int32_t first, int32_t last);
// After an alpha plane file was read into frames first to last: empty when each alpha frame has
// the size of the colour frame beside it (without colour frames, the size it had before, from
// alphaFrameSizes). Whatever size a reader's header scan found, a plane that decoded to another
// size is refused here with the plane-size error naming planeFileName; the alpha frames that do
// not fit are made opaque at the size they should have, so that nothing reads past them.
QString checkReadAlphaFrameSizes(TFramePlanes &planes, int32_t first, int32_t last,
                                 const std::vector<TPoint> &sizesBefore, const QString &planeFileName, uint8_t opaque);
// Fills the alpha frame of a picture read without alpha, at the size of the colour frame beside it.
bool fillAlphaFrameAsColorFrame(TFramePlanes &planes, int32_t frameIndex, uint8_t opaque);

// The base of every single-image format. One instance per format lives for the whole run and is
// reused: callers set project and file name after reset before each use. A format supplies the
// header reading, readPlanes/writePlanes (called once per file) and its capability answers; the
// base splits planes into plane files, exports project frames (layer selection, flattening,
// export zoom) and handles the side palette file.
//
// Every operation answers an error text, empty on success, and throws nothing for a bad file. A
// format writes each file through a temporary file beside it (QSaveFile), so a failed write leaves
// the existing file; the base deletes a stale alpha plane file only after the new file was
// written.
class TImageFileAccessor {
public:
    TImageFileAccessor();
    virtual ~TImageFileAccessor();
    TImageFileAccessor(const TImageFileAccessor &) = delete;
    TImageFileAccessor &operator=(const TImageFileAccessor &) = delete;

    // --- what a format supplies
    // Reads filename into frame 1 of the planes of framePlanes named by planeTypes (an empty set:
    // every plane framePlanes holds).
    virtual QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) = 0;
    // Writes frame 1 of the named planes (an empty set: every plane framePlanes holds) to filename.
    virtual QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) = 0;
    // Reads the header of name: size, bit depth, palette, transparent colour, alpha.
    virtual QString getFileInfo(const QString &name) = 0;
    virtual QString getFileBoxDescription() const = 0;
    // Without the dot.
    virtual QString getFileExtension() const = 0;
    virtual QString getFileTypeId() const = 0;
    virtual bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const = 0;
    virtual bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const = 0;

    // --- overridable with defaults
    virtual void setFilename(const QString &name) { FFilename = name; }
    virtual QString getFileName() const { return FFilename; }
    virtual void reset();
    virtual QString getFileInfo() { return getFileInfo(getFileName()); }
    // True when the format recognises the file by a rule of its own (asked before the others).
    virtual bool canHandle(const QString &filename, QString &error);
    virtual int32_t getWidth() const { return FWidth; }
    virtual int32_t getHeight() const { return FHeight; }
    virtual PRGBTable8 getColorPalette() { return &FColorTable; }
    virtual int32_t getColorBitDepth() const { return FColorBitDepth; }
    // The alpha frame may be null.
    virtual QString loadImage(TFrame *colorFrame, TFrame *alphaFrame);
    virtual QString loadImage(TFramePlanes &framePlanes);
    // The alpha frame may be null; layerIdentifier names the plane files of one layer.
    virtual QString writeImage(TFrame *colorFrame, TFrame *alphaFrame, const QString &layerIdentifier);
    // Frame frameIndex of project(), as the settings choose layers and flattening.
    virtual QString writeImage(int32_t frameIndex, const TFrameExportSettings &frameExportSettings);
    // Formats that write true colour replace it; the base writes nothing.
    virtual QString writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier);
    virtual bool isReadSupported() const { return false; }
    virtual bool isWriteSupported() const { return false; }
    virtual bool isWriteTrueColorSupported() const { return false; }
    virtual bool isAlphaEnabled() const;
    virtual bool canLoadPalette() const { return false; }
    virtual bool isPaletteFilled() const;
    virtual bool separatePaletteFileExists() const;
    virtual TImageFileUsage getImageFileUsage() const;

    // --- properties
    int32_t quantizeColorCount() const { return FQuantizeColorCount; }
    void setQuantizeColorCount(int32_t value) { FQuantizeColorCount = value; }
    bool quantizeDither() const { return FQuantizeDither; }
    void setQuantizeDither(bool value) { FQuantizeDither = value; }
    bool quantizeUseColorTable() const { return FQuantizeUseColorTable; }
    void setQuantizeUseColorTable(bool value) { FQuantizeUseColorTable = value; }
    bool minimizeColorDepth() const { return FMinimizeColorDepth; }
    void setMinimizeColorDepth(bool value) { FMinimizeColorDepth = value; }
    int32_t transparentColor() const { return FTransparentColor; }
    void setTransparentColor(int32_t value) { FTransparentColor = value; }
    TProject *project() const { return FProject; }
    void setProject(TProject *value) { FProject = value; }
    // The accessors are shared and outlive the projects they worked on: a project that goes is
    // dropped here, so that no later reset or call reads it.
    virtual void forgetProject(const TProject *project)
    {
        if (FProject == project)
            FProject = nullptr;
    }
    QString currentLayerId() const { return FCurrentLayerId; }
    void setCurrentLayerId(const QString &value) { FCurrentLayerId = value; }

    // --- shared helpers
    // Copies the 256 entries; quantizeUseColorTable stays.
    void setQuantizeColorTable(const TRGBTable8 *colors);
    QString getPlaneFilename(TFrameContainerType planeType, const QString &layerIdentifier) const;
    bool alphaPlaneFileExists() const;
    bool planeFileExists(TFrameContainerType planeType) const;
    // The colour plane when the set holds it, else the alpha plane when it holds that, else colour.
    static TFrameContainerType getPlaneTypeToProcess(TPlaneTypeSet planeTypes);
    // Reduces a true-colour image into the indexed frame with the quantisation settings (onto
    // the fixed table when quantizeUseColorTable); the quantiser's error text.
    QString quantizeToFrame(const QImage &bitmap, TFrame &frame);
    QString quantizeToFrame(const TBitmap32View &bitmap, TFrame &frame);
    // A true-colour picture read as an alpha plane file: an alpha pixel is a level, not a colour,
    // so each pixel's grey level becomes its level at the project's alpha bit depth (8 without a
    // project), under the grey ramp of that depth. The overlap of picture and frame is filled.
    void greyLevelsToAlphaFrame(const QImage &bitmap, TFrame &alphaFrame) const;
    static QString getSeparatePaletteFilename(const QString &filename) { return sidePaletteFileName(filename); }
    // The side palette of the file name into the palette read by getFileInfo; a failure is shown
    // in an error box (through the dialog service) and answered false.
    bool loadSeparatePalette();
    // The palette read by getFileInfo (or set by the writer) into the side palette of filename;
    // failures as loadSeparatePalette.
    bool saveSeparatePalette(const QString &filename);
    // size times the pixel size (when the project's export settings scale by it) times the export
    // zoom; unchanged without a project.
    TPoint getExportSize(TPoint size) const;
    // Frame frameIndex of planes scaled to the export size (a view on planes when the size stays);
    // null when it cannot be made.
    std::unique_ptr<TFramePlanes> createScaledPlanes(TFramePlanes &planes, int32_t frameIndex) const;

protected:
    QString FFilename;
    TRGBTable8 FColorTable{};
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FColorBitDepth = 8;
    int32_t FTransparentColor = -1;
    bool FAlphaEnabled = false;
    TRGBTable8 FQuantizeColorTable{};
    bool FQuantizeUseColorTable = false;
    int32_t FQuantizeColorCount = 256;
    bool FQuantizeDither = false;
    bool FMinimizeColorDepth = false;
    bool FSaveTrueColorWithPalette = false;
    TProject *FProject = nullptr; // not owned
    QString FCurrentLayerId;

private:
    // Empty when the alpha plane file has the size of the picture; else the error that refuses
    // it (or the error of reading either header). Leaves the picture's header facts read.
    QString checkAlphaPlaneFileSize();
    // Writes one frame pair of already wrapped planes; the frame-pair form of writeImage.
    QString writeFramePlanes(TFramePlanes &planes, const QString &layerIdentifier);
};
