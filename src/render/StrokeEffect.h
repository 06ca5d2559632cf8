#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <QString>

#include "project/LayerEffects.h"

class TBitmapBrush;
class TPaintModeDrawHandler;

// An outline around the opaque pixels of a layer (or a border just inside them), stamped with a
// round brush of one palette colour on every edge pixel. The stamps go into a private copy of the
// layer's frame held by a hidden project, which is then composed above the layer: the copy holds
// the layer's pixels as well, so the result is the layer with its stroke.
class TStrokeEffectRenderer : public TLayerEffectRenderer {
public:
    enum TMode : uint8_t {
        smOutline, // stamps on transparent pixels next to opaque ones
        smBorder   // stamps on opaque pixels next to transparent ones
    };

    // Frames larger than this many pixels are not stroked at all.
    static constexpr int64_t maxFramePixels = 0x400000;

    TStrokeEffectRenderer(TProjectLayer *layer, TProject *project);
    ~TStrokeEffectRenderer() override;

    QString getTypeIdentifier() const override;
    QString getCaption() const override;
    void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const override;
    // Reads nothing at all, not even the base options, when the size key is absent.
    void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey) override;
    void assignSettings(const TLayerEffectRenderer &other) override;
    bool mayExceedBaseArea() const override;
    TRectangle getRequiredArea(const TRectangle &baseArea) const override;
    // On the renderer's thread: creates or refits the render project (it announces its changes
    // through the application's event queue, which band tasks must not touch), then copies and
    // strokes the whole area once, so that the bands only compose their parts of it, at once.
    void prepareForRendering(const TRectangle &area, int32_t frameIndex) override;
    void finishRendering() override;
    bool canApplyConcurrently() const override;
    void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                     int32_t frameIndex, bool useLayerOpacity) override;

    bool frameSizeExceedsLimit() const;
    // The brush diameter FSize asks for: sizes below 1 give the one-pixel brush, as the brush
    // itself makes them.
    int32_t effectiveSize() const;
    // True when FSize is larger than any brush can be (TBitmapBrush::maxBrushSize): stored
    // options are not limited, and such a size strokes nothing.
    bool sizeExceedsBrushLimit() const;

    int32_t FSize = 1;            // brush diameter in pixels
    int32_t FColor = 1;           // stroke colour, a palette index of the layer
    int32_t FAlphaTreshold = 255; // with an alpha plane, alpha below this counts as transparent
    int32_t FOffsetX = 0;         // shift of every stamp
    int32_t FOffsetY = 0;
    TMode FMode = smOutline;

private:
    // Creates or refits the render project, the brush and the draw handler to the layer. False
    // when called again while preparing (same thread) or when the render project cannot take
    // the layer's size.
    bool prepareRenderElements() const;
    TRectangle requiredAreaPrepared(const TRectangle &baseArea) const;
    // Copies the required area of the layer's frame into the render project and strokes it;
    // answers that area (empty when there is nothing to draw).
    TRectangle strokeArea(const TRectangle &areaInProject, int32_t frameIndex);
    void stampEdges(const TRectangle &area, int32_t frameIndex) const;
    void compose(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                 bool useLayerOpacity) const;

    // The working set is one per effect. The renderer's band tasks may reach the same effect at
    // once: they take turns on this lock (recursive, so that a re-entry on the same thread meets
    // the guard below instead of a deadlock).
    mutable std::recursive_mutex FLock;
    mutable std::unique_ptr<TBitmapBrush> FStrokeBrush;
    mutable std::unique_ptr<TProject> FRenderProject;
    mutable std::unique_ptr<TPaintModeDrawHandler> FPaintModeDrawHandler;
    mutable bool FRenderElementCreationInProgress = false;
    // Set between prepareForRendering and finishRendering when the render area is stroked: the
    // area asked for, the area stroked and the frame.
    bool FPrepared = false;
    TRectangle FPreparedBaseArea;
    TRectangle FPreparedArea;
    int32_t FPreparedFrameIndex = 0;
    TProject *FBaseProject;
};

void registerStrokeEffect();
