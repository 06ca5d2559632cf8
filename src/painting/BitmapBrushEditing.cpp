// The operations that change the brush's shape or its colours as a whole. Each one works on all
// frames, and on the alpha plane too when the brush has one.
#include "painting/BitmapBrush.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/WaitCursor.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"

namespace {

// One byte per pixel of a brush-sized area; empty when it cannot be had.
std::vector<uint8_t> makeMask(int32_t width, int32_t height)
{
    // A brush is at least 1 x 1, so a mask that was made is never empty and callers can take an
    // empty vector as the sign of failure. The zero fill means that no pixel is marked yet.
    try {
        return std::vector<uint8_t>(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// The pixel rows of a frame, straight in its memory.
inline uint8_t *rowOf(TFrame *frame, int32_t y)
{
    // Rows lie exactly width bytes apart with no padding. Neither y nor a later x is checked, so
    // callers must keep their loops inside the frame.
    return frame->Picture.Address() + int64_t(y) * frame->width();
}

} // namespace

// Gives the editing methods a second set of planes to fill while the old pixels are still
// readable. They hand it to replacePlanes afterwards, so a null result leaves the brush as it was.
std::unique_ptr<TFramePlanes> TBitmapBrush::createPlanesLike(int32_t width, int32_t height) const
{
    if (width < 1 || height < 1)
        return nullptr;
    auto planes = std::make_unique<TFramePlanes>(false);
    try {
        // Plane types and frame count come from the current planes, so a frame number means the
        // same frame in the old and the new set. A false answer and an exception both end in null.
        if (!planes->setDimensions(FFramePlanes->enabledPlaneTypes(), width, height, getFrameCount()))
            return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
    // New frames keep the colours of the frames they replace.
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t i = 1; i <= getFrameCount(); ++i) {
            const TFrame *source = FFramePlanes->getFrame(type, i);
            TFrame *target = planes->getFrame(type, i);
            // A brush without alpha has no alpha frames, so both pointers are tested before the
            // palettes are copied.
            if (source && target)
                target->setPalettes(*source);
        }
    return planes;
}

bool TBitmapBrush::isVisible(const uint8_t *colorRow, const uint8_t *alphaRow, int32_t x) const
{
    // Alpha alone decides when an alpha row is given: a pixel with the transparent index but alpha
    // 40 is visible. colorRow is not read in that case and may be null, as trim passes it.
    return alphaRow ? alphaRow[x] != 0 : colorRow[x] != FTransparentColor;
}

// ---------------------------------------------------------------------------------------------
// Scale

bool TBitmapBrush::scale(int32_t width, int32_t height)
{
    // An unchanged size counts as success and avoids redrawing or resampling anything.
    if (width == this->width() && height == this->height())
        return true;
    // createCircle and createRectangle give the brush a new size of their own, so the remembered
    // size is saved here and put back at the end, whatever the result.
    const TPoint unscaledSize = FUnscaledSize;
    bool result = false;
    if (FBrushtype == BtOval) {
        // Ovals and rectangles are drawn afresh, which keeps their edges clean where resampling
        // would repeat or drop pixels.
        result = createCircle(width, height);
    } else if (FBrushtype == BtRectangle) {
        result = createRectangle(width, height);
    } else if (std::unique_ptr<TFramePlanes> planes = createPlanesLike(width, height)) {
        const int32_t oldWidth = this->width();
        const int32_t oldHeight = this->height();
        // Old pixels per new pixel. Going from width 10 to 4 gives 2.5, so the new columns 0 to 3
        // take the old columns 0, 2, 5 and 7.
        const double xFactor = double(oldWidth) / double(width);
        const double yFactor = double(oldHeight) / double(height);
        // This one buffer holds the old row and then the new one, so both widths must fit in
        // rowBufferSize.
        uint8_t *row = barray.get();
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
            for (int32_t i = 1; i <= getFrameCount(); ++i) {
                const TFrame *source = FFramePlanes->getFrame(type, i);
                TFrame *target = planes->getFrame(type, i);
                if (!source || !target)
                    continue;
                for (int32_t y = 0; y < height; ++y) {
                    // Truncation picks the source row, and the limit keeps a product that was
                    // rounded up from pointing past the last row.
                    const int32_t sourceY = std::min(int32_t(yFactor * y), oldHeight - 1);
                    source->getPixels(0, sourceY, row, oldWidth);
                    // In place: a narrower row reads ahead of its writes, a wider one behind.
                    if (width < oldWidth) {
                        // Going left to right works because the source column is never left of x,
                        // so it has not been overwritten yet.
                        for (int32_t x = 0; x < width; ++x)
                            row[x] = row[std::min(int32_t(xFactor * x), oldWidth - 1)];
                    } else if (width > oldWidth) {
                        // Going right to left protects the sources, which are never right of x.
                        // From width 3 to 6 the factor is 0.5, so columns 5 and 4 read column 2,
                        // then 3 and 2 read column 1, and 1 and 0 read column 0.
                        for (int32_t x = width - 1; x >= 0; --x)
                            row[x] = row[std::min(int32_t(xFactor * x), oldWidth - 1)];
                    }
                    target->setPixels(0, y, row, width);
                }
            }
        // The swap waits until every frame of both planes is resampled, because the loops read the
        // old frames through FFramePlanes.
        replacePlanes(std::move(planes));
        result = true;
    }
    FUnscaledSize = unscaledSize;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Trim

void TBitmapBrush::trim()
{
    const int32_t w = width();
    const int32_t h = height();
    const bool withAlpha = isAlphaEnabled();
    // The limits start crossed over so that the first visible pixel sets them. If no frame has one
    // they stay crossed, which the size calculation below relies on.
    int32_t minX = w - 1, maxX = 0, minY = h - 1, maxY = 0;
    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        // Only the plane that decides visibility is scanned: alpha when there is one, otherwise
        // colour.
        const TFrame *frame = FFramePlanes->getFrame(withAlpha ? fctAlpha : fctIndexedColor, i);
        if (!frame)
            continue;
        for (int32_t y = 0; y < h; ++y) {
            frame->getPixels(0, y, barray.get(), w);
            const uint8_t *colorRow = withAlpha ? nullptr : barray.get();
            const uint8_t *alphaRow = withAlpha ? barray.get() : nullptr;
            for (int32_t x = 0; x < w; ++x)
                if (isVisible(colorRow, alphaRow, x)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        }
    }
    // With no visible pixel in a brush 10 wide, minX is 9 and maxX is 0, giving 9 + 1 = 10. The
    // size then equals the old one and the method returns, so an empty brush is left alone.
    const int32_t newWidth = std::abs(maxX - minX) + 1;
    const int32_t newHeight = std::abs(maxY - minY) + 1;
    if (newWidth == w && newHeight == h)
        return;
    std::unique_ptr<TFramePlanes> planes = createPlanesLike(newWidth, newHeight);
    if (!planes)
        return;
    // The same box is cut from every frame, so the frames of an animated brush keep their position
    // relative to one another.
    const TRectangle area = TRectangle::fromValues(std::min(minX, maxX), std::min(minY, maxY), newWidth, newHeight);
    for (int32_t i = 1; i <= getFrameCount(); ++i)
        FFramePlanes->copyFrame(i, *planes, i, area, TPoint(0, 0));
    replacePlanes(std::move(planes));
}

// ---------------------------------------------------------------------------------------------
// Shrink

bool TBitmapBrush::shrink()
{
    const int32_t w = width();
    const int32_t h = height();
    // Taking a pixel from each side of a width or height below 3 would leave nothing. The brush
    // stays as it is, and this is not reported as a failure.
    if (w < 3 || h < 3)
        return true;
    // Mask and planes are both obtained before anything changes, so a false result leaves the
    // brush untouched.
    std::vector<uint8_t> mask = makeMask(w, h);
    std::unique_ptr<TFramePlanes> planes = createPlanesLike(w - 2, h - 2);
    if (mask.empty() || !planes)
        return false;
    // The new frames start out transparent, so the loop below writes only the pixels that survive.
    planes->clearFrames(FTransparentColor);

    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        TFrame *colorFrame = FFramePlanes->getFrame(fctIndexedColor, i);
        TFrame *alphaFrame = FFramePlanes->getFrame(fctAlpha, i);
        TFrame *newColorFrame = planes->getFrame(fctIndexedColor, i);
        TFrame *newAlphaFrame = planes->getFrame(fctAlpha, i);
        if (!colorFrame || !newColorFrame)
            continue;
        // Visibility is recorded for the whole frame first, since the erosion needs the rows above
        // and below. Each cell is rewritten for each frame, so the mask needs no clearing in
        // between.
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *colorRow = rowOf(colorFrame, y);
            const uint8_t *alphaRow = alphaFrame ? rowOf(alphaFrame, y) : nullptr;
            uint8_t *maskRow = &mask[size_t(y) * size_t(w)];
            for (int32_t x = 0; x < w; ++x)
                maskRow[x] = isVisible(colorRow, alphaRow, x) ? 1 : 0;
        }
        // The outermost rows and columns are cropped away anyway, and skipping them keeps the
        // neighbour lookups inside the mask.
        for (int32_t y = 1; y <= h - 2; ++y) {
            const uint8_t *above = &mask[size_t(y - 1) * size_t(w)];
            const uint8_t *here = &mask[size_t(y) * size_t(w)];
            const uint8_t *below = &mask[size_t(y + 1) * size_t(w)];
            const uint8_t *colorRow = rowOf(colorFrame, y);
            const uint8_t *alphaRow = alphaFrame ? rowOf(alphaFrame, y) : nullptr;
            uint8_t *newColorRow = rowOf(newColorFrame, y - 1);
            uint8_t *newAlphaRow = newAlphaFrame ? rowOf(newAlphaFrame, y - 1) : nullptr;
            for (int32_t x = 1; x <= w - 2; ++x) {
                // A pixel survives only if it and its four direct neighbours are visible;
                // diagonals do not count. In a 5 x 5 brush with a visible 3 x 3 block in the
                // middle, only (2, 2) survives, and it lands at (1, 1) of the new 3 x 3 brush.
                if (!here[x] || !here[x - 1] || !here[x + 1] || !above[x] || !below[x])
                    continue;
                newColorRow[x - 1] = colorRow[x];
                if (newAlphaRow && alphaRow)
                    newAlphaRow[x - 1] = alphaRow[x];
            }
        }
    }
    replacePlanes(std::move(planes));
    // The pixels no longer match a freshly drawn shape. If the type stayed, scale would redraw the
    // full rectangle or oval and lose the erosion. A text brush keeps its type, as scale resamples
    // it.
    if (FBrushtype == BtRectangle || FBrushtype == BtOval)
        FBrushtype = BtPicture;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Outline

bool TBitmapBrush::addOutline(uint8_t color, bool deleteOriginal)
{
    // One extra pixel on each side gives the outline room even where the shape touches the border.
    const int32_t W = width() + 2;
    const int32_t H = height() + 2;
    std::vector<uint8_t> mask = makeMask(W, H);
    std::unique_ptr<TFramePlanes> planes = createPlanesLike(W, H);
    if (mask.empty() || !planes)
        return false;
    planes->clearFrames(FTransparentColor);
    // The old frame goes in at (1, 1), leaving a transparent ring around it. Shape pixels
    // therefore lie only in rows 1 to H - 2 and columns 1 to W - 2, which the loop limits below
    // depend on.
    for (int32_t i = 1; i <= getFrameCount(); ++i)
        FFramePlanes->copyFrame(i, *planes, i, 1, 1);
    replacePlanes(std::move(planes));

    const bool withAlpha = isAlphaEnabled();
    const uint8_t alpha = withAlpha ? getEdgeAlpha() : 0;
    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        TFrame *colorFrame = FFramePlanes->getFrame(fctIndexedColor, i);
        TFrame *alphaFrame = withAlpha ? FFramePlanes->getFrame(fctAlpha, i) : nullptr;
        if (!colorFrame)
            continue;
        // The mask marks the outline pixels of one frame and is reused, so the marks of the
        // previous frame must go first.
        std::fill(mask.begin(), mask.end(), uint8_t(0));
        auto maskAt = [&](int32_t x, int32_t y) -> uint8_t & { return mask[size_t(y) * size_t(W) + size_t(x)]; };
        auto visible = [&](int32_t x, int32_t y) {
            return alphaFrame ? rowOf(alphaFrame, y)[x] != 0 : rowOf(colorFrame, y)[x] != FTransparentColor;
        };
        // A neighbour only gives an outline when it belongs to the shape, not to the outline.
        auto shapePixel = [&](int32_t x, int32_t y) { return visible(x, y) && !maskAt(x, y); };
        // Colour cannot tell outline from shape, as the shape may contain the same index. The mask
        // does, and it stops later passes from growing the outline by a second pixel.
        auto setOutline = [&](int32_t x, int32_t y) {
            rowOf(colorFrame, y)[x] = color;
            if (alphaFrame)
                rowOf(alphaFrame, y)[x] = alpha;
            maskAt(x, y) = 1;
        };

        // Four passes look down, up, right and left for a shape pixel, so diagonal contact gives
        // no outline. A single-pixel brush becomes 3 x 3 with (1, 0), (1, 2), (0, 1) and (2, 1)
        // set and the corners empty.
        for (int32_t y = 0; y <= H - 2; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (!visible(x, y) && shapePixel(x, y + 1))
                    setOutline(x, y);
        for (int32_t y = 2; y <= H - 1; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (!visible(x, y) && shapePixel(x, y - 1))
                    setOutline(x, y);
        for (int32_t y = 1; y <= H - 2; ++y)
            for (int32_t x = 0; x <= W - 2; ++x)
                if (!visible(x, y) && shapePixel(x + 1, y))
                    setOutline(x, y);
        for (int32_t y = 1; y <= H - 2; ++y)
            for (int32_t x = 1; x <= W - 1; ++x)
                if (!visible(x, y) && shapePixel(x - 1, y))
                    setOutline(x, y);

        // Everything unmarked is erased, which leaves the bare outline. The rows and the column
        // left out never hold shape pixels, so there is nothing to erase in them.
        if (deleteOriginal)
            for (int32_t y = 1; y <= H - 2; ++y) {
                uint8_t *colorRow = rowOf(colorFrame, y);
                uint8_t *alphaRow = alphaFrame ? rowOf(alphaFrame, y) : nullptr;
                for (int32_t x = 1; x <= W - 1; ++x) {
                    if (maskAt(x, y))
                        continue;
                    if (alphaRow) {
                        // With alpha 0 the pixel is invisible whatever its index, so the colour
                        // plane can simply take the outline colour.
                        colorRow[x] = color;
                        alphaRow[x] = 0;
                    } else {
                        colorRow[x] = FTransparentColor;
                    }
                }
            }
    }
    FBrushtype = BtPicture;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Inner edges

void TBitmapBrush::inlineEdges(uint8_t Col, bool eraseOthers)
{
    const int32_t w = width();
    const int32_t h = height();
    const bool withAlpha = isAlphaEnabled();
    const uint8_t alpha = withAlpha ? getEdgeAlpha() : 0;
    std::vector<uint8_t> mask;
    // The mask is needed only for erasing. If it cannot be had, the method returns before any
    // pixel or the brush type has changed.
    if (eraseOthers) {
        mask = makeMask(w, h);
        if (mask.empty())
            return;
    }
    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        TFrame *colorFrame = FFramePlanes->getFrame(fctIndexedColor, i);
        TFrame *alphaFrame = withAlpha ? FFramePlanes->getFrame(fctAlpha, i) : nullptr;
        if (!colorFrame)
            continue;
        if (eraseOthers)
            std::fill(mask.begin(), mask.end(), uint8_t(0));
        // Read in place: the rows above and the pixels to the left are already rewritten.
        auto visible = [&](int32_t x, int32_t y) {
            return alphaFrame ? rowOf(alphaFrame, y)[x] != 0 : rowOf(colorFrame, y)[x] != FTransparentColor;
        };
        // Rewriting in place works as long as an edge pixel is still visible afterwards, since its
        // neighbours test it next. Without alpha this requires a Col other than the transparent
        // index.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (!visible(x, y))
                    continue;
                // The border tests come first, and their short circuit keeps the neighbour reads
                // inside the frame. In a fully visible 4 x 4 brush the 12 border pixels are edges
                // and the inner 4 are not.
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !visible(x - 1, y) ||
                                  !visible(x + 1, y) || !visible(x, y - 1) || !visible(x, y + 1);
                if (!edge)
                    continue;
                rowOf(colorFrame, y)[x] = Col;
                if (alphaFrame)
                    rowOf(alphaFrame, y)[x] = alpha;
                if (eraseOthers)
                    mask[size_t(y) * size_t(w) + size_t(x)] = 1;
            }
        // Erasing has to wait until all edges are found. An inner pixel cleared earlier would make
        // its neighbours look like edges.
        if (eraseOthers)
            for (int32_t y = 0; y < h; ++y) {
                uint8_t *colorRow = rowOf(colorFrame, y);
                uint8_t *alphaRow = alphaFrame ? rowOf(alphaFrame, y) : nullptr;
                const uint8_t *maskRow = &mask[size_t(y) * size_t(w)];
                for (int32_t x = 0; x < w; ++x) {
                    if (maskRow[x])
                        continue;
                    colorRow[x] = FTransparentColor;
                    if (alphaRow)
                        alphaRow[x] = 0;
                }
            }
    }
    FBrushtype = BtPicture;
}

// ---------------------------------------------------------------------------------------------
// Mirror

void TBitmapBrush::mirror(uint8_t direction)
{
    if (direction > 1)
        return;
    // Many large frames take a moment.
    const TWaitCursor waitCursor;
    const int32_t w = width();
    const int32_t h = height();
    // Both planes are mirrored alike, so each pixel keeps its own alpha.
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        for (int32_t i = 1; i <= getFrameCount(); ++i) {
            TFrame *frame = FFramePlanes->getFrame(type, i);
            if (!frame)
                continue;
            if (direction == 0) {
                // Rows are swapped in pairs through barray. With a height of 5, rows 0 and 4 and
                // rows 1 and 3 change places, and the middle row stays.
                for (int32_t y = 0; y < h / 2; ++y) {
                    uint8_t *top = rowOf(frame, y);
                    uint8_t *bottom = rowOf(frame, h - 1 - y);
                    std::memcpy(barray.get(), top, size_t(w));
                    std::memcpy(top, bottom, size_t(w));
                    std::memcpy(bottom, barray.get(), size_t(w));
                }
            } else {
                for (int32_t y = 0; y < h; ++y)
                    std::reverse(rowOf(frame, y), rowOf(frame, y) + w);
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Colours

void TBitmapBrush::swapColors(uint8_t Col1, uint8_t Col2)
{
    // Alpha values are not palette indices, so only colour frames are touched. FColor and
    // FTransparentColor keep their values.
    for (int32_t i = 1; i <= getFrameCount(); ++i)
        if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i))
            frame->swapColors(Col1, Col2, nullptr);
}

void TBitmapBrush::remapColors(const TRGBTable8 &newRgbTable)
{
    for (int32_t i = 1; i <= getFrameCount(); ++i)
        if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i)) {
            // The new palette has to be in the frame before remapColors runs, because that call is
            // handed only the transparent index and no palette.
            frame->setPalette(&newRgbTable, fpsBackupCurrent);
            frame->remapColors(FTransparentColor);
        }
}

void TBitmapBrush::remapColors(const TIntArray8 &remapTable, const TRGBTable8 &newRgbTable)
{
    for (int32_t i = 1; i <= getFrameCount(); ++i)
        if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i)) {
            frame->setPalette(&newRgbTable, fpsBackupCurrent);
            frame->applyMapping(remapTable);
        }
    // The transparent index follows its pixels. If the table maps 0 to 5 and 0 was transparent,
    // those pixels now hold 5 and FTransparentColor must become 5 too, or they would turn visible
    // in a brush without alpha. Entries other than -1 must lie in 0..255 to survive the cast.
    if (remapTable[FTransparentColor] != -1)
        FTransparentColor = uint8_t(remapTable[FTransparentColor]);
}

void TBitmapBrush::remapColors(const TGradient &gradient, const TRGBTable8 &newRgbTable)
{
    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i);
        if (!frame)
            continue;
        // -1 keeps an index: the transparent one, and any the gradient has no slot index for.
        TIntArray8 map;
        // The map is built from the colours the frame has now, so this loop must run before
        // setPalette replaces them.
        for (size_t index = 0; index < 256; ++index) {
            const TGradientSlot *slot = gradient.findBestMatchingEntry(frame->getRgbTableEntry(int32_t(index)));
            map[index] = slot && slot->paletteIndex >= 0 && slot->paletteIndex <= 255 ? slot->paletteIndex : -1;
        }
        // Overrides whatever match the loop found, so transparent pixels keep the index that
        // FTransparentColor names.
        map[FTransparentColor] = -1;
        frame->setPalette(&newRgbTable, fpsOverrideBackup);
        frame->applyMapping(map);
    }
}

// ---------------------------------------------------------------------------------------------
// Taking pixels

bool TBitmapBrush::pickFromFrames(const TFrame *colorFrame, const TFrame *alphaFrame, const TRectangle &area,
                                  int32_t transparentColor)
{
    // Checked before resize, so a null colour frame leaves the brush unchanged.
    if (!colorFrame)
        return false;
    // resize comes first because it sets up a single frame with a colour plane only; enableAlpha
    // then adds the second plane if there is alpha to copy. The given frames must not be this
    // brush's own, since resize replaces those before the copy.
    if (!resize(area.width, area.height, 1, TPlaneTypeSet{fctIndexedColor}) ||
        !enableAlpha(alphaFrame != nullptr, getEffectiveAlphaBits()))
        return false;
    // The copy takes inclusive corners: left 5 with width 3 gives right 7.
    const int32_t right = area.left + area.width - 1;
    const int32_t bottom = area.top + area.height - 1;
    colorFrame->copyTo(getFrame(fctIndexedColor, 1), area.left, area.top, right, bottom, 0, 0);
    if (alphaFrame)
        alphaFrame->copyTo(getFrame(fctAlpha, 1), area.left, area.top, right, bottom, 0, 0);
    // The search for a free index looks at the brush's own current frame, so it can only run after
    // the pixels have been copied in.
    FTransparentColor = transparentColor == -1 ? findUnusedColor() : uint8_t(transparentColor);
    FBrushtype = BtPicture;
    return true;
}

bool TBitmapBrush::applyFrames(const TFramePlanes &frames)
{
    // A brush always has pixels; planes without any would leave it unusable.
    if (frames.getFrameCount() < 1 || frames.width() < 1 || frames.height() < 1 ||
        !frames.contains(fctIndexedColor))
        return false;
    // The brush gets its own copy and the caller keeps the original. Only the planes are exchanged
    // here: type, colour and transparent index stay, so the caller must set them if the new pixels
    // need others.
    std::unique_ptr<TFramePlanes> planes = frames.clone();
    if (!planes)
        return false;
    replacePlanes(std::move(planes));
    return true;
}
