/*
 * Holds the pixels of one map tile, a colour plane and an optional alpha plane of equal size, and
 * copies, compares, hashes and turns them. Frame areas come in through setData and updateData and
 * go out through placeData, after a shared check that the tile-sized area lies inside the frame.
 * Mirrored views are made row by row while reading, so comparing or placing a tile in another
 * orientation does not alter it. Hashes are cached per orientation and serve as a quick filter
 * before pixels are compared. Whoever changes the planes directly must call resetHashes, which
 * also informs the content observer.
 */
#include "tilemap/Tile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/BooleanMap.h"
#include "core/Crc32.h"
#include "image/Frame.h"

namespace {

// Rows lie one after another without padding. The offset is computed in 64 bits because row times
// width can pass the 32-bit range: 50000 * 50000 is 2.5 billion.
const uint8_t *frameRow(const TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

uint8_t *frameRow(TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

bool frameHasPixels(const TFrame &frame)
{
    // Guards the raw pointer arithmetic of the row functions: the buffer must exist and hold at
    // least width times height bytes.
    return frame.Picture.Address() != nullptr
           && frame.Picture.size() >= int64_t(frame.width()) * frame.height();
}

// target = source reversed, eight bytes at a time (searches mirror every row they compare).
void reverseRow(const uint8_t *source, uint8_t *target, int32_t width)
{
    // With a width of 10, one step takes source bytes 2 to 9 and stores them reversed at 0 to 7;
    // the loop for the rest then sets target 8 from source 1 and target 9 from source 0. The two
    // rows must not overlap. The copies through memcpy allow rows at any address.
    int32_t done = 0;
    for (; done + 8 <= width; done += 8) {
        uint64_t word;
        std::memcpy(&word, source + width - done - 8, 8);
        word = __builtin_bswap64(word);
        std::memcpy(target + done, &word, 8);
    }
    for (; done < width; ++done)
        target[done] = source[width - 1 - done];
}

// Row r of a plane as shown with the orientation, into buffer (width bytes) or, when no
// mirroring of the row is needed, straight from the plane.
const uint8_t *orientedRow(const TFrame &plane, int32_t r, TTileOrientation orientation, uint8_t *buffer)
{
    const int32_t width = plane.width();
    // Mirroring in Y only selects another row: in a plane of 8 rows, row 0 is read from row 7.
    // That needs no buffer, unlike mirroring in X.
    const int32_t sourceY = orientation.mirrorY ? plane.height() - 1 - r : r;
    const uint8_t *source = frameRow(plane, sourceY);
    // Callers must use the returned pointer and not assume that the buffer was filled. A result in
    // the buffer lasts only until the buffer is used again.
    if (!orientation.mirrorX)
        return source;
    reverseRow(source, buffer, width);
    return buffer;
}

} // namespace

// --- TTile

TTile::TTile(int32_t tileWidth, int32_t tileHeight, bool alpha) : FColorFrame(std::make_unique<TFrame>())
{
    // A tile without its planes would be written through by whoever made it: none is made.
    if (!FColorFrame->resize(tileWidth, tileHeight))
        throw std::bad_alloc();
    // New tiles start as colour 0 and, with alpha, fully zero alpha, which isEmpty counts as
    // empty.
    FColorFrame->fill(0);
    if (alpha) {
        FAlphaFrame = std::make_unique<TFrame>();
        if (!FAlphaFrame->resize(tileWidth, tileHeight))
            throw std::bad_alloc();
        FAlphaFrame->fill(0);
    }
}

// Builds planes of the same size first and then lets assign copy the content and code. The content
// observer is not taken over from the other tile.
TTile::TTile(const TTile &other) : TTile(other.getWidth(), other.getHeight(), other.isAlphaEnabled())
{
    assign(&other);
}

TTile::~TTile() = default;

int32_t TTile::getWidth() const
{
    return FColorFrame->width();
}

int32_t TTile::getHeight() const
{
    return FColorFrame->height();
}

bool TTile::areaFits(int32_t frameWidth, int32_t frameHeight, TPoint pos) const
{
    // An area may touch the edge: a tile 16 wide fits a frame 64 wide at x = 48 but not at 49. The
    // sums are 64-bit so that a huge position cannot wrap round and appear to fit.
    return pos.x >= 0 && pos.y >= 0 && int64_t(pos.x) + getWidth() <= frameWidth
           && int64_t(pos.y) + getHeight() <= frameHeight;
}

bool TTile::checkedArea(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos) const
{
    if (!frameHasPixels(colorFrame) || !areaFits(colorFrame.width(), colorFrame.height(), pos))
        return false;
    // The alpha frame is checked only if the tile has alpha too, since otherwise it is never read.
    // It may differ in size from the colour frame as long as the area fits at the same position.
    if (alphaFrame != nullptr && FAlphaFrame != nullptr)
        return frameHasPixels(*alphaFrame) && areaFits(alphaFrame->width(), alphaFrame->height(), pos);
    return true;
}

void TTile::assign(const TTile *other)
{
    // Null and the tile itself are accepted and change nothing, so no hashes are lost.
    if (other == nullptr || other == this)
        return;
    FColorFrame->assign(*other->FColorFrame);
    // Alpha is copied only if both tiles have it; otherwise this tile keeps its own alpha plane,
    // or goes on without one.
    if (FAlphaFrame && other->FAlphaFrame)
        FAlphaFrame->assign(*other->FAlphaFrame);
    FCode = other->FCode;
    resetHashes();
}

bool TTile::setData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos)
{
    // Checked before the first row is copied, so a false result means that the tile is unchanged.
    if (!checkedArea(colorFrame, alphaFrame, sourcePos))
        return false;
    const int32_t width = getWidth();
    for (int32_t r = 0; r < getHeight(); ++r) {
        std::memcpy(frameRow(*FColorFrame, r), frameRow(colorFrame, sourcePos.y + r) + sourcePos.x, size_t(width));
        if (alphaFrame != nullptr && FAlphaFrame)
            std::memcpy(frameRow(*FAlphaFrame, r), frameRow(*alphaFrame, sourcePos.y + r) + sourcePos.x,
                        size_t(width));
    }
    resetHashes();
    return true;
}

bool TTile::setData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos, const TBooleanMap &mask)
{
    if (!checkedArea(colorFrame, alphaFrame, sourcePos))
        return false;
    const int32_t width = getWidth();
    std::vector<uint8_t> maskBytes(static_cast<size_t>(width));
    for (int32_t r = 0; r < getHeight(); ++r) {
        // Cleared for each row, so that a byte the mask does not set counts as unselected instead
        // of keeping the value of the row before.
        std::fill(maskBytes.begin(), maskBytes.end(), 0);
        // The mask is read at the frame position, so it covers the source frame and not the tile.
        // Pixels it leaves out keep the tile's present value.
        mask.getAsBytes(sourcePos.x, sourcePos.y + r, width, maskBytes.data());
        const uint8_t *colorSource = frameRow(colorFrame, sourcePos.y + r) + sourcePos.x;
        uint8_t *colorTarget = frameRow(*FColorFrame, r);
        const uint8_t *alphaSource =
            alphaFrame != nullptr && FAlphaFrame ? frameRow(*alphaFrame, sourcePos.y + r) + sourcePos.x : nullptr;
        uint8_t *alphaTarget = alphaSource != nullptr ? frameRow(*FAlphaFrame, r) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            if (maskBytes[size_t(x)] == 0)
                continue;
            colorTarget[x] = colorSource[x];
            if (alphaSource != nullptr)
                alphaTarget[x] = alphaSource[x];
        }
    }
    resetHashes();
    return true;
}

bool TTile::updateData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                       TTileOrientation orientation)
{
    // The area is first taken into a temporary tile and mirrored there. Mirroring undoes itself,
    // so the orientation in which the tile is shown also brings the picture back to the way it is
    // stored.
    const bool withAlpha = alphaFrame != nullptr && FAlphaFrame;
    TTile source(getWidth(), getHeight(), withAlpha);
    if (!source.setData(colorFrame, withAlpha ? alphaFrame : nullptr, sourcePos))
        return false;
    source.applyOrientation(orientation);
    const size_t width = size_t(getWidth());
    bool changed = false;
    for (int32_t r = 0; r < getHeight(); ++r) {
        if (std::memcmp(frameRow(*FColorFrame, r), frameRow(*source.FColorFrame, r), width) != 0) {
            std::memcpy(frameRow(*FColorFrame, r), frameRow(*source.FColorFrame, r), width);
            changed = true;
        }
        if (withAlpha && std::memcmp(frameRow(*FAlphaFrame, r), frameRow(*source.FAlphaFrame, r), width) != 0) {
            std::memcpy(frameRow(*FAlphaFrame, r), frameRow(*source.FAlphaFrame, r), width);
            changed = true;
        }
    }
    // With nothing changed the cached hashes stay valid and the observer is not called. The result
    // is therefore false both for an area that does not fit and for one that equals the tile.
    if (changed)
        resetHashes();
    return changed;
}

bool TTile::updateData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                       TTileOrientation orientation, const TBooleanMap &mask)
{
    const bool withAlpha = alphaFrame != nullptr && FAlphaFrame;
    TTile source(getWidth(), getHeight(), withAlpha);
    if (!source.setData(colorFrame, withAlpha ? alphaFrame : nullptr, sourcePos))
        return false;
    source.applyOrientation(orientation);
    // Like the source tile above, a mask that cannot be had is a failure of memory, not a tile
    // left unchanged.
    TBooleanMap tileMask;
    if (!tileMask.resize(getWidth(), getHeight(), false))
        throw std::bad_alloc();
    // Cuts the tile's area out of the frame-sized mask, so that the mask can be mirrored together
    // with the pixels and still select the same ones.
    tileMask.setValues(0, 0, mask, TRectangle::fromValues(sourcePos.x, sourcePos.y, getWidth(), getHeight()));
    TTileOrientationUtils::applyOrientation(&tileMask, orientation);
    for (int32_t r = 0; r < getHeight(); ++r) {
        FColorFrame->setPixels(0, r, frameRow(*source.FColorFrame, r), getWidth(), &tileMask);
        if (withAlpha)
            FAlphaFrame->setPixels(0, r, frameRow(*source.FAlphaFrame, r), getWidth(), &tileMask);
    }
    // Unlike the version without a mask, this one does not compare: an area that fits gives true
    // and drops the hashes even if each pixel kept its value.
    resetHashes();
    return true;
}

void TTile::placeData(TFrame &colorFrame, TFrame *alphaFrame, TPoint destPos) const
{
    placeData(colorFrame, alphaFrame, destPos, TTileOrientation{}, nullptr);
}

void TTile::placeData(TFrame &colorFrame, TFrame *alphaFrame, TPoint destPos, TTileOrientation orientation,
                      const TBooleanMap *mask) const
{
    if (!checkedArea(colorFrame, alphaFrame, destPos))
        return;
    const int32_t width = getWidth();
    std::unique_ptr<TBooleanMap> mirroredMask;
    // The mask belongs to the tile as stored and starts at the tile's own corner, so it must be
    // mirrored along with the pixels. This happens on a copy, as the caller's mask is const; if no
    // copy can be made, nothing is placed.
    if (mask != nullptr && orientation.isUsed()) {
        mirroredMask = mask->createCopy();
        if (!mirroredMask)
            return;
        TTileOrientationUtils::applyOrientation(mirroredMask.get(), orientation);
        mask = mirroredMask.get();
    }
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(width));
    std::vector<uint8_t> maskBytes(static_cast<size_t>(width));
    const bool withAlpha = alphaFrame != nullptr && FAlphaFrame;
    for (int32_t r = 0; r < getHeight(); ++r) {
        if (mask != nullptr) {
            std::fill(maskBytes.begin(), maskBytes.end(), 0);
            mask->getAsBytes(0, r, width, maskBytes.data());
        }
        // Colour and alpha share one row buffer, which works because each plane's row is written
        // to its target before the next one is fetched.
        for (int plane = 0; plane < (withAlpha ? 2 : 1); ++plane) {
            const TFrame &sourcePlane = plane == 0 ? *FColorFrame : *FAlphaFrame;
            TFrame &targetPlane = plane == 0 ? colorFrame : *alphaFrame;
            const uint8_t *source = orientedRow(sourcePlane, r, orientation, rowBuffer.data());
            uint8_t *target = frameRow(targetPlane, destPos.y + r) + destPos.x;
            if (mask == nullptr) {
                // memmove, because unlike memcpy it allows the two rows to overlap.
                std::memmove(target, source, size_t(width));
                continue;
            }
            for (int32_t x = 0; x < width; ++x)
                if (maskBytes[size_t(x)] != 0)
                    target[x] = source[x];
        }
    }
}

bool TTile::compareData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos,
                        TTileOrientation orientation) const
{
    // Alpha takes part only when both sides have it; a tile without alpha never equals an
    // area compared with alpha.
    if (alphaFrame != nullptr && !FAlphaFrame)
        return false;
    if (!checkedArea(colorFrame, alphaFrame, pos))
        return false;
    const int32_t width = getWidth();
    // Tiles up to 256 pixels wide are compared without a heap allocation, which counts because
    // searches compare very many tiles.
    uint8_t stackBuffer[256];
    std::vector<uint8_t> heapBuffer;
    uint8_t *buffer = stackBuffer;
    if (width > int32_t(sizeof(stackBuffer))) {
        heapBuffer.resize(size_t(width));
        buffer = heapBuffer.data();
    }
    for (int32_t r = 0; r < getHeight(); ++r) {
        if (std::memcmp(orientedRow(*FColorFrame, r, orientation, buffer), frameRow(colorFrame, pos.y + r) + pos.x,
                        size_t(width)) != 0)
            return false;
        // A tile with alpha compared against an area without it is judged by colour alone.
        if (alphaFrame != nullptr
            && std::memcmp(orientedRow(*FAlphaFrame, r, orientation, buffer), frameRow(*alphaFrame, pos.y + r) + pos.x,
                           size_t(width)) != 0)
            return false;
    }
    return true;
}

bool TTile::determineOrientation(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos,
                                 TTileOrientation &orientation) const
{
    for (int32_t k = 0; k < 4; ++k) {
        // Tries no mirroring, X, Y and both, in this order: k = 2 gives mirrorY only. A
        // symmetrical tile matches several of them and gets the first, so an unmirrored match
        // wins.
        orientation = makeTileOrientation((k & 1) != 0, (k & 2) != 0);
        if (compareData(colorFrame, alphaFrame, pos, orientation))
            return true;
    }
    // After a failure the orientation still holds a value, both mirrors, so callers must go by the
    // result and not by the orientation.
    orientation = makeTileOrientation(true, true);
    return false;
}

bool TTile::isEmpty(uint8_t transparentColor) const
{
    // With an alpha plane, only alpha decides: a tile whose alpha is zero throughout is empty
    // whatever its colours, and transparentColor is ignored.
    const TFrame &plane = FAlphaFrame ? *FAlphaFrame : *FColorFrame;
    const uint8_t value = FAlphaFrame ? 0 : transparentColor;
    const int64_t count = int64_t(plane.width()) * plane.height();
    const uint8_t *pixels = plane.Picture.Address();
    return std::all_of(pixels, pixels + count, [value](uint8_t pixel) { return pixel == value; });
}

void TTile::resetHashes()
{
    // -1 marks a hash as not computed yet. All four go together because a change of any pixel
    // affects each orientation.
    FHashNormal = -1;
    FHashMirrorX = -1;
    FHashMirrorY = -1;
    FHashMirrorXY = -1;
    FDuplicateFlagValid = false;
    // Called last, so an observer that asks for a hash gets one computed from the new content.
    if (FContentObserver != nullptr)
        FContentObserver->tileContentChanged(*this);
}

int32_t TTile::getHash(TTileOrientation orientation)
{
    // A reference to the cache field for this orientation, so both ways of computing below store
    // their result directly. A CRC that comes out as -1 is simply computed again on the next call.
    int32_t &slot = orientation.mirrorX ? (orientation.mirrorY ? FHashMirrorXY : FHashMirrorX)
                                        : (orientation.mirrorY ? FHashMirrorY : FHashNormal);
    if (slot == -1) {
        // The rows are gathered into one block: one CRC call over a whole small tile is several
        // times faster than one per row, and gives the same value.
        const int64_t total = int64_t(getWidth()) * getHeight() * (FAlphaFrame ? 2 : 1);
        // Above 2^30 bytes the rows are streamed through the provider instead of being gathered,
        // because the block length is passed as a 32-bit number and the block would need as much
        // memory again.
        if (total > (int64_t(1) << 30)) {
            TTileMemoryProvider provider(*this, orientation);
            slot = int32_t(crc32FromCallback(
                [&provider](const void *&data, int32_t &count) { return provider.provideData(data, count); }));
            return slot;
        }
        uint8_t stackBlock[2048];
        std::vector<uint8_t> heapBlock;
        uint8_t *block = stackBlock;
        // A 16 x 16 tile with alpha has 512 bytes and stays on the stack; a 64 x 64 tile without
        // alpha has 4096 and goes to the heap.
        if (total > int64_t(sizeof(stackBlock))) {
            heapBlock.resize(size_t(total));
            block = heapBlock.data();
        }
        // The same stream the memory provider hands out, written straight into the block.
        const int32_t width = getWidth();
        uint8_t *target = block;
        for (int32_t r = 0; r < getHeight() && width > 0; ++r) {
            // The place in the block itself serves as the row buffer. A row mirrored in X is thus
            // already where it belongs, and only a row returned from the plane has to be copied.
            const uint8_t *colorRow = orientedRow(*FColorFrame, r, orientation, target);
            if (colorRow != target)
                std::memcpy(target, colorRow, size_t(width));
            target += width;
            if (FAlphaFrame) {
                const uint8_t *alphaRow = orientedRow(*FAlphaFrame, r, orientation, target);
                if (alphaRow != target)
                    std::memcpy(target, alphaRow, size_t(width));
                target += width;
            }
        }
        slot = int32_t(crc32FromMemory(block, int32_t(target - block)));
    }
    return slot;
}

bool TTile::matches(TTile &tile)
{
    return matches(tile, TTileOrientation{});
}

bool TTile::matches(TTile &tile, TTileOrientation orientation)
{
    if (tile.isAlphaEnabled() != isAlphaEnabled() || tile.getWidth() != getWidth() || tile.getHeight() != getHeight())
        return false;
    // Different hashes prove different pixels, which settles most unequal pairs cheaply. Equal
    // hashes prove nothing, as two contents can share a CRC, so the pixels are compared
    // afterwards.
    if (getHash(orientation) != tile.getHash())
        return false;
    return compareData(*tile.FColorFrame, tile.FAlphaFrame.get(), TPoint(0, 0), orientation);
}

void TTile::applyOrientation(TTileOrientation orientation)
{
    TTileOrientationUtils::applyOrientation(FColorFrame.get(), orientation);
    TTileOrientationUtils::applyOrientation(FAlphaFrame.get(), orientation);
}

void TTile::rotate(TRotationMode rotation)
{
    TTurnedPlanes turned;
    // Rotating is split in two so that everything that can fail happens before the tile is
    // touched. If a plane cannot be made, the tile stays as it was.
    if (prepareRotate(rotation, turned))
        takeRotate(turned);
}

bool TTile::prepareRotate(TRotationMode rotation, TTurnedPlanes &turned) const
{
    // Quarter turns swap the sides: a 16 x 8 tile becomes 8 x 16. Other rotations keep the size.
    const bool swapSize = rotation == rm90 || rotation == rm270;
    const int32_t newWidth = swapSize ? getHeight() : getWidth();
    const int32_t newHeight = swapSize ? getWidth() : getHeight();
    auto rotated = [&](const TFrame &plane) -> std::unique_ptr<TFrame> {
        auto target = std::make_unique<TFrame>();
        if (!target->resize(newWidth, newHeight))
            return nullptr;
        target->setPalettes(plane);
        plane.rotate(rotation, *target);
        return target;
    };
    turned.color = rotated(*FColorFrame);
    turned.alpha = FAlphaFrame ? rotated(*FAlphaFrame) : nullptr;
    // Ready only when each plane the tile has was turned; a result of colour without the matching
    // alpha counts as a failure.
    return turned.color && (!FAlphaFrame || turned.alpha);
}

void TTile::takeRotate(TTurnedPlanes &turned) noexcept
{
    // Takes both planes or none, so colour and alpha cannot end up with different sizes. The
    // planes are moved out, which leaves turned empty.
    if (!turned.color || (FAlphaFrame && !turned.alpha))
        return;
    FColorFrame = std::move(turned.color);
    if (FAlphaFrame)
        FAlphaFrame = std::move(turned.alpha);
    // This calls the content observer from a noexcept method, so an exception leaving the observer
    // would end the program.
    resetHashes();
}

void TTile::flip(TFlipMode flipMode)
{
    FColorFrame->flip(flipMode);
    if (FAlphaFrame)
        FAlphaFrame->flip(flipMode);
    resetHashes();
}

void TTile::fillMask(uint8_t transparentColor, TBooleanMap &mask) const
{
    // Follows the same rule as isEmpty: alpha 0 is the value tested when there is an alpha plane,
    // and transparentColor is used only without one.
    if (FAlphaFrame)
        FAlphaFrame->fillMask(0, mask);
    else
        FColorFrame->fillMask(transparentColor, mask);
}

// --- TTileMemoryProvider

TTileMemoryProvider::TTileMemoryProvider(const TTile &tile, TTileOrientation orientation)
    : FTile(tile), FOrientation(orientation),
      FCurrentData(std::make_unique<uint8_t[]>(size_t(std::max(tile.getWidth(), 0)) * 2 + 1))
{
}

// Hands out one row per call, colour followed by alpha, so that a CRC over the pieces equals the
// one getHash computes over its block. The order here and there must stay the same.
bool TTileMemoryProvider::provideData(const void *&data, int32_t &dataLength)
{
    const int32_t width = FTile.getWidth();
    const int32_t height = FTile.getHeight();
    // Once the rows are used up, or for a tile without width, the caller gets null, length 0 and
    // false.
    if (FCurrentY >= height || width <= 0) {
        data = nullptr;
        dataLength = 0;
        return false;
    }
    const int32_t r = FCurrentY++;
    uint8_t *buffer = FCurrentData.get();
    const uint8_t *colorRow = orientedRow(FTile.colorFrame(), r, FOrientation, buffer);
    if (colorRow != buffer)
        std::memcpy(buffer, colorRow, size_t(width));
    dataLength = width;
    if (const TFrame *alpha = FTile.alphaFrame()) {
        uint8_t *alphaBuffer = buffer + width;
        const uint8_t *row = orientedRow(*alpha, r, FOrientation, alphaBuffer);
        if (row != alphaBuffer)
            std::memcpy(alphaBuffer, row, size_t(width));
        dataLength += width;
    }
    // The same buffer is filled on each call, so the data must be used before the next one.
    data = buffer;
    // Tells whether more rows follow, not whether data was delivered: for a tile 8 rows high, the
    // eighth call returns false together with the last row.
    return FCurrentY < height;
}

// --- TTileOrientationUtils

void TTileOrientationUtils::applyOrientation(TFrame *frame, TTileOrientation orientation)
{
    // Null is accepted so that a tile can pass its alpha plane without first checking that it has
    // one.
    if (frame == nullptr)
        return;
    if (orientation.mirrorX)
        frame->flip(fmHorizontal);
    if (orientation.mirrorY)
        frame->flip(fmVertical);
}

void TTileOrientationUtils::applyOrientation(TBooleanMap *map, TTileOrientation orientation)
{
    if (map == nullptr)
        return;
    // The same flips as for frames, so a mask mirrored here stays in line with pixels mirrored by
    // the overload above.
    if (orientation.mirrorX)
        map->flip(fmHorizontal);
    if (orientation.mirrorY)
        map->flip(fmVertical);
}
