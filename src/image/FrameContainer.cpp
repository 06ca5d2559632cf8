/*
 * Keeps a numbered list of frame pointers at one common width and height, and applies edits either
 * to one frame or to the whole list. The mode flag decides who owns what: in animation mode each
 * entry is a separate frame, while in single-image mode the entries from 1 up alias one frame, so
 * freeing and whole-list edits must reach it once. Whole-list edits mostly go through
 * forEachFrame, and frames are freed through dispose, which spares a wrapped foreign frame.
 * Rotating and cropping run in two passes, first preparing a block for each frame and then handing
 * the blocks over in the same walking order, so a failed allocation changes nothing.
 */
#include "image/FrameContainer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ItemMovement.h"
#include "image/Frame.h"

namespace {

[[noreturn]] void throwInvalidArgument()
{
    throw std::invalid_argument("Invalid argument");
}

[[noreturn]] void throwIndexOutOfBounds(int32_t index)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

// Sums over many large frames pass the 32-bit range.
using TUsageSums = std::array<int64_t, 256>;

// The strict comparison keeps the lowest index on a tie: with 10 uses each for 3 and 7 the answer
// is 3. All-zero counts give 0.
int32_t mostUsedIndex(const TUsageSums &counts)
{
    int32_t best = 0;
    for (int32_t i = 1; i < 256; ++i)
        if (counts[size_t(i)] > counts[size_t(best)])
            best = i;
    return best;
}

} // namespace

TFrameContainer::TFrameContainer(bool singleFrameInstance) : FSingleFrameInstance(singleFrameInstance) {}

// The frame goes in as entry 1 and is also remembered as foreign, so dispose lets go of it instead
// of deleting it. It must stay alive as long as the container refers to it.
TFrameContainer::TFrameContainer(TFrame &existingFrame)
    : FFrames{nullptr, &existingFrame},
      FWidth(existingFrame.width()),
      FHeight(existingFrame.height()),
      FForeignFrame(&existingFrame)
{
}

TFrameContainer::~TFrameContainer()
{
    clear();
}

// The foreign mark is dropped along with the frame, because the container no longer refers to it
// afterwards.
void TFrameContainer::dispose(TFrame *frame)
{
    if (!frame)
        return;
    if (frame == FForeignFrame) {
        FForeignFrame = nullptr;
        return;
    }
    delete frame;
}

template <typename F>
void TFrameContainer::forEachFrame(F &&f) const
{
    // The list must never be empty, since size() - 1 would wrap around. In single-image mode the
    // walk stops at entry 1, so four frame numbers sharing one picture cause one call to f, not
    // four. Without frames just the null entry 0 is visited.
    const size_t last = FSingleFrameInstance ? std::min<size_t>(1, FFrames.size() - 1) : FFrames.size() - 1;
    for (size_t i = 0; i <= last; ++i)
        if (FFrames[i])
            f(*FFrames[i], int32_t(i));
}

void TFrameContainer::clear()
{
    FWidth = 0;
    FHeight = 0;
    // In single-image mode the entries from 1 up hold the same pointer, so freeing each of them
    // would delete the frame several times.
    if (FSingleFrameInstance) {
        if (FFrames.size() > 1)
            dispose(FFrames[1]);
    } else {
        for (size_t i = 1; i < FFrames.size(); ++i)
            dispose(FFrames[i]);
    }
    // Restores the null entry 0 that getFrameCount and forEachFrame count on. The mode and the
    // container type stay as they were.
    FFrames.assign(1, nullptr);
}

std::unique_ptr<TFrameContainer> TFrameContainer::clone() const
{
    auto copy = std::make_unique<TFrameContainer>(FSingleFrameInstance);
    if (!copy->assign(*this))
        return nullptr;
    return copy;
}

// Brings the number of entries into line first, then resizes the frames, and records the new size
// last, once every frame has taken it. Failure while resizing clears the container, so the old
// frames are lost as well.
bool TFrameContainer::setDimensions(int32_t width, int32_t height, int32_t frameCount)
{
    if (width < 0 || height < 0 || frameCount < 0)
        throwInvalidArgument();
    const size_t entries = size_t(frameCount) + 1;
    if (width == FWidth && height == FHeight && FFrames.size() == entries)
        return true;
    while (FFrames.size() < entries) {
        // With a shared frame present, growing just adds references to it. The first frame still
        // has to be created, even in single-image mode.
        if (FSingleFrameInstance && FFrames.size() > 1)
            FFrames.push_back(FFrames[1]);
        else {
            // The unique_ptr keeps ownership until push_back has succeeded, so the frame is not
            // leaked if the list cannot grow.
            auto frame = std::make_unique<TFrame>();
            FFrames.push_back(frame.get());
            frame.release();
        }
    }
    while (FFrames.size() > entries) {
        TFrame *last = FFrames.back();
        FFrames.pop_back();
        // In single-image mode the popped pointer is still in use by the remaining entries.
        // Shrinking from 3 frames to 0 pops three references and frees the frame on the last pop,
        // when just entry 0 is left. Since entries is at least 1, entry 0 itself is never popped.
        if (!FSingleFrameInstance || FFrames.size() == 1)
            dispose(last);
    }
    bool ok = true;
    try {
        forEachFrame([&](TFrame &frame, int32_t) {
            if (ok)
                ok = frame.resize(width, height);
        });
    } catch (...) {
        // A size no frame can take: leave no frame of the wrong size behind.
        clear();
        throw;
    }
    if (!ok) {
        clear();
        return false;
    }
    FWidth = width;
    FHeight = height;
    return true;
}

bool TFrameContainer::assign(const TFrameContainer &otherContainer)
{
    if (&otherContainer == this)
        return true;
    // Clearing must come before the mode changes, because the old mode tells clear whether the
    // entries are separate frames or one shared frame.
    clear();
    FSingleFrameInstance = otherContainer.FSingleFrameInstance;
    if (!setDimensions(otherContainer.FWidth, otherContainer.FHeight, otherContainer.getFrameCount()))
        return false;
    FContainerType = otherContainer.FContainerType;
    // In single-image mode one copy into entry 1 serves every frame number.
    const int32_t last = FSingleFrameInstance ? std::min(1, getFrameCount()) : getFrameCount();
    for (int32_t i = 1; i <= last; ++i) {
        TFrame *own = FFrames[size_t(i)];
        const TFrame *other = otherContainer.FFrames[size_t(i)];
        if (own && other && !own->assign(*other)) {
            clear();
            return false;
        }
    }
    return true;
}

bool TFrameContainer::setFrameCount(int32_t frameCount)
{
    return setDimensions(FWidth, FHeight, frameCount);
}

TFrame *TFrameContainer::getFrame(int32_t index) const
{
    if (index < 0 || index > getFrameCount())
        throwIndexOutOfBounds(index);
    return FFrames[size_t(index)];
}

std::unique_ptr<TFrame> TFrameContainer::setFrame(int32_t index, std::unique_ptr<TFrame> frame,
                                                  bool requireReplacedFrameInstance)
{
    if (FSingleFrameInstance)
        throw std::runtime_error("TFrameContainer.setFrame not allowed in single frame instance mode!");
    // Entry 0 never holds a frame.
    if (index < 1 || index > getFrameCount())
        throwIndexOutOfBounds(index);
    TFrame *replaced = FFrames[size_t(index)];
    FFrames[size_t(index)] = frame.release();
    // A foreign frame was never owned here, so it is not wrapped for handing back: the caller gets
    // null even when it asked for the replaced frame.
    if (replaced == FForeignFrame) {
        FForeignFrame = nullptr;
        return nullptr;
    }
    std::unique_ptr<TFrame> handedBack(replaced);
    if (!requireReplacedFrameInstance)
        handedBack.reset();
    return handedBack;
}

bool TFrameContainer::insertFrame(int32_t frameIndexToInsertBefore)
{
    if (frameIndexToInsertBefore < 1 || frameIndexToInsertBefore > getFrameCount() + 1)
        throwInvalidArgument();
    const auto position = FFrames.begin() + frameIndexToInsertBefore;
    // Without any frame there is nothing to share yet, so single-image mode then falls through and
    // creates the first frame.
    if (FSingleFrameInstance && getFrameCount() >= 1) {
        FFrames.insert(position, FFrames[1]);
        return true;
    }
    auto frame = std::make_unique<TFrame>();
    if (!frame->resize(FWidth, FHeight))
        return false;
    // Ownership is released after the insertion, so a throwing insert still frees the new frame.
    FFrames.insert(position, frame.get());
    frame.release();
    return true;
}

void TFrameContainer::removeFrame(int32_t index)
{
    if (index < 1 || index > getFrameCount())
        throwInvalidArgument();
    TFrame *frame = FFrames[size_t(index)];
    FFrames.erase(FFrames.begin() + index);
    // The entry is already erased here, so a count of 0 means the last reference to the shared
    // frame has gone.
    if (!FSingleFrameInstance || getFrameCount() == 0)
        dispose(frame);
}

void TFrameContainer::swapFrames(int32_t index1, int32_t index2)
{
    // Swapping equal pointers would change nothing. This return comes before the range checks, so
    // bad indexes are ignored in this mode.
    if (FSingleFrameInstance)
        return;
    if (index1 < 1 || index1 > getFrameCount())
        throwIndexOutOfBounds(index1);
    if (index2 < 1 || index2 > getFrameCount())
        throwIndexOutOfBounds(index2);
    std::swap(FFrames[size_t(index1)], FFrames[size_t(index2)]);
}

void TFrameContainer::moveFrames(const TItemMovement &movement, bool reverse)
{
    // The movement receives the raw list with entry 0 in it. Entry 0 has to remain the null one,
    // as the rest of the class relies on it.
    if (reverse)
        movement.applyReverse(FFrames);
    else
        movement.apply(FFrames);
}

bool TFrameContainer::rotateFrames(TRotationMode rotation)
{
    TRotatedBlocks blocks;
    if (!prepareRotate(rotation, blocks))
        return false;
    size_t next = 0;
    takeRotate(rotation, blocks, next);
    return true;
}

bool TFrameContainer::prepareRotate(TRotationMode rotation, TRotatedBlocks &blocks) const
{
    bool ok = true;
    forEachFrame([&](TFrame &frame, int32_t) {
        // The walk cannot be broken off, so after a failure the remaining frames are skipped by
        // this flag. Blocks appended up to then stay in the list, and the caller has to discard
        // them.
        if (!ok)
            return;
        blocks.push_back(std::make_unique<TMemory>());
        ok = frame.prepareRotate(rotation, *blocks.back());
    });
    return ok;
}

// Must follow a successful prepareRotate with the same rotation and an unchanged list, since
// blocks are matched to frames purely by walking order. As next is left behind the last block
// used, several containers can share one block list if they are taken in the order they were
// prepared.
void TFrameContainer::takeRotate(TRotationMode rotation, TRotatedBlocks &blocks, size_t &next) noexcept
{
    forEachFrame([&](TFrame &frame, int32_t) {
        if (next < blocks.size())
            frame.takeRotate(rotation, *blocks[next++]);
    });
    // A quarter turn exchanges the sides, so 40 x 30 becomes 30 x 40; other rotations keep the
    // size.
    if (rotation == rm90 || rotation == rm270)
        std::swap(FWidth, FHeight);
}

void TFrameContainer::scroll(const TRectangle &area, int32_t frame, void (TFrame::*step)(const TRectangle &))
{
    // Frame 0 passes the range check in getFrame but yields null, so nothing is scrolled. In
    // single-image mode any valid frame number above 0 scrolls the picture shared by all of them.
    if (frame == -1) {
        forEachFrame([&](TFrame &f, int32_t) { (f.*step)(area); });
        return;
    }
    if (TFrame *f = getFrame(frame))
        (f->*step)(area);
}

void TFrameContainer::scrollLeft(const TRectangle &area, int32_t frame)
{
    scroll(area, frame, &TFrame::scrollLeft);
}

void TFrameContainer::scrollRight(const TRectangle &area, int32_t frame)
{
    scroll(area, frame, &TFrame::scrollRight);
}

void TFrameContainer::scrollUp(const TRectangle &area, int32_t frame)
{
    scroll(area, frame, &TFrame::scrollUp);
}

void TFrameContainer::scrollDown(const TRectangle &area, int32_t frame)
{
    scroll(area, frame, &TFrame::scrollDown);
}

void TFrameContainer::crop(const TRectangle &area)
{
    TCroppedBlocks blocks;
    if (!prepareCrop(area, blocks))
        throw std::bad_alloc();
    size_t next = 0;
    takeCrop(area, blocks, next);
}

bool TFrameContainer::prepareCrop(const TRectangle &area, TCroppedBlocks &blocks) const
{
    // An empty area counts as success without any blocks. takeCrop makes the same test, so such a
    // crop leaves the frames and the size alone.
    if (area.width <= 0 || area.height <= 0)
        return true;
    bool ok = true;
    forEachFrame([&](TFrame &frame, int32_t) {
        if (!ok)
            return;
        blocks.push_back(std::make_unique<TMemory>());
        ok = frame.prepareCrop(area, *blocks.back());
    });
    return ok;
}

void TFrameContainer::takeCrop(const TRectangle &area, TCroppedBlocks &blocks, size_t &next) noexcept
{
    if (area.width <= 0 || area.height <= 0)
        return;
    forEachFrame([&](TFrame &frame, int32_t) {
        if (next < blocks.size())
            frame.takeCrop(area, *blocks[next++]);
    });
    FWidth = area.width;
    FHeight = area.height;
}

void TFrameContainer::fillFrames(uint8_t value)
{
    forEachFrame([&](TFrame &frame, int32_t) { frame.fill(value); });
}

void TFrameContainer::fillFrames(int32_t firstFrame, int32_t frameCount, uint8_t value)
{
    // The range is inclusive: first frame 3 with a count of 2 fills 3 and 4. In single-image mode
    // one fill is enough, whatever the count. A number out of range throws from getFrame, after
    // the frames before it have been filled.
    const int32_t last = FSingleFrameInstance ? firstFrame : firstFrame + frameCount - 1;
    for (int32_t i = firstFrame; i <= last; ++i)
        if (TFrame *frame = getFrame(i))
            frame->fill(value);
}

void TFrameContainer::updateSizeInfo()
{
    // Frame 1 stands for all, as frames share one size. Without it the recorded size is kept.
    if (getFrameCount() >= 1 && FFrames[1]) {
        FWidth = FFrames[1]->width();
        FHeight = FFrames[1]->height();
    }
}

// Frame 1's object becomes the shared one. With 4 frames and index 3, frame 3 is copied into frame
// 1, then frames 2 to 4 are freed and their entries point to frame 1. An index of 1 or less keeps
// frame 1's own picture.
void TFrameContainer::turnIntoSingleImage(int32_t frameIndexToCopy)
{
    if (FSingleFrameInstance)
        return;
    const int32_t count = getFrameCount();
    // Checked before anything changes, so that a bad index leaves the frames as they were.
    if (count > 0 && frameIndexToCopy > count)
        throwIndexOutOfBounds(frameIndexToCopy);
    FSingleFrameInstance = true;
    if (count == 0)
        return;
    TFrame *shared = FFrames[1];
    // The copy has to precede the loop below, which frees the source frame.
    if (frameIndexToCopy > 1 && shared && FFrames[size_t(frameIndexToCopy)])
        FFrames[size_t(frameIndexToCopy)]->copyTo(shared);
    for (int32_t i = 2; i <= count; ++i) {
        if (FFrames[size_t(i)] != shared)
            dispose(FFrames[size_t(i)]);
        FFrames[size_t(i)] = shared;
    }
}

bool TFrameContainer::turnIntoAnimation()
{
    if (!FSingleFrameInstance)
        return true;
    const int32_t count = getFrameCount();
    if (count < 1 || !FFrames[1]) {
        FSingleFrameInstance = false;
        return true;
    }
    // Every copy is made before any frame number takes one: a frame without its pixels would be
    // read at the container's size by everything that shows or changes it.
    const TFrame &shared = *FFrames[1];
    std::vector<std::unique_ptr<TFrame>> copies;
    // Frame 1 keeps the shared frame, so one copy fewer than the frame count is needed. For 3
    // frames, copies 0 and 1 go to frames 2 and 3, hence the offset of 2 below.
    copies.reserve(size_t(count - 1));
    for (int32_t i = 2; i <= count; ++i) {
        auto copy = std::make_unique<TFrame>();
        if (!copy->assign(shared))
            return false;
        copies.push_back(std::move(copy));
    }
    FSingleFrameInstance = false;
    for (int32_t i = 2; i <= count; ++i)
        FFrames[size_t(i)] = copies[size_t(i - 2)].release();
    return true;
}

// --- palettes -------------------------------------------------------------------------------

void TFrameContainer::setPalette(int32_t frameIndex, const TRGBTable8 *source, TFramePaletteStorageMode storageMode)
{
    // Works on its own copy, so the grey conversion does not alter the caller's table. The source
    // must not be null.
    TRGBTable8 table = *source;
    if (FContainerType == fctAlpha) {
        for (TRGBTableEntry &e : table) {
            // Weighted brightness, with the fraction cut off: red 200, green 100, blue 50 gives 60
            // + 59 + 5.5 = 124.5, stored as 124 in all three channels.
            const double grey = 0.3 * e.red + 0.59 * e.green + 0.11 * e.blue;
            const uint8_t v = uint8_t(int32_t(grey));
            e.red = v;
            e.green = v;
            e.blue = v;
        }
    }
    if (FSingleFrameInstance) {
        if (getFrameCount() >= 1 && FFrames[1])
            FFrames[1]->setPalette(&table, storageMode);
        return;
    }
    // While palettes are flagged equal, a change meant for one frame goes to all of them, which
    // keeps the flag true.
    if (frameIndex == -1 || FPalettesEqual) {
        forEachFrame([&](TFrame &frame, int32_t) { frame.setPalette(&table, storageMode); });
        return;
    }
    if (TFrame *frame = getFrame(frameIndex))
        frame->setPalette(&table, storageMode);
}

void TFrameContainer::remapColors(int32_t transparentColor)
{
    for (TFrame *frame : FFrames)
        if (frame)
            frame->remapColors(transparentColor);
}

void TFrameContainer::replace(uint8_t colorIndexToReplace, uint8_t replacement)
{
    for (TFrame *frame : FFrames)
        if (frame)
            frame->replaceColor(colorIndexToReplace, replacement);
}

bool TFrameContainer::isPalettesEqual() const
{
    return FSingleFrameInstance || FPalettesEqual;
}

void TFrameContainer::setPalettesEqual(bool equalFlag)
{
    // The flag can be changed just for indexed colour containers; for other types the call is
    // ignored.
    if (FContainerType != fctIndexedColor)
        return;
    FPalettesEqual = FSingleFrameInstance ? true : equalFlag;
}

bool TFrameContainer::scanIfPalettesEqual(int32_t startFrame, int32_t endFrame) const
{
    const int32_t count = getFrameCount();
    // A range that is reversed, beyond the last frame or just one frame long has nothing to
    // compare and counts as equal.
    if (startFrame == endFrame || FSingleFrameInstance || startFrame > count || endFrame > count ||
        endFrame < startFrame)
        return true;
    // Entry 0 holds no frame to compare with.
    startFrame = std::max(startFrame, 1);
    const TFrame *first = FFrames[size_t(startFrame)];
    if (!first)
        return true;
    // Comparing each table with the first is enough to show that they all match. Null entries are
    // skipped, and the first difference ends the scan.
    for (int32_t i = startFrame + 1; i <= endFrame; ++i) {
        const TFrame *frame = FFrames[size_t(i)];
        if (frame && !rgbTablesEqual(*first->getRgbTablePtr(), *frame->getRgbTablePtr()))
            return false;
    }
    return true;
}

bool TFrameContainer::scanIfPalettesEqual() const
{
    return FSingleFrameInstance || scanIfPalettesEqual(1, getFrameCount());
}

void TFrameContainer::updateEqualPalettesFlagByScan()
{
    FPalettesEqual = scanIfPalettesEqual(1, getFrameCount());
}

// --- statistics -----------------------------------------------------------------------------

int32_t TFrameContainer::getMostUsedColorIndex()
{
    TUsageSums sums{};
    const int32_t last = FSingleFrameInstance ? std::min(1, getFrameCount()) : getFrameCount();
    for (int32_t i = 1; i <= last; ++i) {
        TFrame *frame = FFrames[size_t(i)];
        if (!frame)
            continue;
        // Counting comes first, so that RGBCount is filled from this frame before it is added to
        // the sums.
        frame->countColorsUsed();
        for (size_t c = 0; c < 256; ++c)
            sums[c] += frame->RGBCount[c];
    }
    return mostUsedIndex(sums);
}

int32_t TFrameContainer::getMostUsedTopLeftColorIndex()
{
    // Each frame casts one vote: top-left pixels 5, 9 and 9 give 9. In single-image mode the
    // shared frame votes once, which already decides the result.
    TUsageSums counts{};
    const int32_t last = FSingleFrameInstance ? std::min(1, getFrameCount()) : getFrameCount();
    for (int32_t i = 1; i <= last; ++i)
        if (const TFrame *frame = FFrames[size_t(i)])
            ++counts[frame->getTopLeftPixel()];
    return mostUsedIndex(counts);
}
