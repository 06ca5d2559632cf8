#pragma once

#include <cstdint>
#include <memory>

#include "core/Rectangle.h"

class ICanvasViewInformation;
class TBaseBitmap;
class TDrawingAreaGeometry;
class TProject;
class TRectangleList;
class TScreenBitmap;

// Paints one drawing area's view of the current project into its screen bitmap, without any
// widget. Two bitmaps carry the work: the view-port bitmap holds the composed layers, one pixel
// per project pixel, of the project part mapped onto the canvas; the screen bitmap holds one pixel
// per canvas (paint box) pixel. Only changed project areas are composed; after a zoom or scroll
// the pixels already composed are moved inside the view-port bitmap, so only newly exposed areas
// are composed again. Overlays are redrawn by restoring the pixels under them from the view-port
// bitmap, never by composing.
//
// The operations that change the screen bitmap answer the canvas rectangle the widget must copy
// to the screen (empty when nothing changed); the widget draws that part of screenBitmap().
//
// The frame owning the geometry wires its hooks: onRememberVisibleProjectArea to
// rememberVisibleProjectArea, onRenderCanvasOnViewPortChanges to renderCanvasOnViewPortChanges
// (repainting the answer), and calls forgetVisibleProjectArea when it resets its view ports.
// UI thread only.
class TDrawingAreaRenderer {
public:
    // Both borrowed; they must outlive the renderer. viewInformation is handed to the canvas
    // elements as the view they draw on (normally the frame, which reports the geometry's values).
    TDrawingAreaRenderer(TDrawingAreaGeometry &geometry, ICanvasViewInformation &viewInformation);
    ~TDrawingAreaRenderer();
    TDrawingAreaRenderer(const TDrawingAreaRenderer &) = delete;
    TDrawingAreaRenderer &operator=(const TDrawingAreaRenderer &) = delete;

    // Settings the hosting window sets.
    bool showLightTable = false;
    // Frame -1 renders the running playback's frame instead of the active one.
    bool showAnimationPlayback = false;
    // The project's colour-constraint indicator frame is shown over the image.
    bool showIndicatorLayer = false;
    // The view may show the stereo twin image (anaglyph or 3-D display) while the project's
    // stereo drawing is on.
    bool showTwinImageAs3d = false;

    TScreenBitmap &screenBitmap() { return *FScreenBitmap; }
    const TScreenBitmap &screenBitmap() const { return *FScreenBitmap; }
    // Null until the first updateBitmapAlignments.
    const TBaseBitmap *projectViewPortBitmap() const { return FProjectViewPortBitmap.get(); }
    // Takes the checkerboard's colours (stored BGR) and square size from the preferences; the
    // constructor does it once.
    void applyTransparencyPatternPreferences();

    // --- zoom and scroll ----------------------------------------------------------------------------
    // Before a zoom or scroll: remembers the visible project area when the view had been rendered.
    void rememberVisibleProjectArea();
    void forgetVisibleProjectArea();
    TRectangle visibleProjectAreaBeforeScaleOrMove() const { return FVisibleProjectAreaBeforeScaleOrMove; }
    // Sizes both bitmaps (screen: the canvas area; view port: the project part on the canvas)
    // and, with optimizeMovement and a remembered area, moves the composed pixels to their new
    // place. Always true.
    bool updateBitmapAlignments(bool optimizeMovement);
    // After a zoom or scroll: composes only what came into view (everything without a
    // remembered area) and redraws the overlays of the whole canvas.
    TRectangle renderCanvasOnViewPortChanges();

    // --- rendering ----------------------------------------------------------------------------------
    // pixelAreas (may be null): project areas whose pixels changed; overlayAreas: project areas
    // whose overlays must be redrawn; frameIndex -1: the frame the project shows now. Nothing
    // without a current project, before the first updateBitmapAlignments or while the drawing
    // framework ignores view updates.
    TRectangle renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas, int32_t frameIndex);
    // The whole view.
    TRectangle renderCanvas(int32_t frameIndex);
    // The selection timer's work: redraws the animated selection outline over the visible area
    // without composing pixels. Answers the visible canvas area, or empty when nothing was drawn.
    TRectangle selectionUpdateTick();
    // The canvas rectangle the paint handler copies to the screen with a project open: the whole
    // visible canvas area, margin included (empty without project).
    TRectangle paintArea() const;

    // --- steps (public for the frame and tests) ----------------------------------------------------
    // Composes one project area into the view-port bitmap and answers the area really composed
    // (with the room the reduction filter, layer effects and pixel-perfect drawing need), or
    // empty.
    TRectangle renderProjectArea(const TRectangle &area, int32_t frameIndex);
    // Scales a project area of the view-port bitmap into the screen bitmap.
    void copyViewPortToScreenBitmap(const TRectangle &area);
    // Puts the chosen background under transparent pixels of the canvas area (clipped to where
    // the project lies).
    void applyBackground(const TRectangle &canvasArea);
    // Blends the indicator frame over renderArea; sourceArea (in the view-port bitmap) becomes
    // renderArea's place there.
    void applyIndicatorLayer(TRectangle &sourceArea, const TRectangle &renderArea);
    // Below 1:1, the area grown by three reduced pixels on each side for the reduction filter.
    TRectangle enlargeForReduction(const TRectangle &area) const;
    // One pixel on each side while pixel-perfect drawing is on.
    TRectangle enlargeForPixelPerfectDrawing(const TRectangle &area) const;
    bool isTwinImageShown() const;
    bool isStereo3dDisplay() const;

    // The project pixels composed since construction or the last reset (tests and benchmarks).
    int64_t composedPixelCount() const { return FComposedPixelCount; }
    void resetComposedPixelCount() { FComposedPixelCount = 0; }

private:
    TProject *project() const;
    bool viewUpdatesIgnored() const;
    TRectangle limitToViewPortProject(const TRectangle &area) const;
    // The canvas rectangle of the whole canvas in project coordinates.
    TRectangle wholeCanvasProjectArea() const;
    TRectangle clipToVisibleCanvas(const TRectangle &canvasArea) const;

    TDrawingAreaGeometry &FGeometry;
    ICanvasViewInformation &FViewInformation;
    std::unique_ptr<TScreenBitmap> FScreenBitmap;
    std::unique_ptr<TBaseBitmap> FProjectViewPortBitmap;
    int32_t FMergeBitmapViewPortProjectXOffset = 0;
    TRectangle FVisibleProjectAreaBeforeScaleOrMove;
    TRectangle FVisibleProjectAreaBeforeScaleOrMoveOnBitmap;
    int64_t FComposedPixelCount = 0;
};
