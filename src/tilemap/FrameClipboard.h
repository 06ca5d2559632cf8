#pragma once

#include "core/PlaneTypes.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QMimeData;
class TBitmapBrush;
class TFloatingPixelDefinition;
class TFrame;
class TFramePlanes;
class TProject;

// How an image from the system clipboard meets the palette of the frame it goes into.
enum TColorImportMode : uint8_t {
    cimReplace, // the target frame takes the image's palette
    cimRemap    // the image is remapped to the target frame's palette
};

// The program's clipboard for pixel data. It keeps the copied pixels with all their layers,
// frames, palettes, alpha planes and tile maps (the own data), and puts a 32-bit picture of the
// copied frame on the system clipboard for other programs.
//
// Next to the picture the system clipboard carries our own MIME type naming this running
// instance and the copy. A paste takes, in this order: an image without our type (another
// program copied since: it wins); the own data, when the mark names this instance and the copy
// the own data came from, or when the system clipboard holds no image and no mark; otherwise
// nothing. So a marked picture whose own data is gone (another instance copied it, or the
// program was restarted) is never pasted, and one instance never pastes an older copy of its own
// over what another instance copied.
class TFrameClipboard {
public:
    // The MIME type of our mark; its data is "<instance id> <copy number>" in ASCII.
    static const QString mimeType;
    // Images from other programs larger than this on a side are refused.
    static constexpr int32_t maxForeignImageSize = 32768;

    struct TDetails {
        int32_t width = 0;
        int32_t height = 0;
        int32_t frameCount = 0;
        TPlaneTypeSet planes;
        int32_t transparentColorIndex = -1;
        bool maskAvailable = false;
        int32_t numberOfLayers = 0;

        void reset() { *this = TDetails(); }
    };

    TFrameClipboard();
    ~TFrameClipboard();
    TFrameClipboard(const TFrameClipboard &) = delete;
    TFrameClipboard &operator=(const TFrameClipboard &) = delete;

    // Copies the project's floating selection, or else the selected pixels of the selected
    // layers (with cut, cleared from the unlocked ones as one history step). False, with the
    // clipboard holding what it held, when nothing could be copied or the cut failed.
    bool copySelectedPixels(TProject &project, bool merge, bool cut);
    // All frames of the brush; false, the clipboard as it was, when they could not be copied.
    bool copyFrames(const TBitmapBrush &brush);
    // clear, then the definition becomes the own data; the system clipboard stays empty.
    void setData(std::unique_ptr<TFloatingPixelDefinition> pixelDefinition);
    // Frees the own data and empties the system clipboard; the stored brushes stay.
    void clear();
    // No own data and no image on the system clipboard.
    bool isEmpty() const;
    // The details of what a paste would use; false, details unchanged, when there is nothing.
    bool getDetails(TDetails &details) const;
    bool pasteTo(TBitmapBrush &brush);
    bool pasteTo(TFloatingPixelDefinition &floatingPixelDefinition);
    // Fills a freshly made project (of the details' size, frame count and planes); false, the
    // project untouched, when the data does not have the project's size and frame count.
    bool pasteDataToNewProject(TProject &project);
    // Reads the system clipboard's image into colorFrame (and alphaFrame when given and the
    // image has alpha). True without reading when the origin lies beyond the frame; false when
    // there is no usable image.
    bool getImageDataFromWindowsClipboard(TFrame &colorFrame, TFrame *alphaFrame, int32_t originX, int32_t originY,
                                          TColorImportMode colorImportMode, int32_t targetTransparentColor);

    // Reads the system clipboard's image into frame frameIndex of the planes (their alpha frame
    // too when they have one). False, the planes untouched, when there is no usable image or
    // it does not have the planes' size.
    bool importSystemImage(TFramePlanes &planes, int32_t frameIndex, int32_t originX, int32_t originY,
                           TColorImportMode colorImportMode, int32_t targetTransparentColor);

    // A BMP file made of a packed bitmap (header, colour table or masks, pixels), as plug-in
    // programs exchange them; empty when the header cannot be one.
    static QByteArray bmpFileFromDib(const QByteArray &dib);

    bool storeBrushes(const std::vector<const TBitmapBrush *> &brushes);
    const std::vector<std::unique_ptr<TBitmapBrush>> &getStoredBrushes() const { return FBrushes; }
    bool hasBrushes() const { return !FBrushes.empty(); }
    void clearBrushes();

    TFloatingPixelDefinition *frameData() const { return FFrameData.get(); }
    const QString &instanceId() const { return FInstanceId; }

private:
    enum TSource : uint8_t { srcNone, srcForeign, srcOwn };
    // What a paste would take now; for a foreign image also the decoded image (refusals of
    // empty and oversized images are notified when notify is set).
    TSource currentSource(QImage *foreignImage, bool notify) const;
    // The foreign image's transparent index and planes as the details give them.
    static void foreignImageDetails(const QImage &image, TDetails &details);
    bool exportToSystemClipboard();
    void clearSystemClipboard();
    bool importSystemImageToDefinition(TFloatingPixelDefinition &definition);
    bool pasteOwnDataToNewProject(TProject &project);
    bool copyFromFloatingSelection(TProject &project, bool merge, bool cut);
    bool copyFromLayers(TProject &project, bool merge, bool cut);

    std::unique_ptr<TFloatingPixelDefinition> FFrameData;
    std::vector<std::unique_ptr<TBitmapBrush>> FBrushes;
    // Names this running instance in our mark.
    QString FInstanceId;
    // The number of the copy the own data came from (0: none exported).
    uint64_t FCopyNumber = 0;
    uint64_t FLastCopyNumber = 0;
};

// The application's clipboard; null outside initializeFrameClipboard and finalizeFrameClipboard.
TFrameClipboard *frameClipboard();
void initializeFrameClipboard();
void finalizeFrameClipboard();
