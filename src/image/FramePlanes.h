#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class TBaseBitmap;
class TBooleanMap;
class TFrame;
class TItemMovement;

// The pixels of one layer's frames: one frame container per plane present (the colour plane of
// 8-bit indices, and optionally the alpha plane whose frames carry a grey table), all of the same
// width, height, frame count and mode. Every change to the frame structure is made to all planes
// together, so colour frame n and alpha frame n always belong to each other.
//
// Frame numbers run from 1 to frameCount; index 0 is accepted wherever a frame is read and
// yields no frame. Walks over all frames cover 0..frameCount, skip missing frames and, in
// single-image mode, stop after the shared frame 1. An index beyond frameCount throws
// std::out_of_range (the containers' list error).
//
// Zero-alpha tests (transparent-colour search, colour under zero alpha, masks, opaque area) test
// alpha index 0; only combine maps alpha indices to alpha values through the grey tables.
class TFramePlanes : public TNoParameterlessContructorObject {
public:
    enum TScrollMode : uint8_t { smLeft, smUp, smDown, smRight };

    // Empty owning planes (no plane, 0 x 0, no frame) in the given mode.
    explicit TFramePlanes(bool singleFrameInstance);
    // One frame wrapping the given frames without copying or owning them; either may be null.
    // The size is the alpha frame's when both are given.
    TFramePlanes(TFrame *existingColorFrame, TFrame *existingAlphaFrame);
    // A view on other planes: the same containers (not copies), plane set, size, count and mode.
    // Freeing or clearing the view never frees those containers; the view must not outlive them.
    static std::unique_ptr<TFramePlanes> createView(TFramePlanes &existingPlanes);
    ~TFramePlanes();
    TFramePlanes(const TFramePlanes &) = delete;
    TFramePlanes &operator=(const TFramePlanes &) = delete;

    // --- properties
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    int32_t frameCount() const { return FFrameCount; }
    TPlaneTypeSet enabledPlaneTypes() const { return FEnabledPlaneTypes; }
    bool singleFrameInstance() const { return FSingleFrameInstance; }

    // --- construction and ownership
    // No plane, 0 x 0, no frame; owned containers are freed.
    void clear();
    // A deep copy in the same mode; null when it cannot be made.
    std::unique_ptr<TFramePlanes> clone() const;
    // Makes this object a deep copy of otherPlanes; on failure it is left empty and false.
    bool assign(const TFramePlanes &otherPlanes);
    // Exchanges everything (containers, ownership, size, mode) with otherPlanes: whoever holds
    // this object sees the other's former contents, and the containers are freed with the object
    // that ends up holding them.
    void swapContents(TFramePlanes &otherPlanes) noexcept;

    // --- queries
    int32_t getFrameCount() const { return FFrameCount; }
    TPlaneTypeSet getFramePlanes() const { return FEnabledPlaneTypes; }
    TRectangle getSizeAsRectangle() const { return TRectangle::fromValues(FWidth, FHeight); }
    bool contains(TFrameContainerType planeType) const { return FEnabledPlaneTypes.contains(planeType); }
    // Null when the plane is absent.
    TFrameContainer *getPlane(TFrameContainerType planeType) const { return FPlanes[planeType]; }
    // Null when the plane is absent or for index 0.
    TFrame *getFrame(TFrameContainerType planeType, int32_t index) const;
    // The palette of colour frame 1.
    PRGBTable8 getRootRGBTablePtr() const;
    // Every plane's frames index1 and index2 equal; false for an index outside 1..frameCount and
    // without planes.
    bool isFramesEqual(int32_t index1, int32_t index2) const;
    // The lowest index no colour frame uses; -1 when all 256 are used.
    int32_t findUnusedColorIndex() const;
    // The colour index under the first zero-alpha pixel (frames in order, rows from the top);
    // -1 without an alpha plane or such a pixel.
    int32_t findTransparentColorByZeroAlpha() const;
    static int32_t findTransparentColorByZeroAlpha(const TFrame &frameColor, const TFrame &frameAlpha);
    // The smallest area holding every opaque pixel of the listed frames (an empty list: all);
    // empty when there is none. Without an alpha plane and with transparentColorIndex -1 the
    // whole size.
    TRectangle findMinOpaqueArea(int32_t transparentColorIndex, const std::vector<int32_t> &framesIndices) const;

    // --- dimensions and planes
    // Negative arguments throw std::invalid_argument("Invalid argument"). On a failed allocation
    // the whole object is cleared and the answer is false. Frames appended to an animation take
    // the palette of the last frame there was.
    bool setDimensions(TPlaneTypeSet enabledPlaneTypes, int32_t width, int32_t height, int32_t frameCount);
    bool setFrameCount(int32_t frameCount);
    // Frame count and size stay.
    void removePlane(TFrameContainerType planeType);
    // Width and height read back from the colour container.
    void updateSizeInfo();
    void turnIntoSingleImage(int32_t frameIndexToCopy);
    // False without the memory for every frame of every plane: the planes then stay a single
    // image.
    bool turnIntoAnimation();

    // --- frame structure (every plane)
    // A new frame before the given number (1..frameCount + 1, else std::invalid_argument), with
    // the palette of its neighbour; false with every plane unchanged when it cannot be made.
    bool insertFrame(int32_t frameIndexToInsertBefore);
    void removeFrame(int32_t frameIndex);
    void swapFrames(int32_t index1, int32_t index2);
    // Exchanges the frame objects of both planes objects (not the pixels).
    void swapFrames(int32_t frameIndex, TFramePlanes &otherFramePlanes, int32_t otherFrameIndex);
    // Reverses the order of frames firstFrame..lastFrame.
    void revertFrames(int32_t firstFrame, int32_t lastFrame);
    void moveFrames(const TItemMovement &movement, bool reverse);
    // Every frame of every plane turned, or (false, without the memory) none.
    bool rotateFrames(TRotationMode rotation);
    // rotateFrames in two steps, as prepareCrop and takeCrop.
    bool prepareRotate(TRotationMode rotation, TRotatedBlocks &blocks) const;
    void takeRotate(TRotationMode rotation, TRotatedBlocks &blocks) noexcept;
    void flipFrames(TFlipMode mode);
    void flipFrames(const std::vector<int32_t> &frameIndexes, TFlipMode mode);
    // Throws std::bad_alloc, every frame unchanged, without the memory.
    void crop(const TRectangle &area);
    // crop in two steps, for a change that must happen to all frames or none (several planes
    // objects together): the new blocks of every frame first (false without the memory; nothing
    // changes), then the frames take them; blocks must come from prepareCrop of this object.
    bool prepareCrop(const TRectangle &area, TCroppedBlocks &blocks) const;
    void takeCrop(const TRectangle &area, TCroppedBlocks &blocks) noexcept;
    // One pixel inside the area, wrapping around.
    void scroll(TScrollMode mode, const TRectangle &area, int32_t firstFrame, int32_t lastFrame);
    void scroll(TScrollMode mode, const TRectangle &area, const std::vector<int32_t> &frameIndexes);
    // frame -1 scrolls every frame.
    void scrollLeft(const TRectangle &area, int32_t frame);
    void scrollRight(const TRectangle &area, int32_t frame);
    void scrollUp(const TRectangle &area, int32_t frame);
    void scrollDown(const TRectangle &area, int32_t frame);

    // --- copying between frames and planes
    // Inside these planes, the inclusive corners (x1, y1)-(x2, y2), with the palettes.
    void copyFrame(int32_t sourceIndex, int32_t destIndex, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void copyFrame(int32_t sourceIndex, int32_t destIndex);
    // The whole frame, top-left at the origin, clipped to the destination, with the palettes. The
    // destination must hold every plane this object holds.
    void copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, int32_t originX,
                   int32_t originY);
    // The source area (clipped to these planes) to destOrigin.
    void copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, TRectangle sourceArea,
                   TPoint destOrigin);
    void copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, const TRectangle &area);
    void copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex);
    // Only where the mask (laid over the source area) is set; palettes stay. A destination alpha
    // plane without a source alpha plane becomes opaque there.
    void copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, TRectangle sourceArea,
                   TPoint destOrigin, const TBooleanMap &mask);
    // The opaque pixels of the source area (alpha index not 0, or not the transparent colour) to
    // (destX, destY); modificationMap, when given, receives the map of the pixels copied.
    void copyFrame(int32_t sourceFrameIndex, TRectangle sourceArea, int32_t sourceTransparentColor,
                   TFramePlanes &destFramePlanes, int32_t destFrameIndex, int32_t destX, int32_t destY,
                   TBooleanMap *modificationMap);
    // Stops at the first index past either frame count.
    void copyFrames(int32_t sourceStartFrameIndex, int32_t numFrames, TFramePlanes &destFramePlanes,
                    int32_t destStartFrameIndex, TPoint destOrigin);
    void copyFrames(int32_t sourceStartFrameIndex, int32_t numFrames, TFramePlanes &destFramePlanes,
                    int32_t destStartFrameIndex);
    // Composes frame sourceIndex onto the destination's frame destIndex at the origin. With alpha
    // planes on both sides the pixels are blended (sourceMask unused); otherwise the source
    // colours are copied where sourceMask (null: everywhere) is set.
    void combine(int32_t sourceIndex, const TBooleanMap *sourceMask, TFramePlanes &destFramePlanes, int32_t destIndex,
                 int32_t originX, int32_t originY);

    // --- clearing and filling (transparentColorEntry -1 clears to index 0)
    void clearFrame(int32_t frameIndex, int32_t transparentColorEntry);
    void clearFrames(int32_t transparentColorEntry);
    void clearFrames(int32_t firstFrame, int32_t lastFrame, int32_t transparentColorEntry);
    // Takes the other planes' palettes, then clears; nothing unless both have the same planes and
    // frame count.
    void clearFrames(const TFramePlanes &otherPlanes, int32_t transparentColorEntry);
    // Only the pixels set in the selection, laid at (0, 0) or at selectionPos.
    void clearFrame(int32_t frameIndex, const TBooleanMap &selection, int32_t transparentColorEntry);
    void clearFrame(int32_t frameIndex, const TBooleanMap &selection, TPoint selectionPos,
                    int32_t transparentColorEntry);
    void clearFrames(const TBooleanMap &selection, int32_t transparentColorEntry);
    void fillArea(int32_t frameIndex, const TRectangle &area, uint8_t color, uint8_t alpha);

    // --- alpha handling
    // Adds (or overwrites) the alpha plane: 0 where the colour index is transparentColor, 255
    // elsewhere, grey tables of alphaBitDepth; that palette entry becomes white.
    // Without an alpha plane so far it asks only for the new plane's memory: on failure these
    // planes stay as they were.
    bool addAlphaLayerSmart(int32_t alphaBitDepth, int32_t transparentColor);
    // addAlphaLayerSmart in two steps, for several planes objects that take their alpha planes
    // together or not at all: the new plane with its grey tables first (null without the memory;
    // nothing changes), then these planes take it. The plane must come from prepareAlphaLayer of
    // this object, made while its size and frame count were as they are.
    std::unique_ptr<TFrameContainer> prepareAlphaLayer(int32_t alphaBitDepth) const;
    void takeAlphaLayer(std::unique_ptr<TFrameContainer> alphaPlane, int32_t transparentColor) noexcept;
    // Gives every zero-alpha pixel a white colour index and answers it; -1 without alpha plane.
    int32_t insertWhiteForZeroAlpha();
    void insertWhiteForZeroAlpha(int32_t frameIndex, int32_t whiteColorIndex);
    // Zero-alpha pixels take the colour (its low byte), then the alpha plane goes.
    void removeAlphaLayer(int32_t transparentColorToUse);
    void setAlphaBitDepth(int32_t alphaBitDepth);
    void setColorForZeroAlpha(int32_t frameIdx, uint8_t color);
    void setColorForZeroAlpha(uint8_t color);
    void setColorForZeroAlpha(int32_t frameIndex, TRectangle area, uint8_t color);
    // The mask (of the planes' size) set where the pixel is not transparent.
    void maskTransparentPixels(int32_t frameIndex, TBooleanMap &mask, int32_t transparentColor) const;
    void fillMask(int32_t frameIndex, const TRectangle &sourceArea, int32_t transparentColor,
                  TBooleanMap &targetMask) const;

    // --- palettes
    // Every frame of the plane takes a copy (the old table becomes the backup).
    void setPalette(TFrameContainerType planeType, const TRGBTable8 &rgbTable);

    // --- bitmap views
    // A new read-only 32-bit view on frame frameIndex, owned by the caller (the frames must
    // outlive it). With an alpha frame and both planes asked for: colour through the alpha
    // table; with an alpha frame and only the alpha plane (or none) asked for: the alpha frame as
    // an opaque grey image; otherwise the colour frame with transparentColor. The tables given
    // (may be null) replace the frames' own.
    std::unique_ptr<TBaseBitmap> createBitmapAdapter(int32_t frameIndex, int32_t transparentColor,
                                                     TPlaneTypeSet planesToUse, const TRGBTable8 *targetRGBTable,
                                                     const TByteArray8 *targetAlphaTable) const;

private:
    struct TViewTag {};
    TFramePlanes(TFramePlanes &existingPlanes, TViewTag);

    // The frame indices a walk over all frames visits: 0..frameCount, or 0..1 in single-image mode.
    int32_t lastWalkIndex() const;
    void putPlane(TFrameContainerType planeType, std::unique_ptr<TFrameContainer> container);
    // The alpha plane from the colour plane (0 for transparentColor, else 255); that palette
    // entry becomes white.
    void deriveAlphaFromColors(int32_t transparentColor) noexcept;
    void scrollFrame(TScrollMode mode, const TRectangle &area, int32_t frame);
    void copyFrameArea(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                       const TRectangle &sourceArea, TPoint destOrigin);
    void combineWithAlpha(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, int32_t originX,
                          int32_t originY);

    std::array<TFrameContainer *, 2> FPlanes{};
    // The containers this object frees (all of them unless it is a view).
    std::array<std::unique_ptr<TFrameContainer>, 2> FOwnedPlanes;
    bool FOwnsPlanes = true;
    TPlaneTypeSet FEnabledPlaneTypes;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FFrameCount = 0;
    bool FSingleFrameInstance = false;
};
