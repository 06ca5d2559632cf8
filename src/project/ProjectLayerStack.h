#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "image/ProjectServices.h"
#include "project/ProjectLayer.h"

class TItemSelection;
class TProject;
class TProjectOverlay;
class TProjectOverlays;
class TRectangleList;
enum TProjectEventElements : uint8_t;
enum TFramePaletteStorageMode : uint8_t;

using TActiveLayerChangedCallback = std::function<void(TProjectLayer *layer)>;

// Makes the brush preview overlay of a new stack under the given id. The brush preview draws
// with the drawing tools, which sit above the project, so their layer registers this at start-up;
// without it (and when it answers null) a stack has no "brushPreview" overlay and its floating
// pixel overlays come first. project may be null.
using TBrushOverlayFactory = std::function<std::unique_ptr<TProjectOverlay>(TProject *project, const QString &id)>;
// Replaces the factory; an empty one removes it. Stacks made before keep what they have.
void registerBrushOverlayFactory(TBrushOverlayFactory factory);

// The layers of one project in their order (position 0 is the top layer), with what all layers
// share: the active layer, the layer selection, size, frame count, planes, background, the global
// palette switch, the solo-mode memory and the project's overlays (brush preview, floating pixels,
// pixel transformation), which the renderer draws into the layers. A group precedes its members, which follow it without
// gaps; the stack keeps that order as it is handed over and does not check it.
class TProjectLayerStack : public IProjectLayerStack {
public:
    using TLayerType = TProjectLayer::TLayerType;
    using TLayerTypes = TProjectLayer::TLayerTypes;
    using TLayerList = TProjectLayer::TLayerList;
    enum TFilterOption : uint8_t { foNotLocked, foVisible, foIncludeLayersOfSelectedGroups };
    using TFilterOptions = TSet<TFilterOption, 3>;

    // Positions the layer selection can hold.
    static constexpr int32_t selectionSize = 256;

    // One visible, active and selected animation layer of 16 x 16 pixels and one frame, colour
    // plane only. project may be null (events then carry no project).
    explicit TProjectLayerStack(TProject *project);
    ~TProjectLayerStack() override;
    TProjectLayerStack(const TProjectLayerStack &) = delete;
    TProjectLayerStack &operator=(const TProjectLayerStack &) = delete;

    // --- IProjectLayerStack
    IProjectLayer *activeLayer() const override { return FActiveLayer; }
    TPlaneTypeSet visiblePlanes() const override { return FVisiblePlanes; }

    // --- properties
    TProject *project() const { return FProject; }
    TProjectLayer *getActiveLayer() const { return FActiveLayer; }
    const std::vector<std::unique_ptr<TProjectLayer>> &layers() const { return FLayers; }
    int32_t count() const { return static_cast<int32_t>(FLayers.size()); }
    // Null outside 0 .. count - 1.
    TProjectLayer *layerAt(int32_t position) const;
    TItemSelection &selection() const { return *FSelection; }
    // Made with the stack, in this order: "brushPreview" (when a brush overlay factory is
    // registered), "commonFloatingPixels", "projectFloatingSelection", "pixelTransformation".
    TProjectOverlays *overlays() const { return FOverlays.get(); }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    int32_t frameCount() const { return FFrameCount; }
    TPlaneTypeSet enabledPlanes() const { return FEnabledPlanes; }
    void setVisiblePlanes(TPlaneTypeSet value) { FVisiblePlanes = value; }
    TPlaneEditMode planeEditMode() const { return FPlaneEditMode; }
    // pemAlphaOnly without an alpha plane becomes pemColorAndAlpha.
    void setPlaneEditMode(TPlaneEditMode value);
    TFrameContainerType getMainEditPlane() const;
    TPlaneTypeSet getEditablePlanes() const;
    const TActiveLayerChangedCallback &onActiveLayerChangedCallback() const { return FOnActiveLayerChangedCallback; }
    void setOnActiveLayerChangedCallback(TActiveLayerChangedCallback value)
    {
        FOnActiveLayerChangedCallback = std::move(value);
    }
    bool isLayerColorPalettesEqual() const { return FLayerColorPalettesEqual; }
    void setLayerColorPalettesEqual(bool value) { FLayerColorPalettesEqual = value; }

    TLayerBackgroundMode backGroundMode = lbmTransparencyPattern;
    uint32_t backgroundColor = 0;
    int32_t backgroundColorIndex = 0;

    // --- structure
    // A new layer at the bottom; null (nothing added) when its frames cannot be made.
    TProjectLayer *appendLayer(TLayerType layerType);
    // Above layerToInsertOn (at the bottom without it); as first member of an opened group
    // reference when addGroupAsSubGroup. Null when the layer cannot be made.
    TProjectLayer *insertLayer(TProjectLayer *layerToInsertOn, TLayerType layerType, bool addGroupAsSubGroup);
    // A copy with a new id directly above the source; position receives where (-1 on failure).
    TProjectLayer *duplicateLayer(TProjectLayer *layerToDuplicate, int32_t &position);
    // Frees the layer; its lower (else upper) neighbour becomes active.
    void removeLayer(TProjectLayer *layer);
    // The new order; layers of the stack missing from the list are freed. The list must hold only
    // layers of this stack, the active layer among them.
    void setLayers(const TLayerList &newLayersList);

    // --- look-up and navigation
    TProjectLayer *getLayerById(const QString &id) const;
    int32_t getLayerPosition(const TProjectLayer *layer) const;
    int32_t getLayerPosition(const QString &layerId) const;
    QString getNextLayerId(const QString &layerIdBefore, TLayerTypes layerTypes) const;
    QString getPreviousLayerId(const QString &layerId) const;
    TProjectLayer *getPreviousLayer(const TProjectLayer *layer) const;
    TProjectLayer *getNextLayer(const TProjectLayer *layer) const;
    void gotoNextLayer();
    void gotoPreviousLayer();
    TProjectLayer *getFirstAnimationLayer() const;
    int32_t getNumberOfAnimationLayers() const;
    TProjectLayer *getActiveLayerWithFrames() const;

    // --- active layer and selection
    void setActiveLayer(TProjectLayer *activeLayer, bool resetSelection);
    void deactivateLayersExcept(const TProjectLayer *layerToKeepActive);
    void selectVisible();
    void selectLocked();
    void selectAll();
    void selectNone();
    void invertSelection();
    void storeSelectionStatesToLayers();
    void readSelectionStatesFromLayers();
    void setSelectedVisible(bool visible, TProjectLayer *targetLayer);
    void lockSelected(bool lock, TProjectLayer *targetLayer);
    void enableOnionSkinForSelected(bool enable, TProjectLayer *targetLayer);
    bool isLayerEffectivelyLocked(const QString &layerId) const;
    bool isAllLayersLocked(const QStringList &ids) const;

    // --- render pass: every overlay in list order, before, during and after a render
    void prepareRendering();
    // Appends the areas the overlays changed (their old and new places).
    void collectAreasToRender(TRectangleList &collectedAreasToRender);
    void finalizeRendering();

    // --- effects
    // Some layer with its own visibility flag on has its effect stack switched on and an effect
    // enabled.
    bool hasEffectsToBeRendered() const;
    // The area plus what the enabled effects of the visible layers may draw beyond it.
    TRectangle getEnlargedEffectRenderArea(const TRectangle &areaOfProjectToRender) const;
    // Lets every effect of every layer look up the projects it shows again; always true.
    bool updateLoadedLayerProjects();
    // False when some layer has an effect (enabled or not) that needs another project loaded.
    bool isAllLayerProjectsLoaded() const;

    // --- filtered lists (stack order)
    TLayerList getLayers(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                         TFilterOptions filterOptions) const;
    QStringList getLayerIds(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                            TFilterOptions filterOptions) const;
    int32_t getLayerCount(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                          TFilterOptions filterOptions) const;
    // One entry per id, null for an id that names no layer.
    TLayerList getLayers(const QStringList &ids) const;
    TLayerList getChildLayers(const TProjectLayer *layer, TLayerTypes layerTypes, TFilterOptions filterOptions) const;

    // --- solo mode
    bool isSoloModeEnabled(const QString &layerId) const;
    void enableSoloMode(const QString &layerId);
    void restoreSoloModeLayers(const QString &layerId);
    void emptySoloModeLayerStore();

    // --- size, frames and planes shared by all layers (all or nothing: a layer that refuses
    // puts the earlier layers back and leaves the stack's values as they were)
    bool setDimensions(TPlaneTypeSet enabledPlaneTypes, int32_t width, int32_t height, int32_t frameCount);
    // Frames added at the end are cleared to each layer's transparent colour.
    bool setFrameCount(int32_t newFrameCount);
    void updateSizeInfo(int32_t width, int32_t height);
    TRectangle getSizeAsRectangle() const { return TRectangle::fromValues(FWidth, FHeight); }
    // Every layer crops to the area; an area without width or height changes nothing. All or
    // none: without the memory for every new frame it throws std::bad_alloc, every layer as it
    // was.
    void crop(const TRectangle &area);
    // Every layer turned, or (false, without the memory) none.
    bool rotate(TRotationMode rotation);
    // rotate in two steps, for a turn that more than the layers must take part in: the turned
    // frames of every layer first (false without the memory; nothing changes), then the layers
    // take them; blocks must come from prepareRotate of this stack, unchanged since.
    bool prepareRotate(TRotationMode rotation, std::vector<TRotatedBlocks> &blocks) const;
    void takeRotate(TRotationMode rotation, std::vector<TRotatedBlocks> &blocks) noexcept;
    void flip(TFlipMode flipMode);
    // Without copyPrevious (or before frame 1) the new frame of an animation layer is cleared.
    bool insertFrame(int32_t frameIndexToInsertBefore, bool copyPrevious);
    bool insertFrames(int32_t frameIndexToInsertBefore, int32_t numberOfFramesToInsert, bool copyPrevious);
    void removeFrame(int32_t index);
    void removeFrames(int32_t frameIndexToRemoveFrom, int32_t numberOfFramesToRemove);
    void copyFrame(int32_t sourceIndex, int32_t destIndex);
    // To each layer's transparent colour (index 0 without one), alpha 0.
    void clearFrame(int32_t index, bool clearSingleImageLayers);
    bool addAlphaPlane(int32_t alphaBitDepth);
    // addAlphaPlane in two steps, for a switch that must change several things or none: the
    // layers' alpha planes are made first (false, nothing made, when the memory cannot be had),
    // then taken; prepared must come from this stack, unchanged since.
    struct TPreparedAlphaPlanes {
        std::vector<std::unique_ptr<TFrameContainer>> alphaPlanes;
    };
    bool prepareAlphaPlane(int32_t alphaBitDepth, TPreparedAlphaPlanes &prepared) const;
    void takeAlphaPlane(TPreparedAlphaPlanes &prepared) noexcept;
    void removeAlphaPlane();
    void setAlphaBitDepth(int32_t alphaBitDepth);

    // --- palettes
    // The alpha plane and the id "allLayers" reach every layer; an empty id the active layer.
    void setColorPalette(const QString &layerId, int32_t frameIndex, TFrameContainerType planeType,
                         const TRGBTable8 *palette, TFramePaletteStorageMode storageMode);
    // Whether all layers' frames show one colour palette (red, green, blue compared).
    bool scanIfLayerColorPalettesEqual() const;
    bool isColorIndexWhiteOnActiveLayer(int32_t index) const;

    // --- transparency
    void setTransparentColor(int32_t index);
    bool isLayerTransparentColorsEqual(TFrameLayerSelection layerSelection) const;
    int32_t getLowestLayerTransparentColorIndex(TFrameLayerSelection layerSelection) const;
    void autoConfigureBackgroundAndTransparency();
    bool hasOpaqueLayer() const;
    TRectangle findMinOpaqueArea(TFrameLayerSelection layerSelection, const std::vector<int32_t> &framesIndices) const;
    // The topmost visible layer (from startLayer down when given) whose pixel at (x, y) is not
    // transparent; null when none.
    TProjectLayer *getFirstNonTransparentLayer(int32_t frameIndex, int32_t x, int32_t y,
                                               const TProjectLayer *startLayer) const;
    static bool haveAllLayersFullOpacity(const TLayerList &layers);
    static bool haveBlendModesToFlatten(const TLayerList &layers);

    // Tests stand in for a failed allocation: a layer for which the hook answers true refuses
    // the next change that has to allocate (size, frames, alpha plane).
    using TRefusalHook = std::function<bool(const TProjectLayer &layer)>;
    void setRefusalHookForTesting(TRefusalHook hook) { FRefusalHook = std::move(hook); }
    // Whether the hook refuses an allocation for the layer (commands that build new planes
    // themselves ask it too).
    bool refuses(const TProjectLayer &layer) const { return FRefusalHook && FRefusalHook(layer); }

private:
    // A new layer for this stack, sized, captioned and cleared against the reference layer; not
    // yet in the stack. Null when its frames cannot be sized.
    std::unique_ptr<TProjectLayer> createLayer(TLayerType layerType);
    TProjectLayer *insertAt(int32_t position, std::unique_ptr<TProjectLayer> layer);
    bool matchesFilter(const TProjectLayer &layer, TLayerTypes layerTypes, TFilterOptions filterOptions) const;
    // The layers setSelectedVisible and its kind act on.
    TLayerList affectedLayers(TProjectLayer *targetLayer) const;
    void dispatchProjectEvent(TProjectEventElements element);
    // The frame count of the first animation layer.
    void rereadFrameCount();
    // Brings every layer to the frame count, all or nothing.
    bool changeFrameCounts(int32_t newFrameCount);

    std::vector<std::unique_ptr<TProjectLayer>> FLayers;
    TProjectLayer *FActiveLayer = nullptr;
    TPlaneTypeSet FVisiblePlanes{fctIndexedColor};
    TPlaneEditMode FPlaneEditMode = pemColorOnly;
    std::unique_ptr<TProjectOverlays> FOverlays;
    std::unique_ptr<TItemSelection> FSelection;
    int32_t FWidth = 16;
    int32_t FHeight = 16;
    int32_t FFrameCount = 1;
    TPlaneTypeSet FEnabledPlanes{fctIndexedColor};
    TActiveLayerChangedCallback FOnActiveLayerChangedCallback;
    TProject *FProject; // not owned
    bool FLayerColorPalettesEqual = true;
    THashMap<QString, QStringList> FSoloLayerStorage;
    TRefusalHook FRefusalHook;
};
