#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Memory.h"
#include "core/Rectangle.h"
#include "core/PlaneTypes.h"
#include "core/Set.h"

class TFrame;
class TItemMovement;
enum TFramePaletteStorageMode : uint8_t;

// The new pixel blocks of a crop prepared for many frames, one per frame in walking order.
using TCroppedBlocks = std::vector<std::unique_ptr<TMemory>>;
// The same for a turn (a half turn needs no new blocks: they stay empty).
using TRotatedBlocks = TCroppedBlocks;


// The ordered frames of one plane of a layer, numbered from 1; entry 0 always exists and holds
// no frame. All frames share the container's width and height.
//
// Animation mode: every entry holds its own frame and the container frees them (except a frame
// it was made around, which stays its creator's). Single-image mode: every frame number refers to
// one shared frame, so a layer can show one picture for a whole animation without copies; the
// shared frame is freed when its last reference goes.
class TFrameContainer : public TNoParameterlessContructorObject {
public:
    // An empty container (only entry 0), colour type, palettes equal, 0 x 0.
    explicit TFrameContainer(bool singleFrameInstance);
    // One frame wrapping existingFrame without owning it; animation mode, colour type, the
    // frame's size. Set containerType when the frame is an alpha frame.
    explicit TFrameContainer(TFrame &existingFrame);
    ~TFrameContainer();
    TFrameContainer(const TFrameContainer &) = delete;
    TFrameContainer &operator=(const TFrameContainer &) = delete;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    int32_t frameCount() const { return getFrameCount(); }
    int32_t getFrameCount() const { return int32_t(FFrames.size()) - 1; }
    TFrameContainerType containerType() const { return FContainerType; }
    void setContainerType(TFrameContainerType value) { FContainerType = value; }
    bool singleFrameInstance() const { return FSingleFrameInstance; }

    // No frame left, 0 x 0.
    void clear();
    // A copy in the same mode; none when the copy cannot be made.
    std::unique_ptr<TFrameContainer> clone() const;

    // Negative arguments throw std::invalid_argument("Invalid argument"). On a failed frame
    // allocation the container is cleared and the answer is false.
    bool setDimensions(int32_t width, int32_t height, int32_t frameCount);
    bool assign(const TFrameContainer &otherContainer);
    bool setFrameCount(int32_t frameCount);

    // Null for 0; an index outside 0..frameCount throws std::out_of_range.
    TFrame *getFrame(int32_t index) const;
    TFrameArray getAsArray() const { return FFrames; }
    // Puts frame at index (1..frameCount); the container owns it. The replaced frame is freed,
    // or handed back when requireReplacedFrameInstance is set. Refused in single-image mode.
    std::unique_ptr<TFrame> setFrame(int32_t index, std::unique_ptr<TFrame> frame,
                                     bool requireReplacedFrameInstance);
    // A new frame of the container's size (another reference in single-image mode) before the
    // given number (1..frameCount + 1); false when it cannot be allocated.
    bool insertFrame(int32_t frameIndexToInsertBefore);
    void removeFrame(int32_t index);
    void swapFrames(int32_t index1, int32_t index2);
    void moveFrames(const TItemMovement &movement, bool reverse);
    // Every frame turned, or (false, without the memory) none.
    bool rotateFrames(TRotationMode rotation);
    // rotateFrames in two steps, as prepareCrop and takeCrop.
    bool prepareRotate(TRotationMode rotation, TRotatedBlocks &blocks) const;
    void takeRotate(TRotationMode rotation, TRotatedBlocks &blocks, size_t &next) noexcept;
    // frame -1 scrolls every frame.
    void scrollLeft(const TRectangle &area, int32_t frame);
    void scrollRight(const TRectangle &area, int32_t frame);
    void scrollUp(const TRectangle &area, int32_t frame);
    void scrollDown(const TRectangle &area, int32_t frame);
    // Throws std::bad_alloc, every frame unchanged, without the memory.
    void crop(const TRectangle &area);
    // crop in two steps, for a change that must happen to all frames or none: the new blocks of
    // every frame are appended to blocks (false without the memory; nothing changes), then the
    // frames take them from position next on, which moves past them.
    bool prepareCrop(const TRectangle &area, TCroppedBlocks &blocks) const;
    void takeCrop(const TRectangle &area, TCroppedBlocks &blocks, size_t &next) noexcept;
    void fillFrames(uint8_t value);
    void fillFrames(int32_t firstFrame, int32_t frameCount, uint8_t value);
    // Width and height read back from frame 1.
    void updateSizeInfo();
    void turnIntoSingleImage(int32_t frameIndexToCopy);
    // False without the memory for every frame: the container then stays a single image.
    bool turnIntoAnimation();

    // Palettes. frameIndex -1 (or palettes equal) gives the table to every frame; an alpha
    // container turns the table grey first.
    void setPalette(int32_t frameIndex, const TRGBTable8 *source, TFramePaletteStorageMode storageMode);
    void remapColors(int32_t transparentColor);
    void replace(uint8_t colorIndexToReplace, uint8_t replacement);
    bool isPalettesEqual() const;
    void setPalettesEqual(bool equalFlag);
    bool scanIfPalettesEqual(int32_t startFrame, int32_t endFrame) const;
    bool scanIfPalettesEqual() const;
    void updateEqualPalettesFlagByScan();

    // The index used most over all frames (the lowest on a tie); 0 without frames.
    int32_t getMostUsedColorIndex();
    // The same over the top-left pixel of each frame.
    int32_t getMostUsedTopLeftColorIndex();

private:
    // Frees a frame the container owns; a wrapped foreign frame is only let go.
    void dispose(TFrame *frame);
    // Entries 0..frameCount, nulls skipped, only entry 1 in single-image mode.
    template <typename F>
    void forEachFrame(F &&f) const;
    void scroll(const TRectangle &area, int32_t frame, void (TFrame::*step)(const TRectangle &));

    std::vector<TFrame *> FFrames{nullptr};
    TFrameContainerType FContainerType = fctIndexedColor;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FPalettesEqual = true;
    bool FSingleFrameInstance = false;
    // The frame this container was made around: never freed here.
    TFrame *FForeignFrame = nullptr;
};
