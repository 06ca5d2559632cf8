/*
 * Resizes indexed-colour frames, with their alpha plane where there is one, in three ways: by
 * stretching or resampling, by cropping or padding the canvas round an anchor, and by
 * edge-following enlargement to exactly two or three times the size. The general route picks the
 * frame numbers, then hands each frame to either the scaling or the canvas branch depending on the
 * mode. Resampling leaves the palette world for a while: indices become 32-bit pixels, are
 * filtered, and are then turned back into indices. The two enlargers instead compare neighbouring
 * indices directly, so they introduce no index that was not in the source. Apart from the
 * functions that return a new object, the destination must already have its final size.
 */
#include "image/Scaling.h"

#include <algorithm>
#include <vector>

#include <QString>

#include "image/BaseBitmap.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "platform/Resampler.h"

namespace {

// Frames are at most this wide and high, and a canvas resize larger than that is refused.
constexpr int32_t sizeLimit = 32768;

// Scale2x stand-ins for neighbours outside the frame.
constexpr int32_t scale2xMissingH = 254;
// The four values differ from one another, so two missing neighbours never compare equal. In the
// top-left corner B is 248 and D is 252, hence D == B fails and the corner pixel keeps its own
// index.
constexpr int32_t scale2xMissingD = 252;
constexpr int32_t scale2xMissingF = 250;
constexpr int32_t scale2xMissingB = 248;

// Scale3x stand-ins: outside 0..255, so they never equal a real index.
constexpr int32_t scale3xMissingG = -1;
constexpr int32_t scale3xMissingH = -2;
constexpr int32_t scale3xMissingI = -3;
constexpr int32_t scale3xMissingD = -4;
constexpr int32_t scale3xMissingF = -6;
constexpr int32_t scale3xMissingA = -7;
constexpr int32_t scale3xMissingB = -8;
constexpr int32_t scale3xMissingC = -8;

// Three source rows rolling down the frame: each row is read once.
class TRollingRows {
public:
    // Starts with row 0 as the current row and row 1, if there is one, below it. The frame must
    // have at least one row, since row 0 is read unconditionally; both users return early on an
    // empty frame. The frame is held by reference and has to outlive this object.
    explicit TRollingRows(const TFrame &frame) : FFrame(frame), FWidth(frame.width()), FHeight(frame.height())
    {
        for (auto &row : FRows)
            row.resize(size_t(FWidth));
        readRow(1, 0);
        if (FHeight > 1)
            readRow(2, 1);
    }

    // Null for the missing row above the first and below the last.
    const uint8_t *above(int32_t y) const { return y > 0 ? FRows[0].data() : nullptr; }
    const uint8_t *current() const { return FRows[1].data(); }
    const uint8_t *below(int32_t y) const { return y < FHeight - 1 ? FRows[2].data() : nullptr; }

    // Moves down to row y + 1.
    void advance(int32_t y)
    {
        // Rotating left makes the old current row the one above and the old lower row the current
        // one; the buffer that falls out at the top is reused for the new lower row.
        std::rotate(FRows.begin(), FRows.begin() + 1, FRows.end());
        // Near the bottom nothing is left to read and slot 2 keeps stale pixels, which below()
        // hides by returning null. With three rows, advance(0) reads row 2 and advance(1) reads
        // nothing.
        if (y + 2 < FHeight)
            readRow(2, y + 2);
    }

private:
    void readRow(int32_t slot, int32_t y) { FFrame.getPixels(0, y, FRows[size_t(slot)].data(), FWidth); }

    const TFrame &FFrame;
    int32_t FWidth;
    int32_t FHeight;
    std::vector<std::vector<uint8_t>> FRows = std::vector<std::vector<uint8_t>>(3);
};

void scale3xFrame(const TFrame &source, TFrame &dest)
{
    const int32_t w = source.width();
    const int32_t h = source.height();
    if (w <= 0 || h <= 0)
        return;
    TRollingRows rows(source);
    std::vector<uint8_t> out[3];
    for (auto &row : out)
        row.resize(size_t(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        // The row pointers have to be fetched again for each y, because advance() gives the
        // buffers new roles.
        const uint8_t *up = rows.above(y);
        const uint8_t *mid = rows.current();
        const uint8_t *down = rows.below(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool hasLeft = x > 0;
            const bool hasRight = x < w - 1;
            const int32_t A = up && hasLeft ? up[x - 1] : scale3xMissingA;
            const int32_t B = up ? up[x] : scale3xMissingB;
            const int32_t C = up && hasRight ? up[x + 1] : scale3xMissingC;
            const int32_t D = hasLeft ? mid[x - 1] : scale3xMissingD;
            const int32_t E = mid[x];
            const int32_t F = hasRight ? mid[x + 1] : scale3xMissingF;
            const int32_t G = down && hasLeft ? down[x - 1] : scale3xMissingG;
            const int32_t H = down ? down[x] : scale3xMissingH;
            const int32_t I = down && hasRight ? down[x + 1] : scale3xMissingI;
            int32_t e[9];
            // Equal neighbours on opposite sides mean that no single corner is cut by an edge, so
            // the whole block stays E. The rules below can therefore rely on B != H and D != F.
            if (B == H || D == F) {
                std::fill_n(e, 9, E);
            } else {
                // A corner takes the neighbours' index when the two sides meeting there agree.
                // With B = D = 5 and E = F = H = 1, e[0] becomes 5. The edge cell e[1] follows
                // only if C differs from E: with C = 2 it becomes 5, with C = 1 it stays 1.
                e[0] = D == B ? D : E;
                e[1] = (D == B && E != C) || (B == F && E != A) ? B : E;
                e[2] = B == F ? F : E;
                e[3] = (D == B && E != G) || (D == H && E != A) ? D : E;
                e[4] = E;
                e[5] = (B == F && E != I) || (H == F && E != C) ? F : E;
                e[6] = D == H ? D : E;
                e[7] = (D == H && E != I) || (H == F && E != G) ? H : E;
                e[8] = H == F ? F : E;
            }
            // Every chosen value is a real index: a stand-in is only taken when it equals one.
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t c = 0; c < 3; ++c)
                    out[r][size_t(x) * 3 + size_t(c)] = uint8_t(e[r * 3 + c]);
        }
        for (int32_t r = 0; r < 3; ++r)
            dest.setPixels(0, y * 3 + r, out[r].data(), w * 3);
        rows.advance(y);
    }
}

// v - (v mod block), for the anchored positions; a block below 1 counts as 1.
int32_t alignDown(int32_t v, int32_t block)
{
    // Guards the modulo against division by zero. The callers pass values of zero or more, for
    // which this rounds down: 60 with a block of 8 gives 56.
    if (block < 1)
        return v;
    return v - v % block;
}

// The source corner and the target corner of the block a canvas resize copies.
void anchoredPositions(TScaling::TResizeMode mode, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                       int32_t blockWidth, int32_t blockHeight, TPoint &sourcePos, TPoint &targetPos)
{
    // On each axis the copied length is the smaller of the two sizes, so at most one of the source
    // and target offsets is non-zero: shrinking moves the source corner, growing moves the target
    // corner.
    const int32_t mw = std::min(sw, dw);
    const int32_t mh = std::min(sh, dh);
    const int32_t ex = std::max(0, sw - dw);
    const int32_t ey = std::max(0, sh - dh);
    // Columns: left, centred (on whole blocks) or right; rows likewise.
    const int32_t leftSx = 0, leftTx = 0;
    // Going from 320 to 200 columns with a block of 8, ex is 120, its half 60 is aligned to 56,
    // and the target stays at 0. Going from 200 to 320 gives source 0 and target 56. The right and
    // bottom anchors are not aligned, as they must touch the edge.
    const int32_t centerSx = alignDown(ex / 2, blockWidth), centerTx = alignDown((dw - mw) / 2, blockWidth);
    const int32_t rightSx = ex, rightTx = dw - mw;
    const int32_t topSy = 0, topTy = 0;
    const int32_t centerSy = alignDown(ey / 2, blockHeight), centerTy = alignDown((dh - mh) / 2, blockHeight);
    const int32_t bottomSy = ey, bottomTy = dh - mh;
    int32_t sx = leftSx, tx = leftTx, sy = topSy, ty = topTy;
    // The two switches settle columns and rows independently. A mode missing from the first keeps
    // the left column and one missing from the second keeps the top row, so rsmTopRight is handled
    // by the first switch alone.
    switch (mode) {
    case TScaling::rsmTopCenter:
    case TScaling::rsmCenter:
    case TScaling::rsmBottomCenter:
        sx = centerSx;
        tx = centerTx;
        break;
    case TScaling::rsmTopRight:
    case TScaling::rsmRightCenter:
    case TScaling::rsmBottomRight:
        sx = rightSx;
        tx = rightTx;
        break;
    default:
        break;
    }
    switch (mode) {
    case TScaling::rsmLeftCenter:
    case TScaling::rsmCenter:
    case TScaling::rsmRightCenter:
        sy = centerSy;
        ty = centerTy;
        break;
    case TScaling::rsmBottomLeft:
    case TScaling::rsmBottomCenter:
    case TScaling::rsmBottomRight:
        sy = bottomSy;
        ty = bottomTy;
        break;
    default:
        break;
    }
    sourcePos = TPoint(sx, sy);
    targetPos = TPoint(tx, ty);
}

bool isScalingMode(TScaling::TResizeMode mode)
{
    // Depends on the order of the enum: a scaling mode has to be declared no later than
    // rsmResampleOptimize and an anchor mode after it, or applyScaling and getAreas take the wrong
    // branch.
    return mode <= TScaling::rsmResampleOptimize;
}

std::unique_ptr<TCustomKernel> kernelFor(TSampleMode sampleMode)
{
    // Sample modes without a case of their own, smNone among them, fall back to the box kernel, so
    // the resampler always gets a kernel.
    switch (sampleMode) {
    case smBilinear:
        return std::make_unique<TLinearKernel>();
    case smBicubic:
        return std::make_unique<TCubicKernel>();
    case smLanczos:
        return std::make_unique<TLanczosKernel>();
    default:
        return std::make_unique<TBoxKernel>();
    }
}

// The frame pair as 32-bit pixels: through the alpha frame's grey levels when there is one, else
// with transparentColor fully transparent.
void frameToSurface(TFrame &colorFrame, TFrame *alphaFrame, int32_t transparentColor, TBitmap32 &surface)
{
    surface.setSize(colorFrame.width(), colorFrame.height());
    if (surface.empty())
        return;
    std::unique_ptr<TBaseBitmap> view;
    if (alphaFrame)
        view = std::make_unique<TIndexedBitmapAlphaTransparency>(colorFrame, *alphaFrame);
    else
        view = std::make_unique<TIndexedBitmapSimpleTransparency>(colorFrame, transparentColor);
    for (int32_t y = 0; y < surface.height(); ++y)
        view->getPixels(0, y, surface.width(), surface.scanLine(y));
}

// Fully transparent pixels get alpha 1, so that the resampler keeps weighing their colour.
void raiseZeroAlpha(TBitmap32 &surface)
{
    if (surface.empty())
        return;
    uint32_t *p = surface.bits();
    const int64_t count = int64_t(surface.width()) * surface.height();
    for (int64_t i = 0; i < count; ++i)
        if ((p[i] >> 24) == 0)
            p[i] |= 0x01000000u;
}

void resampleFrame(TFramePlanes &source, TFramePlanes &dest, int32_t f, TScaling::TResizeMode mode,
                   TSampleMode sampleMode, bool dither, int32_t transparentColor)
{
    // A frame missing on either side is skipped silently, which leaves the destination as it was.
    TFrame *sourceColor = source.getFrame(fctIndexedColor, f);
    TFrame *destColor = dest.getFrame(fctIndexedColor, f);
    if (!sourceColor || !destColor)
        return;
    // Without an alpha plane in the source both alpha pointers stay null, and transparency is then
    // carried by transparentColor instead. With an alpha frame the index is passed as -1, since
    // frameToSurface does not use it in that case.
    const bool withAlpha = source.contains(fctAlpha);
    TFrame *sourceAlpha = withAlpha ? source.getFrame(fctAlpha, f) : nullptr;
    TFrame *destAlpha = withAlpha ? dest.getFrame(fctAlpha, f) : nullptr;

    TBitmap32 sourceImage;
    frameToSurface(*sourceColor, sourceAlpha, sourceAlpha ? -1 : transparentColor, sourceImage);
    if (sourceImage.empty())
        return;
    // Has to come before the draw below, which is where the filter weighs the pixels.
    raiseZeroAlpha(sourceImage);
    sourceImage.setResampler(std::make_unique<TKernelResampler>(kernelFor(sampleMode)));

    TBitmap32 destImage;
    destImage.setSize(dest.width(), dest.height());
    if (destImage.empty())
        return;
    destImage.draw(destImage.boundsRect(), sourceImage.boundsRect(), sourceImage);

    // The view only borrows destImage's pixels, so destImage must stay alive and keep its size
    // until the indices are written. The cast relies on TPixel having the same 32-bit layout as
    // the bitmap.
    const TBitmap32View view{reinterpret_cast<const TPixel *>(destImage.bits()), destImage.width(),
                             destImage.height()};
    // Plain resampling without dithering maps onto the palette destColor already has. Dithering,
    // or rsmResampleOptimize, goes through the quantizer with up to 256 colours; its second flag
    // is true only for rsmResample, which gets there only when dithering.
    if (mode == TScaling::rsmResample && !dither) {
        remapBitmap32ToFramePalette(view, *destColor, destAlpha, transparentColor);
    } else {
        QString ignoredMessage;
        quantizeBitmap32ToFrame(view, *destColor, destAlpha, 256, dither, mode == TScaling::rsmResample,
                                ignoredMessage);
    }
}

void scaleFrame(TFramePlanes &source, TFramePlanes &dest, int32_t f, TScaling::TResizeMode mode,
                TSampleMode sampleMode, bool dither, int32_t transparentColor)
{
    TFrame *sourceColor = source.getFrame(fctIndexedColor, f);
    TFrame *destColor = dest.getFrame(fctIndexedColor, f);
    // The palette must be in place before any pixels are produced: the remapping in resampleFrame
    // is given no palette and works with the one destColor carries.
    if (sourceColor && destColor)
        destColor->setPalette(sourceColor->getRgbTablePtr(), fpsOverrideBackup);
    // Stretching moves indices without mixing colours, so it needs no trip through 32-bit pixels,
    // and the alpha plane can be stretched separately in the same way.
    if (mode == TScaling::rsmSimpleScale) {
        if (sourceColor && destColor)
            sourceColor->stretchtoFrame(destColor);
        if (source.contains(fctAlpha)) {
            TFrame *sourceAlpha = source.getFrame(fctAlpha, f);
            TFrame *destAlpha = dest.getFrame(fctAlpha, f);
            if (sourceAlpha && destAlpha) {
                destAlpha->setPalette(sourceAlpha->getRgbTablePtr(), fpsOverrideBackup);
                sourceAlpha->stretchtoFrame(destAlpha);
            }
        }
        return;
    }
    resampleFrame(source, dest, f, mode, sampleMode, dither, transparentColor);
}

void resizeCanvasFrame(TFramePlanes &source, TFramePlanes &dest, int32_t f, TScaling::TResizeMode mode,
                       uint8_t fillColor, int32_t blockWidth, int32_t blockHeight)
{
    TPoint sourcePos, targetPos;
    anchoredPositions(mode, source.width(), source.height(), dest.width(), dest.height(), blockWidth, blockHeight,
                      sourcePos, targetPos);
    const TRectangle block = TRectangle::fromValues(sourcePos, std::min(source.width(), dest.width()),
                                                    std::min(source.height(), dest.height()));
    // Goes through the planes of the source; one that the destination lacks is skipped. All planes
    // use the same block and target corner, which keeps colour and alpha aligned.
    source.getFramePlanes().forEach([&](TFrameContainerType planeType) {
        TFrame *sourceFrame = source.getFrame(planeType, f);
        TFrame *destFrame = dest.contains(planeType) ? dest.getFrame(planeType, f) : nullptr;
        if (!sourceFrame || !destFrame)
            return;
        destFrame->setPalette(sourceFrame->getRgbTablePtr(), fpsOverrideBackup);
        // Fill first, then copy, or the fill would wipe out the copied block. Where the canvas
        // grows, the new border gets fillColor in the colour plane and 0 in the alpha plane.
        destFrame->fill(planeType == fctAlpha ? uint8_t(0) : fillColor);
        sourceFrame->copyTo(destFrame, block, targetPos.x, targetPos.y);
    });
}

} // namespace

bool TScaling::applyScaling(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes, int32_t frameIndex,
                            TResizeMode resizeMode, TSampleMode sampleMode, bool dither, uint8_t fillColor,
                            int32_t transparentColor, int32_t alignmentBlockWidth, int32_t alignmentBlockHeight)
{
    // Frames are numbered from 1. A single-frame source is processed as frame 1 whatever
    // frameIndex says, -1 means all source frames, and another value selects just that frame.
    int32_t first = frameIndex;
    int32_t last = frameIndex;
    if (sourceFramePlanes.singleFrameInstance()) {
        first = 1;
        last = 1;
    } else if (frameIndex == -1) {
        first = 1;
        last = sourceFramePlanes.getFrameCount();
    }
    for (int32_t f = first; f <= last; ++f) {
        if (isScalingMode(resizeMode))
            scaleFrame(sourceFramePlanes, destFramePlanes, f, resizeMode, sampleMode, dither, transparentColor);
        else
            resizeCanvasFrame(sourceFramePlanes, destFramePlanes, f, resizeMode, fillColor, alignmentBlockWidth,
                              alignmentBlockHeight);
    }
    // The result is true in every case, also when missing frames were skipped, so it does not tell
    // whether pixels were written.
    return true;
}

void TScaling::getAreas(const TRectangle &sourceOverall, TPoint targetSize, TResizeMode resizeMode,
                        TRectangle &sourceArea, TPoint &targetPosition, int32_t alignmentBlockWidth,
                        int32_t alignmentBlockHeight)
{
    const int32_t mw = std::min(sourceOverall.width, targetSize.x);
    const int32_t mh = std::min(sourceOverall.height, targetSize.y);
    // The scaling modes have no anchor, so the area starts at the origin with the smaller of both
    // sizes on each axis. The canvas modes below use the same calculation as resizeCanvasFrame, so
    // the reported area matches what is copied there.
    if (isScalingMode(resizeMode)) {
        sourceArea = TRectangle::fromValues(0, 0, mw, mh);
        targetPosition = TPoint(0, 0);
        return;
    }
    TPoint sourcePos;
    anchoredPositions(resizeMode, sourceOverall.width, sourceOverall.height, targetSize.x, targetSize.y,
                      alignmentBlockWidth, alignmentBlockHeight, sourcePos, targetPosition);
    sourceArea = TRectangle::fromValues(sourcePos, mw, mh);
}

std::unique_ptr<TFramePlanes> TScaling::simpleScale(TFramePlanes &sourceFramePlanes, int32_t frameIndex,
                                                    TPoint newSize)
{
    // An unchanged size, one that is too large or a failed setDimensions leads to createView
    // instead of null. Callers should therefore read the size from the result and not assume
    // newSize.
    const bool sizeChanges = newSize.x != sourceFramePlanes.width() || newSize.y != sourceFramePlanes.height();
    if (sizeChanges && newSize.x < sizeLimit && newSize.y < sizeLimit) {
        auto result = std::make_unique<TFramePlanes>(sourceFramePlanes.singleFrameInstance());
        if (result->setDimensions(sourceFramePlanes.getFramePlanes(), newSize.x, newSize.y,
                                  sourceFramePlanes.getFrameCount())) {
            // The result has as many frames as the source, but only those selected by frameIndex
            // are filled; -1 fills them all. The fill colour, transparent index and block sizes
            // play no part in this mode.
            applyScaling(sourceFramePlanes, *result, frameIndex, rsmSimpleScale, smNone, false, 0, -1, 1, 1);
            return result;
        }
    }
    return TFramePlanes::createView(sourceFramePlanes);
}

std::unique_ptr<TBaseBitmap> TScaling::simpleScale(TBaseBitmap &source, TPoint newSize)
{
    auto result = std::make_unique<TBaseBitmap>();
    // Null is returned when the new bitmap cannot be given the requested size, so callers have to
    // check.
    if (!result->resize(newSize.x, newSize.y, true))
        return nullptr;
    // The factors are target over source, worked out per axis: 160 to 320 columns gives 2.0. The
    // axes may differ, so proportions are not kept.
    const double scaleX = double(newSize.x) / double(source.getWidth());
    const double scaleY = double(newSize.y) / double(source.getHeight());
    result->setPixels(result->getSizeAsRectangle(), TPoint(0, 0), source, TPoint(0, 0), scaleX, scaleY,
                      rmNearestNeighbour);
    return result;
}

// Turns each pixel E into a 2 by 2 block from the neighbours above (B), left (D), right (F) and
// below (H). With B = D = 7 and E = F = H = 3, the top-left pixel becomes 7 and the other three
// stay 3. Only indices are written; the destination's palette is not touched.
void TScaling::scale2x(const TFrame &sourceFrame, TFrame &destFrame)
{
    const int32_t w = sourceFrame.width();
    const int32_t h = sourceFrame.height();
    if (w <= 0 || h <= 0)
        return;
    TRollingRows rows(sourceFrame);
    std::vector<uint8_t> top(size_t(w) * 2);
    std::vector<uint8_t> bottom(size_t(w) * 2);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *up = rows.above(y);
        const uint8_t *mid = rows.current();
        const uint8_t *down = rows.below(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t B = up ? up[x] : scale2xMissingB;
            const int32_t D = x > 0 ? mid[x - 1] : scale2xMissingD;
            const int32_t E = mid[x];
            const int32_t F = x < w - 1 ? mid[x + 1] : scale2xMissingF;
            const int32_t H = down ? down[x] : scale2xMissingH;
            uint8_t *t = &top[size_t(x) * 2];
            uint8_t *b = &bottom[size_t(x) * 2];
            // Equal neighbours on opposite sides give no clear diagonal, so the pixel is simply
            // doubled. This also keeps one-pixel lines and flat areas unchanged in shape.
            if (B == H || D == F) {
                t[0] = t[1] = b[0] = b[1] = uint8_t(E);
            } else {
                t[0] = uint8_t(D == B ? D : E);
                t[1] = uint8_t(B == F ? F : E);
                b[0] = uint8_t(D == H ? D : E);
                b[1] = uint8_t(H == F ? F : E);
            }
        }
        destFrame.setPixels(0, y * 2, top.data(), w * 2);
        destFrame.setPixels(0, y * 2 + 1, bottom.data(), w * 2);
        rows.advance(y);
    }
}

void TScaling::scale2x(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes)
{
    // Both sides must agree on having an alpha plane, otherwise nothing at all is written.
    // Palettes are not copied here, unlike in TScale3xFrameProcessor, so the caller has to provide
    // them.
    if (sourceFramePlanes.contains(fctAlpha) != destFramePlanes.contains(fctAlpha))
        return;
    for (int32_t i = 1; i <= sourceFramePlanes.getFrameCount(); ++i) {
        sourceFramePlanes.getFramePlanes().forEach([&](TFrameContainerType planeType) {
            TFrame *source = sourceFramePlanes.getFrame(planeType, i);
            TFrame *dest = destFramePlanes.getFrame(planeType, i);
            if (source && dest)
                scale2x(*source, *dest);
        });
    }
}

void TScale3xFrameProcessor::process(TFramePlanes &sourceFramePlanes, int32_t sourceIndex,
                                     TFramePlanes &destFramePlanes, int32_t destIndex)
{
    if (sourceFramePlanes.contains(fctAlpha) != destFramePlanes.contains(fctAlpha))
        return;
    // Source and destination index are separate, so a frame may land under another number. The
    // palette goes along with the pixels for each plane.
    sourceFramePlanes.getFramePlanes().forEach([&](TFrameContainerType planeType) {
        TFrame *source = sourceFramePlanes.getFrame(planeType, sourceIndex);
        TFrame *dest = destFramePlanes.getFrame(planeType, destIndex);
        if (!source || !dest)
            return;
        scale3xFrame(*source, *dest);
        dest->setPalette(source->getRgbTablePtr(), fpsOverrideBackup);
    });
}

void TScale3xFrameProcessor::process(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes)
{
    // Besides the alpha planes the frame counts must match, because frame i is written to frame i.
    // On a mismatch the destination stays wholly untouched instead of being filled in part.
    if (sourceFramePlanes.contains(fctAlpha) != destFramePlanes.contains(fctAlpha) ||
        sourceFramePlanes.getFrameCount() != destFramePlanes.getFrameCount())
        return;
    for (int32_t i = 1; i <= sourceFramePlanes.getFrameCount(); ++i)
        process(sourceFramePlanes, i, destFramePlanes, i);
}
