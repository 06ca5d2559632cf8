#pragma once

#include "core/Point.h"
#include "core/Rectangle.h"

#include <cstdint>

class TBaseBitmap;
class TBooleanMap;
class TFrame;
class TProject;

enum TStereoDrawMode : uint8_t { tdmNone, tdmCopy, tdmSmartCopy, tdmClone };
enum TStereoDraw3dDisplayMode : uint8_t { tddRedBlueAnaglyph, tdd3dDisplay, tddNone };

struct TStereoDrawSettings {
    // Where the right image starts (columns 0 .. baseOffset - 1 hold the left image).
    int32_t baseOffset = 0;
    // The depth: added to baseOffset to give the x shift of the copy.
    int32_t offsetDelta = 0;
    TStereoDrawMode mode = tdmNone;
    TStereoDraw3dDisplayMode displayMode = tddNone;
    bool showRulers = true;
    uint32_t rulerColor = 0x00FF00;
};

// Stereo pairs: what is drawn in the left image is repeated in the right one, moved right by the
// x shift; the two halves can be shown as a red-blue anaglyph or line-interleaved for 3-D
// displays. Every project owns one.
class TStereoDrawProcessor {
public:
    TStereoDrawProcessor() = default;

    TStereoDrawSettings &settings() { return FSettings; }
    const TStereoDrawSettings &settings() const { return FSettings; }
    void setSettings(const TStereoDrawSettings &value) { FSettings = value; }
    int32_t offsetDelta() const { return FSettings.offsetDelta; }
    void setOffsetDelta(int32_t value) { FSettings.offsetDelta = value; }

    // Remembers the project; a base offset of 0 becomes half the project's width (a set one is
    // kept).
    void initialize(TProject *project);
    int32_t getXShift() const { return FSettings.baseOffset + FSettings.offsetDelta; }

    // The area enlarged by its copy in the right image; an empty area stays empty.
    TRectangle recalculateRequiredSize(const TRectangle &modifiedArea) const;
    // The area or its counterpart in the other half overlaps the viewport.
    bool isAreaWithinCanvasViewPort(const TRectangle &areaOfProjectToRender, const TRectangle &viewPortProject) const;
    // Copies the pixels of the area that the map marks from the left image to the right one. In
    // clone mode the left image first gets its former pixels back from the project's backups, so
    // the stroke only shows what lay under it, in the right image. Nothing while the base offset
    // is 0 or without a project. updateBackupData is not consulted.
    void applyStereoDrawingAsCopy(TFrame *colorFrame, TFrame *alphaFrame, const TBooleanMap *modificationMap,
                                  const TRectangle &modifiedArea, bool updateBackupData);

    // The 3-D view of sourceArea (a source of one pixel per project pixel) on destBitmap, each
    // project pixel pixelWidth x pixelHeight, at destination, within destinationViewPort: the
    // stereo picture on the left side and, on the right side, nothing or (clone mode) the left
    // image as the clone source.
    void render3dImageToCanvas(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea, TBaseBitmap &destBitmap,
                               TPoint destination, int32_t pixelWidth, int32_t pixelHeight,
                               const TRectangle &destinationViewPort, TPoint destViewPortSourceOrigin) const;
    void renderRedBlueImageToCanvas(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea, TBaseBitmap &canvas,
                                    TPoint destination, const TRectangle &destinationViewPort) const;
    void render3dDisplayImageToCanvas(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea,
                                      TBaseBitmap &canvas, TPoint destination, int32_t pixelWidth,
                                      int32_t pixelHeight, const TRectangle &destinationViewPort) const;
    void eraseRightImageOf3dViewOnCanvas(const TRectangle &sourceArea, TBaseBitmap &canvas, TPoint destination,
                                         int32_t pixelWidth, int32_t pixelHeight,
                                         const TRectangle &destinationViewPort) const;
    void renderLeftImageToRightCanvasSide(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea,
                                          TBaseBitmap &canvas, TPoint destination, int32_t pixelWidth,
                                          int32_t pixelHeight, const TRectangle &destinationViewPort) const;

    // One anaglyph pixel (0xAARRGGBB) of a left and a right pixel: red from the right image,
    // green and blue from the left; the alphas add up to at most 255. A pixel with alpha in one
    // image only keeps that image's channels at half its alpha.
    static uint32_t combineAnaglyphPixel(uint32_t left, uint32_t right);

private:
    // The left part L of a modified area and its copy R in the right image, both clipped.
    void copyAreas(const TRectangle &modifiedArea, TRectangle &leftPart, TRectangle &rightPart) const;
    int32_t projectWidth() const;
    int32_t projectHeight() const;
    // The canvas rectangle showing the part of sourceArea at or right of the base offset.
    TRectangle rightSideCanvasArea(const TRectangle &sourceArea, TPoint destination, int32_t pixelWidth,
                                   int32_t pixelHeight, int32_t &firstSourceColumn) const;

    TStereoDrawSettings FSettings;
    TProject *FProject = nullptr;
};
