#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "image/ProjectOverlays.h"

class TBitmapBrush;
class TProject;
class TRectangleList;
class TSymmetry;

// What the brush preview reads of the drawing tools: their current brush and paint mode and what
// the active tool is. The drawing framework implements it; the tools live above the renderer.
class IBrushPreviewSource {
public:
    virtual ~IBrushPreviewSource() = default;

    // The brush the tools stamp; null: nothing to preview.
    virtual TBitmapBrush *getBrush() const = 0;
    virtual TPaintMode getPaintMode() const = 0;
    // A tile placement tool is in use (it stamps whole tiles, as PMReplace does).
    virtual bool isTilePlacementToolInUse() const = 0;
    // The active tool is a brush drawing tool whose showBrushSymmetry is on.
    virtual bool isBrushSymmetryShown() const = 0;
};

// Borrowed; null removes it. Brush overlays made without a source of their own follow this one.
void setBrushPreviewSource(IBrushPreviewSource *source);
IBrushPreviewSource *brushPreviewSource();

// The project's stereo drawing processor (painting engine) answers here: true when stereo drawing
// is on in the project, with the processor's X shift in xShift. Without it, no stereo copies.
using TBrushPreviewStereoShift = std::function<bool(TProject &project, int32_t &xShift)>;
// Replaces the hook; an empty one removes it.
void registerBrushPreviewStereoShift(TBrushPreviewStereoShift hook);

// The brush preview: the current brush drawn into the composed picture at the cursor, in the
// active layer's colours and on that layer's place in the layer order, repeated at every symmetry
// point and at the stereo position. Every layer stack has one under the id "brushPreview"; the
// tools show it and move its handle, the layer renderer asks it for its areas and lets it draw
// when it composes the active layer.
class TBrushOverlay : public TProjectOverlay {
public:
    // drawingFramework is borrowed; null follows the registered brushPreviewSource() at each use,
    // so stacks made before the tools exist still show the preview.
    TBrushOverlay(IBrushPreviewSource *drawingFramework, TProject *project, const QString &id);
    ~TBrushOverlay() override;

    TFloatPoint handlePosition() const { return FHandlePosition; }
    TPoint brushOrigin() const { return FBrushOrigin; }
    // Stores the position and the brush's top-left pixel for it; changed when that pixel moved.
    void setHandlePosition(TFloatPoint handlePosition);

    void prepareRendering() override;
    // May run in several band tasks at once for different rows: reads shared state only.
    void render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t opacity,
                const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex) override;
    // True for the active layer while the brush replaces pixels (PMReplace or tile placement).
    bool replacesLayerPixels(IProjectLayer &layer) override;
    // The brush areas at the handle position; empty before the first position or without a brush.
    std::unique_ptr<TRectangleList> getRenderAreas() override;

    // The project's symmetry settings, enabled only while the project's symmetry is and the
    // active tool shows the brush symmetry.
    std::unique_ptr<TSymmetry> createEffectiveSymmetry() const;
    // The brush area at position, one per further symmetry point, then each moved by the stereo
    // shift when stereo drawing is on; overlapping areas stay separate entries.
    std::unique_ptr<TRectangleList> getBrushAreas(TFloatPoint position, const TSymmetry *symmetry) const;

private:
    IBrushPreviewSource *drawingFramework() const;
    TBitmapBrush *brush() const;
    bool replacesPixels(const IBrushPreviewSource &source) const;

    IBrushPreviewSource *FDrawingFramework;
    TProject *FOwnerProject;
    TFloatPoint FHandlePosition = TFloatPoint::asEmpty();
    TPoint FBrushOrigin{0, 0};
};

// The layer stacks' "brushPreview" factory: each new stack gets a TBrushOverlay that follows the
// registered source. Called at start-up and shutdown.
void registerBrushOverlay();
void unregisterBrushOverlay();
