#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"
#include "core/Point.h"

class QByteArray;
class TBaseBitmap;
class TFramePlanes;
class TProject;

// For formats read whole into memory: the file's bytes into data, never more than the file holds.
// A file larger than the memory available is refused with the sizes named, before anything is
// allocated; a file that cannot be opened gives the open error with its name.
QString readWholeFileWithinMemory(const QString &name, QByteArray &data);
// Empty when frameCount frames of width x height pixels (with an alpha plane of each when alpha
// is set, and the working frames of a project), and extraBytes more, fit in the memory
// available; otherwise the error with the sizes named. Callers size the project's frames by the
// file's header, so a few bytes may claim gigabytes: this is asked before any frame is made.
QString checkFramesFitInMemory(int32_t frameCount, int32_t width, int32_t height, bool alpha, int64_t extraBytes = 0);

// The base of every animation format. Like the image base it splits planes into plane files and
// exports a project (layer selection, flattening, export zoom); in addition it carries the frame
// range to read or write, the file's frame count and the frame delays taken from the project.
//
// Frame range: the frames processed are firstFrame + 1 to firstFrame + n, n being
// framesToProcess or, when that is 0, the frames written respectively the file's frame count.
// Frame numbers index the delay table, so the last one must stay below maxFrameNumberExclusive;
// the base refuses a range past it (or past the frames there are) with an error text before any
// format code runs.
//
// Every operation answers an error text, empty on success. A format writes each file through a
// temporary file beside it, so a failed write leaves the existing file; the base deletes a stale
// alpha plane file only after the new file was written.
class TAnimationFileAccessor {
public:
    // The delay table has one entry per frame number, entry 0 unused.
    static constexpr int32_t maxFrameNumberExclusive = int32_t(std::tuple_size_v<TDelays>);

    TAnimationFileAccessor();
    virtual ~TAnimationFileAccessor();
    TAnimationFileAccessor(const TAnimationFileAccessor &) = delete;
    TAnimationFileAccessor &operator=(const TAnimationFileAccessor &) = delete;

    // --- what a format supplies
    // Reads the frames of the range into the named planes (an empty set: every plane
    // framePlanes holds); frame numbers in framePlanes are the file's.
    virtual QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) = 0;
    // Writes the frames of the range of the named planes (an empty set: all it holds) to one file.
    virtual QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) = 0;
    // The same for frames that do not share one palette; formats without true colour answer "".
    virtual QString writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes,
                                         TPlaneTypeSet planeTypes) = 0;
    // Reads the header: size, bit depth, frame count, transparent colour, alpha.
    virtual QString getFileInfo(const QString &name) = 0;
    virtual QString getFileBoxDescription() const = 0;
    virtual QString getFileExtension() const = 0;
    virtual QString getFileTypeId() const = 0;
    virtual bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const = 0;
    virtual bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const = 0;

    // --- overridable with defaults
    virtual void setFilename(const QString &name) { FFilename = name; }
    virtual QString getFileName() const { return FFilename; }
    virtual void reset();
    // Also takes the project's save options and its whole delay table.
    virtual void setProject(TProject *project);
    // The accessors are shared and outlive the projects they worked on: a project that goes is
    // dropped here (also by accessors used inside this one), so no later call reads it.
    virtual void forgetProject(const TProject *project);
    // allowImageToAnimConversion: a single image may be taken as an animation.
    virtual bool canHandle(const QString &filename, bool allowImageToAnimConversion, QString &error);
    virtual QString getFileInfo() { return getFileInfo(FFilename); }
    virtual int32_t getWidth() const { return FWidth; }
    virtual int32_t getHeight() const { return FHeight; }
    virtual int32_t getColorBitDepth() const { return FColorBitDepth; }
    virtual QString loadAnimation(TFramePlanes &framePlanes);
    virtual QString writeAnimation(TFramePlanes &framePlanes, const QString &layerIdentifier);
    // Writes project() as its own frame export settings choose.
    virtual QString writeAnimation();
    virtual QString writeAnimationTrueColor(TFramePlanes &framePlanes, const QString &layerIdentifier);
    // Formats with true-colour writing replace it (flattenFrameToBitmap per frame); "" here.
    virtual QString writeFlattenedAnimationTrueColor();
    virtual bool isReadSupported() const { return false; }
    virtual bool isWriteSupported() const { return false; }
    virtual bool isWriteTrueColorSupported() const { return false; }
    virtual bool isAppendingSupported() const { return false; }
    virtual bool isAreaSaveSupported() const { return false; }
    virtual bool isAlphaEnabled() const;

    // --- properties
    int32_t quantizeColorCount() const { return FQuantizeColorCount; }
    void setQuantizeColorCount(int32_t value) { FQuantizeColorCount = value; }
    bool quantizeDither() const { return FQuantizeDither; }
    void setQuantizeDither(bool value) { FQuantizeDither = value; }
    bool quantizeUseColorTable() const { return FQuantizeUseColorTable; }
    void setQuantizeUseColorTable(bool value) { FQuantizeUseColorTable = value; }
    int32_t transparentColor() const { return FTransparentColor; }
    void setTransparentColor(int32_t value) { FTransparentColor = value; }
    int32_t numberOfFrames() const { return FNumberOfFrames; }
    void setNumberOfFrames(int32_t value) { FNumberOfFrames = value; }
    int32_t firstFrame() const { return FFirstFrame; }
    void setFirstFrame(int32_t value) { FFirstFrame = value; }
    int32_t framesToProcess() const { return FFramesToProcess; }
    void setFramesToProcess(int32_t value) { FFramesToProcess = value; }
    bool minimizeColorDepth() const { return FMinimizeColorDepth; }
    void setMinimizeColorDepth(bool value) { FMinimizeColorDepth = value; }
    TProject *project() const { return FProject; }
    // Why a read ended before its range was whole, for the formats that tell how far it came:
    // the file is damaged (cut short, data a decoder refuses), the user stopped it with Escape,
    // or something else failed (memory, a decoder giving up, the file failing to read on).
    enum TReadShortfall : uint8_t { rsNone, rsDamaged, rsStopped, rsFailed };
    // After loadAnimation failed: how many frames of the range, from its first, the file gave
    // whole before it ended (the rest stay as they were), and why it ended; -1 and rsNone when
    // the format cannot tell, and the read then counts as failed as a whole. A stopped read
    // fails with the text of the cancelled operation, so that no caller takes it as whole.
    int32_t framesRead() const { return FFramesRead; }
    TReadShortfall readShortfall() const { return FReadShortfall; }

    // --- shared helpers
    void setQuantizeColorTable(const TRGBTable8 *colors);
    QString getPlaneFilename(TFrameContainerType planeType, const QString &layerIdentifier) const;
    bool planeFileExists(TFrameContainerType planeType) const;
    // framesToProcess, or the frame count of planes when it is 0.
    int32_t getFrameCountToProcess(const TFramePlanes &planes) const;
    // Empty when frames firstFrame + 1 to firstFrame + n (n = framesToProcess, or frameCount
    // when 0) are all numbered at most availableFrames and below maxFrameNumberExclusive;
    // otherwise the error text. Formats may call it for their own loops.
    QString checkFrameRange(int32_t frameCount, int32_t availableFrames) const;
    // A copy of the delays with a project; all zeros without.
    TDelays getFrameDelays() const;
    // Frame frameIndex of the project's layers (its export settings' choice) into bitmap, which
    // has the project's size or whole multiples of it (getExportSize).
    void flattenFrameToBitmap(int32_t frameIndex, TBaseBitmap &bitmap);
    TPoint getExportSize(TPoint size) const;
    // Every frame of planes scaled to the export size (a view on planes when the size stays);
    // null when it cannot be made.
    std::unique_ptr<TFramePlanes> createScaledPlanes(TFramePlanes &planes) const;

protected:
    QString FFilename;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FColorBitDepth = 0;
    int32_t FTransparentColor = -1;
    bool FAlphaEnabled = false;
    int32_t FNumberOfFrames = 0;
    int32_t FFirstFrame = 0;
    int32_t FFramesToProcess = 0;
    TRGBTable8 FQuantizeColorTable{};
    bool FQuantizeUseColorTable = false;
    int32_t FQuantizeColorCount = 256;
    bool FQuantizeDither = false;
    TDelays FDelays{};
    bool FMinimizeColorDepth = false;
    bool FSaveTrueColorWithPalette = false;
    TProject *FProject = nullptr; // not owned
    int32_t FFramesRead = -1;     // see framesRead; formats that can tell set it in readPlanes
    TReadShortfall FReadShortfall = rsNone;

    // For readPlanes of the formats that can tell how far a read came: the frames of the range
    // given whole and why the read ended before the rest (rsNone: it did not). Of a colour file
    // and an alpha plane file, the fewer frames count.
    void noteFramesRead(int32_t frames, TReadShortfall shortfall);

protected:
    // Empty when the alpha plane file has the frame size of the animation; else the error that
    // refuses it (or the error of reading either header). Leaves the animation's header read.
    // A format that reads plane files into frames of the planes' own size needs no check.
    virtual QString checkAlphaPlaneFileSize();

private:
    enum TPlaneWriter : uint8_t { pwIndexed, pwTrueColor };
    QString writePlanesToFiles(TFramePlanes &framePlanes, const QString &layerIdentifier, TPlaneWriter writer);
    QString callWriter(TPlaneWriter writer, const QString &filename, TFramePlanes &framePlanes,
                       TPlaneTypeSet planeTypes);
    QString writeFlattenedToPalette(int32_t frameCount);
};
