#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "core/FloatPoint.h"
#include "image/FrameContainer.h"
#include "image/Scaling.h"
#include "core/GlobalDefinitions.h"
#include "core/Grid.h"
#include "core/Rectangle.h"
#include "image/ProjectServices.h"
#include "project/AviCompressOptions.h"
#include "project/LightTableSettings.h"
#include "project/ProjectLayer.h"
#include "project/ProjectSettings.h"

class TAppEventHandler;
class TBitmapFont;
class TBooleanMap;
class TBrushContainer;
class TCanvasElementStack;
class TColorConstraintSettings;
class TFloatingPixelDefinition;
class TFrame;
class TFramePlanes;
class TFrameSettings;
class TGradient;
class TGradientCollection;
class TGridSettings;
class TOperationHistory;
class TPatternDrawProcessor;
class TPixelSelection;
class TProjectLayerStack;
class TProjectPlayback;
class TProjectSettings;
class TStencil;
class TStereoDrawProcessor;
class TSymmetry;
class TTileMap;
class TTileMapEngine;
class TTimeLine;

enum TProjectType : uint8_t { ptUnspecified, ptTileMap, ptBitmapFont };
enum TFileNameLabelMode : uint8_t { fnlmProjectOnly, fnlmImageAnimIfNoProject, fnlmAll };
enum TFramePaletteStorageMode : uint8_t;
enum TShapeFillMode : uint8_t;

// What the tile-map engine does when a tile-map project's frames or geometry change. The engine
// sits above the project and registers these at start-up; a missing member means the project has
// no maps to keep in step (insertions then succeed, the tile size is 1 x 1).
struct TTileMapFrameHooks {
    // n maps before frame p; false when they cannot be made (nothing changed then).
    std::function<bool(TProject &project, int32_t frameIndexToInsertBefore, int32_t count)> insertTileMaps;
    std::function<void(TProject &project, int32_t frameIndexToRemoveFrom, int32_t count)> deleteTileMaps;
    // The maps cut to the area in tiles (left, top, width, height counted in tiles), in two steps:
    // the cut maps are made (an empty answer without the memory; nothing changed), and the
    // answer, called once the frames are cropped, puts them in place.
    std::function<std::function<void()>(TProject &project, const TRectangle &tileArea)> crop;
    // All or none; false when the memory for that is not there.
    std::function<bool(TProject &project, TRotationMode rotation)> rotate;
    std::function<void(TProject &project, TFlipMode flipMode)> flip;
    std::function<TPoint(const TProject &project)> tileSize;
    // Every map of the project made at this size in tiles (cells that no longer fit are lost), in
    // two steps: the maps are made (an empty answer without the memory; nothing changed), and the
    // answer, called, puts them in place.
    std::function<std::function<void()>(TProject &project, int32_t mapWidth, int32_t mapHeight)> prepareMapSize;
};
// Replaces the hooks; empty hooks remove them.
void registerTileMapFrameHooks(TTileMapFrameHooks hooks);

// How a project makes and frees its tile-map engine: the engine's class sits above the project,
// which therefore cannot construct or destroy it. The tile-map code registers this at start-up;
// without it no project gets an engine.
struct TTileMapEngineFactory {
    TTileMapEngine *(*create)() = nullptr;
    bool (*initialize)(TTileMapEngine &engine, TProject &project, int32_t mapWidth, int32_t mapHeight,
                       int32_t tileWidth, int32_t tileHeight, bool alphaEnabled) = nullptr;
    void (*destroy)(TTileMapEngine *engine) = nullptr;
    // The engine's tile grid (the snap grid of a tile-map project); optional.
    TGrid *(*grid)(TTileMapEngine &engine) = nullptr;
    bool isComplete() const { return create && initialize && destroy; }
};
// Replaces the factory; an empty one removes it. Engines made before keep their own destroyer.
void registerTileMapEngineFactory(TTileMapEngineFactory factory);

// How a project makes, frees and asks its floating selection (the definition's class sits above
// the project). The floating selection code registers this at start-up; without it (and for a
// hidden project) a project has none, and none is ever active.
struct TFloatingPixelDefinitionFactory {
    TFloatingPixelDefinition *(*create)(const QString &projectUid) = nullptr;
    void (*destroy)(TFloatingPixelDefinition *definition) = nullptr;
    bool (*isActive)(const TFloatingPixelDefinition &definition) = nullptr;
    // The first and last project frame of an active block; false while inactive.
    bool (*frameRange)(const TFloatingPixelDefinition &definition, int32_t &firstFrame, int32_t &lastFrame) = nullptr;
    bool isComplete() const { return create && destroy && isActive && frameRange; }
};
// Replaces the factory; an empty one removes it. Definitions made before keep their own destroyer.
void registerFloatingPixelDefinitionFactory(TFloatingPixelDefinitionFactory factory);

// The text of what a project's own file keeps besides pixels, without what only the view is (zoom,
// scroll position, the current frame and layer, opened layer folders); the project file's writer
// registers it at start-up. Without it no stored setting counts as a change.
using TStoredSettingsWriter = QString (*)(const TProject &project);
void registerStoredSettingsWriter(TStoredSettingsWriter writer);

// Makes and frees a project's brush container and answers its unsaved flag (the container's class
// sits above the project); registered at start-up. Without it a project has no container.
struct TBrushContainerFactory {
    TBrushContainer *(*create)() = nullptr;
    void (*destroy)(TBrushContainer *container) = nullptr;
    bool (*hasUnsavedChanges)(const TBrushContainer &container) = nullptr;
    bool isComplete() const { return create && destroy && hasUnsavedChanges; }
};
// Replaces the factory; an empty one removes it. Containers made before keep their own destroyer.
void registerBrushContainerFactory(TBrushContainerFactory factory);

// Makes and frees a project's canvas element stack (its class sits above the project); the canvas
// registers it at start-up. A project for normal use asks for its starting elements as well.
// Without it a project has no stack.
struct TCanvasElementStackFactory {
    TCanvasElementStack *(*create)(TProject &project, bool withProjectElements) = nullptr;
    void (*destroy)(TCanvasElementStack *stack) = nullptr;
    bool isComplete() const { return create && destroy; }
};
// Replaces the factory; an empty one removes it. Stacks made before keep their own destroyer.
void registerCanvasElementStackFactory(TCanvasElementStackFactory factory);

// Makes and frees a project's playback (its class sits above the project); the canvas registers
// it at start-up. Without it a project has none and nothing of it plays.
struct TProjectPlaybackFactory {
    TProjectPlayback *(*create)(TProject &project) = nullptr;
    void (*destroy)(TProjectPlayback *playback) = nullptr;
    // The playback runs (any mode but stopped).
    bool (*isRunning)(const TProjectPlayback &playback) = nullptr;
    bool isComplete() const { return create && destroy; }
};
// Replaces the factory; an empty one removes it. Playbacks made before keep their own destroyer.
void registerProjectPlaybackFactory(TProjectPlaybackFactory factory);

// How a project makes, frees and asks its pattern and stereo drawing processors (their classes
// belong to the painting engine, above the project). Registered at start-up; without it a
// project has neither processor, and pattern and stereo drawing stay off.
struct TDrawingProcessorFactory {
    TPatternDrawProcessor *(*createPatternDrawProcessor)() = nullptr;
    void (*destroyPatternDrawProcessor)(TPatternDrawProcessor *processor) = nullptr;
    TStereoDrawProcessor *(*createStereoDrawProcessor)() = nullptr;
    void (*destroyStereoDrawProcessor)(TStereoDrawProcessor *processor) = nullptr;
    // Sets the stereo base offset up for the project's width (a set one is kept).
    void (*initializeStereoDrawProcessor)(TStereoDrawProcessor &processor, TProject &project) = nullptr;
    // The stereo mode's ordinal: 0 off, 2 smart copy.
    int32_t (*stereoDrawMode)(const TStereoDrawProcessor &processor) = nullptr;
    // The pattern cell's width and height, and the repeat counts across and down.
    TPoint (*patternSize)(const TPatternDrawProcessor &processor) = nullptr;
    TPoint (*patternRepeat)(const TPatternDrawProcessor &processor) = nullptr;
    // Applies the processor's settings again with the project, so the cell follows its size.
    void (*updatePatternSettings)(TPatternDrawProcessor &processor, const TProject &project) = nullptr;
    // Repeats the pixels of area over every cell of the frames (alphaFrame may be null).
    void (*applyPatternRepeat)(const TPatternDrawProcessor &processor, TFrame &colorFrame, TFrame *alphaFrame,
                               const TRectangle &area) = nullptr;
    bool isComplete() const
    {
        return createPatternDrawProcessor && destroyPatternDrawProcessor && createStereoDrawProcessor &&
               destroyStereoDrawProcessor && initializeStereoDrawProcessor && stereoDrawMode && patternSize &&
               patternRepeat && updatePatternSettings && applyPatternRepeat;
    }
};
// Replaces the factory; an empty one removes it. Processors made before keep their own destroyer.
void registerDrawingProcessorFactory(TDrawingProcessorFactory factory);
const TDrawingProcessorFactory &drawingProcessorFactory();

// What the project asks of its tile-map engine beyond frames and geometry: switching alpha with
// the project, passing shared settings on to the connected projects, the update mode, and the
// backup of the active frame's map (kept by the engine, whose maps sit above the project). The
// tile-map code registers these at start-up; a missing member does nothing and answers false or
// null. Called only for a tile-map project with an engine.
struct TTileMapProjectHooks {
    // Switches the project, the shared tiles and every connected project, all or none.
    std::function<bool(TProject &project, bool enable, int32_t alphaBitDepth)> enableAlpha;
    std::function<void(TProject &project)> forwardPaletteChange;
    std::function<void(TProject &project)> forwardWindowLayoutName;
    // The engine places whole tiles (update mode "place tiles").
    std::function<bool(const TProject &project)> isPlacingTiles;
    // Creates or resizes the backup map to the engine's map size (with false: frees it).
    std::function<void(TProject &project, bool keep)> ensureBackupTileMap;
    std::function<TTileMap *(const TProject &project)> backupTileMap;
    // The cells under a pixel area of the layer's map of that frame into the backup map.
    std::function<void(TProject &project, const QString &layerId, int32_t frameIdx, const TRectangle &pixelArea)>
        backupTileMapArea;
    // The backup map's cells under the pixel corners (inclusive) back into the active frame's map.
    std::function<void(TProject &project, int32_t x1, int32_t y1, int32_t x2, int32_t y2)> restoreTileMapArea;
};
// Replaces the hooks; empty hooks remove them.
void registerTileMapProjectHooks(TTileMapProjectHooks hooks);
const TTileMapProjectHooks &tileMapProjectHooks();

// Records a frame reversal in the project's history (the operation lives with the history,
// above the project). Without it the reversal is not recorded.
using TFrameRevertRecorder =
    std::function<void(TProject &project, const QStringList &layerIds, int32_t firstFrame, int32_t lastFrame)>;
void registerFrameRevertRecorder(TFrameRevertRecorder recorder);

// The project's lock grid: a grid with the switches of snapping, of snapping dotted drawing, and
// of showing it.
class TSnapGrid : public TGrid {
public:
    bool Enabled = false;
    bool dotLines = false;
    bool showGrid = false;
};

// One open document (image, animation, tile-map or bitmap-font project): the layer stack with all
// frames, the frame delays, the undo history, the timeline, the selections and the project's
// settings. Members whose classes sit above the project are held as pending owners: the tile-map
// engine and the brush container are made through factories registered at start-up; canvas
// elements, pattern and stereo drawing processors, playback, bitmap font, colour constraints and
// the floating selection are null for now. Every operation here copes with their absence.
class TProject : public IProject {
    // Sets the project's planes and maps aside while a file is written from the pattern cell.
    friend class TPatternCellScope;

public:
    // At most this many frames: the delay table has one entry per frame number plus entry 0.
    static constexpr int32_t delayCount = 10000;

    // hiddenUsageMode: a project used only as a layer source of another (no floating selection,
    // no canvas elements).
    explicit TProject(bool hiddenUsageMode = false);
    ~TProject() override;
    TProject(const TProject &) = delete;
    TProject &operator=(const TProject &) = delete;

    // "Untitled <n>" with the counter's current value; then increments it.
    static QString generateUntitledProjectName();
    // The number the next untitled name takes (the list of open projects sets it to 1 at start).
    static int32_t untitledProjectCounter();
    static void setUntitledProjectCounter(int32_t value);
    // The program-wide counter that numbers projects.
    static int32_t projectCounter();

    // --- IProject
    IProjectLayerStack *layerStack() const override;
    TPixelSelection *pixelSelection() const override { return FPixelSelection.get(); }
    bool enablePixelSelection(bool enable) override;
    void backupPixelSelection() override;

    // --- owned parts
    TProjectLayerStack &getLayerStack() const { return *FLayerStack; }
    TStencil *stencil() const { return FStencil.get(); }
    TBooleanMap *modificationMap() const { return FModificationMap.get(); }
    TSymmetry *symmetry() const { return FSymmetry.get(); }
    TProjectSettings *projectSettings() const { return FProjectSettings.get(); }
    TGridSettings *gridSettings() const { return FGridSettings.get(); }
    // Derives the grid lines of every pattern grid from its pattern; run after the grid
    // settings are created, read or given a new pattern.
    void calculateGridLineDefinitions();
    TOperationHistory *operationHistory() const { return FOperationHistory.get(); }
    TTimeLine *timeLine() const { return FTimeLine.get(); }
    TTileMapEngine *tileMapEngine() const { return FTileMapEngine.get(); }
    // Null while no container factory is registered.
    TBrushContainer *brushContainer() const { return FBrushContainer.get(); }
    // Null while no stack factory is registered.
    TCanvasElementStack *canvasElementStack() const { return FCanvasElementStack.get(); }
    // Null while no playback factory is registered.
    TProjectPlayback *playback() const { return FPlayback.get(); }
    TFloatingPixelDefinition *floatingPixelDefinition() const { return FFloatingPixelDefinition.get(); }
    // The font a bitmap-font project is used as; its glyphs are cut afresh before each use.
    TBitmapFont *bitmapFont() const { return FBitmapFont.get(); }
    // The project's floating selection exists and holds a block.
    bool isFloatingSelectionActive() const;
    TFramePlanes *spareFrame() const { return FSpareFrame.get(); }
    TSnapGrid &lockGrid() { return FLockgrid; }
    const TSnapGrid &lockGrid() const { return FLockgrid; }

    // --- identity and file
    QString uid() const { return FUid; }
    void setUid(const QString &value) { FUid = value; }
    float fileVersion() const { return FFileVersion; }
    void setFileVersion(float value) { FFileVersion = value; }
    QString fileName() const { return FFilename; }
    // A project file name (".klp" in any case) is kept whole; of any other only the name part.
    void setFileName(const QString &value);
    // The project's own flag, joined by its brush container's and by a change of what its own
    // file keeps besides pixels (storedSettingsChanged).
    bool unsavedChanges() const;
    // What the project's own file keeps besides pixels (its settings, the layers' settings, key
    // frames, light table, grids, tile-map settings, whether it has a pixel selection, the spare
    // frame...) differs from what it was when the project was last loaded,
    // created or saved. A project whose file is another format (a picture, an animation) keeps
    // none of it there, so none of it counts.
    bool storedSettingsChanged() const;
    // Announces peUnsavedChangesStateChanged when unsavedChanges() answers otherwise than at the
    // last announcement (a stored setting changed with no step recorded for it).
    void refreshUnsavedState();
    // Always announces peUnsavedChangesStateChanged, even when the value stays. False makes the
    // history's position the saved state; true tells of a change the history may not record, so
    // no undo or redo brings the saved state back until the next save.
    void setUnsavedChanges(bool value);
    // The history's own mark after it recorded, undid or redid a step: the flag and the event,
    // the saved state left where it is.
    void setUnsavedChangesByHistory(bool value);
    bool hasProjectFile() const;
    // The label of project tabs and windows: project, animation and the active frame's image file
    // names as the mode asks, "*" appended while unsaved.
    QString getFilenameShortLabel(TFileNameLabelMode filenameLabelMode) const;

    // --- size and frames
    int32_t getWidth(bool givePatternSizeIfEnabled = false) const;
    int32_t getHeight(bool givePatternSizeIfEnabled = false) const;
    TRectangle getSizeAsRectangle(bool givePatternSizeIfEnabled = false) const;
    int32_t getFrameCount() const;
    bool setSize(int32_t width, int32_t height, int32_t frameCount);
    bool setFrameCount(int32_t newFrameCount);
    // Frame idx of the active layer with frames, wrapping: 0 is the last frame, count + 1 frame 1.
    TFrame *getFramePlane(int32_t idx, TFrameContainerType planeType) const;
    int32_t calculateDeltaFrameIndex(int32_t frameIndex, int32_t delta) const;
    TFrame *getSelectedFramePlane() const;
    TFrame *getSelectedFramePlane(TFrameContainerType planeType) const;
    TFrame *getSelectedFramePlane(int32_t idx) const;
    TFrame *getCurrentAlphaPlaneFrame(bool onlyIfNotMainEditPlane) const;
    TFrameContainer *getSelectedLayerFrameContainer(TFrameContainerType planeType) const;
    TFrameContainer *getSelectedLayerFrameContainer() const;
    TFramePlanes *getCurrentLayerPlanes() const;
    // The timeline's settings of the active frame (the image file it came from); never null
    // while the timeline covers the active frame.
    TFrameSettings *getActiveFrameSettings() const;

    // --- active frame
    int32_t getActiveFrameIndex() const { return FActiveFrameIndex; }
    // Ignored for the current index and outside 1..frame count.
    void setActiveFrameIndex(int32_t frameIndex);
    int32_t playbackFrame() const { return FPlaybackFrame; }
    // The frame the views show: the playback frame while a playback runs and has one, else the
    // active frame.
    int32_t getActiveFrameIndexWithPlayback() const;
    void setPlaybackFrame(int32_t value) { FPlaybackFrame = value; }
    // The colour-constraint error indicator: an 8-bit frame of the project's size (index 0 fine,
    // 1 breaks a constraint); null while error detection is off.
    TFrame *indicatorLayer() const { return FIndicatorLayer.get(); }
    void setIndicatorLayer(std::unique_ptr<TFrame> value);
    // The project's colour constraints; setting copies them.
    TColorConstraintSettings *colorConstraintSettings() const { return FColorConstraintSettings.get(); }
    void setColorConstraintSettings(const TColorConstraintSettings &value);
    bool isColorConstraintsErrorDetectionEnabled() const { return FIndicatorLayer != nullptr; }
    // enable: (re)size the indicator layer to the project and mark in it where the colour plane
    // of the active frame of the active layer breaks the constraints; with disableIfNoError the
    // layer is dropped again when nothing breaks them. Without enable the layer is dropped.
    void updateColorConstraintsErrorDetection(bool enable, bool disableIfNoError);
    void selectNextFrame();
    void selectPreviousFrame();

    // --- planes, alpha, transparency
    bool isAlphaEnabled() const;
    // False, nothing changed, when the memory cannot be had. In a tile-map project the shared
    // tiles and every connected project switch with it.
    bool enableAlpha(bool enable, int32_t alphaBitDepth);
    void disableAlpha() { enableAlpha(false, 8); }
    // The switch of this project alone, in two steps: what it needs is made first (empty answer,
    // nothing changed, when the memory cannot be had); the answer switches and cannot fail. It
    // clears the history and marks the project.
    std::function<void()> prepareAlphaSwitch(bool enable, int32_t alphaBitDepth);
    void setAlphaBitDepth(int32_t alphaBitDepth);
    // The transparent colour of the first animation layer (-1 without one).
    int32_t transparentColorIndex() const;
    void setTransparentColorIndex(int32_t value);
    bool isIndexTransparent(uint8_t index) const;
    bool isMainLayerTransparent() const;

    // --- spare frame
    bool createSpareFrame();
    void deleteSpareFrame();
    bool isSpareFrameEnabled() const { return FSpareFrame != nullptr; }
    TFrame *getSpareFrame(TFrameContainerType planeType) const;
    bool swapFrameWithSpareFrame(TProjectLayer *layer, int32_t frameIndex);
    bool copyFrameToSpareFrame(TProjectLayer *layer, int32_t frameIndex);
    bool copySpareFrameToFrame(TProjectLayer *layer, int32_t frameIndex);
    // Counts the spare frame's changes that no step records (a copy into it, its deletion): the
    // file keeps the spare frame, so the stored settings compare this count.
    int32_t spareFrameChangeCount() const { return FSpareFrameChanges; }

    // --- project kind
    bool isTileMappingEnabled() const { return projectType == ptTileMap; }
    bool isFontProject() const { return projectType == ptBitmapFont; }
    // Replaces the engine with a new one for this project (a map of width / tileWidth x height /
    // tileHeight tiles, the project's alpha state) and answers whether it initialised; false and
    // no engine without a registered factory. The caller sets projectType.
    bool initTileMappingEnine(int32_t tileWidth, int32_t tileHeight);
    // Frees the engine; the project is no longer a tile map, and a tile map's history is cleared.
    void removeTileMapEngine();
    // The backup of the active frame's map, taken with the backup frames; null unless this is a
    // tile-map project with an engine.
    TTileMap *getBackupTileMap();
    // What the filled shapes and the flood fill should use: the brush pattern while the tile-map
    // engine places tiles, else the shared fill settings.
    TShapeFillMode getProposedShapeFillType() const;
    // The grid positions and rectangles snap to: the engine's tile grid in a tile-map project,
    // else the lock grid when it is enabled, else null.
    TGrid *getActiveSnapGrid();
    // The grid dots snap to: the engine's tile grid while the engine places tiles, else the lock
    // grid when it is enabled for dotted drawing, else null.
    TGrid *getActiveDotSnapGrid();

    // --- pattern and stereo drawing (ProjectDrawingModes.cpp); off without the processors
    TPatternDrawProcessor *patternDrawProcessor() const { return FPatternDrawProcessor.get(); }
    TPatternDrawProcessor *getPatternDrawProcessor() const { return FPatternDrawProcessor.get(); }
    TStereoDrawProcessor *stereoDrawProcessor() const { return FStereoDrawProcessor.get(); }
    bool isStereoDrawingEnabled() const;
    bool isStereoDrawingSmartCopyEnabled() const;
    bool isPatternDrawingEnabled() const { return FPatternDrawingEnabled; }
    // On: the project grows to repeat-count times its size and every frame is filled with repeats
    // of the old picture, which becomes the pattern cell. Off: the project is cropped to the
    // cell. False (project unchanged, reported by the caller) when the planes of the other size
    // cannot be had or no processor exists; true at once for the current state.
    bool enablePatternDrawing(bool enable);
    // Repeats the cell over every frame of the planes; false when memory ran out part way.
    bool applyTiling(TFramePlanes &planes, const TRectangle &modifiedArea) const;
    // Sets the stereo processor up for the current width.
    void initializeStereoDrawing();

    // --- numbered backups of the project file (before a save)
    void rotateBackups();
    // Monotonic milliseconds of the last numbered backup; 0: never backed up.
    int64_t lastBackupTime() const { return FLastBackupTime; }

    // The active layer changed: the modification map no longer applies.
    void onActiveLayerChanged(TProjectLayer *layer);

    // --- palettes
    // With one palette for all layers every layer gets it, whatever id is given. With
    // forwardToDependentProjects a tile-map project passes it on to its connected projects.
    void setColorPalette(const QString &layerId, int32_t frameIndex, const TRGBTable8 *palette,
                         TFramePaletteStorageMode storageMode, bool forwardToDependentProjects);
    // Frame 1 of every layer's alpha plane (the alpha planes share one table).
    void setAlphaPalette(const TRGBTable8 *palette);
    // The palette of one plane: the colour plane as setColorPalette; the alpha plane's one table,
    // which every frame of every layer shares, with the storage mode given.
    void setPlanePalette(const QString &layerId, int32_t frameIndex, TFrameContainerType planeType,
                         const TRGBTable8 *palette, TFramePaletteStorageMode storageMode,
                         bool forwardToDependentProjects);

    // --- frame structure, geometry and colours (ProjectFrameProcessing.cpp). The delays, the
    // timeline, the export range and a tile-map project's maps follow the layers' frames.
    // False (nothing changed) for p outside 1 .. frame count + 1, past the frame limit, or when
    // the layers or the tile maps refuse.
    bool insertFrame(int32_t frameIndexToInsertBefore, bool copyPrevious);
    // Nothing for n = 0 (true); false for n < 0.
    bool insertFrames(int32_t frameIndexToInsertBefore, int32_t numberOfFramesToInsert, bool copyPrevious);
    // Ignored unless the frames lie within 1 .. frame count and at least one frame stays.
    void removeFrames(int32_t frameIndexToRemoveFrom, int32_t numberOfFramesToRemove);
    // Reverses the frames of the selected layers; delays and timeline too when every layer of
    // the stack took part. Ignored unless 1 <= first < last <= frame count.
    void revertFrames(int32_t firstFrame, int32_t lastFrame, TFrameLayerSelection layerSelection);
    void revertFrameBookmarksAndDelays(int32_t firstFrame, int32_t lastFrame);
    // Widened to whole tiles in a tile-map project, clipped to the project; nothing (true) when
    // that leaves it empty or of the project's size. All or nothing: every new block of every
    // layer, the spare frame, the maps and the backups is made before anything changes, so
    // without the memory the answer is false and the project is as it was (the caller reports
    // it). beforeChange, when given, runs once everything is made and before the project
    // changes (the undo record): false from it leaves the project as it was too.
    bool crop(const TRectangle &area, const std::function<bool()> &beforeChange = {});
    // All or nothing as crop: false, the project as it was, without the memory (the caller
    // reports it).
    bool rotate(TRotationMode rotation);
    void flip(TFlipMode flipMode);
    // The distinct RGB colours the colour frames first..last of the selected layers use.
    int32_t countColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame) const;
    // The colour changes below record themselves in the history (defined with the history, in
    // ProjectColorProcessing.cpp). Each answers false, with the failure reported and the project
    // as it was, when its undo data cannot be written; answers true otherwise.
    // Converts the colour frames first..last of the selected layers (all layers of a tile-map
    // project) to one palette (cpsCurrent: the active frame's; cpsSingleOptimized: computed over
    // all of them) or to a palette of their own each (cpsIndividualOptimized), with colorCount
    // colours (below 1: 256), dithered or remapped. Frames that already have the palette are
    // left alone.
    bool reduceColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame,
                      TColorPaletteSelectionMode colorPaletteSelectionMode, bool dither, int32_t colorCount);
    // Moves the pixels of the colour frames first..last of the selected layers to their current
    // palette (dither: resampled), or with a gradient to the gradient's colours within the pixel
    // selection, keeping each layer's transparent colour.
    bool remapColors(int32_t firstFrame, int32_t lastFrame, TFrameLayerSelection layerSelection,
                     const TGradient *gradient, bool dither);
    // Every pixel of alpha 0 in every frame of every layer takes the layer's transparent colour;
    // nothing with alpha off.
    bool applyTransparentColorForZeroAlpha(bool storeUndo);
    // Smooths the stair steps of the modified pixels (modification map, limited by the pixel
    // selection) in the rectangle (x1, y1)-(x2, y2) of frame FrameNumber (wrapping like
    // getFramePlane), against the backup frames (ProjectPixelAlgorithms.cpp).
    void antiAlias(int32_t FrameNumber, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Every frame of framePlanes into newFramePlanes (already sized), aligned on whole tiles in a
    // tile-map project.
    bool resizePlanes(TFramePlanes &framePlanes, TFramePlanes &newFramePlanes, TScaling::TResizeMode resizeMode,
                      TSampleMode sampleMode, bool dither, uint8_t fillColor, int32_t transparentColor) const;

    // --- gradients (one collection per plane; never null)
    // One gradient over 0..255, selected.
    void initColorGradients();
    // Four grey ramps of the alpha bit depth, the first selected.
    void initAlphaGradients();
    // Recomputes the plane's gradients from the palette of that plane's active frame; nothing
    // when the plane has no frame (alpha off).
    void updateGradients(TFrameContainerType planeType);
    TGradientCollection *getGradients(TFrameContainerType plane) const;
    // The collection of the main edit plane.
    TGradientCollection *getGradients() const;

    // --- backups of the active frame that tools redraw from (FrameDataBackup.cpp)
    // Outside a running tool the backups hold exactly the active frame of the active layer: tools
    // take their previews, Escape and the undo record of the next stroke from them. They know
    // which layer and frame they hold; anything that may have changed that frame (a recorded
    // step, its undo or redo, a frame modification event, a map redrawn into it) or that used the
    // backups for another frame marks them stale, and they are taken afresh before a tool or a
    // command next starts from them (ensureActiveFrameBackup), never in the middle of a tool's
    // operation, whose "before" they are.
    void invalidateActiveFrameBackup() { FActiveFrameBackupStale = true; }
    bool isActiveFrameBackupCurrent() const;
    // Takes the whole active frame afresh when the backups are not current.
    void ensureActiveFrameBackup();
    // The backups hold the active frame's pixels and palettes in every plane it has (checks).
    bool activeFrameBackupMatches() const;
    // The colour backup of the project's size; the alpha backup too exactly while alpha is on.
    bool ensureBackupFrames();
    // Null for the alpha plane while alpha is off.
    TFrame *getPlaneBackupFrame(TFrameContainerType planeType);
    TFrame *getPlaneBackupFrameSelected();
    // The active frame of the active layer; whole project and both planes unless given.
    void backupActiveFrameData();
    void backupActiveFrameData(const TRectangle &area);
    void backupActiveFrameData(TFrameContainerType plane);
    void backupActiveFrameData(TFrameContainerType plane, const TRectangle &area);
    void backupFrameData(int32_t frameIdx);
    void backupFrameData(TProjectLayer *layer, int32_t frameIdx);
    void backupFrameData(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area);
    // A frame outside 1..frame count, a layer without frames or an absent plane: nothing.
    void backupFrameData(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area, TFrameContainerType plane);
    // Writes the backups back into the active frame; corners in any order, clipped.
    void restoreFramePlanes(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void restoreFramePlanes(const TRectangle &area);
    // Puts back, from the backups, every pixel of the area outside the pixel selection.
    void restoreNotInPixelSelection(int32_t frameIdx, const TRectangle &area);
    void restoreNotInPixelSelection(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area);

    // --- pixel selection backup
    // The same rule as the active frame's backups: outside a running tool the backup map of an
    // active selection holds exactly the selection. Tools show a changing selection over it,
    // cancel to it and record the selection's change from it. A recorded step, an undo or a redo
    // marks it stale, and it is taken afresh where the frame's backups are.
    void invalidatePixelSelectionBackup() { FPixelSelectionBackupStale = true; }
    // Also true while the selection is off: a backup kept then is what switching on brings back.
    bool isPixelSelectionBackupCurrent() const;
    void ensurePixelSelectionBackup();
    // The backup map holds the selection (checks).
    bool pixelSelectionBackupMatches() const;
    bool isPixelSelectionEnabled() const;
    bool restorePixelSelection();
    // Only while the selection is on.
    void backupPixelSelection(const TRectangle &area);
    void restorePixelSelectionFromBackup(const TRectangle &area);
    void applyStencilToMask();

    // --- fixed background: a frozen copy of the active frame that tools paint back
    bool isBackgroundFixed() const { return FFixedBackground != nullptr; }
    bool fixBackGround(bool enable);
    void releaseFixedBackground();
    // Writes width pixels of row y from column x, skipping positions whose mask byte is maskByte
    // and pixels outside the pixel selection.
    void restoreBackground(int32_t x, int32_t y, int32_t width, const uint8_t *maskData, uint8_t maskByte);
    // The same pixels into outColor / outAlpha (either may be null) instead of the frame.
    void restoreBackground(int32_t x, int32_t y, int32_t width, const uint8_t *maskData, uint8_t maskByte,
                           uint8_t *outColor, uint8_t *outAlpha);

    // color is a colour word ($00RRGGBB, nearest palette index) or -1 to leave the colour plane;
    // alpha an alpha index or -1.
    void clearFrame(int32_t index, int32_t color, int32_t alpha);
    void clearFrame(TProjectLayer *layer, int32_t index, int32_t color, int32_t alpha);
    void clearModificationMap();

    // --- plain values kept with the project
    QString windowLayoutName;
    // Stores the name; a tile-map project passes it on to its connected projects.
    void setWindowLayoutName(const QString &value);
    float ZoomLevel = 0;
    float ZoomValueZSP = 0;
    float ZoomLevelAnimWindow = 0;
    TFloatPoint zoomCenter{0.0, 0.0};
    int32_t integerId = 0;
    std::array<uint16_t, delayCount> delays{};
    QString animationFileName;
    QString animationFileType;
    int32_t spriteSheetRows = 0;
    // The AVI compression chosen for this project; defined once a file was written with it.
    TAVICompressOptions AviCompressOptions;
    bool AviCompressOptionsDefined = false;
    TProjectType projectType = ptUnspecified;
    TLightTableSettings lightTableSettings;
    // The last choices of the frame export; the series folder starts as the application's.
    TFrameExportSettings frameExportSettings;
    // Monotonic milliseconds of the last save (set by the project save); 0 before the first.
    int64_t lastSaveTime = 0;

private:
    // The tile size of a tile-map project (1 x 1 otherwise or without the engine).
    TPoint tileSize() const;
    // Makes room for count delays before frame p, the new ones taking the delay of frame p - 1.
    void insertDelays(int32_t frameIndexToInsertBefore, int32_t count, int32_t oldFrameCount);
    // A tile-map project's maps follow a change of the frame count: maps for the frames added, or
    // the maps of the frames removed go; false when the new maps cannot be made.
    bool followFrameCountWithTileMaps(int32_t oldFrameCount, int32_t newFrameCount);
    // The maps of a tile-map project for a canvas of width x height pixels, made but not yet in
    // place: calling the answer puts them there. Empty without the memory; a call that does
    // nothing without maps to follow.
    std::function<void()> prepareTileMapSize(int32_t width, int32_t height);

    // The tick source of the backup timing: monotonic, never 0 once started.
    static int64_t monotonicMilliseconds();

    QString FUid;
    QString FFilename;
    bool FUnsavedChanges = false;
    // The stored settings as last loaded, created or saved (empty until then).
    QString FStoredSettings;
    bool FAnnouncedUnsaved = false;
    std::unique_ptr<TProjectSettings> FProjectSettings;
    // Indexed by TFrameContainerType. Declared here so that they go after the layer stack and
    // before the settings.
    std::array<std::unique_ptr<TGradientCollection>, 2> FGradients;
    std::unique_ptr<TProjectLayerStack> FLayerStack;
    int32_t FActiveFrameIndex = 0;
    std::unique_ptr<TPixelSelection> FPixelSelection;
    std::unique_ptr<TStencil> FStencil;
    std::unique_ptr<TBooleanMap> FModificationMap;
    std::unique_ptr<TSymmetry> FSymmetry;
    TSnapGrid FLockgrid;
    std::unique_ptr<TGridSettings> FGridSettings;
    std::unique_ptr<TFramePlanes> FSpareFrame;
    int32_t FSpareFrameChanges = 0;
    std::unique_ptr<TFramePlanes> FFixedBackground;
    std::unique_ptr<TFrame> FBackupColorFrame;
    std::unique_ptr<TFrame> FBackupAlphaFrame;
    // What the backups hold: the layer and frame of the last whole take, until marked stale.
    QString FBackupLayerId;
    int32_t FBackupFrameIndex = 0;
    bool FActiveFrameBackupStale = true;
    bool FPixelSelectionBackupStale = false;
    std::unique_ptr<TFrame> FIndicatorLayer;
    std::unique_ptr<TTimeLine> FTimeLine;
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
    int64_t FLastBackupTime = 0;
    int32_t FPlaybackFrame = -1;
    float FFileVersion = 8.0f;

    std::unique_ptr<TOperationHistory> FOperationHistory;
    TPendingOwner<TTileMapEngine> FTileMapEngine = makePendingOwner<TTileMapEngine>();
    TPendingOwner<TBrushContainer> FBrushContainer = makePendingOwner<TBrushContainer>();
    TPendingOwner<TPatternDrawProcessor> FPatternDrawProcessor = makePendingOwner<TPatternDrawProcessor>();
    TPendingOwner<TStereoDrawProcessor> FStereoDrawProcessor = makePendingOwner<TStereoDrawProcessor>();
    bool FPatternDrawingEnabled = false;
    TPendingOwner<TCanvasElementStack> FCanvasElementStack = makePendingOwner<TCanvasElementStack>();
    TPendingOwner<TProjectPlayback> FPlayback = makePendingOwner<TProjectPlayback>();
    TPendingOwner<TFloatingPixelDefinition> FFloatingPixelDefinition =
        makePendingOwner<TFloatingPixelDefinition>();
    std::unique_ptr<TBitmapFont> FBitmapFont; // cut from the frame when the font is listed
    std::unique_ptr<TColorConstraintSettings> FColorConstraintSettings;
};
