/*
 * Keeps an indexed image as a colour plane and an optional alpha plane, each a container of frames
 * numbered from 1, and holds size, frame count and plane set in step between them. Operations
 * fetch frames by plane and index and skip a plane or frame that is absent. In single-image mode
 * all indices lead to one shared frame, so walks stop early or remember the frames they have seen.
 * Work that can fail is done before anything changes, rolled back, or ends in an emptied object;
 * the prepare and take pairs split it into an allocating half and a noexcept half. Alpha index 0
 * marks a transparent pixel throughout.
 */
#include "image/FramePlanes.h"

#include <algorithm>
#include <array>
#include <new>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/BooleanMap.h"
#include "core/ItemMovement.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/IndexedBitmapAdapter.h"

namespace {

// Walks over this array treat colour before alpha.
constexpr std::array<TFrameContainerType, 2> planeTypes{fctIndexedColor, fctAlpha};

// Row buffers hold the widest frame plus one.
constexpr size_t rowBufferSize = size_t(TFrame::maxFrameSize) + 1;

[[noreturn]] void throwInvalidArgument()
{
    throw std::invalid_argument("Invalid argument");
}

// Rows lie directly behind each other without padding, and the offset is computed in 64 bits.
// Nothing is checked: the caller makes sure through frameHasPixels and its own row limits that the
// row exists. The pointer is writable even for a const frame.
uint8_t *frameRow(const TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

// Guards direct row access. A frame of 4 by 3 needs a buffer of at least 12 pixels; a frame
// without a buffer fails even if its size is 0.
bool frameHasPixels(const TFrame &frame)
{
    return frame.Picture.Address() != nullptr && frame.Picture.size() >= int64_t(frame.width()) * frame.height();
}

// The alpha value of every alpha index: the red component of its grey entry.
TByteArray8 grayValues(const TFrame &alphaFrame)
{
    // Alpha frames store indices too, so blending has to translate them through the frame's table
    // first.
    TByteArray8 values;
    const TRGBTable8 &table = *alphaFrame.getRgbTablePtr();
    for (size_t i = 0; i < 256; ++i)
        values[i] = table[i].red;
    return values;
}

void setCurrentEntry(TFrame &frame, int32_t index, TRGBTableEntry entry)
{
    // The entry is changed in a copy and handed back in the mode that writes the current table
    // alone. A caller that wants the backup table changed as well does that itself, as
    // deriveAlphaFromColors does.
    TRGBTable8 table = *frame.getRgbTablePtr();
    table[size_t(index)] = entry;
    frame.setPalette(&table, fpsOnlyWriteCurrent);
}

constexpr TRGBTableEntry whiteEntry{255, 255, 255, 0};

// Walks that visit every frame index reach the shared frame of a single image once per index;
// each frame object is treated only once, so that changes which are not idempotent (freeing an
// index, pushing a table into the backup) happen once.
class TVisitedFrames {
public:
    bool firstVisit(const TFrame *frame)
    {
        // Compares addresses, not pixels: two separate frames with equal contents are both
        // treated. The search is linear, so a walk over many distinct frames costs quadratic time.
        if (std::find(FSeen.begin(), FSeen.end(), frame) != FSeen.end())
            return false;
        FSeen.push_back(frame);
        return true;
    }

private:
    std::vector<const TFrame *> FSeen;
};

// The first zero-alpha pixel of a planes object in scan order (frames, rows from the top, columns
// from the left), and its colour index.
struct TZeroAlphaPosition {
    bool found = false;
    int32_t frame = 0;
    int32_t y = 0;
    int32_t color = -1;
};

// Looks for alpha index 0 itself, not for an entry whose grey value is 0. With an alpha row of
// 255, 0, 0 and a colour row of 7, 9, 4 the hit is column 1 and the colour is 9. Both frames must
// have pixels in row y; color is left alone when nothing is found.
bool findZeroAlphaInRow(const TFrame &colorFrame, const TFrame &alphaFrame, int32_t y, int32_t &color)
{
    const int32_t width = std::min(colorFrame.width(), alphaFrame.width());
    const uint8_t *alpha = frameRow(alphaFrame, y);
    const void *hit = std::memchr(alpha, 0, size_t(width));
    if (!hit)
        return false;
    color = frameRow(colorFrame, y)[static_cast<const uint8_t *>(hit) - alpha];
    return true;
}

} // namespace

// --- construction and ownership -------------------------------------------------------------

TFramePlanes::TFramePlanes(bool singleFrameInstance) : FSingleFrameInstance(singleFrameInstance) {}

// Wraps given frames as planes with one frame, reached under index 1. If both are given, the alpha
// frame's size is the one that remains, so the two are expected to be equally large.
TFramePlanes::TFramePlanes(TFrame *existingColorFrame, TFrame *existingAlphaFrame)
{
    if (existingColorFrame) {
        auto container = std::make_unique<TFrameContainer>(*existingColorFrame);
        container->setContainerType(fctIndexedColor);
        putPlane(fctIndexedColor, std::move(container));
        FWidth = existingColorFrame->width();
        FHeight = existingColorFrame->height();
    }
    if (existingAlphaFrame) {
        auto container = std::make_unique<TFrameContainer>(*existingAlphaFrame);
        container->setContainerType(fctAlpha);
        putPlane(fctAlpha, std::move(container));
        FWidth = existingAlphaFrame->width();
        FHeight = existingAlphaFrame->height();
    }
    FFrameCount = 1;
}

// Copies the container pointers but leaves FOwnedPlanes empty, so destroying the view frees no
// container. The view must not outlive the planes it looks at, and its size and frame count are a
// snapshot that does not follow later changes of the original.
TFramePlanes::TFramePlanes(TFramePlanes &existingPlanes, TViewTag)
    : FPlanes(existingPlanes.FPlanes),
      FOwnsPlanes(false),
      FEnabledPlaneTypes(existingPlanes.FEnabledPlaneTypes),
      FWidth(existingPlanes.FWidth),
      FHeight(existingPlanes.FHeight),
      FFrameCount(existingPlanes.FFrameCount),
      FSingleFrameInstance(existingPlanes.FSingleFrameInstance)
{
}

void TFramePlanes::swapContents(TFramePlanes &otherPlanes) noexcept
{
    // Raw pointers and owners are exchanged together; swapping one without the other would leave
    // pointers to containers that the other object frees.
    std::swap(FPlanes, otherPlanes.FPlanes);
    std::swap(FOwnedPlanes, otherPlanes.FOwnedPlanes);
    std::swap(FOwnsPlanes, otherPlanes.FOwnsPlanes);
    std::swap(FEnabledPlaneTypes, otherPlanes.FEnabledPlaneTypes);
    std::swap(FWidth, otherPlanes.FWidth);
    std::swap(FHeight, otherPlanes.FHeight);
    std::swap(FFrameCount, otherPlanes.FFrameCount);
    std::swap(FSingleFrameInstance, otherPlanes.FSingleFrameInstance);
}

std::unique_ptr<TFramePlanes> TFramePlanes::createView(TFramePlanes &existingPlanes)
{
    return std::unique_ptr<TFramePlanes>(new TFramePlanes(existingPlanes, TViewTag{}));
}

TFramePlanes::~TFramePlanes()
{
    clear();
}

void TFramePlanes::putPlane(TFrameContainerType planeType, std::unique_ptr<TFrameContainer> container)
{
    // The raw pointer is read before the move empties the unique_ptr. A container already in this
    // place is freed by the next assignment. Size and frame count are left to the caller.
    FPlanes[planeType] = container.get();
    FOwnedPlanes[planeType] = std::move(container);
    FEnabledPlaneTypes.include(planeType);
}

// Also the way out of a failed resize or assign: afterwards the object is 0 by 0 with no frames
// and no planes, but still in the same single-image or animation mode. On a view it merely drops
// the pointers.
void TFramePlanes::clear()
{
    FWidth = 0;
    FHeight = 0;
    FFrameCount = 0;
    FEnabledPlaneTypes.clear();
    for (TFrameContainerType type : planeTypes) {
        FOwnedPlanes[type].reset();
        FPlanes[type] = nullptr;
    }
}

std::unique_ptr<TFramePlanes> TFramePlanes::clone() const
{
    // Starts in the same mode, so that the containers setDimensions creates already fit the
    // other's.
    auto copy = std::make_unique<TFramePlanes>(FSingleFrameInstance);
    if (!copy->assign(*this))
        return nullptr;
    return copy;
}

bool TFramePlanes::assign(const TFramePlanes &otherPlanes)
{
    if (&otherPlanes == this)
        return true;
    // Brings both objects to the same planes first, which is why FPlanes[type] can be used below
    // without a null test. It runs before the copy, so a refusal at this point has already cost
    // the old contents.
    if (!setDimensions(otherPlanes.FEnabledPlaneTypes, otherPlanes.FWidth, otherPlanes.FHeight,
                       otherPlanes.FFrameCount))
        return false;
    FSingleFrameInstance = otherPlanes.FSingleFrameInstance;
    bool result = true;
    for (TFrameContainerType type : planeTypes) {
        if (!otherPlanes.contains(type))
            continue;
        result = FPlanes[type]->assign(*otherPlanes.FPlanes[type]);
        if (!result)
            break;
    }
    // A half-copied image is not kept: on failure this object ends empty, not in its former state.
    if (!result)
        clear();
    return result;
}

// --- queries --------------------------------------------------------------------------------

int32_t TFramePlanes::lastWalkIndex() const
{
    // With 20 frames this is 20 for an animation and 1 for a single image, whose shared frame
    // needs one visit. Without frames it is 0 in both modes.
    return FSingleFrameInstance ? std::min(1, FFrameCount) : FFrameCount;
}

TFrame *TFramePlanes::getFrame(TFrameContainerType planeType, int32_t index) const
{
    // The index is not checked here but passed to the container; callers test the result for null.
    TFrameContainer *plane = FPlanes[planeType];
    return plane ? plane->getFrame(index) : nullptr;
}

PRGBTable8 TFramePlanes::getRootRGBTablePtr() const
{
    // Frame 1 of the colour plane stands for the whole image. Null comes back without frames or
    // without a colour plane.
    TFrame *frame = FFrameCount >= 1 ? getFrame(fctIndexedColor, 1) : nullptr;
    return frame ? frame->getRgbTablePtr() : nullptr;
}

// Compares the two frames in each plane present, so equal colours with different alpha count as
// different. Indices out of range, or an object without planes, give false; two missing frames in
// one plane count as equal.
bool TFramePlanes::isFramesEqual(int32_t index1, int32_t index2) const
{
    if (index1 < 1 || index1 > FFrameCount || index2 < 1 || index2 > FFrameCount)
        return false;
    bool anyPlane = false;
    for (TFrameContainerType type : planeTypes) {
        if (!FPlanes[type])
            continue;
        anyPlane = true;
        const TFrame *frame1 = getFrame(type, index1);
        const TFrame *frame2 = getFrame(type, index2);
        if (!frame1 || !frame2) {
            if (frame1 != frame2)
                return false;
            continue;
        }
        if (!frame1->equals(*frame2))
            return false;
    }
    return anyPlane;
}

int32_t TFramePlanes::findUnusedColorIndex() const
{
    // Counts are summed in 64 bits over the distinct frames. Counting also renews RGBCount in each
    // frame visited.
    std::array<int64_t, 256> sums{};
    TVisitedFrames visited;
    for (int32_t i = 1; i <= FFrameCount; ++i) {
        TFrame *frame = getFrame(fctIndexedColor, i);
        if (!frame || !visited.firstVisit(frame))
            continue;
        frame->countColorsUsed();
        for (size_t c = 0; c < 256; ++c)
            sums[c] += frame->RGBCount[c];
    }
    // The lowest free index wins; -1 means that all 256 are in use.
    for (int32_t c = 0; c < 256; ++c)
        if (sums[size_t(c)] == 0)
            return c;
    return -1;
}

int32_t TFramePlanes::findTransparentColorByZeroAlpha(const TFrame &frameColor, const TFrame &frameAlpha)
{
    // The first alpha index 0 in scan order decides. Other transparent pixels may lie over other
    // colours, which are not looked at.
    if (!frameHasPixels(frameColor) || !frameHasPixels(frameAlpha))
        return -1;
    const int32_t height = std::min(frameColor.height(), frameAlpha.height());
    int32_t color = -1;
    for (int32_t y = 0; y < height; ++y)
        if (findZeroAlphaInRow(frameColor, frameAlpha, y, color))
            return color;
    return -1;
}

int32_t TFramePlanes::findTransparentColorByZeroAlpha() const
{
    if (!contains(fctAlpha))
        return -1;
    // The first frame that has a transparent pixel gives the answer and later frames are not read,
    // so the result depends on frame order.
    for (int32_t i = 0; i <= lastWalkIndex(); ++i) {
        const TFrame *colorFrame = getFrame(fctIndexedColor, i);
        const TFrame *alphaFrame = getFrame(fctAlpha, i);
        if (!colorFrame || !alphaFrame)
            continue;
        const int32_t color = findTransparentColorByZeroAlpha(*colorFrame, *alphaFrame);
        if (color != -1)
            return color;
    }
    return -1;
}

// Finds one box that holds the visible pixels of all the listed frames together. With an alpha
// plane, alpha index 0 is what counts as transparent and transparentColorIndex is ignored. Without
// alpha and with -1 nothing is transparent, so the full size is the answer. If no visible pixel
// exists, the result stays empty.
TRectangle TFramePlanes::findMinOpaqueArea(int32_t transparentColorIndex,
                                           const std::vector<int32_t> &framesIndices) const
{
    TRectangle result = TRectangle::emptyRectangle();
    const bool useAlpha = contains(fctAlpha);
    if (!useAlpha && transparentColorIndex == -1)
        return getSizeAsRectangle();
    const TFrameContainerType type = useAlpha ? fctAlpha : fctIndexedColor;
    const uint8_t transparent = useAlpha ? 0 : uint8_t(transparentColorIndex);

    std::vector<int32_t> indices = framesIndices;
    // An empty list stands for all frames.
    if (indices.empty())
        for (int32_t i = 0; i <= FFrameCount; ++i)
            indices.push_back(i);

    const TRectangle fullSize = getSizeAsRectangle();
    // The limits start inverted so that the first visible pixel sets all four; right stays -1 as
    // long as none has been found.
    int32_t left = 2147483647, top = 2147483647, right = -1, bottom = -1;
    TVisitedFrames visited;
    for (int32_t index : indices) {
        const TFrame *frame = getFrame(type, index);
        if (!frame || !visited.firstVisit(frame) || !frameHasPixels(*frame))
            continue;
        const int32_t width = frame->width();
        for (int32_t y = 0; y < frame->height(); ++y) {
            const uint8_t *row = frameRow(*frame, y);
            int32_t first = 0;
            while (first < width && row[first] == transparent)
                ++first;
            if (first == width)
                continue;
            int32_t last = width - 1;
            // Needs no lower bound: the scan from the left has already found a visible pixel, and
            // this one stops there at the latest.
            while (row[last] == transparent)
                --last;
            // If row 2 is visible from column 3 to 5 and row 5 from column 4 to 7, the limits end
            // as left 3, top 2, right 7 and bottom 5.
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (right >= 0) {
            result = TRectangle::fromDots(left, top, right, bottom);
            // The box cannot grow beyond the full size, so the remaining frames need not be read.
            if (result == fullSize)
                break;
        }
    }
    return result;
}

// --- dimensions and planes ------------------------------------------------------------------

bool TFramePlanes::setDimensions(TPlaneTypeSet enabledPlaneTypes, int32_t width, int32_t height,
                                 int32_t frameCount)
{
    // Thrown before any plane is touched.
    if (width < 0 || height < 0 || frameCount < 0)
        throwInvalidArgument();
    // Nothing is reallocated or cleared on equal values, so pixels survive and a caller that wants
    // an empty image has to clear it.
    if (enabledPlaneTypes == FEnabledPlaneTypes && width == FWidth && height == FHeight &&
        frameCount == FFrameCount)
        return true;
    const int32_t oldFrameCount = FFrameCount;
    for (TFrameContainerType type : planeTypes)
        if (!enabledPlaneTypes.contains(type))
            removePlane(type);

    bool result = true;
    try {
        for (TFrameContainerType type : planeTypes) {
            if (!enabledPlaneTypes.contains(type))
                continue;
            // A plane that is newly asked for starts as an empty container and receives its size
            // below, together with the planes that stay.
            if (!FPlanes[type]) {
                auto container = std::make_unique<TFrameContainer>(FSingleFrameInstance);
                container->setContainerType(type);
                putPlane(type, std::move(container));
            }
            TFrameContainer &plane = *FPlanes[type];
            result = plane.setDimensions(width, height, frameCount);
            if (!result)
                break;
            // Appended frames continue with the colours of the last frame there was.
            if (oldFrameCount > 0 && oldFrameCount < plane.getFrameCount() && !FSingleFrameInstance) {
                // Growing from 3 to 5 frames gives frames 4 and 5 the table of frame 3. A single
                // image has just one table, so there is nothing to pass on.
                const TFrame *source = plane.getFrame(oldFrameCount);
                for (int32_t i = oldFrameCount + 1; i <= plane.getFrameCount() && source; ++i)
                    if (TFrame *frame = plane.getFrame(i))
                        frame->setPalette(source->getRgbTablePtr(), fpsOverrideBackup);
            }
        }
    } catch (...) {
        // A size no frame can take: leave no planes of mixed sizes behind.
        clear();
        throw;
    }
    // One plane may have been resized already when the other is refused. Emptying the object keeps
    // the planes from differing in size, at the price of the earlier pixels.
    if (!result) {
        clear();
        return false;
    }
    // Written last, once all planes have accepted the new size.
    FWidth = width;
    FHeight = height;
    FFrameCount = frameCount;
    return true;
}

bool TFramePlanes::setFrameCount(int32_t frameCount)
{
    return setDimensions(FEnabledPlaneTypes, FWidth, FHeight, frameCount);
}

void TFramePlanes::removePlane(TFrameContainerType planeType)
{
    // On a view this frees nothing, as the owner entry is empty there. Size and frame count stay,
    // so the plane can be added again in the same dimensions.
    FOwnedPlanes[planeType].reset();
    FPlanes[planeType] = nullptr;
    FEnabledPlaneTypes.exclude(planeType);
}

void TFramePlanes::updateSizeInfo()
{
    // Planes holding only alpha (wrapped alpha frames) read their size from that plane.
    const TFrameContainer *plane = FPlanes[fctIndexedColor] ? FPlanes[fctIndexedColor] : FPlanes[fctAlpha];
    if (!plane)
        return;
    // Width and height are taken over from the container; FFrameCount is not read again.
    FWidth = plane->width();
    FHeight = plane->height();
}

void TFramePlanes::turnIntoSingleImage(int32_t frameIndexToCopy)
{
    if (FSingleFrameInstance)
        return;
    // FFrameCount keeps its value. From here on walks go through lastWalkIndex or a visited list,
    // so that the shared frame is not treated once per index.
    FSingleFrameInstance = true;
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->turnIntoSingleImage(frameIndexToCopy);
}

// The flag changes after all planes have been turned. On false the object is still a single image
// in all its planes.
bool TFramePlanes::turnIntoAnimation()
{
    if (!FSingleFrameInstance)
        return true;
    for (size_t i = 0; i < FPlanes.size(); ++i) {
        if (!FPlanes[i] || FPlanes[i]->turnIntoAnimation())
            continue;
        // The planes turned already become single images again: their frames are all copies of
        // frame 1, so nothing is lost.
        for (size_t k = 0; k < i; ++k)
            if (FPlanes[k])
                FPlanes[k]->turnIntoSingleImage(1);
        return false;
    }
    FSingleFrameInstance = false;
    return true;
}

// --- frame structure ------------------------------------------------------------------------

bool TFramePlanes::insertFrame(int32_t frameIndexToInsertBefore)
{
    // Checked before any plane changes, so that a refusal leaves all planes alike.
    if (frameIndexToInsertBefore < 1 || frameIndexToInsertBefore > FFrameCount + 1)
        throwInvalidArgument();
    // Counted in the numbering after the insertion: a new frame 4 takes the table of frame 3,
    // while a new frame 1 has no predecessor and takes that of frame 2, the former frame 1.
    const int32_t paletteSource =
        frameIndexToInsertBefore - 1 >= 1 ? frameIndexToInsertBefore - 1 : frameIndexToInsertBefore + 1;
    std::vector<TFrameContainerType> inserted;
    for (TFrameContainerType type : planeTypes) {
        TFrameContainer *plane = FPlanes[type];
        if (!plane)
            continue;
        // If the alpha plane refuses after the colour plane has grown, the colour frame is taken
        // out again, so the planes keep equal frame counts.
        if (!plane->insertFrame(frameIndexToInsertBefore)) {
            for (TFrameContainerType done : inserted)
                FPlanes[done]->removeFrame(frameIndexToInsertBefore);
            return false;
        }
        inserted.push_back(type);
        // Inserting into planes without frames has no neighbour: the default table stays.
        if (paletteSource <= plane->getFrameCount()) {
            const TFrame *source = plane->getFrame(paletteSource);
            TFrame *frame = plane->getFrame(frameIndexToInsertBefore);
            // In single-image mode both indices lead to the same frame, which needs no table from
            // itself.
            if (source && frame && source != frame)
                frame->setPalette(source->getRgbTablePtr(), fpsOverrideBackup);
        }
    }
    ++FFrameCount;
    return true;
}

void TFramePlanes::removeFrame(int32_t frameIndex)
{
    // Unlike insertFrame, an index out of range is ignored without an exception. The test also
    // keeps the count from falling below 0.
    if (frameIndex < 1 || frameIndex > FFrameCount)
        return;
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->removeFrame(frameIndex);
    --FFrameCount;
}

void TFramePlanes::swapFrames(int32_t index1, int32_t index2)
{
    // All indices share one frame here, so there is nothing to exchange.
    if (FSingleFrameInstance)
        return;
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->swapFrames(index1, index2);
}

void TFramePlanes::swapFrames(int32_t frameIndex, TFramePlanes &otherFramePlanes, int32_t otherFrameIndex)
{
    // The other planes' containers would refuse half-way through a swap in single-image mode and
    // leave one frame in both lists.
    if (FSingleFrameInstance || otherFramePlanes.FSingleFrameInstance)
        return;
    for (TFrameContainerType type : planeTypes) {
        TFrameContainer *plane = FPlanes[type];
        TFrameContainer *otherPlane = otherFramePlanes.FPlanes[type];
        if (!plane || !otherPlane)
            continue;
        TFrame *mine = plane->getFrame(frameIndex);
        TFrame *theirs = otherPlane->getFrame(otherFrameIndex);
        // Two views of the same image can lead to one and the same frame. Exchanging it with
        // itself would hand one frame to two owners, so it is passed over.
        if (!mine || !theirs || mine == theirs)
            continue;
        // Each container hands back the frame it held; the other container owns it from now on.
        (void)plane->setFrame(frameIndex, std::unique_ptr<TFrame>(theirs), true).release();
        (void)otherPlane->setFrame(otherFrameIndex, std::unique_ptr<TFrame>(mine), true).release();
    }
}

void TFramePlanes::revertFrames(int32_t firstFrame, int32_t lastFrame)
{
    if (FSingleFrameInstance)
        return;
    // Swaps from both ends towards the middle. For frames 2 to 6, i runs from 0 to 2 and swaps 6
    // with 2, 5 with 3 and 4 with itself; for 2 to 5 it swaps 5 with 2 and 4 with 3.
    for (int32_t i = 0; i <= (lastFrame - firstFrame) / 2; ++i)
        swapFrames(lastFrame - i, firstFrame + i);
}

void TFramePlanes::moveFrames(const TItemMovement &movement, bool reverse)
{
    // The same movement goes to both planes, which keeps each colour frame paired with its alpha
    // frame.
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->moveFrames(movement, reverse);
}

bool TFramePlanes::rotateFrames(TRotationMode rotation)
{
    TRotatedBlocks blocks;
    // All rotated pixel blocks are made before the first frame changes, so false means that the
    // image is as it was.
    if (!prepareRotate(rotation, blocks))
        return false;
    takeRotate(rotation, blocks);
    return true;
}

bool TFramePlanes::prepareRotate(TRotationMode rotation, TRotatedBlocks &blocks) const
{
    // Blocks are gathered plane by plane in the order of FPlanes. takeRotate reads them back in
    // that order, so planes and frames must not change between the two calls.
    for (TFrameContainer *plane : FPlanes)
        if (plane && !plane->prepareRotate(rotation, blocks))
            return false;
    return true;
}

void TFramePlanes::takeRotate(TRotationMode rotation, TRotatedBlocks &blocks) noexcept
{
    // Carries the position in blocks from the colour plane on to the alpha plane.
    size_t next = 0;
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->takeRotate(rotation, blocks, next);
    // A quarter turn makes 320 by 200 into 200 by 320. The other rotations keep the size.
    if (rotation == rm90 || rotation == rm270)
        std::swap(FWidth, FHeight);
}

void TFramePlanes::flipFrames(TFlipMode mode)
{
    // Flipping twice restores the picture, so the shared frame of a single image must be flipped
    // once, not once per index.
    const int32_t last = FSingleFrameInstance ? std::min(1, FFrameCount) : FFrameCount;
    for (int32_t i = 1; i <= last; ++i)
        for (TFrameContainerType type : planeTypes)
            if (TFrame *frame = getFrame(type, i))
                frame->flip(mode);
}

void TFramePlanes::flipFrames(const std::vector<int32_t> &frameIndexes, TFlipMode mode)
{
    // A single image is flipped once, however many indices are listed. In an animation an index
    // listed twice is flipped twice and ends as it began.
    const std::vector<int32_t> indices = FSingleFrameInstance ? std::vector<int32_t>{1} : frameIndexes;
    for (int32_t index : indices)
        for (TFrameContainerType type : planeTypes)
            if (TFrame *frame = getFrame(type, index))
                frame->flip(mode);
}

void TFramePlanes::crop(const TRectangle &area)
{
    TCroppedBlocks blocks;
    // Fails before any frame has changed, so the exception leaves the image as it was.
    if (!prepareCrop(area, blocks))
        throw std::bad_alloc();
    takeCrop(area, blocks);
}

bool TFramePlanes::prepareCrop(const TRectangle &area, TCroppedBlocks &blocks) const
{
    // An area without pixels counts as success with no blocks, and takeCrop ignores the same
    // areas; cropping to one therefore changes nothing.
    if (area.width <= 0 || area.height <= 0)
        return true;
    for (TFrameContainer *plane : FPlanes)
        if (plane && !plane->prepareCrop(area, blocks))
            return false;
    return true;
}

void TFramePlanes::takeCrop(const TRectangle &area, TCroppedBlocks &blocks) noexcept
{
    if (area.width <= 0 || area.height <= 0)
        return;
    // Runs through the blocks in the order in which prepareCrop made them, the colour plane's
    // first.
    size_t next = 0;
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->takeCrop(area, blocks, next);
    FWidth = area.width;
    FHeight = area.height;
}

void TFramePlanes::scrollFrame(TScrollMode mode, const TRectangle &area, int32_t frame)
{
    switch (mode) {
    case smLeft:
        scrollLeft(area, frame);
        break;
    case smUp:
        scrollUp(area, frame);
        break;
    case smDown:
        scrollDown(area, frame);
        break;
    case smRight:
        scrollRight(area, frame);
        break;
    }
}

void TFramePlanes::scroll(TScrollMode mode, const TRectangle &area, int32_t firstFrame, int32_t lastFrame)
{
    // Scrolling adds up: frames 1 to 5 of a single image would move the shared frame five times,
    // so the range is cut to one frame.
    if (FSingleFrameInstance)
        lastFrame = firstFrame;
    for (int32_t frame = firstFrame; frame <= lastFrame; ++frame)
        scrollFrame(mode, area, frame);
}

void TFramePlanes::scroll(TScrollMode mode, const TRectangle &area, const std::vector<int32_t> &frameIndexes)
{
    // The list is replaced for the same reason: the shared frame must move once.
    const std::vector<int32_t> indices = FSingleFrameInstance ? std::vector<int32_t>{1} : frameIndexes;
    for (int32_t frame : indices)
        scrollFrame(mode, area, frame);
}

void TFramePlanes::scrollLeft(const TRectangle &area, int32_t frame)
{
    // Both planes scroll by the same call, since alpha would otherwise no longer lie over its
    // colours. The other three directions work alike.
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->scrollLeft(area, frame);
}

void TFramePlanes::scrollRight(const TRectangle &area, int32_t frame)
{
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->scrollRight(area, frame);
}

void TFramePlanes::scrollUp(const TRectangle &area, int32_t frame)
{
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->scrollUp(area, frame);
}

void TFramePlanes::scrollDown(const TRectangle &area, int32_t frame)
{
    for (TFrameContainer *plane : FPlanes)
        if (plane)
            plane->scrollDown(area, frame);
}

// --- copying between frames and planes ------------------------------------------------------

void TFramePlanes::copyFrame(int32_t sourceIndex, int32_t destIndex, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Source and destination would be the same shared frame.
    if (FSingleFrameInstance)
        return;
    for (TFrameContainerType type : planeTypes) {
        const TFrame *source = getFrame(type, sourceIndex);
        TFrame *dest = getFrame(type, destIndex);
        if (source && dest)
            source->copyTo(dest, x1, y1, x2, y2);
    }
}

void TFramePlanes::copyFrame(int32_t sourceIndex, int32_t destIndex)
{
    // The corners are inclusive, so a width of 320 gives 319 as the last column.
    copyFrame(sourceIndex, destIndex, 0, 0, FWidth - 1, FHeight - 1);
}

void TFramePlanes::copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex, int32_t originX,
                             int32_t originY)
{
    // Copies the planes that both sides have. An alpha plane in the destination alone is left as
    // it was; the masked copy below sets it to opaque instead.
    for (TFrameContainerType type : planeTypes) {
        const TFrame *source = getFrame(type, sourceIndex);
        TFrame *dest = destFramePlanes.getFrame(type, destIndex);
        if (source && dest)
            source->copyTo(dest, originX, originY);
    }
}

// Passes area and origin on as they are; the overload that takes an area and an origin cuts the
// area to the source first.
void TFramePlanes::copyFrameArea(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                                 const TRectangle &sourceArea, TPoint destOrigin)
{
    for (TFrameContainerType type : planeTypes) {
        const TFrame *source = getFrame(type, sourceIndex);
        TFrame *dest = destFramePlanes.getFrame(type, destIndex);
        if (source && dest)
            source->copyTo(dest, sourceArea, destOrigin.x, destOrigin.y);
    }
}

void TFramePlanes::copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                             TRectangle sourceArea, TPoint destOrigin)
{
    // The destination moves with a cut at the left or top, so every pixel keeps its place.
    TRectangle destArea = TRectangle::fromValues(destOrigin, sourceArea.width, sourceArea.height);
    // A source area at column -3 with width 10, bound for column 20, becomes column 0 with width
    // 7, bound for column 23.
    sourceArea.clipAndDelta(destArea, getSizeAsRectangle());
    if (sourceArea.isEmpty())
        return;
    copyFrameArea(sourceIndex, destFramePlanes, destIndex, sourceArea, destArea.getTopLeft());
}

void TFramePlanes::copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                             const TRectangle &area)
{
    // The area keeps its position: it lands in the destination where it lay in the source.
    copyFrame(sourceIndex, destFramePlanes, destIndex, area, area.getTopLeft());
}

void TFramePlanes::copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex)
{
    copyFrame(sourceIndex, destFramePlanes, destIndex, 0, 0);
}

void TFramePlanes::copyFrame(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                             TRectangle sourceArea, TPoint destOrigin, const TBooleanMap &mask)
{
    // Kept from before the cuts, because the mask is placed relative to this corner.
    const TRectangle requestedArea = sourceArea;
    TRectangle destArea = TRectangle::fromValues(destOrigin, sourceArea.width, sourceArea.height);
    // Cuts against the destination first and then against the source, each time taking the other
    // rectangle along, so that both stay equally large and a pixel keeps its partner.
    destArea.clipAndDelta(sourceArea, destFramePlanes.getSizeAsRectangle());
    sourceArea.clipAndDelta(destArea, getSizeAsRectangle());
    if (sourceArea.isEmpty() || destArea.isEmpty())
        return;

    // The mask lies over the requested area; the copy reads it from the first copied pixel.
    const int32_t maskX = sourceArea.left - requestedArea.left;
    const int32_t maskY = sourceArea.top - requestedArea.top;
    const TBooleanMap *copyMask = &mask;
    std::unique_ptr<TBooleanMap> shiftedMask;
    // A cut at the right or bottom leaves the mask's start in place, so the caller's mask serves
    // without a copy.
    if (maskX != 0 || maskY != 0) {
        shiftedMask = mask.createCopy(TRectangle::fromValues(maskX, maskY, sourceArea.width, sourceArea.height));
        if (!shiftedMask)
            return;
        copyMask = shiftedMask.get();
    }

    const TFrame *sourceColor = getFrame(fctIndexedColor, sourceIndex);
    TFrame *destColor = destFramePlanes.getFrame(fctIndexedColor, destIndex);
    if (sourceColor && destColor)
        sourceColor->copySourceAreaTo(*destColor, sourceArea, destArea.left, destArea.top, copyMask);

    // A destination without alpha is finished once the colours are copied.
    TFrame *destAlpha = destFramePlanes.contains(fctAlpha) ? destFramePlanes.getFrame(fctAlpha, destIndex) : nullptr;
    if (!destAlpha)
        return;
    // Alpha goes through the same mask as the colours, so a pixel left out keeps both its old
    // index and its old alpha.
    if (contains(fctAlpha)) {
        if (const TFrame *sourceAlpha = getFrame(fctAlpha, sourceIndex))
            sourceAlpha->copySourceAreaTo(*destAlpha, sourceArea, destArea.left, destArea.top, copyMask);
    } else {
        // Pixels coming from planes without alpha are opaque.
        destAlpha->fill(destArea, mask, maskX, maskY, 255);
    }
}

void TFramePlanes::copyFrame(int32_t sourceFrameIndex, TRectangle sourceArea, int32_t sourceTransparentColor,
                             TFramePlanes &destFramePlanes, int32_t destFrameIndex, int32_t destX, int32_t destY,
                             TBooleanMap *modificationMap)
{
    // Both cuts are made before the map is built, so the map has exactly the size of the copied
    // part and the masked copy below has nothing left to cut.
    TRectangle destArea = TRectangle::fromValues(destX, destY, sourceArea.width, sourceArea.height);
    sourceArea.clipAndDelta(destArea, getSizeAsRectangle());
    destArea.clipAndDelta(sourceArea, destFramePlanes.getSizeAsRectangle());
    if (sourceArea.isEmpty() || destArea.isEmpty())
        return;
    TBooleanMap map;
    if (!map.resize(sourceArea.width, sourceArea.height, false))
        return;
    // Marks the pixels that are not transparent; the others leave the destination as it is.
    fillMask(sourceFrameIndex, sourceArea, sourceTransparentColor, map);
    copyFrame(sourceFrameIndex, destFramePlanes, destFrameIndex, sourceArea, destArea.getTopLeft(), map);
    // The caller gets the map of the pixels written, measured from the corner of the cut area. On
    // the early returns above, modificationMap is not touched.
    if (modificationMap)
        modificationMap->assign(map);
}

void TFramePlanes::copyFrames(int32_t sourceStartFrameIndex, int32_t numFrames, TFramePlanes &destFramePlanes,
                              int32_t destStartFrameIndex, TPoint destOrigin)
{
    for (int32_t i = 0; i < numFrames; ++i) {
        const int32_t source = sourceStartFrameIndex + i;
        const int32_t dest = destStartFrameIndex + i;
        // Ends with whichever side runs out first. Five frames from frame 8 of 10 copy 8, 9 and 10
        // and stop at 11, provided the destination has room for them.
        if (source > FFrameCount || dest > destFramePlanes.FFrameCount)
            break;
        copyFrame(source, destFramePlanes, dest, destOrigin.x, destOrigin.y);
    }
}

void TFramePlanes::copyFrames(int32_t sourceStartFrameIndex, int32_t numFrames, TFramePlanes &destFramePlanes,
                              int32_t destStartFrameIndex)
{
    copyFrames(sourceStartFrameIndex, numFrames, destFramePlanes, destStartFrameIndex, TPoint(0, 0));
}

void TFramePlanes::combine(int32_t sourceIndex, const TBooleanMap *sourceMask, TFramePlanes &destFramePlanes,
                           int32_t destIndex, int32_t originX, int32_t originY)
{
    // With alpha on both sides the alpha values decide pixel by pixel how much of the source
    // shows, and sourceMask plays no part.
    if (contains(fctAlpha) && destFramePlanes.contains(fctAlpha)) {
        combineWithAlpha(sourceIndex, destFramePlanes, destIndex, originX, originY);
        return;
    }
    const TFrame *sourceColor = getFrame(fctIndexedColor, sourceIndex);
    TFrame *destColor = destFramePlanes.getFrame(fctIndexedColor, destIndex);
    if (!sourceColor || !destColor)
        return;
    TRectangle destArea = TRectangle::fromValues(originX, originY, sourceColor->width(), sourceColor->height());
    TRectangle sourceArea = sourceColor->getRectangle();
    destArea.clipAndDelta(sourceArea, destColor->getRectangle());
    if (sourceArea.isEmpty() || destArea.isEmpty())
        return;
    // The mask lies over the whole source; the copy reads it from the first copied pixel, which
    // is not the source's corner when the origin lies left of or above the destination.
    const TBooleanMap *copyMask = sourceMask;
    std::unique_ptr<TBooleanMap> shiftedMask;
    // With originX -5 the copy starts at source column 5, and so must the mask.
    if (sourceMask && (sourceArea.left != 0 || sourceArea.top != 0)) {
        shiftedMask = sourceMask->createCopy(sourceArea);
        if (!shiftedMask)
            return;
        copyMask = shiftedMask.get();
    }
    sourceColor->copySourceAreaTo(*destColor, sourceArea, destArea.left, destArea.top, copyMask);

    // The source is treated as opaque here, so the pixels copied must become opaque in the
    // destination's alpha plane as well.
    if (!destFramePlanes.contains(fctAlpha))
        return;
    TFrame *destAlpha = destFramePlanes.getFrame(fctAlpha, destIndex);
    if (!destAlpha)
        return;
    // This fill places the mask itself at the original origin, so it takes the caller's mask and
    // not the shifted one. Without a mask the whole cut rectangle becomes opaque.
    if (sourceMask)
        destAlpha->fill(*sourceMask, originX, originY, 255);
    else
        destAlpha->fill(destArea, 255);
}

void TFramePlanes::combineWithAlpha(int32_t sourceIndex, TFramePlanes &destFramePlanes, int32_t destIndex,
                                    int32_t originX, int32_t originY)
{
    // Lays the source over the destination row by row: rows are read into buffers, composed pixel
    // by pixel into colours of the destination's own palette, and written back. Neither palette
    // changes. Unless all four frames are there with their pixels, nothing is done.
    const TFrame *sourceColor = getFrame(fctIndexedColor, sourceIndex);
    const TFrame *sourceAlpha = getFrame(fctAlpha, sourceIndex);
    TFrame *destColor = destFramePlanes.getFrame(fctIndexedColor, destIndex);
    TFrame *destAlpha = destFramePlanes.getFrame(fctAlpha, destIndex);
    if (!sourceColor || !sourceAlpha || !destColor || !destAlpha)
        return;
    TRectangle destArea = TRectangle::fromValues(originX, originY, sourceColor->width(), sourceColor->height());
    TRectangle sourceArea = sourceColor->getRectangle();
    destArea.clipAndDelta(sourceArea, destFramePlanes.getSizeAsRectangle());
    if (sourceArea.isEmpty() || destArea.isEmpty())
        return;
    if (!frameHasPixels(*sourceColor) || !frameHasPixels(*sourceAlpha) || !frameHasPixels(*destColor) ||
        !frameHasPixels(*destAlpha))
        return;

    TColorTable colorTable;
    colorTable.setPalette(destColor->getRgbTablePtr());
    const TRGBTable8 &sourcePalette = *sourceColor->getRgbTablePtr();
    const TRGBTable8 &destPalette = *destColor->getRgbTablePtr();
    // With equal tables a source index can be taken over as it is, which saves the colour search
    // and keeps the exact index even where the palette holds a colour twice.
    const bool palettesEqual = rgbTablesEqual(sourcePalette, destPalette);
    const TByteArray8 sourceAlphaValues = grayValues(*sourceAlpha);
    const TByteArray8 destAlphaValues = grayValues(*destAlpha);

    // The transparent colour is asked for before every row, as composing a row may take away or
    // bring the first zero-alpha pixel of the destination. Only the row just composed can change,
    // so the search continues from where it stood instead of walking all frames each time.
    const int32_t destWalkIndex = destFramePlanes.FSingleFrameInstance ? 1 : destIndex;
    TZeroAlphaPosition zeroAlpha;
    auto searchFrom = [&](int32_t startFrame, int32_t startRow) {
        zeroAlpha = TZeroAlphaPosition{};
        for (int32_t i = startFrame; i <= destFramePlanes.lastWalkIndex(); ++i) {
            const TFrame *colorFrame = destFramePlanes.getFrame(fctIndexedColor, i);
            const TFrame *alphaFrame = destFramePlanes.getFrame(fctAlpha, i);
            if (!colorFrame || !alphaFrame || !frameHasPixels(*colorFrame) || !frameHasPixels(*alphaFrame))
                continue;
            const int32_t height = std::min(colorFrame->height(), alphaFrame->height());
            // The start row counts for the first frame of the search; the frames after it are read
            // from their top.
            for (int32_t y = i == startFrame ? startRow : 0; y < height; ++y) {
                int32_t color = -1;
                if (findZeroAlphaInRow(*colorFrame, *alphaFrame, y, color)) {
                    zeroAlpha = TZeroAlphaPosition{true, i, y, color};
                    return;
                }
            }
        }
    };
    searchFrom(0, 0);

    // Sized once for the widest possible frame, so that the rows need no further allocation.
    std::vector<uint8_t> sourceColors(rowBufferSize), sourceAlphas(rowBufferSize);
    std::vector<uint8_t> destColors(rowBufferSize), destAlphas(rowBufferSize);
    const int32_t width = sourceArea.width;
    for (int32_t r = 0; r < sourceArea.height; ++r) {
        const int32_t destY = destArea.top + r;
        sourceColor->getPixels(sourceArea.left, sourceArea.top + r, sourceColors.data(), width);
        sourceAlpha->getPixels(sourceArea.left, sourceArea.top + r, sourceAlphas.data(), width);
        destColor->getPixels(destArea.left, destY, destColors.data(), width);
        destAlpha->getPixels(destArea.left, destY, destAlphas.data(), width);
        // Fixed for the whole row, so its pixels are all matched with the same value, even if the
        // row itself brings a new first transparent pixel.
        const int32_t transparentColor = zeroAlpha.found ? zeroAlpha.color : -1;

        for (int32_t x = 0; x < width; ++x) {
            const uint32_t sa = sourceAlphaValues[sourceAlphas[size_t(x)]];
            const uint32_t da = destAlphaValues[destAlphas[size_t(x)]];
            const uint8_t sourceIndexAt = sourceColors[size_t(x)];
            const TRGBTableEntry s = sourcePalette[sourceIndexAt];
            // An opaque source, or a transparent destination, takes the source colour unmixed. The
            // blend below could not reach it: from 0 to 255 with sa 255 it gives (255 * 255) >> 8
            // = 254. A transparent destination takes over the source's colour even if sa is 0.
            if (sa == 255 || da == 0) {
                destAlphas[size_t(x)] = uint8_t(sa);
                destColors[size_t(x)] = palettesEqual ? sourceIndexAt
                                                      : colorTable.getNearestColor(s.red, s.green, s.blue,
                                                                                   transparentColor);
                continue;
            }
            // One row of 256 entries for each source alpha: sa 128 over da 64 reads entry 128 *
            // 256 + 64 = 32832.
            destAlphas[size_t(x)] = alphaUnionTable[size_t(sa) * 256 + da];
            const TRGBTableEntry d = destPalette[destColors[size_t(x)]];
            // Red and blue are interpolated together in one word, green on its own.
            const uint32_t rbSource = (uint32_t(s.red) << 16) | s.blue;
            const uint32_t rbDest = (uint32_t(d.red) << 16) | d.blue;
            // Red 200 over 100 with sa 128 gives 100 + ((100 * 128) >> 8) = 150. For a darker
            // source the subtraction wraps around, which unsigned arithmetic permits: red 100 over
            // 200 also gives 150, with a surplus bit above the red byte that the mask removes.
            const uint32_t rb = (rbDest + (((rbSource - rbDest) * sa) >> 8)) & 0x00FF00FFu;
            const uint32_t gSource = uint32_t(s.green) << 8;
            const uint32_t gDest = uint32_t(d.green) << 8;
            // Green stays in bits 8 to 15, so it joins red and blue by a plain bitwise or.
            const uint32_t g = (gDest + (((gSource - gDest) * sa) >> 8)) & 0x0000FF00u;
            destColors[size_t(x)] = colorTable.getNearestColor(int32_t(rb | g), -1);
        }
        // Both rows are written back before the search below, which reads the frames and not the
        // buffers.
        destAlpha->setPixels(destArea.left, destY, destAlphas.data(), width);
        destColor->setPixels(destArea.left, destY, destColors.data(), width);

        // Follow the first zero-alpha pixel of the destination into the next row.
        const bool beforeThisRow = zeroAlpha.found && (zeroAlpha.frame < destWalkIndex ||
                                                       (zeroAlpha.frame == destWalkIndex && zeroAlpha.y < destY));
        // A hit in an earlier frame or row comes first in scan order whatever this row now holds,
        // so it stays valid.
        if (beforeThisRow)
            continue;
        int32_t color = -1;
        // If the row now has a transparent pixel, that one is first, even when a later one was
        // known. If the row held the known one and has lost it, the search goes on from the next
        // row. Otherwise a later hit, or none at all, still holds.
        if (findZeroAlphaInRow(*destColor, *destAlpha, destY, color))
            zeroAlpha = TZeroAlphaPosition{true, destWalkIndex, destY, color};
        else if (zeroAlpha.found && zeroAlpha.frame == destWalkIndex && zeroAlpha.y == destY)
            searchFrom(destWalkIndex, destY + 1);
    }
}

// --- clearing and filling -------------------------------------------------------------------

void TFramePlanes::clearFrame(int32_t frameIndex, int32_t transparentColorEntry)
{
    // An entry of -1 means that there is no transparent colour, and index 0 is written in its
    // place.
    if (TFrame *frame = getFrame(fctIndexedColor, frameIndex))
        frame->fill(transparentColorEntry == -1 ? uint8_t(0) : uint8_t(transparentColorEntry));
    if (TFrame *frame = getFrame(fctAlpha, frameIndex))
        frame->fill(0);
}

void TFramePlanes::clearFrames(int32_t transparentColorEntry)
{
    // Begins at index 0, so a frame that the container returns for it is cleared too; where there
    // is none, clearFrame does nothing.
    for (int32_t i = 0; i <= lastWalkIndex(); ++i)
        clearFrame(i, transparentColorEntry);
}

void TFramePlanes::clearFrames(int32_t firstFrame, int32_t lastFrame, int32_t transparentColorEntry)
{
    for (int32_t i = firstFrame; i <= lastFrame; ++i) {
        // Index 1 has cleared the shared frame already.
        if (FSingleFrameInstance && i > 1)
            break;
        clearFrame(i, transparentColorEntry);
    }
}

void TFramePlanes::clearFrames(const TFramePlanes &otherPlanes, int32_t transparentColorEntry)
{
    // Frames are paired by plane and number, so nothing is done unless both objects have the same
    // planes and frame count.
    if (!(otherPlanes.FEnabledPlaneTypes == FEnabledPlaneTypes) || otherPlanes.FFrameCount != FFrameCount)
        return;
    for (int32_t i = 0; i <= lastWalkIndex(); ++i) {
        TFrame *color = getFrame(fctIndexedColor, i);
        const TFrame *otherColor = otherPlanes.getFrame(fctIndexedColor, i);
        if (color && otherColor) {
            // Takes over the other image's table before filling, so the transparent index means
            // the same colour in both. Pixels are not copied.
            color->setPalette(otherColor->getRgbTablePtr(), fpsOverrideBackup);
            color->fill(transparentColorEntry == -1 ? uint8_t(0) : uint8_t(transparentColorEntry));
        }
        TFrame *alpha = getFrame(fctAlpha, i);
        const TFrame *otherAlpha = otherPlanes.getFrame(fctAlpha, i);
        if (alpha && otherAlpha) {
            alpha->setPalette(otherAlpha->getRgbTablePtr(), fpsOverrideBackup);
            alpha->fill(0);
        }
    }
}

void TFramePlanes::clearFrame(int32_t frameIndex, const TBooleanMap &selection, int32_t transparentColorEntry)
{
    // The selection's corner lies on the corner of the frame. The overload with selectionPos
    // places it elsewhere.
    if (TFrame *frame = getFrame(fctIndexedColor, frameIndex))
        frame->fill(frame->getRectangle(), selection, 0, 0,
                    transparentColorEntry == -1 ? uint8_t(0) : uint8_t(transparentColorEntry));
    if (TFrame *frame = getFrame(fctAlpha, frameIndex))
        frame->fill(frame->getRectangle(), selection, 0, 0, 0);
}

void TFramePlanes::clearFrame(int32_t frameIndex, const TBooleanMap &selection, TPoint selectionPos,
                              int32_t transparentColorEntry)
{
    if (TFrame *frame = getFrame(fctIndexedColor, frameIndex))
        frame->fill(selection, selectionPos.x, selectionPos.y,
                    transparentColorEntry == -1 ? uint8_t(0) : uint8_t(transparentColorEntry));
    if (TFrame *frame = getFrame(fctAlpha, frameIndex))
        frame->fill(selection, selectionPos.x, selectionPos.y, 0);
}

void TFramePlanes::clearFrames(const TBooleanMap &selection, int32_t transparentColorEntry)
{
    for (int32_t i = 0; i <= lastWalkIndex(); ++i)
        clearFrame(i, selection, transparentColorEntry);
}

void TFramePlanes::fillArea(int32_t frameIndex, const TRectangle &area, uint8_t color, uint8_t alpha)
{
    // Colour and alpha are set together, so a filled area does not keep the transparency it had
    // before.
    if (TFrame *frame = getFrame(fctIndexedColor, frameIndex))
        frame->fillArea(color, area, nullptr);
    if (TFrame *frame = getFrame(fctAlpha, frameIndex))
        frame->fillArea(alpha, area, nullptr);
}

// --- alpha handling -------------------------------------------------------------------------

namespace {

void setGrayTables(const TFrameContainer &alphaPlane, int32_t alphaBitDepth)
{
    TColorTable grayTable;
    grayTable.setGrayOnly(true);
    grayTable.createGrayRamp(alphaBitDepth);
    // The shared frame of a single image gets the table once, not once per index.
    TVisitedFrames paletteSet;
    for (int32_t i = 0; i <= alphaPlane.getFrameCount(); ++i)
        if (TFrame *alpha = alphaPlane.getFrame(i); alpha && paletteSet.firstVisit(alpha))
            alpha->setPalette(grayTable.rgbTable(), fpsOverrideBackup);
}

} // namespace

bool TFramePlanes::addAlphaLayerSmart(int32_t alphaBitDepth, int32_t transparentColor)
{
    // An alpha plane that is already there keeps its frames, but its contents are worked out anew
    // from the colours and the former values are lost.
    if (contains(fctAlpha)) {
        setGrayTables(*FPlanes[fctAlpha], alphaBitDepth);
        deriveAlphaFromColors(transparentColor);
        return true;
    }
    // The plane is built apart from this object, so false leaves the image unchanged.
    std::unique_ptr<TFrameContainer> alphaPlane = prepareAlphaLayer(alphaBitDepth);
    if (!alphaPlane)
        return false;
    takeAlphaLayer(std::move(alphaPlane), transparentColor);
    return true;
}

std::unique_ptr<TFrameContainer> TFramePlanes::prepareAlphaLayer(int32_t alphaBitDepth) const
{
    // Has the same mode, size and frame count as this object. They must not change before
    // takeAlphaLayer puts the plane in place, as that step checks nothing.
    auto alphaPlane = std::make_unique<TFrameContainer>(FSingleFrameInstance);
    alphaPlane->setContainerType(fctAlpha);
    try {
        if (!alphaPlane->setDimensions(FWidth, FHeight, FFrameCount))
            return nullptr;
    } catch (const std::bad_alloc &) {
        // Running out of memory is reported like a refused size, by null.
        return nullptr;
    }
    setGrayTables(*alphaPlane, alphaBitDepth);
    return alphaPlane;
}

void TFramePlanes::takeAlphaLayer(std::unique_ptr<TFrameContainer> alphaPlane, int32_t transparentColor) noexcept
{
    // The plane has to be in place first, because the derivation fetches the alpha frames through
    // getFrame.
    putPlane(fctAlpha, std::move(alphaPlane));
    deriveAlphaFromColors(transparentColor);
}

void TFramePlanes::deriveAlphaFromColors(int32_t transparentColor) noexcept
{
    const bool validIndex = transparentColor >= 0 && transparentColor <= 255;
    for (int32_t i = 0; i <= lastWalkIndex(); ++i) {
        TFrame *color = getFrame(fctIndexedColor, i);
        TFrame *alpha = getFrame(fctAlpha, i);
        if (!color || !alpha)
            continue;
        // With transparentColor 5, pixels of index 5 get alpha 0 and all others 255. With -1 all
        // pixels become opaque, as no byte equals -1.
        if (frameHasPixels(*color) && frameHasPixels(*alpha)) {
            const int32_t width = std::min(color->width(), alpha->width());
            const int32_t height = std::min(color->height(), alpha->height());
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t *colorRow = frameRow(*color, y);
                uint8_t *alphaRow = frameRow(*alpha, y);
                for (int32_t x = 0; x < width; ++x)
                    alphaRow[x] = int32_t(colorRow[x]) == transparentColor ? 0 : 255;
            }
        }
        // Without a transparent index there is no entry to whiten.
        if (validIndex) {
            // Written to the current table and the backup alike, so that going back to the backup
            // does not bring the old colour of the transparent index.
            setCurrentEntry(*color, transparentColor, whiteEntry);
            (*color->getBackupRgbTablePtr())[size_t(transparentColor)] = whiteEntry;
        }
    }
}

int32_t TFramePlanes::insertWhiteForZeroAlpha()
{
    if (!contains(fctAlpha))
        return -1;
    // White goes to index 255 unless the test below finds that index 0 can take it. keepIndex is
    // the entry that opaque pixels of index 0 move to in that case.
    int32_t whiteIndex = 255;
    int32_t keepIndex = 255;
    const TFrameContainer *colorPlane = FPlanes[fctIndexedColor];
    const TFrame *firstColor = FFrameCount >= 1 ? getFrame(fctIndexedColor, 1) : nullptr;
    // Index 0 is considered only if all colour frames share one palette, since the choice is made
    // on the table of frame 1 and then applied to every frame.
    if (colorPlane && colorPlane->isPalettesEqual() && firstColor) {
        TColorTable colorTable;
        colorTable.setPalette(firstColor->getRgbTablePtr());
        // Index 0 qualifies if it is white already, is the colour under the first transparent
        // pixel, or is not used at all.
        if (colorTable.getColorEntry(0) == whiteEntry || findTransparentColorByZeroAlpha() == 0 ||
            findUnusedColorIndex() == 0) {
            // A second exact white is needed as well. If 0 and 40 are both white and 40 is found,
            // opaque pixels of index 0 move to 40 without a visible change, and 0 is left for the
            // transparent ones.
            keepIndex = colorTable.getNearestColor(255, 255, 255, 0);
            if (colorTable.getColorEntry(uint8_t(keepIndex)) == whiteEntry)
                whiteIndex = 0;
        }
    }
    // An entry no frame uses takes the shift that frees the white index, so that no colour in use
    // is folded into another; all frames move alike and shared tables stay shared.
    int32_t unused = -1;
    {
        std::array<int64_t, 256> sums{};
        TVisitedFrames counted;
        for (int32_t i = 0; i <= FFrameCount; ++i) {
            TFrame *color = getFrame(fctIndexedColor, i);
            if (!color || !counted.firstVisit(color))
                continue;
            color->countColorsUsed();
            for (size_t c = 0; c < 256; ++c)
                sums[c] += color->RGBCount[c];
        }
        // Searched from the top, so the highest free index is taken; unused stays -1 if all 256
        // are in use.
        for (int32_t c = 255; c >= 0 && unused < 0; --c)
            if (sums[size_t(c)] == 0)
                unused = c;
    }
    TVisitedFrames visited;
    for (int32_t i = 0; i <= FFrameCount; ++i) {
        TFrame *color = getFrame(fctIndexedColor, i);
        if (!color || !visited.firstVisit(color))
            continue;
        // The order matters in both branches: first the pixels leave the index, then its entry
        // turns white, and last the transparent pixels are painted with it. Painted earlier, they
        // would be moved away along with the others.
        if (whiteIndex == 0) {
            color->replaceColor(0, uint8_t(keepIndex));
            setCurrentEntry(*color, 0, whiteEntry);
        } else {
            color->freeIndexInto(whiteIndex, unused);
            setCurrentEntry(*color, whiteIndex, whiteEntry);
        }
        if (const TFrame *alpha = getFrame(fctAlpha, i))
            color->setColorForZeroAlpha(*alpha, uint8_t(whiteIndex));
    }
    // The caller needs this index, 0 or 255, as the transparent colour from now on; -1 above means
    // that there was no alpha plane.
    return whiteIndex;
}

void TFramePlanes::insertWhiteForZeroAlpha(int32_t frameIndex, int32_t whiteColorIndex)
{
    if (!contains(fctAlpha))
        return;
    TFrame *color = getFrame(fctIndexedColor, frameIndex);
    if (!color || whiteColorIndex < 0 || whiteColorIndex > 255)
        return;
    // The index is emptied before its entry turns white, as opaque pixels still using it would
    // turn white too. This overload treats one frame, with an index chosen by the caller.
    color->freeIndex(whiteColorIndex);
    setCurrentEntry(*color, whiteColorIndex, whiteEntry);
    setColorForZeroAlpha(frameIndex, uint8_t(whiteColorIndex));
}

void TFramePlanes::removeAlphaLayer(int32_t transparentColorToUse)
{
    // Has to come before the plane is removed: afterwards nothing tells which pixels were
    // transparent, and the colour index is all that still marks them.
    setColorForZeroAlpha(uint8_t(transparentColorToUse));
    removePlane(fctAlpha);
}

void TFramePlanes::setAlphaBitDepth(int32_t alphaBitDepth)
{
    if (!contains(fctAlpha))
        return;
    // Only the grey tables are replaced. The alpha indices in the frames stay, so a pixel takes
    // the grey value that the new ramp has at its index.
    TColorTable grayTable;
    grayTable.setGrayOnly(true);
    grayTable.createGrayRamp(alphaBitDepth);
    TVisitedFrames visited;
    for (int32_t i = 0; i <= FFrameCount; ++i)
        if (TFrame *alpha = getFrame(fctAlpha, i); alpha && visited.firstVisit(alpha))
            alpha->setPalette(grayTable.rgbTable(), fpsOverrideBackup);
}

void TFramePlanes::setColorForZeroAlpha(int32_t frameIdx, uint8_t color)
{
    if (!contains(fctAlpha))
        return;
    const TFrame *alpha = getFrame(fctAlpha, frameIdx);
    TFrame *colorFrame = getFrame(fctIndexedColor, frameIdx);
    if (alpha && colorFrame)
        colorFrame->setColorForZeroAlpha(*alpha, color);
}

void TFramePlanes::setColorForZeroAlpha(uint8_t color)
{
    // The shared frame of a single image is painted once per index, which does no harm, as each
    // pass writes the same values.
    for (int32_t i = 0; i <= FFrameCount; ++i)
        setColorForZeroAlpha(i, color);
}

void TFramePlanes::setColorForZeroAlpha(int32_t frameIndex, TRectangle area, uint8_t color)
{
    // Cut to the image first, because the loops below address the rows directly.
    area.clip(getSizeAsRectangle());
    if (area.isEmpty() || !contains(fctAlpha))
        return;
    const TFrame *alpha = getFrame(fctAlpha, frameIndex);
    TFrame *colorFrame = getFrame(fctIndexedColor, frameIndex);
    if (!alpha || !colorFrame || !frameHasPixels(*alpha) || !frameHasPixels(*colorFrame))
        return;
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        const uint8_t *alphaRow = frameRow(*alpha, y);
        uint8_t *colorRow = frameRow(*colorFrame, y);
        for (int32_t x = area.left; x < area.left + area.width; ++x)
            if (alphaRow[x] == 0)
                colorRow[x] = color;
    }
}

// Sets the mask for visible pixels and clears it for transparent ones over the whole frame.
// Without a frame or its pixels the mask stays as the caller passed it.
void TFramePlanes::maskTransparentPixels(int32_t frameIndex, TBooleanMap &mask, int32_t transparentColor) const
{
    const bool useAlpha = contains(fctAlpha);
    const TFrame *frame = getFrame(useAlpha ? fctAlpha : fctIndexedColor, frameIndex);
    if (!frame || !frameHasPixels(*frame))
        return;
    const int32_t width = std::min(FWidth, frame->width());
    const int32_t height = std::min(FHeight, frame->height());
    std::vector<uint8_t> flags(rowBufferSize);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *row = frameRow(*frame, y);
        // Without alpha and with transparentColor -1 every pixel is flagged as visible, since no
        // byte equals -1.
        for (int32_t x = 0; x < width; ++x)
            flags[size_t(x)] = useAlpha ? (row[x] != 0) : (int32_t(row[x]) != transparentColor);
        mask.setAsBytes(0, y, width, flags.data());
    }
}

void TFramePlanes::fillMask(int32_t frameIndex, const TRectangle &sourceArea, int32_t transparentColor,
                            TBooleanMap &targetMask) const
{
    // An alpha plane takes precedence and transparentColor is then ignored. If it has no such
    // frame, the mask is left as it was.
    if (contains(fctAlpha)) {
        if (const TFrame *alpha = getFrame(fctAlpha, frameIndex))
            alpha->fillMask(sourceArea, 0, targetMask);
        return;
    }
    // Without alpha and without a transparent colour all pixels are visible, so the mask is filled
    // and the frame need not be read.
    if (transparentColor == -1) {
        targetMask.fill();
        return;
    }
    if (const TFrame *color = getFrame(fctIndexedColor, frameIndex))
        color->fillMask(sourceArea, uint8_t(transparentColor), targetMask);
}

// --- palettes -------------------------------------------------------------------------------

void TFramePlanes::setPalette(TFrameContainerType planeType, const TRGBTable8 &rgbTable)
{
    if (!FPlanes[planeType])
        return;
    // A second pass over the same frame would push the table just set into the backup and lose the
    // former one.
    TVisitedFrames visited;
    for (int32_t i = 0; i <= FFrameCount; ++i)
        if (TFrame *frame = getFrame(planeType, i); frame && visited.firstVisit(frame))
            frame->setPalette(&rgbTable, fpsBackupCurrent);
}

// --- bitmap views ---------------------------------------------------------------------------

std::unique_ptr<TBaseBitmap> TFramePlanes::createBitmapAdapter(int32_t frameIndex, int32_t transparentColor,
                                                               TPlaneTypeSet planesToUse,
                                                               const TRGBTable8 *targetRGBTable,
                                                               const TByteArray8 *targetAlphaTable) const
{
    const TFrame *color = getFrame(fctIndexedColor, frameIndex);
    const TFrame *alpha = getFrame(fctAlpha, frameIndex);
    // Asking for colour alone shows the colour frame even if there is alpha. Any other choice uses
    // the alpha frame, together with the colours if both are asked for. Without an alpha frame the
    // colour view further down serves, whatever planesToUse says.
    if (alpha && !(planesToUse == TPlaneTypeSet{fctIndexedColor})) {
        if (color && planesToUse.contains(fctIndexedColor) && planesToUse.contains(fctAlpha)) {
            auto adapter = std::make_unique<TIndexedBitmapAlphaTransparency>(*color, *alpha);
            if (targetRGBTable)
                adapter->setColorPalette(targetRGBTable);
            if (targetAlphaTable)
                adapter->setAlphaPalette(targetAlphaTable);
            return adapter;
        }
        // Shows the alpha frame as a picture of its own, without a transparent index.
        // targetRGBTable then recolours the alpha indices, and targetAlphaTable is not used.
        auto adapter = std::make_unique<TIndexedBitmapSimpleTransparency>(*alpha, -1);
        if (targetRGBTable)
            adapter->setColorPalette(targetRGBTable);
        return adapter;
    }
    // Null tells the caller that the frame has nothing to show.
    if (!color)
        return nullptr;
    auto adapter = std::make_unique<TIndexedBitmapSimpleTransparency>(*color, transparentColor);
    if (targetRGBTable)
        adapter->setColorPalette(targetRGBTable);
    return adapter;
}
