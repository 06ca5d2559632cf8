#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/AppEventQueue.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "image/FrameFlattener.h"
#include "project/ProjectLayer.h"

class TBooleanMap;
class TFramePlanes;
class TProjectLayerStack;
class TTileMap;
class TTileMapEngine;

// One source layer of a floating block: the frames of the block for that layer (owned by the
// provider once set up), the tile maps of those frames in a tile-map project, and what the source
// layer looked like (caption, blend mode, opacity).
class TFloatingPixelLayer {
public:
    explicit TFloatingPixelLayer(const QString &layerId);
    ~TFloatingPixelLayer();
    TFloatingPixelLayer(const TFloatingPixelLayer &) = delete;
    TFloatingPixelLayer &operator=(const TFloatingPixelLayer &) = delete;

    // A copy of the other layer's planes, transparent colour, tile maps, caption, blend mode and
    // opacity; the id stays. False when the planes cannot be sized or a tile map copy fails.
    bool assign(const TFloatingPixelLayer &otherFloatingPixelLayer);
    // Stores at mapIdx (appending empty entries up to it) a copy of tileArea of the source map;
    // false (nothing stored) when the area lies outside the source.
    bool setTileMapData(const TTileMap &sourceTileMap, int32_t mapIdx, const TRectangle &tileArea);

    const std::shared_ptr<TStandardFrameProvider> &frameProvider() const { return FFrameProvider; }
    QString layerId() const { return FLayerId; }
    void setLayerId(const QString &value) { FLayerId = value; }
    // Entry i: the map of floating frame i; entry 0 and any other may be null.
    std::vector<std::unique_ptr<TTileMap>> &tileMaps() { return FTileMaps; }
    const std::vector<std::unique_ptr<TTileMap>> &tileMaps() const { return FTileMaps; }
    bool containsTileMapData() const { return !FTileMaps.empty(); }
    int32_t opacity() const { return FOpacity; }
    void setOpacity(int32_t value) { FOpacity = value; }
    QString caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    QString blendModeId() const { return FBlendModeId; }
    void setBlendModeId(const QString &value) { FBlendModeId = value; }

private:
    std::shared_ptr<TStandardFrameProvider> FFrameProvider;
    QString FLayerId;
    std::vector<std::unique_ptr<TTileMap>> FTileMaps;
    int32_t FOpacity = -1;
    QString FCaption;
    QString FBlendModeId;
};

// The pixels of a floating block: one floating layer per source layer, all of one size and frame
// count. Floating frame i (from 1) stands for project frame firstProjectFrameIndex +
// frameIndices[i - 1] - frameIndices[0], wrapped once past projectFrameCount. Shared with the
// overlay that shows it (held by std::shared_ptr).
class TFloatingPixelData : public ILayerDataProvider {
public:
    TFloatingPixelData();
    ~TFloatingPixelData() override;
    TFloatingPixelData(const TFloatingPixelData &) = delete;
    TFloatingPixelData &operator=(const TFloatingPixelData &) = delete;

    // No layers, size 0 x 0, no planes, no frames, first project frame 0.
    void release();
    // Stores the values after a release; no layer is made.
    void setup(int32_t width, int32_t height, const std::vector<int32_t> &frameIndices,
               TPlaneTypeSet enabledFramePlanes, int32_t firstProjectFrameIndex, int32_t projectFrameCount);
    // Lifts area of the listed frames out of the project layers (one floating layer each, in the
    // order given). pixelSelection (of the project's size), when given, keeps only its pixels;
    // the others take the layer's transparent colour. With createTileMaps the maps of those
    // frames are copied too. False (no layers) when a layer's planes cannot be sized, a map copy
    // fails or the list is empty.
    bool setup(const TProjectLayer::TLayerList &projectLayers, TTileMapEngine *tileMapEngine,
               const std::vector<int32_t> &projectFrameIndices, int32_t activeProjectFrame,
               int32_t projectFrameCount, const TBooleanMap *pixelSelection, const TRectangle &area,
               bool createTileMaps);
    // One layer with that id whose floating frame i is area of frame i of the planes.
    bool setup(const TFramePlanes &framePlanes, const QString &layerId, const std::vector<int32_t> &frameIndices,
               int32_t firstProjectFrameIndex, int32_t projectFrameCount, int32_t activeFrameIdx,
               const TRectangle &area, int32_t transparentColor);
    // One layer with an empty id holding a copy of all frames of the planes.
    bool setup(const TFramePlanes &framePlanes, int32_t transparentColor);
    // A layer with empty planes of the block's planes, size and frame count.
    bool addLayer(const QString &layerId, int32_t transparentColor);

    // --- ILayerDataProvider
    std::shared_ptr<IFrameProvider> getFrames(const QString &layerId) override;
    QStringList getLayerIds() override;
    TPlaneTypeSet getEnabledFramePlanes() override { return FEnabledFramePlanes; }
    int32_t getWidth() override { return FWidth; }
    int32_t getHeight() override { return FHeight; }
    void setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor) override;
    void refresh() override;

    TFloatingPixelLayer *getLayer(const QString &layerId) const;
    void removeLayerIds();
    // Only with exactly one layer.
    void realignSingleLayer(const QString &newId);
    void setActiveProjectFrameIndex(int32_t projectFrameIndex);
    void setActiveFrameIndex(int32_t frameIndex);
    void refreshActiveFrame();
    int32_t getProjectFrameIndex(int32_t frameIdx) const;
    // The lowest floating frame standing for that project frame; -1 when none.
    int32_t getFrameIndex(int32_t projectFrameIdx) const;
    bool isValidProjectFrameIndex(int32_t projectFrameIdx) const { return getFrameIndex(projectFrameIdx) != -1; }
    // Every layer's provider, in layer order.
    std::unique_ptr<TFrameProviderList> getFrameProviders() const;
    bool assign(const TFloatingPixelData &other);
    // Fits the layers to a project after a paste: ids, transparent colours and palettes.
    void harmonize(const TProjectLayerStack &layerStack);
    // Every layer turned, or (false, without the memory) none.
    bool rotate(TRotationMode rotation);
    void flip(TFlipMode flipMode);
    // An alpha plane for every layer, or (false, without the memory) for none.
    bool addAlpha();
    void removeAlpha();

    const std::vector<std::unique_ptr<TFloatingPixelLayer>> &layers() const { return FLayers; }
    TPlaneTypeSet enabledFramePlanes() const { return FEnabledFramePlanes; }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    const std::vector<int32_t> &frameIndices() const { return FFrameIndices; }
    int32_t firstProjectFrameIndex() const { return FFirstProjectFrameIndex; }
    void setFirstProjectFrameIndex(int32_t value) { FFirstProjectFrameIndex = value; }
    int32_t projectFrameCount() const { return FProjectFrameCount; }
    void setProjectFrameCount(int32_t value) { FProjectFrameCount = value; }
    int32_t activeFrameIndex() const { return FActiveFrameIndex; }
    int32_t frameCount() const { return static_cast<int32_t>(FFrameIndices.size()); }
    int32_t lastProjectFrameIndex() const;
    bool containsTileMapData() const { return !FLayers.empty() && FLayers.front()->containsTileMapData(); }

private:
    // p(i) for an entry of the frame indices.
    int32_t wrapProjectFrame(int64_t projectFrame) const;

    std::vector<std::unique_ptr<TFloatingPixelLayer>> FLayers;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPlaneTypeSet FEnabledFramePlanes;
    std::vector<int32_t> FFrameIndices;
    int32_t FFirstProjectFrameIndex = 0;
    int32_t FProjectFrameCount = 0;
    int32_t FActiveFrameIndex = 0;
};

// A floating block: its shape (selection map), its place in project pixels and its pixel data.
// Active exactly while it holds pixel data. A project owns one, made with the project and
// registered under the project's uid; the clipboard and the paste keep definitions of their own
// (with an empty uid).
class TFloatingPixelDefinition {
public:
    explicit TFloatingPixelDefinition(const QString &projectUid);
    ~TFloatingPixelDefinition();
    TFloatingPixelDefinition(const TFloatingPixelDefinition &) = delete;
    TFloatingPixelDefinition &operator=(const TFloatingPixelDefinition &) = delete;

    // The live definition made for that project uid; null for none or an empty uid.
    static TFloatingPixelDefinition *findByProjectUid(const QString &projectUid);

    // Drops the definition's hold on the pixel data (an overlay may keep rendering it).
    void release();
    bool isActive() const { return FPixelDataRef != nullptr; }
    // Lifts the selected layers and frames: the set bits of selectionSourceMap (of the project's
    // size; null: the opaque pixels), widened to whole tiles while the engine places tiles.
    bool setup(const TProjectLayerStack &layerStack, const QStringList &selectedLayerIds,
               TTileMapEngine *tileMapEngine, const std::vector<int32_t> &selectedFrameIndices,
               int32_t activeProjectFrame, int32_t projectFrameCount, const TBooleanMap *selectionSourceMap);
    // After that setup failed: whether there was nothing to lift (no layer with frames, no frame,
    // no pixel in the area) rather than too little memory to lift it.
    bool foundNothingToLift() const { return FNothingToLift; }
    // An empty block over area (layers are then added with the pixel data's addLayer); the
    // selection map is sized but not filled.
    bool setup(const TRectangle &area, const std::vector<int32_t> &frameIndices, TPlaneTypeSet enabledFramePlanes,
               int32_t projectStartFrame, int32_t projectFrameCount);
    // A block of all frames of the planes, not placed.
    bool setup(const TFramePlanes &framePlanes, int32_t transparentColor);
    bool assign(const TFloatingPixelDefinition &other);
    // Flattens the layers into one layer with an empty id.
    bool merge();
    bool createSelectionFromPixels();
    bool inSelection(TFloatPoint projectPos) const;
    // About the block's centre; false, nothing changed, without the memory.
    bool rotate(TRotationMode rotation);
    void flip(TFlipMode flipMode);

    TBooleanMap *selectionMap() const { return FSelectionMap.get(); }
    TPoint offset() const { return FOffset; }
    void setOffset(TPoint value) { FOffset = value; }
    TPoint size() const { return FSize; }
    // Meaningful only while active.
    TFloatingPixelData *pixelData() const { return FPixelData; }
    // The shared hold on the pixel data, for an overlay that shows it; null while inactive.
    std::shared_ptr<TFloatingPixelData> pixelDataRef() const { return FPixelDataRef; }
    QString projectUid() const { return FProjectUid; }
    bool createdByPaste() const { return FCreatedByPaste; }
    void setCreatedByPaste(bool value) { FCreatedByPaste = value; }
    bool selectionMapGiven() const { return FSelectionMapGiven; }
    bool enabled() const { return FEnabled; }
    void setEnabled(bool value) { FEnabled = value; }
    // At offset with the block's size.
    TRectangle projectArea() const;
    TRectangle getProjectArea() const { return projectArea(); }

private:
    // Shows the floating frame of the project's active frame whenever that changes.
    class TLocalAppEventHandler : public TAppEventHandler {
    public:
        explicit TLocalAppEventHandler(TFloatingPixelDefinition *floatingPixelDefinition)
            : FFloatingPixelDefinition(floatingPixelDefinition)
        {
        }
        bool canProcess(TAppEvent &event) override;
        void process(TAppEvent &event) override;

    private:
        TFloatingPixelDefinition *FFloatingPixelDefinition;
    };

    // Takes fresh pixel data as the definition's own.
    TFloatingPixelData &newPixelData();

    std::unique_ptr<TBooleanMap> FSelectionMap;
    TPoint FOffset = undefinedPoint;
    TPoint FSize{0, 0};
    TFloatingPixelData *FPixelData = nullptr;
    std::shared_ptr<TFloatingPixelData> FPixelDataRef;
    QString FProjectUid;
    bool FCreatedByPaste = false;
    bool FSelectionMapGiven = false;
    bool FNothingToLift = false;
    bool FEnabled = true;
    TAppEventHandler *FLocalAppEventHandler = nullptr; // owned by the application event queue
};
