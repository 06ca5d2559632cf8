#pragma once

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "image/FrameFlattener.h"

class TBaseBitmap;
class TFrame;
class TFramePlanes;

// The resampling kernel of a true-colour scaling; smNone uses the resampler's default box kernel.
enum TSampleMode : uint8_t { smNone, smBilinear, smBicubic, smLanczos };

// Changes the size of a layer's frames and of 32-bit bitmaps: scaling the picture (stretching the
// indices, or resampling in true colour and going back to indices), changing the canvas size with
// the old picture anchored at one of nine places, and the pixel-art enlargements Scale2x and
// Scale3x, which keep hard edges.
class TScaling {
public:
    // Nested because the working bitmap has an enumeration of the same name.
    enum TResizeMode : uint8_t {
        rsmSimpleScale,                   // nearest-neighbour stretch of the indices
        rsmResample,                      // true-colour resampling onto the frame's palette
        rsmResampleOptimizeSinglePalette, // true-colour resampling, new palette
        rsmResampleOptimize,              // true-colour resampling, new palette
        rsmTopLeft,
        rsmTopCenter,
        rsmTopRight,
        rsmLeftCenter,
        rsmCenter,
        rsmRightCenter,
        rsmBottomLeft,
        rsmBottomCenter,
        rsmBottomRight
    };

    // Fills frames of the destination planes, already sized by the caller, from the same frames
    // of the source. frameIndex -1: all frames (frame 1 only for a source in single-image mode).
    // The alignment blocks (1 x 1, or the tile size in tile-map projects) keep centred pictures
    // on whole blocks. Always true; messages of the colour conversion are not passed on.
    static bool applyScaling(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes, int32_t frameIndex,
                             TResizeMode resizeMode, TSampleMode sampleMode, bool dither, uint8_t fillColor,
                             int32_t transparentColor, int32_t alignmentBlockWidth, int32_t alignmentBlockHeight);
    // The geometry of a canvas resize: the part of the source (of sourceOverall's size) that the
    // target shows, and where it lands. The scaling modes and rsmTopLeft give the common size at
    // (0, 0) and the position (0, 0).
    static void getAreas(const TRectangle &sourceOverall, TPoint targetSize, TResizeMode resizeMode,
                         TRectangle &sourceArea, TPoint &targetPosition, int32_t alignmentBlockWidth,
                         int32_t alignmentBlockHeight);
    // New planes of newSize stretched from the source; a view on the source (sharing its
    // containers) when the size is unchanged, reaches 32768 or cannot be had.
    static std::unique_ptr<TFramePlanes> simpleScale(TFramePlanes &sourceFramePlanes, int32_t frameIndex,
                                                     TPoint newSize);
    // A new bitmap of newSize, stretched nearest-neighbour from the whole source; null when it
    // cannot be sized.
    static std::unique_ptr<TBaseBitmap> simpleScale(TBaseBitmap &source, TPoint newSize);
    // The Scale2x enlargement into a destination of twice the size (writes are cut to the
    // destination); the destination's palette stays.
    static void scale2x(const TFrame &sourceFrame, TFrame &destFrame);
    // Every frame of every plane; nothing when only one of the two has an alpha plane.
    static void scale2x(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes);
};

// Scale3x as a frame processor: frame providers hand out every frame three times as large.
class TScale3xFrameProcessor : public IFrameProcessor {
public:
    int32_t getOutWidth(int32_t inWidth) override { return inWidth * 3; }
    int32_t getOutHeight(int32_t inHeight) override { return inHeight * 3; }
    // Every plane's frame sourceIndex into frame destIndex (three times the size; writes are cut
    // to it), with the source palette; nothing when only one of the two has an alpha plane.
    void process(TFramePlanes &sourceFramePlanes, int32_t sourceIndex, TFramePlanes &destFramePlanes,
                 int32_t destIndex) override;
    // Every frame; nothing unless the alpha planes match and the frame counts are equal.
    void process(TFramePlanes &sourceFramePlanes, TFramePlanes &destFramePlanes) override;
};
