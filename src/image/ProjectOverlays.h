#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/Point.h"
#include "core/Rectangle.h"

class IFrameProvider;
class ILayerDataProvider;
class IProject;
class IProjectLayer;
class ITransformationMapper;
class ITransformationProvider;
class TBaseBitmap;
class TBooleanMap;
class TFrame;
class TFramePlanes;
class TRectangleList;

// Something drawn into the layers while they are composed, as if it were part of a layer, without
// being stored in the layer's frames (the brush preview, floating pixels, a transformation in
// progress). It keeps the project areas it covers, so that when it is shown, moves or is hidden
// both its old and its new place are redrawn once.
//
// Around every render pass the layer stack calls prepareRendering, collectPendingRenderAreas,
// render (through the layer renderer, per layer and frame) and finalizeRendering.
class TProjectOverlay {
public:
    // Not visible, not changed, no areas. The project is not owned.
    TProjectOverlay(IProject *project, const QString &id);
    virtual ~TProjectOverlay();
    TProjectOverlay(const TProjectOverlay &) = delete;
    TProjectOverlay &operator=(const TProjectOverlay &) = delete;

    bool visible() const { return FVisible; }
    // Marks the overlay changed when the value differs.
    virtual void setVisible(bool value);
    virtual void prepareRendering() = 0;
    // Draws the overlay's part inside inProjectArea (project coordinates) into destBitmap, whose
    // pixel (destX, destY) stands for the area's top-left corner, as part of that layer and frame.
    virtual void render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t opacity,
                        const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex) = 0;
    // True when the layer's own pixels are not drawn while the overlay is shown.
    virtual bool replacesLayerPixels(IProjectLayer &layer);
    // A new list owned by the caller.
    virtual std::unique_ptr<TRectangleList> getRenderAreas();

    bool hasChanged() const { return FHasChanged; }
    // Something the overlay draws changed outside its own setters (the brush it shows).
    void markChanged() { FHasChanged = true; }
    const QString &id() const { return FId; }
    IProject *project() const { return FProject; }

    void addPendingRenderArea(const TRectangle &area);
    void addPendingRenderAreas(const TRectangleList &areas);
    // When changed: the previous areas, then the pending ones (the old and the new place).
    void collectPendingRenderAreas(TRectangleList &modifiedAreas);
    // The pending areas become the previous ones (when changed); the pending list is emptied and
    // the changed flag cleared.
    void finalizeRendering();

protected:
    bool FVisible = false;
    bool FHasChanged = false;
    std::unique_ptr<TRectangleList> FPendingRenderAreas;
    std::unique_ptr<TRectangleList> FPreviousRenderAreas;
    IProject *FProject;
    QString FId;
};

// The overlays of a layer stack, in insertion order, looked up by id.
class TProjectOverlays {
public:
    TProjectOverlays();
    ~TProjectOverlays();
    TProjectOverlays(const TProjectOverlays &) = delete;
    TProjectOverlays &operator=(const TProjectOverlays &) = delete;

    const std::vector<std::unique_ptr<TProjectOverlay>> &overlays() const { return FOverlays; }
    // Appends the overlay unless the list holds that object already.
    void add(std::unique_ptr<TProjectOverlay> overlay);
    // The first overlay with exactly that id (case-sensitive); null when none.
    TProjectOverlay *find(const QString &id) const;

private:
    std::vector<std::unique_ptr<TProjectOverlay>> FOverlays;
};

// Draws frames supplied by a layer data provider into the layer they belong to: as they are at an
// offset (plain mode), or through a transformation (transformation mode), transforming again only
// when the transformation's shape, the layer or the size changed, so that a pure move reuses the
// transformed pixels.
class TFloatingPixelsOverlay : public TProjectOverlay {
public:
    enum TRenderMode : uint8_t { rmTransformation, rmPlain };

    // Inert: not visible, not set up.
    TFloatingPixelsOverlay(IProject *project, const QString &id);
    ~TFloatingPixelsOverlay() override;

    // Transformation mode; visible and changed, transformed afresh at the next render.
    void setUp(std::shared_ptr<ILayerDataProvider> layerDataProvider,
               std::shared_ptr<ITransformationProvider> transformationProvider,
               std::shared_ptr<ITransformationMapper> transformationMapper);
    // Plain mode; visible and changed. The transformation objects stay as they are.
    void setUp(std::shared_ptr<ILayerDataProvider> layerDataProvider);
    // Back to the inert state; marked changed through setVisible, so its last place is redrawn.
    void tearDown();

    void prepareRendering() override;
    void render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t opacity,
                const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex) override;

    // Plain mode with a layer data provider, or both transformation objects set.
    bool isSetUp() const;
    // In transformation mode: sizes the transformed frame to the effective target area; true when
    // that size is new.
    bool updateFramePlanesSize();
    // Plain mode: the offset with the provider's size; transformation mode: the effective target
    // area.
    TRectangle getOverlayArea() const;
    // A view of the planes' frame 1 (palette indices of the layer) with the palettes of the
    // layer's frame frameIndex, following the planes the layer stack shows.
    std::unique_ptr<TBaseBitmap> createLayerPixelView(IProjectLayer &layer, TFramePlanes &planes,
                                                      int32_t transparentColor, int32_t frameIndex) const;

    std::shared_ptr<ITransformationProvider> transformationProvider() const { return FTransformationProvider; }
    std::shared_ptr<ITransformationMapper> transformationMapper() const { return FTransformationMapper; }
    bool forceTransformation() const { return FForceTransformation; }
    // Marks the overlay changed when the value differs.
    void setForceTransformation(bool value);
    TPoint plainModeOffset() const { return FPlainModeOffset; }
    // Marks the overlay changed when the value differs.
    void setPlainModeOffset(TPoint value);
    TRenderMode renderMode() const { return FRenderMode; }
    // While frozen, prepareRendering does nothing.
    bool freeze() const { return FFreeze; }
    void setFreeze(bool value) { FFreeze = value; }

private:
    void renderTransformed(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &inProjectArea,
                           IProjectLayer &layer, int32_t frameIndex);
    void renderPlain(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &inProjectArea,
                     IProjectLayer &layer, int32_t frameIndex);
    // Combines the source rectangle of the view, row by row, at the destination position with the
    // layer's effective opacity.
    static void combineRows(TBaseBitmap &destBitmap, TPoint destPosition, const TBaseBitmap &view,
                            const TRectangle &sourceRect, const IProjectLayer &layer);

    std::shared_ptr<ILayerDataProvider> FLayerDataProvider;
    std::shared_ptr<ITransformationProvider> FTransformationProvider;
    std::shared_ptr<ITransformationMapper> FTransformationMapper;
    std::unique_ptr<TFramePlanes> FFramePlanes;
    QString FLayerIdOfFramePlanes;
    uint32_t FPreviousTransformationHashMoveIgnoring = 0;
    uint32_t FPreviousTransformationHashOverall = 0;
    bool FForceTransformation = false;
    TRenderMode FRenderMode = rmTransformation;
    TPoint FPlainModeOffset;
    bool FFreeze = false;
};

// Sets up the project's pixel selection.
class TPixelSelectionUtil {
public:
    // Each row of the mask from column 0: set where the frame's index is colorIndex, clear
    // elsewhere. An index outside 0..255 matches no pixel.
    static void applyPixelsToSelection(const TFrame &frame, int32_t colorIndex, TBooleanMap &mask);
    // Resets the selection, activates it (empty) and backs it up; with fillIfEmpty an empty
    // selection then selects everything and is backed up again.
    static void ensurePixelSelection(IProject &project, bool fillIfEmpty);
};
